// The folders below an extraction's target, reached through handles.
#include "read/TargetTree.h"

#include <algorithm>
#include <atomic>

#include "format/Errors.h"
#include "read/ExtractionTesting.h"
#include "rtl/Os.h"
#include "write/StagedArchive.h"

namespace ovrazip {

namespace {

// Null means no hook is set. It is atomic so that WayChecked can load it on one thread while
// another sets it.
std::atomic<void (*)(const std::string&)> wayCheckedHook{nullptr};

// The folder names of relative, in local form, in order.
std::vector<std::string> PartsOf(const std::string& relative) {
  // Empty names are dropped: with '/' as the delimiter, "a//b/" gives a and b. An empty path gives
  // no parts, which stands for the root.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find(rtl::os::PathDelim, start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The key of the folder relative: its names joined by '/'.
void Append(std::string& key, const std::string& part) {
  if (!key.empty()) key += '/';
  key += part;
}

// Joins the parts as Walk does, so that a folder's entry in FStaged is found even when its path
// repeats delimiters or ends in one.
std::string KeyOf(const std::string& relative) {
  std::string key;
  for (const std::string& part : PartsOf(relative)) Append(key, part);
  return key;
}

}  // namespace

void SetWayCheckedHook(void (*hook)(const std::string& folder)) { wayCheckedHook = hook; }

void WayChecked(const std::string& folder) {
  if (auto* hook = wayCheckedHook.load()) hook(folder);
}

// Needs FLock held. made receives the root only when this call created it; parents created above
// it are not listed.
std::shared_ptr<const rtl::TFolder> TTargetTree::OpenRoot(std::vector<std::string>* made) {
  if (FRootFolder) return FRootFolder;
  if (!rtl::os::DirectoryExists(FRoot) && rtl::os::ForceDirectories(FRoot) && made != nullptr)
    made->push_back(FRoot);
  FRootFolder = rtl::TFolder::Open(FRoot);
  if (FRootFolder) NoteStaged(std::string(), *FRootFolder);
  return FRootFolder;
}

// Lists a folder only once per run. FOpen holds weak pointers, so a folder may be opened again
// later, when a new listing could also show files this run has staged.
void TTargetTree::NoteStaged(const std::string& key, const rtl::TFolder& folder) {
  if (FStaged.count(key) != 0) return;
  // Created even when no name matches, since the key's presence marks the folder as listed.
  std::vector<std::string>& staged = FStaged[key];
  for (std::string& name : folder.Names())
    if (name.find(kStagedNameMark) != std::string::npos) staged.push_back(std::move(name));
}

void TTargetTree::RemoveStaleStagedFiles(const std::string& folderPart, const rtl::TFolder& folder,
                                         const std::string& leaf) {
  const std::lock_guard<std::mutex> hold(FLock);
  const auto found = FStaged.find(KeyOf(folderPart));
  if (found == FStaged.end()) return;
  std::vector<std::string>& staged = found->second;
  staged.erase(std::remove_if(staged.begin(), staged.end(),
                              [&](const std::string& name) {
                                // The list was gathered by the mark alone, so it can hold names
                                // staged for other targets; those stay for the calls with their
                                // own leaf.
                                if (!rtl::IsStagedName(name, leaf, kStagedPattern.Mark))
                                  return false;
                                // The name leaves the list whether or not the removal succeeds, so
                                // it is tried once.
                                folder.RemoveFile(name);
                                return true;
                              }),
               staged.end());
}

// Goes down relative a part at a time from the root, each folder taken from
// those held or opened by step(parent, part, path); nullptr where one fails.
template <typename TStep>
std::shared_ptr<const rtl::TFolder> TTargetTree::Walk(const std::string& relative, TStep step) {
  std::shared_ptr<const rtl::TFolder> folder = FRootFolder;
  std::string key;
  for (const std::string& part : PartsOf(relative)) {
    if (!folder) break;
    Append(key, part);
    std::shared_ptr<const rtl::TFolder> child = FOpen[key].lock();
    // step runs only for a folder that nothing holds at the moment. After a failure the stored
    // pointer stays empty, so a later call tries again.
    if (!child && (child = step(*folder, part))) {
      FOpen[key] = child;
      NoteStaged(key, *child);
    }
    // A null child ends the loop at the next part, or is the result if this was the last.
    folder = std::move(child);
  }
  return folder;
}

std::shared_ptr<const rtl::TFolder> TTargetTree::Reach(const std::string& relative,
                                                       const std::string& entryName,
                                                       std::vector<std::string>* made) {
  const std::lock_guard<std::mutex> hold(FLock);
  if (!OpenRoot(made)) return nullptr;
  auto refuseLink = [&](const rtl::TFolder& parent, const std::string& part) {
    if (parent.KindOf(part) == rtl::TFolder::TKind::Link)
      throw EZipUnsupported("Cannot extract " + entryName + " through the symbolic link " +
                            parent.PathOf(part));
  };
  return Walk(relative, [&](const rtl::TFolder& parent, const std::string& part) {
    refuseLink(parent, part);
    bool created = false;
    auto child = parent.MakeChild(part, created);
    // Parents come before their children in made, since the walk goes downwards.
    if (created && made != nullptr) made->push_back(parent.PathOf(part));
    // A link put there between the check and the open is refused as well.
    if (!child) refuseLink(parent, part);
    return child;
  });
}

std::shared_ptr<const rtl::TFolder> TTargetTree::Find(const std::string& relative) {
  const std::lock_guard<std::mutex> hold(FLock);
  // Unlike OpenRoot, this does not create a missing root.
  if (!FRootFolder && !(FRootFolder = rtl::TFolder::Open(FRoot))) return nullptr;
  return Walk(relative, [](const rtl::TFolder& parent, const std::string& part) {
    return parent.OpenChild(part);
  });
}

}  // namespace ovrazip

// The folders below an extraction's target, reached through handles.
#include "read/TargetTree.h"

#include <atomic>

#include "format/Errors.h"
#include "read/ExtractionTesting.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

std::atomic<void (*)(const std::string&)> wayCheckedHook{nullptr};

}  // namespace

void SetWayCheckedHook(void (*hook)(const std::string& folder)) { wayCheckedHook = hook; }

void WayChecked(const std::string& folder) {
  if (auto* hook = wayCheckedHook.load()) hook(folder);
}

std::shared_ptr<const rtl::TFolder> TTargetTree::OpenRoot(std::vector<std::string>* made) {
  if (FRootFolder) return FRootFolder;
  if (!rtl::os::DirectoryExists(FRoot) && rtl::os::ForceDirectories(FRoot) && made != nullptr)
    made->push_back(FRoot);
  return FRootFolder = rtl::TFolder::Open(FRoot);
}

// Goes down relative a part at a time from the root, each folder taken from
// those held or opened by step(parent, part, path); nullptr where one fails.
template <typename TStep>
std::shared_ptr<const rtl::TFolder> TTargetTree::Walk(const std::string& relative, TStep step) {
  std::shared_ptr<const rtl::TFolder> folder = FRootFolder;
  std::string key;
  size_t start = 0;
  while (folder && start < relative.size()) {
    size_t end = relative.find(rtl::os::PathDelim, start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    key += (key.empty() ? "" : "/") + part;
    std::shared_ptr<const rtl::TFolder> child = FOpen[key].lock();
    if (!child && (child = step(*folder, part))) FOpen[key] = child;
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
    if (created && made != nullptr) made->push_back(parent.PathOf(part));
    // A link put there between the check and the open is refused as well.
    if (!child) refuseLink(parent, part);
    return child;
  });
}

std::shared_ptr<const rtl::TFolder> TTargetTree::Find(const std::string& relative) {
  const std::lock_guard<std::mutex> hold(FLock);
  if (!FRootFolder && !(FRootFolder = rtl::TFolder::Open(FRoot))) return nullptr;
  return Walk(relative, [](const rtl::TFolder& parent, const std::string& part) {
    return parent.OpenChild(part);
  });
}

}  // namespace ovrazip

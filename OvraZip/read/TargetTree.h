// The folders below an extraction's target, each opened through a handle of
// the one above it and never through a link, so that a folder swapped for a
// link during the run redirects nothing. Internal to the component.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtl/StagedFile.h"

namespace ovrazip {

// Used by several threads at once.
class TTargetTree {
 public:
  // root: the target folder as the user names it; a link there is followed.
  explicit TTargetTree(std::string root) : FRoot(std::move(root)) {}
  const std::string& Root() const { return FRoot; }

  // The folder relative (local form; empty for the root) below the root,
  // made with its missing parents, whose paths are added to made. Raises
  // EZipUnsupported for entryName when a link lies on the way; nullptr,
  // LastError set, when a folder cannot be made or opened.
  std::shared_ptr<const rtl::TFolder> Reach(const std::string& relative,
                                            const std::string& entryName,
                                            std::vector<std::string>* made = nullptr);
  // The folder relative as it is, nothing made; nullptr when it is missing
  // or a link is on the way.
  std::shared_ptr<const rtl::TFolder> Find(const std::string& relative);

  // Removes what an earlier run, killed, left staged for leaf in folder
  // (folderPart below the root, as Reach had it): files of the staged
  // pattern for that target only, found when the run first opened folder,
  // before it staged anything there.
  void RemoveStaleStagedFiles(const std::string& folderPart, const rtl::TFolder& folder,
                              const std::string& leaf);

 private:
  template <typename TStep>
  std::shared_ptr<const rtl::TFolder> Walk(const std::string& relative, TStep step);
  std::shared_ptr<const rtl::TFolder> OpenRoot(std::vector<std::string>* made);
  void NoteStaged(const std::string& key, const rtl::TFolder& folder);

  const std::string FRoot;
  std::mutex FLock;
  // Under FLock: the root held for the run, the folders below by their
  // relative paths while something holds them.
  std::shared_ptr<const rtl::TFolder> FRootFolder;
  std::map<std::string, std::weak_ptr<const rtl::TFolder>> FOpen;
  // The staged-looking names each folder held when first opened, by key.
  std::map<std::string, std::vector<std::string>> FStaged;
};

}  // namespace ovrazip

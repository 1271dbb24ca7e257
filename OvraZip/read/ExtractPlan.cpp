// The plan of extraction on threads, and the keys of paths.
#include "read/ExtractPlan.h"

#include "rtl/AnsiStrings.h"
#include "rtl/Os.h"

namespace ovrazip {

// With '/' as the delimiter, "Docs. /A.TXT" gives "docs/a.txt"; parts left empty, such as ".." or
// a doubled delimiter, add nothing.
std::string PathKey(const std::string& relative) {
  std::string key;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find(rtl::os::PathDelim, start);
    std::string part = relative.substr(start, end - start);
    // Windows drops the dots and spaces that end a name.
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (!part.empty()) {
      if (!key.empty()) key += '/';
      key += rtl::AnsiLowerCase(part);
    }
    if (end == std::string::npos) return key;
    start = end + 1;
  }
}

// Deepest first: "a/b/c" gives itself, "a/b" and "a"; the root of an absolute path is not listed
// as a parent.
std::vector<std::string> PathAndParents(std::string path) {
  while (path.size() > 1 && path.back() == rtl::os::PathDelim) path.pop_back();
  std::vector<std::string> result;
  for (;;) {
    result.push_back(path);
    const size_t slash = path.rfind(rtl::os::PathDelim);
    if (slash == std::string::npos || slash == 0) return result;
    path.resize(slash);
  }
}

// For the key "a/b/c" it looks up "a", "a/b" and "a/b/c", since a file planned at "a" stands where
// this job needs a folder.
std::optional<size_t> TExtractPlan::LastWriterOnTheWay(const TJob& job) const {
  const std::string key = PathKey(job.Target.Relative);
  std::vector<std::string> onTheWay;
  for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
    onTheWay.push_back(key.substr(0, slash));
  onTheWay.push_back(key);
  std::optional<size_t> last;
  for (const std::string& path : onTheWay) {
    const auto writer = FWriters.find(path);
    if (writer != FWriters.end()) last = std::max(last.value_or(0), writer->second);
  }
  return last;
}

void TExtractPlan::Decide(TJob& job, TOverwriteAction action) {
  const bool skip = action == oaSkip || action == oaSkipAll;
  job.Work = skip ? TWork::Folders : IsFolder(*job.Entry) ? TWork::Folder : TWork::File;
  // A folder key seen before keeps its number; a new one takes the count of groups so far, so
  // numbers run from 0 without gaps.
  job.Group = FGroupOf.emplace(PathKey(job.Target.Folder), FGroupOf.size()).first->second;
  if (job.Work != TWork::File) return;
  job.WriterKey = PathKey(job.Target.Relative);
  FWriters[job.WriterKey] = job.Index;
}

// A later job may have taken over the key; its record must stay, or jobs planned after it would
// not wait for it.
void TExtractPlan::Committed(const TJob& job) {
  if (const auto writer = FWriters.find(job.WriterKey);
      writer != FWriters.end() && writer->second == job.Index)
    FWriters.erase(writer);
}

}  // namespace ovrazip

// ovrazip salvage: the intact entries of a damaged archive written into a
// new one. One row on standard output, each lost entry on standard error;
// never a question.
#include <cstdio>
#include <exception>
#include <string>

#include "OvraZip/OvraZip.h"
#include "rtl/Os.h"
#include "tool/CommandLine.h"
#include "tool/Commands.h"
#include "tool/ToolSupport.h"

using namespace ovrazip;

namespace {

// Hands back the given status, unless the row could not be flushed; then the result is 1 whatever
// the outcome was.
int Row(const std::string& row, int status) {
  std::fwrite(row.data(), 1, row.size(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? status : tool::Fail("cannot write the report");
}

int Failed(const std::string& archive, const std::string& detail) {
  return Row("failed\t" + archive + "\t" + detail, 1);
}

}  // namespace

// Each outcome past the usage checks is one row: salvaged, skipped or failed.
int RunSalvage(const TArgs& args) {
  tool::TCommandLine line("salvage");
  if (const auto status = line.Read(args)) return *status;
  if (line.Operands().size() != 2)
    return tool::CommandUsageError("salvage", "takes a damaged archive and a new one");
  const std::string& archive = line.Operands()[0];
  const std::string& target = line.Operands()[1];
  if (rtl::os::DirectoryExists(archive)) return Failed(archive, "it is a folder");
  if (!rtl::os::FileExists(archive)) return Failed(archive, "file not found");
  // Refused before the archive is read, so an existing target is neither replaced nor added to.
  if (rtl::os::FileExists(target) || rtl::os::DirectoryExists(target))
    return Failed(archive, target + " already exists");
  try {
    TOvraZipSalvage salvage(archive);
    // An undamaged archive counts as success, and no target is written for it.
    if (salvage.Whole()) return Row("skipped\t" + archive + "\tnot damaged", 0);
    // Printed ahead of the count check, so the notes appear even when nothing can be recovered.
    for (const std::string& note : SalvageNotes(salvage, archive)) tool::Note(note);
    if (salvage.Count() == 0) return Failed(archive, "no entry could be recovered");
    salvage.WriteTo(target);
    // Status 0 means that something was recovered, not that everything was; the counts in the row
    // tell how complete it is.
    return Row("salvaged\t" + archive + "\t" + target + "\t" +
                   SalvageCounts(salvage.Count(), salvage.Expected(),
                                 static_cast<int32_t>(salvage.OtherVersions().size())),
               0);
  } catch (const std::exception& e) {
    return Failed(archive, e.what());
  }
}

// Salvage of a damaged map through the component's salvage.
#include "app/Salvage.h"

#include <exception>
#include <new>

#include "app/Repair.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace tessaly {

using namespace ovrazip;

namespace {

// Writes what can be recovered from a damaged map into a second map beside it and words the
// outcome for the command and the window. SalvageMap guards RunSalvage, which checks the paths,
// reads the map, empties the DocumentPath value and writes the new map, so errors come back as a
// failed TMapSalvage. MapCanBeSalvaged asks the same questions of the map without writing.
// SalvageRow and SalvageMessage turn a finished outcome into text.
const char* const kNoDocument = "Document.xml cannot be recovered";

// Index of the recovered Document.xml; -1 when it is not among them.
int32_t DocumentIndex(const TOvraZipSalvage& salvage) {
  // One name is pushed per entry, none left out, so the index found in this list is also the
  // entry's index in the salvage.
  std::vector<std::string> names;
  for (int32_t i = 0; i < salvage.Count(); ++i)
    names.push_back(ToArchiveName(salvage.Entry(i).FileName));
  return FindDocumentName(names);
}

// The repair's edit: the first DocumentPath value emptied, when it is not
// empty already.
void EditDocument(TOvraZipSalvage& salvage, int32_t index) {
  const std::string document = salvage.ReadEntry(index);
  size_t begin = 0, end = 0;
  // With begin 40 and end 52, bytes 0 to 39 and those from 52 on are kept. Without a value to
  // empty, the document goes into the new map as recovered.
  if (!FindDocumentPath(document, begin, end) || begin == end) return;
  salvage.ReplaceEntry(index, document.substr(0, begin) + document.substr(end));
}

// The verdict is not set here: TMapSalvage starts out as Failed.
TMapSalvage Failed(const std::string& detail) {
  TMapSalvage outcome;
  outcome.Detail = detail;
  return outcome;
}

TMapSalvage RunSalvage(const std::string& mapPath, bool replace) {
  if (rtl::os::DirectoryExists(mapPath)) return Failed("it is a folder");
  if (!rtl::os::FileExists(mapPath)) return Failed("File \"" + mapPath + "\" not found!");
  TMapSalvage outcome;
  outcome.NewMap = SalvagedMapName(mapPath);
  // replace covers a file only; a folder of that name is refused either way.
  if (!replace && rtl::os::FileExists(outcome.NewMap))
    return Failed(outcome.NewMap + " already exists");
  if (rtl::os::DirectoryExists(outcome.NewMap)) return Failed(outcome.NewMap + " is a folder");

  TOvraZipSalvage salvage(mapPath);
  outcome.Recovered = salvage.Count();
  outcome.Expected = salvage.Expected();
  outcome.OtherVersions = static_cast<int32_t>(salvage.OtherVersions().size());
  outcome.Notes = SalvageNotes(salvage, mapPath);
  if (salvage.Whole()) {
    outcome.Verdict = TSalvageVerdict::Skipped;
    outcome.Detail = "not damaged";
    return outcome;
  }
  const int32_t document = DocumentIndex(salvage);
  if (document < 0) {
    // The verdict stays Failed, but the counts and notes gathered above still reach the caller.
    outcome.Detail = kNoDocument;
    return outcome;
  }
  EditDocument(salvage, document);
  salvage.WriteTo(outcome.NewMap);
  // Set only once WriteTo has returned; if it raises, SalvageMap reports a failure instead.
  outcome.Verdict = TSalvageVerdict::Salvaged;
  return outcome;
}

}  // namespace

std::string SalvagedMapName(const std::string& mapPath) {
  const size_t nameAt = rtl::LastDelimiter(std::string(1, rtl::os::PathDelim) + "/", mapPath);
  const size_t dot = mapPath.rfind('.');
  // A dot counts only in the last path part: "maps.old/plan" has none there and becomes
  // "maps.old/plan.salvaged.mmap".
  const bool extension = dot != std::string::npos && dot > nameAt;
  return (extension ? mapPath.substr(0, dot) : mapPath) + ".salvaged.mmap";
}

TMapSalvage SalvageMap(const std::string& mapPath, bool replace) {
  try {
    return RunSalvage(mapPath, replace);
  } catch (const rtl::Exception& e) {
    return Failed(e.Message());
  } catch (const std::bad_alloc&) {
    return Failed("Out of memory");
  } catch (const std::exception& e) {
    return Failed(e.what());
  }
}

bool MapCanBeSalvaged(const std::string& mapPath) {
  try {
    if (!rtl::os::FileExists(mapPath)) return false;
    const TOvraZipSalvage salvage(mapPath);
    // An existing new map is not looked at, so SalvageMap without replace can still fail after a
    // true here.
    return !salvage.Whole() && DocumentIndex(salvage) >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string SalvageRow(const std::string& mapPath, const TMapSalvage& outcome) {
  switch (outcome.Verdict) {
    case TSalvageVerdict::Salvaged:
      return "salvaged\t" + mapPath + "\t" + outcome.NewMap + "\t" +
             SalvageCounts(outcome.Recovered, outcome.Expected, outcome.OtherVersions);
    case TSalvageVerdict::Skipped:
      return "skipped\t" + mapPath + "\t" + outcome.Detail;
    default:
      return "failed\t" + mapPath + "\t" + outcome.Detail;
  }
}

std::string SalvageQuestion(const std::string& mapPath) {
  return "The map is damaged and was not changed.\r\nSalvage its intact entries into " +
         SalvagedMapName(mapPath) + "?";
}

std::string SalvageMessage(const TMapSalvage& outcome) {
  if (outcome.Verdict != TSalvageVerdict::Salvaged) return "Salvage failed: " + outcome.Detail;
  std::string message = "Salvaged " + std::to_string(outcome.Recovered) + " of " +
                        std::to_string(outcome.Expected) + " entries into " + outcome.NewMap;
  // These entries are already counted in Recovered.
  if (outcome.OtherVersions > 0)
    message += "\r\n" + std::to_string(outcome.OtherVersions) +
               " of them not as the map's directory records: check them.";
  return message;
}

}  // namespace tessaly

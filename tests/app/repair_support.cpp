#include "tests/app/repair_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "OvraZip/OvraZip.h"
#include "rtl/DateTime.h"
#include "rtl/Os.h"

namespace repairtest {

const std::string FailureText = "Invalidate map file or file does not need fix";

namespace {

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

const uint32_t FixtureTimeDate = (uint32_t{(2024 - 1980) << 9 | 5 << 5 | 17} << 16) | (10 << 11);

}  // namespace

uint32_t Crc32Of(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string RawDeflate(const std::string& bytes) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string FixtureZip(const std::vector<TFixtureEntry>& entries, const std::string& comment) {
  std::string local;
  std::string central;
  for (const TFixtureEntry& e : entries) {
    const std::string packed = e.Packed ? *e.Packed : e.Method == 8 ? RawDeflate(e.Data) : e.Data;
    const uint32_t crc = e.Crc32 ? *e.Crc32 : Crc32Of(e.Data);
    const uint32_t offset = static_cast<uint32_t>(local.size());
    const auto size = static_cast<uint32_t>(e.Data.size());
    const auto packedSize = static_cast<uint32_t>(packed.size());
    const auto nameLength = static_cast<uint32_t>(e.Name.size());

    Put32(local, 0x04034B50);
    Put16(local, 20);
    Put16(local, e.Flags);
    Put16(local, e.Method);
    Put32(local, FixtureTimeDate);
    Put32(local, crc);
    Put32(local, packedSize);
    Put32(local, size);
    Put16(local, nameLength);
    Put16(local, 0);
    local += e.Name + packed;

    Put32(central, 0x02014B50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, e.Flags);
    Put16(central, e.Method);
    Put32(central, FixtureTimeDate);
    Put32(central, crc);
    Put32(central, packedSize);
    Put32(central, size);
    Put16(central, nameLength);
    Put16(central, 0);  // extra field
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, e.ExternalAttributes);
    Put32(central, offset);
    central += e.Name;
  }
  std::string zip = local + central;
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, static_cast<uint32_t>(entries.size()));
  Put16(zip, static_cast<uint32_t>(entries.size()));
  Put32(zip, static_cast<uint32_t>(central.size()));
  Put32(zip, static_cast<uint32_t>(local.size()));
  Put16(zip, static_cast<uint32_t>(comment.size()));
  return zip + comment;
}

void WriteComponentZip(const std::string& path, const std::vector<TFixtureEntry>& entries,
                       const std::string& commentLine) {
  {
    rtl::TFileStream empty(path, rtl::fmCreate);
    TOvraZip writer(nullptr);
    writer.WriteEmptyArchive(empty);
  }
  TOvraZip zip(nullptr);
  zip.OpenArchiveFile(path);
  for (const TFixtureEntry& e : entries) {
    if (!e.Name.empty() && e.Name.back() == '/') continue;
    rtl::TMemoryStream source;
    source.WriteString(e.Data);
    source.SetPosition(0);
    zip.EntryList->AddStreamEntry(ToLocalName(e.Name), 0x20, rtl::Now(), source);
  }
  rtl::TStringList comment;
  comment.Add(commentLine);
  zip.SetComment(comment);
  zip.CloseArchive();
}

TArchiveContents ReadArchive(const std::string& path) {
  TOvraZip zip(nullptr);
  zip.OpenArchiveFile(path);
  if (!zip.IsZipFile()) throw std::runtime_error("no archive: " + path);
  TArchiveContents contents;
  TOvraZipEntries& list = *zip.EntryList;
  for (int i = 0; i < list.Count(); ++i) {
    TOvraZipEntriesEntry& entry = *list.GetEntry(i);
    const std::string& name = entry.CentralHeader.FileName;
    if (entry.FolderEntry || name.back() == '/') {
      contents.Folders.insert(name);
      continue;
    }
    rtl::TMemoryStream bytes;
    list.ExtractToStream(entry, bytes);
    contents.Files[name] = bytes.Bytes();
  }
  contents.CommentText = zip.Comment().Text();
  return contents;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::set<std::string> WorkLeftovers() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(rtl::os::GetTempPath(), ec)) {
    const std::string name = item.path().filename().string();
    if (name.rfind("AW_", 0) == 0) names.insert(name);
  }
  return names;
}

std::set<std::string> NewLeftovers(const std::set<std::string>& before) {
  std::set<std::string> added;
  // Other tests may make short-lived work folders in a shared temporary
  // folder (Wine's): what is ours stays, what is theirs goes away.
  for (int attempt = 0; attempt < 20; ++attempt) {
    added.clear();
    for (const std::string& name : WorkLeftovers())
      if (before.count(name) == 0) added.insert(name);
    if (added.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return added;
}

std::string ScratchFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  const std::filesystem::path folder = std::filesystem::path(REPAIR_SCRATCH_DIR) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

}  // namespace repairtest

// Adds with EncryptNewEntries: each file entry written as WinZip AES-256
// (AE-2) with its own salt, folders left plain, and no add without a
// password. Peers decrypt what is written (interop/cli.py, group passwords).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/ArchiveState.h"
#include "tests/OvraZip/writing/Support.h"

namespace {

using namespace writing;

// Writes small archives through the component, reads them back as raw bytes and checks the
// encrypted entries' headers and data at fixed ZIP offsets. Written builds an archive with a fixed
// salt, Find cuts one entry's records out of it and Field picks one extra field from a header. The
// comparisons rest on twins: a plain archive beside an encrypted one, or one thread beside four.
// An archive is closed before its bytes go to Find.
constexpr size_t kOverhead = 16 + 2 + 10;  // salt, verifier, MAC

// An entry's records as they lie in an archive.
struct TRecords {
  std::string Local;    // the fixed part, name and extra field
  std::string Central;  // the same of its central header
  std::string Data;     // what the local record holds after its header
};

// Walks the central headers by signature until the name matches, then follows the offset at 42 to
// the local header. The data length comes from the local header's own size field, so that field
// must be filled in. An unknown name records a test failure and gives empty records.
TRecords Find(const std::string& bytes, const std::string& name) {
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 4)) {
    const size_t nameLength = Get16(bytes, at + 28);
    if (bytes.compare(at + 46, nameLength, name) != 0) continue;
    TRecords r;
    r.Central = bytes.substr(at, 46 + nameLength + Get16(bytes, at + 30));
    const size_t local = Get32(bytes, at + 42);
    // The local header has its own name and extra lengths at 26 and 28; its extra field need not
    // be as long as the central one.
    const size_t header = 30 + Get16(bytes, local + 26) + Get16(bytes, local + 28);
    r.Local = bytes.substr(local, header);
    r.Data = bytes.substr(local + header, Get32(bytes, local + 18));
    return r;
  }
  ADD_FAILURE() << name << " not found";
  return {};
}

// The extra field of id in a header's extra block (starting at from).
std::string Field(const std::string& header, size_t from, uint16_t id) {
  // Each field is a 2-byte id, a 2-byte size and the data. A field of 7 bytes moves the walk on by
  // 11. The result leaves out the 4 bytes of id and size.
  for (size_t at = from; at + 4 <= header.size(); at += 4 + Get16(header, at + 2))
    if (Get16(header, at) == id) return header.substr(at + 4, Get16(header, at + 2));
  return std::string();
}

// Exactly 16 characters, the salt length of AES-256; the salt source below copies from it, so a
// longer request would read past the text.
const std::string kSalt = "0123456789abcdef";

// An archive of the entries, encrypted or not, with the salt above.
std::string Written(TScratch& dir, const std::string& file, bool encrypt,
                    const std::vector<std::pair<std::string, std::string>>& entries,
                    TZipSaveMethod method = FastSave) {
  const std::string path = dir / file;
  auto zip = Open(path, true);
  zip->SetSaveMethod(method);
  zip->SetPassword("pass word");
  zip->SetEncryptNewEntries(encrypt);
  zip->State().SaltSource() = [](uint8_t* salt, size_t length) {
    std::memcpy(salt, kSalt.data(), length);
  };
  for (const auto& [name, data] : entries) AddBytes(*zip, name, data);
  zip->CloseArchive();
  return ReadBytes(path);
}

struct TFieldCase {
  const char* Label;
  const char* Name;
  std::string Data;
  TZipSaveMethod Method;
  uint16_t Inner;  // the method behind the encryption
};

class EncryptedEntryFields : public ::testing::TestWithParam<TFieldCase> {};

// The plain twin is saved with the same method, so its data length is the compressed size that the
// encrypted entry must exceed by kOverhead.
TEST_P(EncryptedEntryFields, SayAesAe2OverTheMethodAndSizesOfThePlainEntry) {
  const TFieldCase& c = GetParam();
  TScratch dir;
  const TRecords plain = Find(Written(dir, "p.zip", false, {{c.Name, c.Data}}, c.Method), c.Name);
  const TRecords sealed = Find(Written(dir, "e.zip", true, {{c.Name, c.Data}}, c.Method), c.Name);
  // Vendor version 2, "AE", strength 3 (256 bits), the method.
  const std::string aes{'\x02', '\0', 'A', 'E', '\x03', static_cast<char>(c.Inner), '\0'};
  // The central header has "version made by" before "version needed", which moves the fields
  // checked here by 2: the method is at 8 locally and at 10 centrally.
  for (const auto& [header, fixed, extraAt, label] :
       {std::tuple{sealed.Local, 0, 30 + std::strlen(c.Name), "local"},
        std::tuple{sealed.Central, 2, 46 + std::strlen(c.Name), "central"}}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(Get16(header, 4 + fixed), 51u);     // version needed: 5.1
    EXPECT_EQ(Get16(header, 6 + fixed) & 1, 1u);  // encrypted
    EXPECT_EQ(Get16(header, 8 + fixed), 99u);
    EXPECT_EQ(Get32(header, 14 + fixed), 0u);  // AE-2: no CRC-32
    // The cipher keeps the length, so an empty entry still takes 0 + 28 = 28 bytes.
    EXPECT_EQ(Get32(header, 18 + fixed), plain.Data.size() + kOverhead);
    EXPECT_EQ(Get32(header, 22 + fixed), c.Data.size());
    EXPECT_EQ(Field(header, extraAt, 0x9901), aes);
  }
  EXPECT_EQ(sealed.Data.substr(0, 16), kSalt);
  // Skipped for empty data, where both sides would be empty strings and so equal. The encrypted
  // bytes start at 18, after 16 of salt and 2 of verifier.
  if (!plain.Data.empty()) {
    EXPECT_NE(sealed.Data.substr(18, plain.Data.size()), plain.Data);
  }
}

// Empty data is stored, hence inner method 0. The Blocks text is 488,890 bytes, against 1,090 for
// the 50 lines of the other texts.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptedEntryFields,
    ::testing::Values(TFieldCase{"Deflated", "a.txt", TextBytes(50), FastSave, 8},
                      TFieldCase{"Empty", "empty.txt", "", FastSave, 0},
                      TFieldCase{"Rebuilt", "a.txt", TextBytes(50), RebuildAll, 8},
                      TFieldCase{"Blocks", "big.bin", TextBytes(20000), FastSave, 8}),
    [](const auto& c) { return std::string(c.param.Label); });

TEST(EncryptNewEntries, LeavesFolderEntriesPlain) {
  TScratch dir;
  const TRecords folder = Find(Written(dir, "f.zip", true, {{"d/", ""}}), "d/");
  EXPECT_EQ(Get16(folder.Central, 10), 0u);
  EXPECT_EQ(Get16(folder.Central, 8) & 1, 0u);
  // The extra block starts after the 46 fixed bytes and the 2 of the name "d/".
  EXPECT_EQ(Field(folder.Central, 46 + 2, 0x9901), "");
}

TEST(EncryptNewEntries, EachWriteDrawsANewSalt) {
  TScratch dir;
  std::vector<std::string> salts;
  for (const char* file : {"1.zip", "2.zip"}) {
    auto zip = Open(dir / file, true);
    zip->SetPassword("pass word");
    zip->SetEncryptNewEntries(true);
    AddBytes(*zip, "a.txt", "same bytes");
    AddBytes(*zip, "b.txt", "same bytes");
    zip->CloseArchive();
    const std::string bytes = ReadBytes(dir / file);
    for (const char* name : {"a.txt", "b.txt"})
      salts.push_back(Find(bytes, name).Data.substr(0, 16));
  }
  // Salts 0 and 1 come from the first archive, 2 and 3 from the second, so the pairs cover entries
  // within one archive and across both.
  for (size_t i = 0; i < salts.size(); ++i)
    for (size_t j = i + 1; j < salts.size(); ++j) EXPECT_NE(salts[i], salts[j]) << i << " " << j;
}

// Past the ordered handoff the bytes are those of one thread, salt aside.
TEST(EncryptNewEntries, OneThreadOrFourWriteTheSameBytes) {
  TScratch dir;
  std::filesystem::create_directories(dir / "W/s");
  WriteBytes(dir / "W/a.txt", TextBytes(30000));
  WriteBytes(dir / "W/s/b.bin", RandomBytes(700000));
  WriteBytes(dir / "W/s/c.txt", "small");
  std::vector<std::string> written;
  for (int threads : {1, 4}) {
    const std::string path = dir / (std::to_string(threads) + ".zip");
    auto zip = Open(path, true);
    zip->SetThreads(threads);
    zip->SetPassword("pass word");
    zip->SetEncryptNewEntries(true);
    // The same fill for every entry, so the order in which threads ask for salts cannot change the
    // bytes.
    zip->State().SaltSource() = [](uint8_t* salt, size_t length) { std::memset(salt, 7, length); };
    zip->AddFolderTree(dir / "W", dir / "W", "*", true);
    zip->CloseArchive();
    written.push_back(ReadBytes(path));
  }
  // Equal archives alone would also pass if neither run had encrypted; method 99 rules that out.
  EXPECT_EQ(Get16(Find(written[0], "s/b.bin").Central, 10), 99u);
  EXPECT_EQ(written[0], written[1]);
}

TEST(EncryptNewEntries, WithoutAPasswordAddsNothing) {
  TScratch dir;
  WriteBytes(dir / "f.txt", "data");
  for (bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "AddFolderTree" : "AddStreamEntry");
    const std::string path = dir / "n.zip";
    auto zip = Open(path, true);
    // Added before encryption is switched on, so it needs no password and gives the refused add
    // something to leave untouched.
    AddBytes(*zip, "kept.txt", "kept");
    const std::string before = ReadBytes(path);
    zip->SetEncryptNewEntries(true);
    try {
      // Both branches are cast to void to give the conditional one type. The mask f.txt keeps
      // n.zip, which lies in the same folder, out of the add.
      tree ? (void)zip->AddFolderTree(dir.Path(), dir.Path(), "f.txt", false)
           : (void)AddBytes(*zip, "a.txt", "secret");
      ADD_FAILURE() << "no error";
    } catch (const EZipArgument& e) {
      EXPECT_STREQ(e.what(), "Cannot encrypt new entries without a password");
    }
    EXPECT_EQ(Names(*zip), std::vector<std::string>{"kept.txt"});
    zip->CloseArchive();
    EXPECT_EQ(ReadBytes(path), before);
  }
}

}  // namespace

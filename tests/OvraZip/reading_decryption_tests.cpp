// Encrypted entries read with a password: each scheme and strength reads
// back its bytes; a wrong password, a damaged authentication code or data
// that fails its CRC-32 is refused and nothing of the entry is kept; the
// password comes from Password() or is asked once per archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EncryptedFixtures.h"
#include "OvraZip/OvraZip.h"
#include "reading_support.h"
#include "tests/support/ZipBuilder.h"

using namespace ovrazip;
using namespace encryptedfixtures;

namespace {

using readingtest::OpenBytes;
using zipbuilder::Build;
using zipbuilder::Deflated;
using zipbuilder::Stored;

// Long enough for many key stream refills and reads; not a whole number of
// AES blocks.
std::string Text() {
  // Multiplying by 7919 modulo the prime 10007 gives 9000 different numbers, starting 0, 7919,
  // 5831, so no line repeats and deflate cannot shrink the text to almost nothing. The largest
  // product, 8999 * 7919, still fits an int.
  std::string text;
  for (int i = 0; i < 9000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  return text;
}

// How reading one entry ended. Reads is also the starting value in the test, so it stands when
// nothing was thrown.
enum class TOutcome {
  Reads,
  WrongPassword,
  Damaged,
  CrcMismatch,
  Required,
  NotVerifiable,
  Refused
};

// One entry with the password offered for it. Entry is already encrypted when it gets here, and
// its Plain bytes are what a successful read must return; an empty Password stands for none given.
struct TCase {
  std::string What;
  TEntry Entry;
  std::string Password;
  TOutcome Outcome;
};

// Turns the raised kind into an outcome by trying the casts in order. A cast also matches derived
// kinds, so a narrower kind has to be tried before a broader one; the CRC-32 mismatch therefore
// comes before general damage.
TOutcome OutcomeOf(const std::exception& e) {
  if (dynamic_cast<const EZipWrongPassword*>(&e)) return TOutcome::WrongPassword;
  if (dynamic_cast<const EZipCrcMismatch*>(&e)) return TOutcome::CrcMismatch;
  if (dynamic_cast<const EZipDamaged*>(&e)) return TOutcome::Damaged;
  if (dynamic_cast<const EZipNotVerifiable*>(&e)) return TOutcome::NotVerifiable;
  if (dynamic_cast<const EZipPasswordRequired*>(&e)) return TOutcome::Required;
  if (dynamic_cast<const EZipUnsupported*>(&e)) return TOutcome::Refused;
  return TOutcome::Reads;  // no kind of ours: shows as a wrong outcome below
}

// The whole message is compared, with its closing space. Both damage outcomes share one text, so
// only the exception's kind separates them; Required, NotVerifiable and Refused fall to the
// default. The name is fixed, so every case must call its entry e.txt.
std::string MessageOf(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::WrongPassword:
      return "Wrong password for file: e.txt ";
    case TOutcome::Damaged:
    case TOutcome::CrcMismatch:
      return "Damaged data in file: e.txt ";
    default:
      return "Cannot process this file: e.txt ";
  }
}

// Works on a copy, so the caller's entry keeps its bytes. fromEnd counts from 1 for the last byte
// and must lie between 1 and the packed size. AES data ends in a 10-byte authentication code: 1
// and 3 hit that code, while 100 hits the encrypted data before it.
TEntry WithByteFlipped(TEntry e, size_t fromEnd) {
  e.Packed[e.Packed.size() - fromEnd] ^= 0x20;
  return e;
}

std::vector<TCase> Cases() {
  const std::string text = Text();
  // With a data descriptor the CRC-32 follows the data, so the traditional scheme takes its check
  // byte from the entry's time. This entry covers that branch; the plain stored one covers the
  // check byte from the CRC-32.
  TEntry described = Deflated("e.txt", text);
  described.Descriptor = TDescriptor::WithSignature;
  std::vector<TCase> cases = {
      {"traditional, stored", Traditional(Stored("e.txt", text), "pw"), "pw", TOutcome::Reads},
      {"traditional, deflated, check byte from the time", Traditional(described, "pw"), "pw",
       TOutcome::Reads},
      {"traditional, wrong password", Traditional(Stored("e.txt", text), "pw"), "wrong",
       TOutcome::WrongPassword},
      {"traditional, a wrong password that passes the check byte",
       TraditionalPassing(Stored("e.txt", text), "pw"), "pw", TOutcome::CrcMismatch},
      {"traditional, no password", Traditional(Stored("e.txt", text), "pw"), "",
       TOutcome::Required},
      {"AES stored", Aes(Stored("e.txt", text), "pw", 3, 2), "pw", TOutcome::Reads},
      {"AES, wrong password", Aes(Deflated("e.txt", text), "pw", 1, 2), "wrong",
       TOutcome::WrongPassword},
      {"AES, damaged authentication code",
       WithByteFlipped(Aes(Deflated("e.txt", text), "pw", 2, 1), 3), "pw", TOutcome::Damaged},
      {"AE-2, damaged data: the code is its only check",
       WithByteFlipped(Aes(Stored("e.txt", text), "pw", 1, 2), 100), "pw", TOutcome::Damaged},
      {"AE-1, no password: its CRC-32 awaits one", Aes(Stored("e.txt", text), "pw", 1, 1), "",
       TOutcome::Required},
      {"AE-2, no password", Aes(Stored("e.txt", text), "pw", 1, 2), "", TOutcome::NotVerifiable},
  };
  // Strengths 1, 2 and 3 are AES with 128, 192 and 256 bits, and their salts differ in length (8,
  // 12 and 16 bytes), so each is read in both versions: six more cases.
  for (const uint8_t strength : {1, 2, 3})
    for (const uint16_t version : {1, 2})
      cases.push_back(
          {"AES strength " + std::to_string(strength) + " AE-" + std::to_string(version),
           Aes(Deflated("e.txt", text), "pw", strength, version), "pw", TOutcome::Reads});
  TEntry strength4 = Aes(Stored("e.txt", text), "pw", 1, 2);
  // Offset 8 is the strength byte of the AES extra field: 2 bytes of id, 2 of size, 2 of version
  // and 2 of vendor come before it. This relies on that field being first in both extras, and both
  // are changed so that the two headers agree.
  for (std::string* extra : {&strength4.LocalExtra, &strength4.CentralExtra}) (*extra)[8] = 4;
  cases.push_back({"AES of a strength no writer gives", strength4, "pw", TOutcome::Refused});
  TEntry cut = Aes(Stored("e.txt", ""), "pw", 3, 2);
  // At strength 3 even an empty entry needs 16 + 2 + 10 = 28 bytes, so 20 leave it 8 short.
  cut.Packed.resize(20);  // less than salt, verifier and code
  cases.push_back({"AES data too short for its salt and code", cut, "pw", TOutcome::Damaged});
  return cases;
}

TEST(Decryption, EachSchemeReadsWithItsPasswordAndRefusesWhatFailsItsCheck) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.What);
    TOvraZip zip(nullptr);
    OpenBytes(zip, Build({c.Entry}).Bytes);
    zip.SetPassword(c.Password);
    rtl::TMemoryStream out;
    // Stays as it is unless the call throws. An exception that is no EZipError is not caught here
    // and fails the test by itself.
    TOutcome outcome = TOutcome::Reads;
    std::string message;
    try {
      zip.EntryList().ExtractToStream(*zip.EntryList().GetEntry(0), out);
    } catch (const EZipError& e) {
      outcome = OutcomeOf(e);
      message = e.Message();
    }
    EXPECT_EQ(outcome, c.Outcome) << message;
    if (c.Outcome == TOutcome::Reads) {
      // The outcome alone does not prove a read, because OutcomeOf also answers Reads for a kind
      // it does not know; the bytes settle it.
      EXPECT_TRUE(out.Bytes() == c.Entry.Plain) << out.Size() << " bytes read";
    } else {
      EXPECT_EQ(message, MessageOf(c.Outcome));
      EXPECT_EQ(out.Size(), 0) << "bytes of a refused entry were kept";
    }
  }
}

// Folders are listed as well as files, so a leftover temporary item of either sort would show.
// Names use forward slashes on every platform, and the set removes the iterator's unspecified
// order.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
    names.insert(std::filesystem::relative(item.path(), folder).generic_string());
  return names;
}

// Three entries are good and three fail at different points: the password verifier, the
// authentication code, and the CRC-32, which is known only once the data has been unpacked. The
// later the failure, the more output may already exist that has to go.
TEST(Decryption, ExtractionKeepsNoByteOfARefusedEntry) {
  const std::string text = Text();
  const std::string bytes =
      Build({Stored("plain.txt", "plain"), Aes(Deflated("aes.txt", text), "right", 3, 2),
             Traditional(Deflated("old.txt", text), "right"),
             Aes(Deflated("wrong.txt", text), "other", 3, 2),
             WithByteFlipped(Aes(Deflated("code.txt", text), "right", 1, 2), 1),
             TraditionalPassing(Deflated("crc.txt", text), "right")})
          .Bytes;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    readingtest::TScratchFolder folder;
    TOvraZip zip(nullptr);
    zip.SetThreads(threads);
    OpenBytes(zip, bytes);
    zip.SetPassword("right");
    zip.SetOverwriteAction(oaOverwriteAll);
    zip.SetContinueOnError(true);
    std::vector<std::string> failed;
    // The vector is filled without a lock and compared in archive order, so the reports must come
    // one at a time and in that order with four threads too. The message must not give away the
    // password.
    zip.SetOnExtractError([&](TOvraZip&, TOvraZipEntriesEntry& entry, const std::exception& e) {
      failed.push_back(entry.FileName());
      EXPECT_EQ(std::string(e.what()).find("right"), std::string::npos) << e.what();
    });
    zip.SelectMatching("*");
    EXPECT_THROW(zip.EntryList().ExtractSelectedTo(folder.Path()), EZipError);
    EXPECT_EQ(failed, (std::vector<std::string>{"wrong.txt", "code.txt", "crc.txt"}));
    EXPECT_EQ(FilesBelow(folder.Path()),
              (std::set<std::string>{"plain.txt", "aes.txt", "old.txt"}));
    EXPECT_TRUE(readingtest::ReadBytes(folder / "aes.txt") == text);
    EXPECT_TRUE(readingtest::ReadBytes(folder / "old.txt") == text);
  }
}

// What the handler does when asked.
enum class THandler { Gives, Declines, NotSet };

// b.txt needs no password, so a.txt is the entry asked about, and c.txt has to use the same answer
// although its scheme differs.
TEST(Decryption, ThePasswordIsAskedOnceOnTheCallingThread) {
  const std::string bytes = Build({Aes(Stored("a.txt", "one"), "pw", 1, 2), Stored("b.txt", "two"),
                                   Traditional(Stored("c.txt", "three"), "pw")})
                                .Bytes;
  struct TAsk {
    THandler Handler;
    bool PasswordSet;
    std::vector<std::string> Failed;
  };
  const TAsk asks[] = {
      {THandler::Gives, false, {}},
      {THandler::Declines, false, {"a.txt", "c.txt"}},
      {THandler::NotSet, false, {"a.txt", "c.txt"}},
      {THandler::Declines, true, {}},  // never asked: Password() holds it
  };
  for (const int threads : {1, 4}) {
    for (const TAsk& ask : asks) {
      SCOPED_TRACE("threads " + std::to_string(threads) + " handler " +
                   std::to_string(static_cast<int>(ask.Handler)) +
                   (ask.PasswordSet ? " password set" : ""));
      TOvraZip zip(nullptr);
      zip.SetThreads(threads);
      OpenBytes(zip, bytes);
      if (ask.PasswordSet) zip.SetPassword("pw");
      std::vector<std::string> asked;
      const std::thread::id caller = std::this_thread::get_id();
      if (ask.Handler != THandler::NotSet)
        zip.SetOnZipPassword(
            [&](TOvraZip&, const std::string& name, std::string& password, bool& given) {
              EXPECT_EQ(std::this_thread::get_id(), caller);
              asked.push_back(name);
              // The password is filled in even when declining, so the test shows that the given
              // flag decides: a declined password must neither open an entry nor end up in
              // Password().
              password = "pw";
              given = ask.Handler == THandler::Gives;
            });
      std::vector<std::string> failed;
      zip.SelectMatching("*");
      // The callback also runs for entries that pass, with a null error, so only the others are
      // collected.
      zip.EntryList().TestSelected([&](TOvraZipEntriesEntry& entry, const std::exception* error) {
        if (error != nullptr) failed.push_back(entry.FileName());
      });
      EXPECT_EQ(failed, ask.Failed);
      const bool asksOnce = ask.Handler != THandler::NotSet && !ask.PasswordSet;
      EXPECT_EQ(asked, asksOnce ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{});
      // An accepted answer is kept in the archive's Password(), which is why c.txt needs no second
      // question.
      EXPECT_EQ(zip.Password(), ask.Handler == THandler::Gives || ask.PasswordSet ? "pw" : "");
    }
  }
}

struct TCorpusCase {
  const char* Archive;
  const char* Password;
  const char* Bytes;  // of its entry "encrypted", as the peers read it
};

TEST(Decryption, CorpusArchivesReadAsThePeersReadThem) {
  const TCorpusCase cases[] = {{"encrypt.zip", "foo", "foo\n"},
                               {"encrypt-aes128.zip", "foofoofoo", "encrypted\n"}};
  for (const TCorpusCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string path = TESSALY_CORPUS_DIR "/libzip/" + std::string(c.Archive);
    // The skip leaves the whole test, so the first absent archive also ends the cases after it.
    if (!rtl::os::FileExists(path)) GTEST_SKIP() << "no " << path << " in the corpus";
    TOvraZip zip(nullptr);
    zip.OpenReadOnly(path);
    zip.SetPassword(c.Password);
    rtl::TMemoryStream out;
    const int index = zip.EntryList().IndexOfName("encrypted");
    // Must stop here on failure: a name that is not found gives -1, which GetEntry does not
    // accept.
    ASSERT_GE(index, 0);
    zip.EntryList().ExtractToStream(*zip.EntryList().GetEntry(index), out);
    EXPECT_EQ(out.Bytes(), c.Bytes);
  }
}

}  // namespace

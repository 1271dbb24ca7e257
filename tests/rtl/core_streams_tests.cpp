/*
 * Checks the memory and file streams through the interface they share. The memory stream's rules
 * for size, position and capacity are pinned first. It then serves as the model for the buffered
 * file stream, which must agree with it and with an unbuffered file through a long random sequence
 * of calls. Bytes on disk are compared only after the stream that wrote them is destroyed, since
 * until then some may still sit in its buffer. File tests work in a folder of their own, apart
 * from the one on a full device.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"

namespace {

namespace fs = std::filesystem;
using rtl::TSeekOrigin;

// Leaves the position at the end, so a caller that goes on using the stream has to seek first. The
// whole content is read in one call, which limits it to what an int32_t can count.
std::string ReadAll(rtl::TStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  EXPECT_EQ(s.Read(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
  return out;
}

// Binary mode keeps Windows from translating line ends. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own per test, removed afterwards.
class FileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // The random number keeps runs going on at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("rtl_core_" + std::to_string(random()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    fs::remove_all(folder_, ignored);
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

// The reference: every call goes to the system as it comes.
class UnbufferedFile : public rtl::TStream {
 public:
  explicit UnbufferedFile(const std::string& name)
      : handle_(rtl::os::FileCreate(name, rtl::os::Share::Exclusive)) {}
  ~UnbufferedFile() override { rtl::os::FileClose(handle_); }
  int32_t Read(void* buffer, int32_t count) override {
    return rtl::os::FileRead(handle_, buffer, count);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    return rtl::os::FileWrite(handle_, buffer, count);
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // The cast relies on the enumerators having the numbers FileSeek takes for its origin.
    return rtl::os::FileSeek(handle_, offset, static_cast<int>(origin));
  }
  void SetSize(int64_t newSize) override {
    // The position is taken before the size changes. Going from size 6 to 3 with the position at 6
    // gives min(6, 3) = 3; growing back to 6 leaves it at 3.
    int64_t position = Position();
    ASSERT_TRUE(rtl::os::FileTruncate(handle_, newSize));
    SetPosition(std::min(position, newSize));  // the streams' rule
  }

 private:
  rtl::os::FileHandle handle_;
};

TEST(MemoryStream, ShortReadAtTheEnd) {
  rtl::TMemoryStream s;
  s.WriteString("abcdef");
  s.SetPosition(4);
  char buffer[8] = {};
  EXPECT_EQ(s.Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(s.Read(buffer, 8), 0);
  // A position past the end is allowed; reading there gives 0 bytes, not an error.
  s.SetPosition(10);
  EXPECT_EQ(s.Read(buffer, 8), 0);
  s.SetPosition(4);
  try {
    // Read returns what there is, while ReadBuffer insists on the full count: 3 bytes asked with 2
    // left raises.
    s.ReadBuffer(buffer, 3);
    ADD_FAILURE() << "no error";
  } catch (const rtl::EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

TEST(MemoryStream, SetSizeShrinksAndGrowsWithZeros) {
  rtl::TMemoryStream s;
  s.WriteString("abcdef");
  // The write left the position at 6, so shrinking to 3 pulls it back to the new end.
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  s.SetSize(6);
  // The explicit length is needed: without it the string would stop at the first zero byte and
  // hold only "abc".
  EXPECT_EQ(s.Bytes(), std::string("abc\0\0\0", 6));
  EXPECT_EQ(s.Position(), 3);
  // A write beyond the end leaves a zero-filled gap, also over old bytes.
  s.SetSize(1);
  s.SetPosition(4);
  s.WriteString("x");
  EXPECT_EQ(s.Bytes(), std::string("a\0\0\0x", 5));
  EXPECT_THROW(s.SetSize(-1), rtl::EStreamError);
  // The size is 5 here, so 6 back from the end would be position -1.
  EXPECT_THROW(s.Seek(-6, TSeekOrigin::soEnd), rtl::EStreamError);
}

TEST(MemoryStream, CapacityApartFromSize) {
  rtl::TMemoryStream s;
  s.SetCapacity(1000);
  EXPECT_EQ(s.Capacity(), 1000);
  EXPECT_EQ(s.Size(), 0);
  s.WriteString("abcdef");
  EXPECT_EQ(s.Capacity(), 1000);
  // A capacity below the size cuts the content: of 6 bytes the first 4 stay.
  s.SetCapacity(4);
  EXPECT_EQ(s.Bytes(), "abcd");
  // A refused allocation must leave the content as it was, which the next check confirms.
  EXPECT_THROW(s.SetCapacity(INT64_MAX), rtl::EOutOfMemory);
  EXPECT_EQ(s.Bytes(), "abcd");
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(Stream, CopyFrom) {
  rtl::TMemoryStream source;
  source.WriteString("0123456789");
  rtl::TMemoryStream target;
  // Count 0: all of the source from its start, wherever it stood.
  source.SetPosition(7);
  EXPECT_EQ(target.CopyFrom(source, 0), 10);
  EXPECT_EQ(target.Bytes(), "0123456789");
  // A count: from the current position.
  source.SetPosition(2);
  EXPECT_EQ(target.CopyFrom(source, 3), 3);
  EXPECT_EQ(target.Bytes(), "0123456789234");
  // The copy before ended at position 5, which leaves 5 bytes of the source, one fewer than asked.
  EXPECT_THROW(target.CopyFrom(source, 6), rtl::EReadError);
  rtl::TMemoryStream empty;
  EXPECT_EQ(target.CopyFrom(empty, 0), 0);
}

TEST(Stream, CopyFromLargerThanOneChunk) {
  rtl::TMemoryStream source;
  std::string data(700000, '\0');
  // The first term alone repeats every 256 bytes and would hide a block copied to the wrong place.
  // The second tells such blocks apart: a shift of 65536 bytes adds 261 or 262 to it, 5 or 6 in a
  // byte.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  source.WriteString(data);
  rtl::TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 700000);
  EXPECT_EQ(target.Bytes(), data);
}

// Runs one seeded sequence of small and large writes, reads, seeks, size
// queries and size changes on the buffered stream, on an unbuffered file and
// on a memory stream, and demands the same from all three at every step.
TEST_F(FileStream, ShowsWhatAnUnbufferedFileShows) {
  // Held by pointer so that it can be destroyed before the file on disk is compared.
  auto buffered = std::make_unique<rtl::TFileStream>(Path("buffered"), rtl::fmCreate);
  UnbufferedFile unbuffered(Path("unbuffered"));
  rtl::TMemoryStream memory;
  rtl::TStream* streams[] = {buffered.get(), &unbuffered, &memory};

  // The fixed seed makes a failing step repeatable with the same standard library; the
  // distribution's results may differ between libraries.
  std::mt19937 random(20261222);
  auto pick = [&](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    int64_t size = memory.Size();
    int kind = static_cast<int>(pick(0, 99));
    if (kind < 45) {  // mostly small record writes, sometimes a large one
      int32_t count = static_cast<int32_t>(kind < 43 ? pick(1, 40) : pick(60000, 140000));
      // The letter changes with each step, so bytes left over from a neighbouring write show up as
      // a difference.
      std::string bytes(static_cast<size_t>(count), static_cast<char>('A' + step % 26));
      for (rtl::TStream* s : streams) ASSERT_EQ(s->Write(bytes.data(), count), count);
    } else if (kind < 70) {
      int32_t count = static_cast<int32_t>(kind < 68 ? pick(1, 100) : pick(60000, 140000));
      std::string expected(static_cast<size_t>(count), '\0');
      // The memory stream reads first and sets the count and bytes the two files must give, fewer
      // than asked near the end and none past it. It has moved on by then, so the loop below
      // leaves it out.
      int32_t got = memory.Read(expected.data(), count);
      expected.resize(static_cast<size_t>(got));
      for (rtl::TStream* s : {streams[0], streams[1]}) {
        std::string bytes(static_cast<size_t>(count), '\0');
        ASSERT_EQ(s->Read(bytes.data(), count), got);
        bytes.resize(static_cast<size_t>(got));
        ASSERT_EQ(bytes, expected);
      }
    } else if (kind < 88) {  // seeks inside, to the end and past it
      int64_t target = pick(0, size + 200);
      int64_t pastEnd = pick(0, 3);
      // Capped at the current position, so a backward seek never goes before the start: at
      // position 50 a pick of 60000 becomes 50 and leads to 0.
      int64_t back = std::min(memory.Position(), pick(0, 70000));
      // Worked out before the loop, because the memory stream is one of those moved there. With
      // size 100, a kind of 82 and a pastEnd of 2 the result is 102.
      int64_t expected = kind < 80 ? target : kind < 84 ? size + pastEnd : memory.Position() - back;
      for (rtl::TStream* s : streams) {
        if (kind < 80) {
          ASSERT_EQ(s->Seek(target, TSeekOrigin::soBeginning), expected);
        } else if (kind < 84) {
          ASSERT_EQ(s->Seek(pastEnd, TSeekOrigin::soEnd), expected);
        } else {
          ASSERT_EQ(s->Seek(-back, TSeekOrigin::soCurrent), expected);
        }
      }
    } else if (kind < 96) {
      for (rtl::TStream* s : streams) ASSERT_EQ(s->Size(), size);
    } else {
      // Kinds 96 and 97 shrink the stream or keep its size, 98 and 99 grow it. The position check
      // after the step covers the pull back to a smaller size.
      int64_t newSize = kind < 98 ? pick(0, size) : size + pick(1, 70000);
      for (rtl::TStream* s : streams) s->SetSize(newSize);
    }
    int64_t position = memory.Position();
    ASSERT_EQ(buffered->Position(), position);
    ASSERT_EQ(unbuffered.Position(), position);
  }
  std::string expected = memory.Bytes();
  ASSERT_EQ(buffered->Size(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(ReadAll(*buffered), expected);
  // Destroying the stream writes out what it still buffers, so the file can be compared.
  buffered.reset();
  EXPECT_EQ(FileBytes(folder_ / "buffered"), expected);
}

TEST_F(FileStream, GapsAndReopen) {
  {
    rtl::TFileStream s(Path("f"), rtl::fmCreate);
    s.WriteString("head");
    s.Seek(10, TSeekOrigin::soBeginning);
    s.WriteString("tail");
    EXPECT_EQ(s.Size(), 14);
    s.SetPosition(2);
    char buffer[20] = {};
    // From position 2 of 14 bytes 12 are left: "ad", the six zeros of the gap from 4 to 9, and
    // "tail".
    EXPECT_EQ(s.Read(buffer, 20), 12);
    EXPECT_EQ(std::string(buffer, 12), std::string("ad\0\0\0\0\0\0tail", 12));
    s.SetSize(20);
    EXPECT_EQ(s.Position(), 14);
  }
  EXPECT_EQ(FileBytes(folder_ / "f"), std::string("head\0\0\0\0\0\0tail\0\0\0\0\0\0", 20));
  rtl::TFileStream s(Path("f"), rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
  EXPECT_EQ(s.Size(), 20);
  s.SetSize(2);
  // A newly opened stream stands at 0, and cutting the file to 2 bytes has no reason to move it.
  EXPECT_EQ(s.Position(), 0);
  s.Seek(0, TSeekOrigin::soEnd);
  s.WriteString("!");
  EXPECT_EQ(ReadAll(s), "he!");
}

// Read-ahead must not outlive a write that goes straight to the file.
TEST_F(FileStream, LargeWriteOverReadAhead) {
  rtl::TFileStream s(Path("f"), rtl::fmCreate);
  s.WriteString(std::string(100, 'a'));
  s.SetPosition(0);
  char buffer[10] = {};
  ASSERT_EQ(s.Read(buffer, 10), 10);
  s.SetPosition(0);
  s.WriteString(std::string(70000, 'b'));
  // Offset 20 lies beyond the ten bytes handed out but within the hundred the first read may have
  // fetched ahead, so stale data would show as 'a'.
  s.SetPosition(20);
  ASSERT_EQ(s.Read(buffer, 10), 10);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, 'b'));
}

TEST_F(FileStream, Errors) {
  std::string missing = Path("missing.bin");
  try {
    rtl::TFileStream s(missing, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    ADD_FAILURE() << "no error";
  } catch (const rtl::EFOpenError& e) {
    std::string head = "Cannot open file \"" + missing + "\". ";
    // Only the start is compared, as the system's own text follows it and varies by platform.
    EXPECT_EQ(e.Message().substr(0, head.size()), head);
    EXPECT_GT(e.Message().size(), head.size());
  }
  std::string nowhere = Path("no folder") + rtl::os::PathDelim + "x.bin";
  try {
    rtl::TFileStream s(nowhere, rtl::fmCreate);
    ADD_FAILURE() << "no error";
  } catch (const rtl::EFCreateError& e) {
    std::string head = "Cannot create file \"" + nowhere + "\". ";
    EXPECT_EQ(e.Message().substr(0, head.size()), head);
  }

  {
    rtl::TFileStream s(Path("r"), rtl::fmCreate);
    s.WriteString("data");
  }
  // Sharing is not denied, because the same file is opened again below while this stream is still
  // open.
  rtl::TFileStream readOnly(Path("r"), rtl::fmOpenRead | rtl::fmShareDenyNone);
  EXPECT_THROW(readOnly.SetSize(1), rtl::EStreamError);
  // The write is only buffered; the flush is where the system refuses it.
  EXPECT_EQ(readOnly.Write("xy", 2), 2);
  EXPECT_THROW(readOnly.Flush(), rtl::EWriteError);
  // The refused "xy" must not show up in later reads either.
  EXPECT_EQ(ReadAll(readOnly), "data");
  // Left unflushed: the destructor must swallow the failure.
  {
    auto s = std::make_unique<rtl::TFileStream>(Path("r"), rtl::fmOpenRead | rtl::fmShareDenyNone);
    s->WriteString("zz");
  }
  EXPECT_EQ(FileBytes(folder_ / "r"), "data");
}

// A full disk: a large write reports the bytes it did write (none), small
// buffered writes fail at the flush.
TEST_F(FileStream, DiskFull) {
  // The device exists only on some POSIX systems; it refuses every write as a full disk would.
  if (rtl::os::PathDelim != '/' || !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  rtl::TFileStream s("/dev/full", rtl::fmOpenWrite);
  std::string big(200000, 'x');
  EXPECT_EQ(s.Write(big.data(), static_cast<int32_t>(big.size())), 0);
  const std::string expected = "Cannot write file \"/dev/full\". " + rtl::os::ErrorText(101);
  const auto expectFailure = [&](const std::function<void()>& write) {
    try {
      write();
      ADD_FAILURE() << "no error";
    } catch (const rtl::EWriteError& e) {
      EXPECT_EQ(e.Message(), expected);
    }
  };
  // Write reported the shortfall through its result; WriteBuffer has to turn the same shortfall
  // into an exception.
  expectFailure([&] { s.WriteBuffer(big.data(), static_cast<int32_t>(big.size())); });
  s.WriteString("record");
  expectFailure([&] { s.Flush(); });
}

}  // namespace

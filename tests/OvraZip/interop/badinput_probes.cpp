// Opening must not cost one read of the stream (a system call for a file)
// per probe of the end-record search.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "OvraZip/OvraZip.h"
#include "tests/support/ZipBuilder.h"

using namespace ovrazip;

namespace ziptest {
namespace {

struct Calls {
  int reads = 0, seeks = 0;
};

class CountingStream : public rtl::TMemoryStream {
 public:
  explicit CountingStream(std::shared_ptr<Calls> calls) : FCalls(std::move(calls)) {}
  int32_t Read(void* buffer, int32_t count) override {
    ++FCalls->reads;
    return rtl::TMemoryStream::Read(buffer, count);
  }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    ++FCalls->seeks;
    return rtl::TMemoryStream::Seek(offset, origin);
  }

 private:
  std::shared_ptr<Calls> FCalls;
};

Calls CallsToOpen(const std::string& bytes, bool expectArchive) {
  auto calls = std::make_shared<Calls>();
  auto stream = std::make_unique<CountingStream>(calls);
  stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  *calls = Calls{};
  TOvraZip zip(nullptr);
  zip.OpenArchiveStream(std::move(stream));
  EXPECT_EQ(zip.IsZipFile(), expectArchive);
  return *calls;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(random() & 0xFF);
  return s;
}

// One entry, so that the directory costs a handful of reads; what is left
// is the search. 66,000 probes happen when the end record lies far back or
// is missing.
TEST(BadInput, EndRecordSearchReadsTheStreamInFewCalls) {
  const std::string farBack =
      zipbuilder::Build({zipbuilder::Stored("data.bin", RandomBytes(10000, 1))},
                        RandomBytes(60000, 2))
          .Bytes;
  ASSERT_GT(farBack.size(), 65536u);
  const std::string missing = RandomBytes(100000, 3);

  for (const auto& [bytes, isArchive, label] :
       {std::tuple{farBack, true, "end record 60,000 bytes back"},
        std::tuple{missing, false, "no end record in 100,000 bytes"}}) {
    Calls calls = CallsToOpen(bytes, isArchive);
    EXPECT_LT(calls.reads, 100) << label;
    EXPECT_LT(calls.seeks, 200) << label;
  }
}

}  // namespace
}  // namespace ziptest

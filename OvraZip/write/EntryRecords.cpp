// Writing an entry's records: see internal/EntryRecords.h.
#include "write/EntryRecords.h"

#include "OvraZip/ZipEntry.h"
#include "codec/AesEncryption.h"
#include "codec/ZlibStreams.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/Zip64.h"

namespace ovrazip {

namespace {

// Streamed data of a size that may pack to 4 GiB or more has its header's
// ZIP64 field reserved: the header cannot grow once the data follows it.
bool ReservesZip64(const TPacked& data) {
  // Encryption adds its overhead to the packed bytes, so it counts towards the limit. The answer
  // depends only on fields that writing leaves alone, so both passes of WriteStreamedRecord
  // reserve the same room.
  const uint64_t sealing = data.Encryptor ? kAesOverhead : 0;
  return data.Streamed && PackedBound(data.Size, data.Streamed->Method) + sealing >= kZip64Marker;
}

// The data streamed into target, encrypted where it is to be.
TStreamedPacking WriteStreamedPacked(rtl::TStream& target, const TPacked& data,
                                     const std::function<void(int64_t Consumed)>& progress) {
  const TPacked::TStreamed& streamed = *data.Streamed;
  auto pack = [&](rtl::TStream& to) {
    return WriteStreamedData(*streamed.Source, data.Size, streamed.Method, streamed.Level,
                             *streamed.Pool, to, progress);
  };
  if (!data.Encryptor) return pack(target);
  TAesEncryptor& encryptor = *data.Encryptor;
  // The header and MAC go straight to target, around the encrypting stream. The MAC can be taken
  // only once all data has passed through the encryptor.
  const std::string header = encryptor.Header();
  target.WriteBuffer(header.data(), static_cast<int32_t>(header.size()));
  TEncryptingStream encrypting(target, encryptor);
  TStreamedPacking written = pack(encrypting);
  const std::string mac = encryptor.Mac();
  target.WriteBuffer(mac.data(), static_cast<int32_t>(mac.size()));
  // As in EncryptPacked, the CRC-32 of encrypted data is stored as 0. The length gains the
  // overhead because pack saw only the data between header and MAC.
  written.Crc32 = 0;
  written.Length += kAesOverhead;
  return written;
}

void WriteField(rtl::TStream& target, const std::string& bytes, size_t count,
                const std::string& entryName) {
  // The count comes from the record's length field. Fewer bytes than that raise; of a longer
  // string only count bytes are written.
  if (bytes.size() < count) throw CannotProcess(entryName);
  if (count > 0) target.WriteBuffer(bytes.data(), static_cast<int32_t>(count));
}

}  // namespace

bool DropRefusedExtra(TLocalFile& local) {
  if (WellFormedExtra(local.ExtraField)) return false;
  local.ExtraField.clear();
  // Cleared together with the bytes, or WriteField would raise on an extra field shorter than its
  // length.
  local.ExtraFieldLength = 0;
  return true;
}

void SetRecordSizes(TLocalFile& local, const TPacked& data) {
  SetLocalSizes(local, data.Length(), data.Size, ReservesZip64(data));
}

void DescribeLocal(TLocalFile& local, const TPacked& data) {
  DescribeData(local, data);
  // Done before the sizes are set, since those may put a ZIP64 field into the extra field, which
  // has to be well formed by then.
  DropRefusedExtra(local);
  SetRecordSizes(local, data);
}

void DescribeEntry(TOvraZipEntriesEntry& entry, const TPacked& data) {
  DescribeData(entry.CentralHeader, data);
  // For streamed data Length() is still 0 here; WriteStreamedRecord sets the real compressed size
  // later, while the uncompressed size is final already.
  entry.SetCompressedSize(data.Length());
  entry.SetUncompressedSize(data.Size);
}

// A field that is too short raises after the fixed part has gone out, so target may then hold the
// start of a header.
void WriteLocalHeader(rtl::TStream& target, const TLocalFile& local, const std::string& entryName) {
  local.WriteFixed(target);
  WriteField(target, local.FileName, local.FileNameLength, entryName);
  WriteField(target, local.ExtraField, local.ExtraFieldLength, entryName);
}

void WriteRecord(rtl::TStream& target, const TLocalFile& local, const TPacked& data) {
  WriteLocalHeader(target, local, local.FileName);
  if (data.Length() > 0) target.WriteBuffer(data.Data(), static_cast<int32_t>(data.Length()));
}

void WriteStreamedRecord(rtl::TStream& target, TOvraZipEntriesEntry& entry, const TPacked& data,
                         const std::function<void(int64_t Consumed)>& progress) {
  TLocalFile& local = entry.LocalHeader;
  // Kept for the second pass over the header, so target has to allow seeking back and overwriting.
  const int64_t at = target.Position();
  WriteLocalHeader(target, local, local.FileName);
  const TStreamedPacking written = WriteStreamedPacked(target, data, progress);
  const int64_t end = target.Position();
  local.Crc32 = entry.CentralHeader.Crc32 = written.Crc32;
  // The same reservation as before the data keeps the header's length; a longer one would
  // overwrite the first packed bytes.
  SetLocalSizes(local, written.Length, data.Size, ReservesZip64(data));
  entry.SetCompressedSize(written.Length);
  target.SetPosition(at);
  WriteLocalHeader(target, local, local.FileName);
  // Back behind the data, so that whatever is written next follows this record instead of
  // overwriting it.
  target.SetPosition(end);
}

void WriteCopiedRecord(rtl::TStream& target, TLocalFile local, const TOvraZipEntriesEntry& entry,
                       rtl::TStream& source, int64_t dataAt) {
  // The copy holds the central header's CRC-32 and sizes, which count, also
  // where the local header said other ones.
  DropDataDescriptor(local, entry);
  // The local header is a copy, so the changes made to it do not reach the entry. Errors name the
  // entry as the central header does.
  WriteLocalHeader(target, local, entry.CentralHeader.FileName);
  const auto packedSize = static_cast<int64_t>(entry.CompressedSize());
  // An entry without packed data ends with its header, and source keeps its position.
  if (packedSize > 0) {
    source.SetPosition(dataAt);
    target.CopyFrom(source, packedSize);
  }
}

void CopyRecordAsItLies(rtl::TStream& archive, rtl::TStream& target,
                        const TOvraZipEntriesEntry& entry) {
  const uint64_t at = entry.LocalHeaderOffset();
  const int64_t span = LocalRecordSpan(entry);
  // The offset is compared unsigned first: a huge one would turn negative in the cast and slip
  // through the sum. With an archive of 1000 bytes, an offset of 900 and a span of 150 give 1050
  // and raise, before anything is written to target.
  if (entry.LocalHeader.LocalFileHeaderSignature != LocalFileHeaderSignature ||
      at > static_cast<uint64_t>(archive.Size()) ||
      static_cast<int64_t>(at) + span > archive.Size())
    throw CannotProcess(entry.FileName());
  archive.SetPosition(static_cast<int64_t>(at));
  target.CopyFrom(archive, span);
}

}  // namespace ovrazip

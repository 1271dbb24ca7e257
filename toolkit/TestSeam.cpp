// The test seam, and the small PNG writer for pictures of forms.
#include "toolkit/TestSeam.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

#include "toolkit/Backend.h"

namespace tk {

namespace backend {
// Passes the tests' calls on to the back end and keeps their callbacks in the one THooks object
// that Hooks() returns. That object is a static made on first use, so a callback stays in force
// from one test to the next until it is replaced or Reset runs. A captured image can go to
// WritePng, which builds the whole PNG in memory with zlib before it opens the file.
THooks& Hooks() {
  static THooks hooks;
  return hooks;
}
}  // namespace backend

namespace test {

TControlState Inspect(const TControl& control) { return backend::Inspect(control); }
void Click(TButton& button) { backend::Click(button); }
void PressKey(TForm& form, char key, bool alt) { backend::PressKey(form, key, alt); }
void CloseFromTitleBar(TForm& form) { backend::CloseFromTitleBar(form); }
void DropFiles(TForm& form, const std::vector<std::string>& paths) {
  backend::DropFiles(form, paths);
}
void ProcessMessages() { backend::ProcessMessages(); }
const char* BackendName() { return backend::Name(); }

void SetFileDialogAnswer(TFileDialogAnswer answer) {
  backend::Hooks().FileDialog = std::move(answer);
}
void SetMessageBoxCapture(std::function<void(const TMessageBoxCall&)> capture) {
  backend::Hooks().MessageBoxCapture = std::move(capture);
}
void SetQuestionAnswer(std::function<bool(const TMessageBoxCall&)> answer) {
  backend::Hooks().QuestionAnswer = std::move(answer);
}
void SetOnModalShown(std::function<void(TForm&)> onShown) {
  backend::Hooks().ModalShown = std::move(onShown);
}
// Assigns a fresh THooks, so a hook added to that struct later is cleared here as well.
void Reset() { backend::Hooks() = backend::THooks{}; }

uint32_t TImage::Pixel(int x, int y) const {
  // x must be within 0 to Width - 1 and y within 0 to Height - 1. In an image 10 wide, pixel (2,
  // 1) starts at byte (1 * 10 + 2) * 3 = 36.
  const uint8_t* p = &Rgb[(static_cast<size_t>(y) * Width + x) * 3];
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

TImage Capture(TForm& form) { return backend::Capture(form); }
uint32_t ButtonFaceColour() { return backend::ButtonFaceColour(); }
int DesignToPixels(int design) { return backend::DesignToPixels(design); }
void ScreenSize(int& width, int& height) { backend::ScreenSize(width, height); }

namespace {

void PutBigEndian(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void PutChunk(std::string& out, const char type[4], const std::string& data) {
  // The length counts the data alone, while the checksum covers type and data, hence the joined
  // body.
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  PutBigEndian(out, static_cast<uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

bool WritePng(const TImage& image, const std::string& path) {
  if (image.Width <= 0 || image.Height <= 0) return false;
  // Each row is preceded by its filter type, 0 (none).
  const size_t rowBytes = static_cast<size_t>(image.Width) * 3;
  std::string raw;
  for (int y = 0; y < image.Height; ++y) {
    raw.push_back(0);
    raw.append(reinterpret_cast<const char*>(&image.Rgb[y * rowBytes]), rowBytes);
  }
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
               reinterpret_cast<const Bytef*>(raw.data()), raw.size()) != Z_OK)
    return false;
  // compress has put the real length in packedSize; the rest of the buffer must not reach the IDAT
  // chunk.
  packed.resize(packedSize);

  std::string header;
  PutBigEndian(header, static_cast<uint32_t>(image.Width));
  PutBigEndian(header, static_cast<uint32_t>(image.Height));
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace

  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");

  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return false;
  if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size()) return false;
  // Buffered bytes may be written only now, so a full disk can show up here. release() keeps the
  // deleter from closing the file a second time.
  return std::fclose(file.release()) == 0;
}

}  // namespace test
}  // namespace tk

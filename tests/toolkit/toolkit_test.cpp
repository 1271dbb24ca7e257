// The toolkit on its own: handlers and the default error box, clicks inside
// a group box, modal display, owned forms, the dialogs' seams, the pictures.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/Scratch.h"
#include "tests/toolkit/Display.h"
#include "toolkit/Forms.h"
#include "toolkit/TestSeam.h"

namespace {

using tk::test::Inspect;

// A group box holding a button, and a button beside it.
class TSampleForm : public tk::TForm {
 public:
  explicit TSampleForm(tk::TForm* owner) : tk::TForm(owner, "Sample") {
    // The capture test expects an image of exactly 200 by 120 and samples bare background at (3,
    // 3) and (195, 115), so controls must stay clear of those points.
    SetBounds(100, 100, 200, 120);
    SetCaption("Sample");
    Group = Add<tk::TGroupBox>("Group");
    Group->SetBounds(8, 8, 180, 60);
    // Added to Group, not to the form, so its bounds count from the group box.
    Inner = Group->Add<tk::TButton>("Inner");
    Inner->SetBounds(10, 20, 75, 25);
    Inner->SetCaption("&Inner");
    Outer = Add<tk::TButton>("Outer");
    Outer->SetBounds(8, 80, 75, 25);
    Outer->SetCaption("&Outer");
  }
  tk::TGroupBox* Group;
  tk::TButton* Inner;
  tk::TButton* Outer;
};

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Messages land in the list instead of waiting on screen for a click that no test would give.
    tk::test::SetMessageBoxCapture(
        [this](const tk::test::TMessageBoxCall& call) { Messages.push_back(call); });
  }
  // The hooks capture the fixture or a test's locals, so they must not stay installed for the next
  // test.
  void TearDown() override { tk::test::Reset(); }

  std::vector<tk::test::TMessageBoxCall> Messages;
};

TEST_F(ToolkitTest, ErrorEscapingAHandlerGoesToTheErrorBoxAndTheProgramGoesOn) {
  TSampleForm form(nullptr);
  form.Show();
  int clicks = 0;
  form.Outer->SetOnClick([&](tk::TControl*) {
    // Only the first click throws; the second shows that the handler is still attached and still
    // called.
    if (++clicks == 1) throw std::runtime_error("Disk full");
  });
  tk::test::Click(*form.Outer);
  tk::test::Click(*form.Outer);
  EXPECT_EQ(clicks, 2);
  // Two clicks but one message: the error box appears only for the click that threw, with the
  // exception's own text.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, "Disk full");
  EXPECT_EQ(Messages[0].Caption, "Tessaly");
}

TEST_F(ToolkitTest, ButtonInsideAGroupBoxIsPlacedInItAndReachesItsHandler) {
  TSampleForm form(nullptr);
  form.Show();
  // Stays null if the handler never runs, which fails the comparison below.
  tk::TControl* sender = nullptr;
  form.Inner->SetOnClick([&](tk::TControl* s) { sender = s; });
  tk::test::Click(*form.Inner);
  EXPECT_EQ(sender, form.Inner);
  tk::test::TControlState inner = Inspect(*form.Inner);
  // Group sits at (8, 8), so a position counted from the form would have been 18 and 28.
  EXPECT_EQ(inner.Left, 10);
  EXPECT_EQ(inner.Top, 20);
  EXPECT_EQ(inner.Text, "&Inner");
}

TEST_F(ToolkitTest, MessageBoxShowsTheTextWithTheApplicationTitle) {
  tk::ShowMessage("one\r\ntwo");
  tk::Application.SetTitle("Other");
  tk::ShowMessage("three");
  // The title is global and other tests expect this one, so it is put back before the first
  // ASSERT, which could leave the test early.
  tk::Application.SetTitle("Tessaly");
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0].Text, "one\r\ntwo");
  EXPECT_EQ(Messages[0].Caption, "Tessaly");
  EXPECT_EQ(Messages[1].Caption, "Other");
}

TEST_F(ToolkitTest, AQuestionIsHandedOverAndAnsweredAsTheSeamSays) {
  EXPECT_FALSE(tk::AskYesNo("unanswered?"));  // a capture alone answers No
  tk::test::SetQuestionAnswer(
      [](const tk::test::TMessageBoxCall& call) { return call.Text == "yes?"; });
  EXPECT_TRUE(tk::AskYesNo("yes?"));
  EXPECT_FALSE(tk::AskYesNo("no?"));
  // Setting an answer does not replace the capture from SetUp, so the two answered questions are
  // recorded as well as the first.
  ASSERT_EQ(Messages.size(), 3u);
  for (const tk::test::TMessageBoxCall& call : Messages) {
    EXPECT_TRUE(call.Question);
    EXPECT_EQ(call.Caption, "Tessaly");
  }
  EXPECT_EQ(Messages[0].Text, "unanswered?");
}

TEST_F(ToolkitTest, OpenDialogStartsWithTheLastChoiceAndACancelKeepsIt) {
  tk::TOpenDialog dialog;
  dialog.SetTitle("Pick");
  dialog.SetFilter("Maps|*.mmap");
  std::vector<tk::test::TFileDialogCall> calls;
  // One answer per Execute, in order; nullopt plays the cancel. A further Execute would need a
  // further entry here.
  std::vector<std::optional<std::string>> answers{"/maps/a.mmap", std::nullopt};
  tk::test::SetFileDialogAnswer([&](const tk::test::TFileDialogCall& call) {
    calls.push_back(call);
    // The call has just been stored, so the first one reads index 0.
    return answers[calls.size() - 1];
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "/maps/a.mmap");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Title, "Pick");
  EXPECT_EQ(calls[0].Filter, "Maps|*.mmap");
  EXPECT_EQ(calls[0].FileName, "");
  // The second dialog opens on the name chosen in the first, though the test never set it.
  EXPECT_EQ(calls[1].FileName, "/maps/a.mmap");
}

TEST_F(ToolkitTest, ModalFormLocksOtherFormsUntilItCloses) {
  TSampleForm owner(nullptr);
  owner.Show();
  TSampleForm modal(&owner);
  modal.SetBounds(150, 150, 200, 120);
  // Proves the hook ran; without it, a hook that was never called would skip its expectations
  // unnoticed.
  bool shown = false;
  // ShowModal returns only once the form is closed, so the locked state has to be checked from
  // inside this hook.
  tk::test::SetOnModalShown([&](tk::TForm& form) {
    shown = true;
    EXPECT_EQ(&form, &modal);
    EXPECT_TRUE(Inspect(form).Visible);
    EXPECT_TRUE(Inspect(form).Enabled);
    EXPECT_FALSE(Inspect(owner).Enabled);
    // Ends the modal display; without it ShowModal below would not return.
    tk::test::CloseFromTitleBar(form);
  });
  modal.ShowModal();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(Inspect(modal).Visible);
  EXPECT_TRUE(Inspect(owner).Enabled);
}

TEST_F(ToolkitTest, OwnedFormsAreReleasedWithTheirOwnerOrBefore) {
  // Declared before the forms so that it outlives them: their destroy handlers write to it.
  std::vector<std::string> released;
  auto owner = std::make_unique<TSampleForm>(nullptr);
  auto early = std::make_unique<TSampleForm>(owner.get());
  // A plain pointer, because the owner deletes this form; a unique_ptr here would delete it a
  // second time.
  auto* late = new TSampleForm(owner.get());
  early->SetOnDestroy([&](tk::TControl*) { released.push_back("early"); });
  late->SetOnDestroy([&](tk::TControl*) { released.push_back("late"); });
  EXPECT_EQ(owner->OwnedFormCount(), 2);
  // A form destroyed first has to leave its owner's list, or the owner would release it again.
  early.reset();
  EXPECT_EQ(owner->OwnedFormCount(), 1);
  owner.reset();
  EXPECT_EQ(released, (std::vector<std::string>{"early", "late"}));
}

// Reads a PNG written by WritePng back into its header fields and raw rows.
struct TPngContents {
  uint32_t Width = 0, Height = 0;
  int BitDepth = 0, ColourType = 0;
  bool CrcsMatch = true;
  // Inflated image data, with the filter byte still at the head of each row.
  std::string Rows;
};

// The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is signed. The
// bytes 00 00 01 2C give 300. The caller must make sure four bytes are there.
uint32_t BigEndian(const std::string& s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
}

TPngContents ReadPng(const std::string& path) {
  const std::string file = testsupport::ReadBytes(path);
  TPngContents png;
  EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string idat;
  // Starts after the 8-byte signature. A chunk is length, type, data and crc, 12 bytes besides the
  // data, so a 13-byte IHDR at 8 puts the next chunk at 33.
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t length = BigEndian(file, at);
    std::string type = file.substr(at + 4, 4);
    std::string data = file.substr(at + 8, length);
    // The crc covers the type and the data but not the length field, hence the start at + 4 and
    // the 4 extra bytes.
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), length + 4));
    png.CrcsMatch = png.CrcsMatch && crc == BigEndian(file, at + 8 + length);
    if (type == "IHDR") {
      png.Width = BigEndian(data, 0);
      png.Height = BigEndian(data, 4);
      png.BitDepth = static_cast<uint8_t>(data[8]);
      png.ColourType = static_cast<uint8_t>(data[9]);
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so the pieces are joined before
      // inflating.
      idat += data;
    }
    at += 12 + length;
  }
  // Room for 65536 bytes of raw rows; a larger image would make uncompress fail. On success size
  // becomes the true length, to which Rows is then cut.
  uLongf size = 1 << 16;
  png.Rows.assign(size, '\0');
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(png.Rows.data()), &size,
                       reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
            Z_OK);
  png.Rows.resize(size);
  return png;
}

TEST_F(ToolkitTest, PngHoldsTheImageRowByRow) {
  tk::test::TImage image;
  image.Width = 2;
  image.Height = 2;
  image.Rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::string path = "toolkit_test_2x2.png";
  ASSERT_TRUE(tk::test::WritePng(image, path));
  TPngContents png = ReadPng(path);
  // Removed before the expectations, so that a failing one leaves no file behind.
  std::remove(path.c_str());
  EXPECT_EQ(png.Width, 2u);
  EXPECT_EQ(png.Height, 2u);
  EXPECT_EQ(png.BitDepth, 8);
  EXPECT_EQ(png.ColourType, 2);
  EXPECT_TRUE(png.CrcsMatch);
  // Two rows of 7 bytes: filter byte 0, then two RGB pixels. The escapes are octal, so \10 to \14
  // are 8 to 12. The length is given because the data starts with a zero byte, which would end a C
  // string.
  EXPECT_EQ(png.Rows, std::string("\0\1\2\3\4\5\6\0\7\10\11\12\13\14", 14));
  EXPECT_FALSE(tk::test::WritePng(image, "no/such/folder/x.png"));
}

TEST_F(ToolkitTest, CaptureShowsTheClientAreaInButtonFace) {
  TSampleForm form(nullptr);
  form.Show();
  // Lets pending window messages, painting among them, be handled before the picture is taken.
  tk::test::ProcessMessages();
  tk::test::TImage image = tk::test::Capture(form);
  ASSERT_EQ(image.Width, 200);
  ASSERT_EQ(image.Height, 120);
  EXPECT_EQ(image.Pixel(3, 3), tk::test::ButtonFaceColour());
  // Near the far corner, beyond Group and Outer, so a background painted only in part would show.
  EXPECT_EQ(image.Pixel(195, 115), tk::test::ButtonFaceColour());
}

}  // namespace

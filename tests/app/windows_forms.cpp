// Tessaly's two windows on the toolkit's back end, read back from the
// native widgets; the buttons clicked through them, the file dialog and the
// message boxes answered through the toolkit's test seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AboutFrm.h"
#include "app/MainForm.h"
#include "rtl/Os.h"
#include "tests/app/windows/MapFile.h"
#include "tests/support/Scratch.h"
#include "tests/toolkit/Display.h"
#include "toolkit/TestSeam.h"

using namespace tessaly;

namespace {

namespace fs = std::filesystem;
using tk::TControlKind;

// Opening words of the failure message. The empty-path test compares the whole text built on it,
// the damaged-map test only checks that the message starts with it.
const char* const kFailure = "Invalidate map file or file does not need fix";

// One row of expected values for ExpectAsDesigned. The numbers are in design units, the same that
// Inspect reports, so a table holds at every screen scale. Control is only borrowed and must live
// as long as the table.
struct TDesign {
  tk::TControl* Control;
  TControlKind Kind;
  int Left, Top, Width, Height;
  std::string Text;
  bool Enabled;
  bool Bold;
};

// At 200 % on a small test screen a form cannot stand where it was designed
// (with room for its frame); it is then moved onto the screen whole.
bool FitsTheScreenAsPlaced(const TDesign& form) {
  int width, height;
  tk::test::ScreenSize(width, height);
  // The 16 and 48 units leave room for the frame. The main form needs 236 + 497 + 16 = 749 by 215
  // + 108 + 48 = 371 units, which at 200 % is 1498 by 742 pixels.
  return tk::test::DesignToPixels(form.Left + form.Width + 16) <= width &&
         tk::test::DesignToPixels(form.Top + form.Height + 48) <= height;
}

// Checks the rectangle without the allowance for the frame that FitsTheScreenAsPlaced adds.
void ExpectOnTheScreen(const tk::test::TControlState& form) {
  int width, height;
  tk::test::ScreenSize(width, height);
  EXPECT_GE(form.Left, 0);
  EXPECT_GE(form.Top, 0);
  EXPECT_LE(tk::test::DesignToPixels(form.Left + form.Width), width);
  EXPECT_LE(tk::test::DesignToPixels(form.Top + form.Height), height);
}

void ExpectAsDesigned(const std::vector<TDesign>& table) {
  for (const TDesign& row : table) {
    SCOPED_TRACE(row.Control->Name());
    tk::test::TControlState state = tk::test::Inspect(*row.Control);
    EXPECT_EQ(state.Kind, row.Kind);
    // Only a form's position is excused, and only when it cannot fit. Its size, text and flags,
    // and the positions of all other controls, are still compared exactly.
    if (row.Kind == TControlKind::Form && !FitsTheScreenAsPlaced(row)) {
      ExpectOnTheScreen(state);
    } else {
      EXPECT_EQ(state.Left, row.Left);
      EXPECT_EQ(state.Top, row.Top);
    }
    EXPECT_EQ(state.Width, row.Width);
    EXPECT_EQ(state.Height, row.Height);
    EXPECT_EQ(state.Text, row.Text);
    EXPECT_EQ(state.Enabled, row.Enabled);
    EXPECT_EQ(state.Bold, row.Bold);
    EXPECT_TRUE(state.Visible);
    EXPECT_FALSE(state.TextClipped);
    if (row.Kind == TControlKind::Form) {
      EXPECT_TRUE(state.FixedFrame);
    }
  }
}

// Writes a picture of the form under the build folder, for people to look at.
void WriteScreenshot(tk::TForm& form, const std::string& name) {
  fs::create_directories(TESSALY_SCREENSHOT_DIR);
  tk::test::TImage image = tk::test::Capture(form);
  // The size is asserted before a pixel is read, since the position below is derived from it. A
  // failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(image.Width, tk::test::DesignToPixels(form.Width()));
  ASSERT_EQ(image.Height, tk::test::DesignToPixels(form.Height()));
  // Samples a spot near the lower left corner, which no control of either form covers: in the main
  // form the controls start at 16 and end at 97 of 108 units. A form that was not painted fails
  // here.
  EXPECT_EQ(image.Pixel(2, image.Height - 3), tk::test::ButtonFaceColour());
  const char* dpi = std::getenv("TESSALY_TEST_DPI");
  // With TESSALY_TEST_DPI set to 192 the main window's file name ends in "-main-192.png", without
  // it in "-main.png", so runs at different scales do not overwrite each other.
  const std::string path = TESSALY_SCREENSHOT_DIR "/" + std::string(tk::test::BackendName()) + "-" +
                           name + (dpi ? std::string("-") + dpi : "") + ".png";
  EXPECT_TRUE(tk::test::WritePng(image, path)) << path;
}

class WindowsTest : public ::testing::Test {
 protected:
  // The capture is in place before the window exists, so that a message shown during start-up is
  // recorded too. Form1 is set before Show, and the pending messages are then processed so that
  // the tests find the window on the screen.
  void SetUp() override {
    tk::test::SetMessageBoxCapture(
        [this](const tk::test::TMessageBoxCall& call) { Messages.push_back(call); });
    FMain = std::make_unique<TForm1>(nullptr);
    Form1 = FMain.get();
    Form1->Show();
    tk::test::ProcessMessages();
  }
  void TearDown() override {
    // Runs after the test body, when the locals that a test's answer lambdas hold by reference are
    // already gone. The seam is therefore reset before the form is destroyed.
    tk::test::Reset();
    // Form1 only borrows the form that FMain owns, so it is cleared before the form goes.
    Form1 = nullptr;
    FMain.reset();
  }

  // Asks the native widget for its text, so the tests see what a user would see.
  std::string PathShown() const { return tk::test::Inspect(*Form1->edFileName).Text; }

  // Every captured message box, in the order shown. Tests that loop over cases clear it at the
  // start of each round.
  std::vector<tk::test::TMessageBoxCall> Messages;

 private:
  std::unique_ptr<TForm1> FMain;
};

TEST_F(WindowsTest, MainWindowAsDesigned) {
  TForm1& f = *Form1;
  // Each row reads: control, kind, left, top, width, height, text, enabled, bold. The path field
  // is the only disabled control.
  ExpectAsDesigned({
      {&f, TControlKind::Form, 236, 215, 497, 108, "Tessaly", true, false},
      {f.Label1, TControlKind::Label, 16, 8, 129, 13, "MindManager Map File", true, true},
      {f.edFileName, TControlKind::Edit, 16, 32, 449, 21, "", false, false},
      {f.btnBrowse, TControlKind::Button, 40, 72, 75, 25, "&Browse", true, false},
      {f.btnFix, TControlKind::Button, 200, 72, 75, 25, "&Fix", true, false},
      {f.btnAbout, TControlKind::Button, 360, 72, 75, 25, "&About", true, false},
  });
  // Run at another screen DPI (tests/app/windows/at_dpi.sh), the layout
  // is drawn at that scale.
  if (const char* dpi = std::getenv("TESSALY_TEST_DPI")) {
    // 96 design units are one inch at 100 %, so their size in pixels is the DPI itself: 192 at 200
    // %.
    EXPECT_EQ(tk::test::DesignToPixels(96), std::atoi(dpi));
  }
  // Tab order is the order of creation.
  std::vector<std::string> order;
  for (const auto& c : f.Controls()) order.push_back(c->Name());
  EXPECT_EQ(order,
            (std::vector<std::string>{"Label1", "edFileName", "btnBrowse", "btnFix", "btnAbout"}));
  // Browse is third in the order, but the label and the disabled field before it do not take the
  // focus.
  EXPECT_TRUE(tk::test::Inspect(*f.btnBrowse).Focused);
  // The path field cannot take the focus.
  f.edFileName->SetFocus();
  EXPECT_FALSE(tk::test::Inspect(*f.edFileName).Focused);
  EXPECT_TRUE(tk::test::Inspect(*f.btnBrowse).Focused);
  WriteScreenshot(f, "main");
}

TEST_F(WindowsTest, AccessKeysAndEnterReachTheButtons) {
  struct TCase {
    const char* Keys;
    char Key;
    bool Alt;
    std::string Reached;
  };
  const TCase cases[] = {
      {"Alt+B", 'b', true, "Browse"},
      {"Alt+F", 'f', true, "Fix"},
      {"Alt+A", 'a', true, "About"},
      {"Enter", '\r', false, "Browse"},  // on the focused button
      {"Alt+X", 'x', true, ""},
      {"Escape", '\x1b', false, ""},  // no cancel button: the window stays open
  };
  // Collects the name of each button a key reached. Each one shows itself differently: Browse by
  // the file dialog, About by the modal form, Fix by a message box. Names are appended, so a key
  // that set off two buttons would give "BrowseAbout" and fail.
  std::string reached;
  tk::test::SetFileDialogAnswer([&](const tk::test::TFileDialogCall&) {
    reached += "Browse";
    // Cancelling keeps the path empty, and with an empty path Fix answers with a message, which is
    // how it is recognised below.
    return std::nullopt;
  });
  tk::test::SetOnModalShown([&](tk::TForm& form) {
    reached += "About";
    // Closes the modal form at once, so that the key press that opened it can come to an end.
    tk::test::CloseFromTitleBar(form);
  });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    // Enter acts on the focused button, and an earlier case may have moved the focus, so each case
    // starts from Browse.
    Form1->btnBrowse->SetFocus();
    reached.clear();
    Messages.clear();
    tk::test::PressKey(*Form1, c.Key, c.Alt);
    if (!Messages.empty()) reached += "Fix";
    EXPECT_EQ(reached, c.Reached);
    EXPECT_TRUE(tk::test::Inspect(*Form1).Visible);
  }
}

TEST_F(WindowsTest, BrowseSetsThePathAndACancelKeepsIt) {
  std::vector<tk::test::TFileDialogCall> calls;
  std::vector<std::optional<std::string>> answers{"/maps/first.mmap", std::nullopt,
                                                  "/maps/second.mmap"};
  tk::test::SetFileDialogAnswer([&](const tk::test::TFileDialogCall& call) {
    calls.push_back(call);
    // The call is recorded first, so the first dialog takes answer 0. A dialog more than planned
    // makes at() throw.
    return answers.at(calls.size() - 1);
  });
  std::vector<std::string> shown;
  for (size_t i = 0; i < answers.size(); ++i) {
    tk::test::Click(*Form1->btnBrowse);
    shown.push_back(PathShown());
  }
  // The second answer is a cancel, so the first path is seen twice.
  EXPECT_EQ(shown, (std::vector<std::string>{"/maps/first.mmap", "/maps/first.mmap",
                                             "/maps/second.mmap"}));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Title, "MindManager Doc");
  EXPECT_EQ(calls[0].Filter, "*.mmap");
  EXPECT_EQ(calls[0].FileName, "");
  // A second Browse starts with the file chosen before.
  EXPECT_EQ(calls[1].FileName, "/maps/first.mmap");
  EXPECT_TRUE(Messages.empty());
  EXPECT_FALSE(tk::test::Inspect(*Form1->edFileName).Enabled);
}

// Maps dropped onto the window, or given to the program (before its window
// shows): the first is taken, and the others are never left in silence.
TEST_F(WindowsTest, DroppedOrGivenMapsSetThePathAndExtraOnesAreNamed) {
  // Holds a space, a character outside ASCII and a literal "%25". If a dropped name were
  // percent-decoded once too often, the "%25" would arrive as "%".
  const std::string far = "/maps/with space/\xE5\x9B\xBE%25.mmap";
  struct TCase {
    const char* What;
    bool Dropped;
    std::vector<std::string> Maps;
    std::vector<std::string> Messages;
  };
  // The number given to MapsLeftNote counts the maps left over, not those dropped: three maps give
  // 2. A single map gives no message.
  const TCase cases[] = {
      {"one dropped", true, {"/maps/one.mmap"}, {}},
      {"one with a space and CJK dropped", true, {far}, {}},
      {"three dropped", true, {far, "/maps/b.mmap", "/maps/c.mmap"}, {MapsLeftNote(far, 2)}},
      {"two given", false, {"/maps/a.mmap", "/maps/b.mmap"}, {MapsLeftNote("/maps/a.mmap", 1)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Messages.clear();
    // Each case gets its own window beside the fixture's Form1, so no path is carried over from
    // the case before.
    TForm1 window(nullptr);
    if (c.Dropped) {
      window.Show();
      tk::test::DropFiles(window, c.Maps);
    } else {
      // Called before Show, as for maps given at program start. The message must not appear until
      // the window does, hence the check between the two calls.
      window.TakeMaps(c.Maps);
      EXPECT_TRUE(Messages.empty()) << "the message waits for the window";
      window.Show();
    }
    EXPECT_EQ(tk::test::Inspect(*window.edFileName).Text, c.Maps.front());
    std::vector<std::string> texts;
    for (const auto& m : Messages) texts.push_back(m.Text);
    EXPECT_EQ(texts, c.Messages);
    // Browse then starts from the map taken.
    std::string started;
    // The lambda refers to this round's local string; the next round installs a new answer before
    // it clicks Browse.
    tk::test::SetFileDialogAnswer([&](const tk::test::TFileDialogCall& call) {
      started = call.FileName;
      return std::nullopt;
    });
    tk::test::Click(*window.btnBrowse);
    EXPECT_EQ(started, c.Maps.front());
  }
  // The table above builds its expected texts with MapsLeftNote itself and would accept any
  // wording, so the wording is pinned here once.
  EXPECT_EQ(MapsLeftNote("/m/a.mmap", 2),
            "Tessaly repairs one map at a time and took the first:\r\n/m/a.mmap\r\nThe other 2 "
            "maps were left as they are; tessaly-fix repairs several at once.");
}

TEST_F(WindowsTest, FixWithNoFileChosenShowsTheFailureForAnEmptyPath) {
  tk::test::Click(*Form1->btnFix);
  // Asserted rather than expected, because the next lines index into Messages.
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, std::string(kFailure) + "File \"\" not found!");
  EXPECT_EQ(Messages[0].Caption, "Tessaly");
  EXPECT_EQ(PathShown(), "");
}

TEST_F(WindowsTest, FixRepairsTheChosenMapAndSaysWhereTheBackupIs) {
  const testsupport::TScratchFolder folder("tessaly-windows-");
  const std::string map = folder / "plan.mmap";
  const std::string document =
      "<?xml version=\"1.0\"?>\r\n"
      "<ap:Map DocumentPath=\"C:\\x.mmap\" Other=\"1\">\r\n"
      "</ap:Map>\r\n";
  maptest::WriteStoredZip(map, {{"Document.xml", document}, {"Preview.png", "picture"}});
  // Read before the repair, so that the backup can be compared with it byte for byte.
  const std::string original = testsupport::ReadBytes(map);

  tk::test::SetFileDialogAnswer([&](const tk::test::TFileDialogCall&) { return map; });
  tk::test::Click(*Form1->btnBrowse);
  ASSERT_EQ(PathShown(), map);
  tk::test::Click(*Form1->btnFix);

  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].Text, "Fix map file success\r\nBackup file name is " + map + ".bak");
  EXPECT_EQ(Messages[0].Caption, "Tessaly");
  EXPECT_EQ(testsupport::ReadBytes(map + ".bak"), original);
  // Only the value goes; the document keeps its line breaks.
  EXPECT_EQ(maptest::ReadZipEntry(map, "Document.xml"),
            "<?xml version=\"1.0\"?>\r\n<ap:Map DocumentPath=\"\" Other=\"1\">\r\n</ap:Map>\r\n");
  // The entry that holds no document must come through the rewriting of the archive with its data
  // unchanged.
  EXPECT_EQ(maptest::ReadZipEntry(map, "Preview.png"), "picture");
  EXPECT_EQ(PathShown(), map);
}

// On Windows these reach the window and the repair only through the wide
// calls (and the long one through the extended-length prefix).
TEST_F(WindowsTest, FixRepairsMapsNamedOutsideTheCodePageAndAtLongPaths) {
  const testsupport::TScratchFolder folder("tessaly-windows-");
  std::string deep = folder.Path();
  // Adds five levels, 'a' to 'e', of 1 + 55 characters each: 280 on top of the scratch folder, and
  // 10 more for the file name. That is beyond the classic Windows limit of 260, while each single
  // name stays well below the usual 255.
  for (char level = 'a'; level < 'f'; ++level) deep += rtl::os::PathDelim + std::string(55, level);
  struct TCase {
    const char* What;
    std::string Map;
  };
  const TCase cases[] = {
      {"name outside the code page",
       folder / "Unity\xE5\x9B\xBE\xE5\xBD\xA2\xE6\xB8\xB2\xE6\x9F\x93.mmap"},
      {"300-character path", deep + rtl::os::PathDelim + "plan.mmap"},
  };
  const std::string plain = folder / "plain.mmap";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Messages.clear();
    ASSERT_TRUE(rtl::os::ForceDirectories(deep));
    // Written under a plain name, then moved to its own through the run-time layer.
    maptest::WriteStoredZip(plain, {{"Document.xml", "<a DocumentPath=\"C:\\x.mmap\"/>"}});
    ASSERT_TRUE(rtl::os::RenameFile(plain, c.Map));

    tk::test::SetFileDialogAnswer([&](const tk::test::TFileDialogCall&) { return c.Map; });
    tk::test::Click(*Form1->btnBrowse);
    ASSERT_EQ(PathShown(), c.Map);
    tk::test::Click(*Form1->btnFix);

    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, "Fix map file success\r\nBackup file name is " + c.Map + ".bak");
    // The repaired map is copied back to the plain name, because ReadZipEntry is used here only
    // with a path that needs no special calls.
    ASSERT_TRUE(rtl::os::CopyFile(c.Map, plain, false));
    EXPECT_EQ(maptest::ReadZipEntry(plain, "Document.xml"), "<a DocumentPath=\"\"/>");
    EXPECT_TRUE(rtl::os::FileExists(c.Map + ".bak"));
    // Removes the copy, so that the plain name is free again when the next case writes its map
    // there.
    rtl::os::DeleteFile(plain);
  }
}

// A map whose directory is zeroed: the repair refuses it, the window offers
// to salvage it, and only a Yes writes the salvaged map.
TEST_F(WindowsTest, FixOffersToSalvageADamagedMap) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    Messages.clear();
    const testsupport::TScratchFolder folder("tessaly-windows-");
    const std::string map = folder / "plan.mmap";
    maptest::WriteStoredZip(
        map, {{"Document.xml", "<ap:Map DocumentPath=\"C:\\x.mmap\"/>"}, {"a.png", "picture"}});
    std::string bytes = testsupport::ReadBytes(map);
    // The first central directory header starts the directory and the last end record closes it.
    // The short entry data contains neither signature, so the searches cannot stop too early.
    const size_t directory = bytes.find("PK\x01\x02");
    const size_t end = bytes.rfind("PK\x05\x06");
    // Writes as many zeros as it takes out, so the file keeps its length and the end record still
    // points at the same place. The local headers and the data before the directory stay intact,
    // which is why both entries can be salvaged.
    bytes.replace(directory, end - directory, std::string(end - directory, '\0'));
    testsupport::WriteBytes(map, bytes);
    // Answers the Yes/No question with this round's choice; the plain message boxes need no
    // answer.
    tk::test::SetQuestionAnswer([yes](const tk::test::TMessageBoxCall&) { return yes; });
    tk::test::SetFileDialogAnswer([&](const tk::test::TFileDialogCall&) { return map; });
    tk::test::Click(*Form1->btnBrowse);
    tk::test::Click(*Form1->btnFix);

    const std::string salvaged = folder / "plan.salvaged.mmap";
    // Yes gives three boxes: failure, question and result. No ends after the question.
    ASSERT_EQ(Messages.size(), yes ? 3u : 2u);
    // Only the start is compared; the reason that follows it may change without breaking this
    // test.
    EXPECT_EQ(Messages[0].Text.rfind(kFailure, 0), 0u) << Messages[0].Text;
    EXPECT_TRUE(Messages[1].Question);
    EXPECT_EQ(Messages[1].Text,
              "The map is damaged and was not changed.\r\nSalvage its intact "
              "entries into " +
                  salvaged + "?");
    // The damaged map must stay byte for byte as it was, whichever answer was given.
    EXPECT_EQ(testsupport::ReadBytes(map), bytes);
    if (!yes) {
      EXPECT_FALSE(fs::exists(salvaged));
      continue;
    }
    EXPECT_FALSE(Messages[2].Question);
    EXPECT_EQ(Messages[2].Text, "Salvaged 2 of 2 entries into " + salvaged);
    // Salvaging also empties DocumentPath, so the new map needs no second repair for it.
    EXPECT_EQ(maptest::ReadZipEntry(salvaged, "Document.xml"), "<ap:Map DocumentPath=\"\"/>");
    EXPECT_EQ(maptest::ReadZipEntry(salvaged, "a.png"), "picture");
  }
}

TEST_F(WindowsTest, EachAboutClickShowsAFreshWindowAndReleasesIt) {
  // ReleasedBefore is the number of About forms already destroyed when this one opened.
  struct TVisit {
    TForm2* Form;
    int ReleasedBefore;
  };
  std::vector<TVisit> visits;
  int released = 0;
  tk::test::SetOnModalShown([&](tk::TForm& form) {
    auto* about = dynamic_cast<TForm2*>(&form);
    ASSERT_NE(about, nullptr);
    visits.push_back({about, released});
    // While the dialog is open, the global Form2 points to it and Form1 owns exactly this one
    // form.
    EXPECT_EQ(Form2, about);
    EXPECT_EQ(about->Owner(), Form1);
    EXPECT_EQ(Form1->OwnedFormCount(), 1);
    // The main window takes no input meanwhile.
    EXPECT_FALSE(tk::test::Inspect(*Form1).Enabled);
    // Counts the real destruction of the form; merely hiding it would leave the count as it was.
    about->SetOnDestroy([&](tk::TControl*) { ++released; });
    // The full layout is checked on the first visit only. The three visits close the form in three
    // ways: the OK button, the title bar and Escape.
    if (visits.size() == 1) {
      TForm2& a = *about;
      ExpectAsDesigned({
          {&a, TControlKind::Form, 303, 276, 466, 192, "About", true, false},
          {a.GroupBox1, TControlKind::GroupBox, 8, 8, 441, 129, "", true, false},
          {a.Label1, TControlKind::Label, 32, 24, 388, 13,
           "Fix the Exception when Open MindManager Document File (.mmap)  ", true, true},
          {a.Label3, TControlKind::Label, 104, 48, 247, 13,
           "It's a freeware,use the soft at your own risk", true, true},
          {a.Label2, TControlKind::Label, 136, 80, 160, 13, "By the Tessaly developers", true,
           false},
          {a.Label4, TControlKind::Label, 184, 104, 59, 13, "Version 1.01", true, false},
          {a.Button1, TControlKind::Button, 192, 152, 75, 25, "OK", true, false},
      });
      EXPECT_EQ(a.Label1->Parent(), a.GroupBox1);
      WriteScreenshot(a, "about");
      tk::test::Click(*a.Button1);
    } else if (visits.size() == 2) {
      tk::test::CloseFromTitleBar(*about);
    } else {
      tk::test::PressKey(*about, '\x1b', false);  // as OK
    }
  });
  for (int i = 0; i < 3; ++i) tk::test::Click(*Form1->btnAbout);

  ASSERT_EQ(visits.size(), 3u);
  // The counts 0, 1, 2 show that each form was gone before the next one opened. Comparing
  // addresses would not show it, since a new form can be given the address of a destroyed one.
  EXPECT_EQ(visits[0].ReleasedBefore, 0);
  EXPECT_EQ(visits[1].ReleasedBefore, 1);
  EXPECT_EQ(visits[2].ReleasedBefore, 2);
  EXPECT_EQ(released, 3);
  EXPECT_EQ(Form1->OwnedFormCount(), 0);
  // The global must not be left pointing at the last destroyed form.
  EXPECT_EQ(Form2, nullptr);
  EXPECT_TRUE(tk::test::Inspect(*Form1).Enabled);
  EXPECT_TRUE(Messages.empty());
}

}  // namespace

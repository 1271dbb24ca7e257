/*
 * Runs the main window, which repairs one map at a time. A path comes in through the file dialog
 * or TakeMaps and is kept in the disabled edit field, from which the Fix handler reads it. Fix
 * hands the path to the repair, shows its message and, after a failure, may offer a salvage. Maps
 * beyond the first are only reported, in a note that waits until the window is shown.
 */
#include "app/MainForm.h"

#include "app/AboutFrm.h"
#include "app/Repair.h"
#include "app/Salvage.h"

namespace tessaly {

TForm1* Form1 = nullptr;

TForm1::TForm1(tk::TForm* owner) : tk::TForm(owner, "Form1") {
  SetBounds(236, 215, 497, 108);
  SetCaption("Tessaly");

  Label1 = Add<tk::TLabel>("Label1");
  Label1->SetBounds(16, 8, 129, 13);
  Label1->SetCaption("MindManager Map File");
  Label1->SetBold(true);

  // The path is set through the file dialog or a drop, never typed.
  edFileName = Add<tk::TEdit>("edFileName");
  edFileName->SetBounds(16, 32, 449, 21);
  edFileName->SetEnabled(false);

  btnBrowse = Add<tk::TButton>("btnBrowse");
  btnBrowse->SetBounds(40, 72, 75, 25);
  btnBrowse->SetCaption("&Browse");
  btnBrowse->SetOnClick([this](tk::TControl* sender) { btnBrowseClick(sender); });

  btnFix = Add<tk::TButton>("btnFix");
  btnFix->SetBounds(200, 72, 75, 25);
  btnFix->SetCaption("&Fix");
  btnFix->SetOnClick([this](tk::TControl* sender) { btnFixClick(sender); });

  btnAbout = Add<tk::TButton>("btnAbout");
  btnAbout->SetBounds(360, 72, 75, 25);
  btnAbout->SetCaption("&About");
  btnAbout->SetOnClick([this](tk::TControl* sender) { btnAboutClick(sender); });

  OpenDialog1 = std::make_unique<tk::TOpenDialog>();
  OpenDialog1->SetTitle("MindManager Doc");
  OpenDialog1->SetFilter("*.mmap");
  OpenDialog1->SetHideReadOnly(true);
  OpenDialog1->SetEnableSizing(true);

  SetOnDropFiles([this](const std::vector<std::string>& paths) { TakeMaps(paths); });
  SetOnShow([this](tk::TControl*) { ShowPendingNote(); });
}

// left counts the maps not taken and must be at least 1: three dropped maps give 2, hence "The
// other 2 maps were left as they are".
std::string MapsLeftNote(const std::string& taken, size_t left) {
  const std::string others =
      left == 1 ? "The other map was left as it is"
                : "The other " + std::to_string(left) + " maps were left as they are";
  return "Tessaly repairs one map at a time and took the first:\r\n" + taken + "\r\n" + others +
         "; tessaly-fix repairs several at once.";
}

// An empty list keeps the path already chosen. Callable before the window is visible: the note
// then stays in FPendingNote until the OnShow handler shows it.
void TForm1::TakeMaps(const std::vector<std::string>& maps) {
  if (maps.empty()) return;
  edFileName->SetText(maps.front());
  OpenDialog1->SetFileName(maps.front());
  if (maps.size() == 1) return;
  FPendingNote = MapsLeftNote(maps.front(), maps.size() - 1);
  if (Visible()) ShowPendingNote();
}

void TForm1::ShowPendingNote() {
  if (FPendingNote.empty()) return;
  // Taken out before the message opens, so that a call arriving while it is up neither repeats
  // this note nor has its own new one wiped.
  const std::string note = std::move(FPendingNote);
  FPendingNote.clear();
  tk::ShowMessage(note);
}

// A cancelled dialog leaves the earlier path in place.
void TForm1::btnBrowseClick(tk::TControl*) {
  if (OpenDialog1->Execute()) edFileName->SetText(OpenDialog1->FileName());
}

void TForm1::btnFixClick(tk::TControl*) {
  // One copy serves the repair, the question and the salvage, so all three concern the same file
  // even if the field changes meanwhile.
  const std::string map = edFileName->Text();
  TRepairOutcome outcome = RepairMapFile(map);
  tk::ShowMessage(outcome.Message);
  // A damaged map the repair refused may still give back its intact entries.
  if (!outcome.Success && MapCanBeSalvaged(map) && tk::AskYesNo(SalvageQuestion(map)))
    tk::ShowMessage(SalvageMessage(SalvageMap(map, false)));
}

void TForm1::btnAboutClick(tk::TControl*) {
  auto about = std::make_unique<TForm2>(this);
  Form2 = about.get();
  about->ShowModal();
  // Cleared while about still owns the form, so the global never points at a destroyed window.
  Form2 = nullptr;
}

}  // namespace tessaly

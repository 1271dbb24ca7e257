// The main window: the map path, and buttons to choose a map, repair it and
// show the About window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/Forms.h"

namespace tessaly {

class TForm1 : public tk::TForm {
 public:
  explicit TForm1(tk::TForm* owner);

  tk::TLabel* Label1;
  tk::TEdit* edFileName;
  tk::TButton* btnBrowse;
  tk::TButton* btnFix;
  tk::TButton* btnAbout;
  std::unique_ptr<tk::TOpenDialog> OpenDialog1;

  void btnBrowseClick(tk::TControl* Sender);
  void btnFixClick(tk::TControl* Sender);
  void btnAboutClick(tk::TControl* Sender);

  // Maps dropped onto the window or given to the program: the first is
  // taken as Browse takes one; the others are left, and a message says so
  // (once the window is on the screen).
  void TakeMaps(const std::vector<std::string>& maps);

 private:
  void ShowPendingNote();
  std::string FPendingNote;
};

// What the window says when it takes the first of several maps.
std::string MapsLeftNote(const std::string& taken, size_t left);

extern TForm1* Form1;

}  // namespace tessaly

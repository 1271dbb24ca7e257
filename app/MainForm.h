// The main window: the map path, and buttons to choose a map, repair it and
// show the About window.
#pragma once

#include <memory>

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
};

extern TForm1* Form1;

}  // namespace tessaly

// The About window: what the program is for, and its version.
#pragma once

#include "toolkit/Forms.h"

namespace tessaly {

class TForm2 : public tk::TForm {
 public:
  explicit TForm2(tk::TForm* owner);

  tk::TGroupBox* GroupBox1;
  tk::TLabel* Label1;
  tk::TLabel* Label3;
  tk::TLabel* Label2;
  tk::TLabel* Label4;
  tk::TButton* Button1;

  void Button1Click(tk::TControl* Sender);
};

// The About window while it is shown.
extern TForm2* Form2;

}  // namespace tessaly

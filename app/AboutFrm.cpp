/*
 * Lays out the About window once, in its constructor: a group box with the labels, and below it an
 * OK button that is also the form's cancel button. Clicking OK closes the form, which returns
 * control to the main form's modal call.
 */
#include "app/AboutFrm.h"

#include <string>

#include "TessalyVersion.h"

namespace tessaly {

// TForm1::btnAboutClick sets and clears this around ShowModal; the constructor leaves it alone.
TForm2* Form2 = nullptr;

TForm2::TForm2(tk::TForm* owner) : tk::TForm(owner, "Form2") {
  SetBounds(303, 276, 466, 192);
  SetCaption("About");

  GroupBox1 = Add<tk::TGroupBox>("GroupBox1");
  GroupBox1->SetBounds(8, 8, 441, 129);

  Label1 = GroupBox1->Add<tk::TLabel>("Label1");
  Label1->SetBounds(32, 24, 388, 13);
  Label1->SetCaption("Fix the Exception when Open MindManager Document File (.mmap)  ");
  Label1->SetBold(true);

  Label3 = GroupBox1->Add<tk::TLabel>("Label3");
  Label3->SetBounds(104, 48, 247, 13);
  Label3->SetCaption("It's a freeware,use the soft at your own risk");
  Label3->SetBold(true);

  Label2 = GroupBox1->Add<tk::TLabel>("Label2");
  Label2->SetBounds(136, 80, 160, 13);
  Label2->SetCaption("By the Tessaly developers");

  Label4 = GroupBox1->Add<tk::TLabel>("Label4");
  Label4->SetBounds(184, 104, 59, 13);
  Label4->SetCaption(std::string("Version ") + kTessalyVersion);

  Button1 = Add<tk::TButton>("Button1");
  Button1->SetBounds(192, 152, 75, 25);
  Button1->SetCaption("OK");
  Button1->SetOnClick([this](tk::TControl* sender) { Button1Click(sender); });
  SetCancelButton(Button1);
}

void TForm2::Button1Click(tk::TControl*) { Close(); }

}  // namespace tessaly

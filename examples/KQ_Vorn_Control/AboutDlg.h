// The about box, template 100: no members, no handlers of its own.
#pragma once

#include "ui/Dialog.h"

class CAboutDlg : public ui::Dialog {
 public:
  CAboutDlg();
};

// The application object: runs the main dialog modally, then the program ends.
#pragma once

#include "ui/WinApp.h"

class CKQ_Vorn_ControlApp : public ui::WinApp {
 public:
  CKQ_Vorn_ControlApp() = default;

 protected:
  bool InitInstance() override;
};

extern CKQ_Vorn_ControlApp theApp;

#include "KQ_Vorn_Control.h"

#include "KQ_Vorn_ControlDlg.h"

CKQ_Vorn_ControlApp theApp;

bool CKQ_Vorn_ControlApp::InitInstance() {
  // The original's ActiveX and 3D-look calls have no counterpart here.
  CKQ_Vorn_ControlDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // false: the program ends when the dialog closes, without a loop of its own.
  return false;
}

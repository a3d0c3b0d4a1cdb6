// Module information: board number, hardware, software and logic versions.
#include "KQ_Vorn_ControlDlg.h"

void CKQ_Vorn_ControlDlg::OnBnClickedModuleModel() {}

void CKQ_Vorn_ControlDlg::OnBnClickedModuleVersion() {}

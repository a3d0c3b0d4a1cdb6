// Channel parameter panel: timing and mode of the four channels, constant-current switch.
#include "KQ_Vorn_ControlDlg.h"

void CKQ_Vorn_ControlDlg::OnBnClickedSetParam() {}

void CKQ_Vorn_ControlDlg::OnBnClickedGetParam() {}

void CKQ_Vorn_ControlDlg::OnBnClickedConstCurrent() {}

void CKQ_Vorn_ControlDlg::OnCbnSelchangeCurrent(int /*ctrlId*/) {}

void CKQ_Vorn_ControlDlg::OnCbnSelchangeCtlMode(int /*ctrlId*/) {}

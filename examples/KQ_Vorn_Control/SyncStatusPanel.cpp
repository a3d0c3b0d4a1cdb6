// Synchronous control and channel status: all channels at once, status lamps, PWM values.
#include "KQ_Vorn_ControlDlg.h"

void CKQ_Vorn_ControlDlg::OnBnClickedAllOn() {}

void CKQ_Vorn_ControlDlg::OnBnClickedUpdateStatus() {}

void CKQ_Vorn_ControlDlg::OnBnClickedAllOff() {}

void CKQ_Vorn_ControlDlg::OnBnClickedUpdatePwm() {}

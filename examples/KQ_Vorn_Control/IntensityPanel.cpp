// Intensity and channel switch panel: the four sliders and "ON" buttons.
#include "KQ_Vorn_ControlDlg.h"

void CKQ_Vorn_ControlDlg::OnBnClickedChannelOn(int /*ctrlId*/) {}

void CKQ_Vorn_ControlDlg::OnVScroll(int /*code*/, int /*pos*/, int /*ctrlId*/) {}

// Parameter file and flash buttons.
#include "KQ_Vorn_ControlDlg.h"

void CKQ_Vorn_ControlDlg::OnBnClickedLoadFile() {}

void CKQ_Vorn_ControlDlg::OnBnClickedSaveFile() {}

void CKQ_Vorn_ControlDlg::OnBnClickedSaveFlash() {}

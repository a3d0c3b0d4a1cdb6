// Connection and module panel: port, line speed, module search, connection, new ID.
#include "KQ_Vorn_ControlDlg.h"

void CKQ_Vorn_ControlDlg::OnBnClickedConnectPort() {}

void CKQ_Vorn_ControlDlg::OnBnClickedDisconnect() {}

void CKQ_Vorn_ControlDlg::OnBnClickedSetNewId() {}

void CKQ_Vorn_ControlDlg::OnBnClickedQueryModules() {}

void CKQ_Vorn_ControlDlg::OnBnClickedConnectModule() {}

void CKQ_Vorn_ControlDlg::OnCbnSelchangeModuleList() {}

void CKQ_Vorn_ControlDlg::OnCbnSelchangeBaudrate() {}

// Synchronous control and channel status: all channels at once, status lamps, PWM values.
#include "Corvane.h"
#include "KQ_Vorn_ControlDlg.h"
#include "Resource.h"
#include "ui/Waiting.h"

void CKQ_Vorn_ControlDlg::OnBnClickedAllOn() { SwitchAllChannels(1); }

void CKQ_Vorn_ControlDlg::OnBnClickedAllOff() { SwitchAllChannels(0); }

// The lamps then show what the module reports, not what was asked for.
void CKQ_Vorn_ControlDlg::SwitchAllChannels(int state) {
  ui::WaitCursor wait;
  KQ_MVD_Light_Set_AllChStsOnOff(m_nModuleID, state);
  RefreshStatusLamps();
}

void CKQ_Vorn_ControlDlg::OnBnClickedUpdateStatus() {
  ui::WaitCursor wait;
  RefreshStatusLamps();
}

// Bit n of the status word lights CH n; a failed read leaves the word 0, so
// every lamp turns red.
void CKQ_Vorn_ControlDlg::RefreshStatusLamps() {
  int pALLchSts = 0;
  KQ_MVD_Light_Get_AllChStsOnOff(m_nModuleID, &pALLchSts);
  for (int channel = 0; channel < 4; ++channel)
    SetDlgItemIcon(kIconStatusIds[channel], (pALLchSts >> channel) & 1 ? m_hIconOn : m_hIconOff);
}

// The values go out as typed, unchecked; the library keeps the low byte (or
// word) of each.
void CKQ_Vorn_ControlDlg::OnBnClickedUpdatePwm() {
  const int status = GetDlgItemInt(IDC_EDIT_STATUS_VALUE);
  int values[4];
  for (int channel = 0; channel < 4; ++channel) values[channel] = GetDlgItemInt(kEditPwmIds[channel]);
  const auto send = IsDlgButtonChecked(IDC_CHECK_CONST_CURRENT) ? KQ_MVD_Light_Set_CurrentOut_ChanelSts
                                                                 : KQ_MVD_Light_Set_Intensity_ChanelSts;
  ui::WaitCursor wait;
  send(m_nModuleID, status, values[0], values[1], values[2], values[3]);
}

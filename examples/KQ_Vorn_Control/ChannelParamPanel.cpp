// Channel parameter panel: timing and mode of the four channels, constant-current switch.
#include <iterator>

#include "Corvane.h"
#include "KQ_Vorn_ControlDlg.h"
#include "Resource.h"
#include "ui/Waiting.h"

namespace {

// Slider maximum (mA) of each position of an output-current list.
constexpr int kCurrentListMaximum[] = {1500, 4000, 8000};

}  // namespace

int CKQ_Vorn_ControlDlg::CurrentListMaximum(int position) {
  if (position < 0 || position >= static_cast<int>(std::size(kCurrentListMaximum))) return 0;
  return kCurrentListMaximum[position];
}

// Twelve commands, delay, hold time and mode per channel; the results are
// not examined. A mode list without a selection sends -1 (0xFF on the wire).
void CKQ_Vorn_ControlDlg::OnBnClickedSetParam() {
  if (!CurrentModuleAnswers(kModuleNotConnected)) return;
  ui::WaitCursor wait;
  for (int c = 0; c < 4; ++c) {
    ChannelParam& param = m_ChParam[c];
    param.nTrigDelay = GetDlgItemInt(kEditTrigDelayIds[c]);
    KQ_MVD_Light_Set_TriggerDelay(m_nModuleID, c, param.nTrigDelay);
    param.nHoldTime = GetDlgItemInt(kEditHoldTimeIds[c]);
    KQ_MVD_Light_Set_StrobeDuration(m_nModuleID, c, param.nHoldTime);
    param.nCtlMode = m_comboCtlMode[c].GetCurSel();
    KQ_MVD_Light_SetCHMode(m_nModuleID, c, param.nCtlMode);
  }
}

void CKQ_Vorn_ControlDlg::OnBnClickedGetParam() {
  if (!CurrentModuleAnswers(kModuleNotConnected)) return;
  ui::WaitCursor wait;
  for (int c = 0; c < 4; ++c) ReadTimingAndMode(c);
}

// A failed read leaves its field, so the control shows the old value again;
// a mode beyond the list leaves the list without a selection.
void CKQ_Vorn_ControlDlg::ReadTimingAndMode(int c) {
  ChannelParam& param = m_ChParam[c];
  KQ_MVD_Light_Get_TriggerDelay(m_nModuleID, c, &param.nTrigDelay);
  SetDlgItemInt(kEditTrigDelayIds[c], param.nTrigDelay);
  KQ_MVD_Light_Get_StrobeDuration(m_nModuleID, c, &param.nHoldTime);
  SetDlgItemInt(kEditHoldTimeIds[c], param.nHoldTime);
  KQ_MVD_Light_GetCHMode(m_nModuleID, c, &param.nCtlMode);
  m_comboCtlMode[c].SetCurSel(param.nCtlMode);
}

// Ticked, every slider ranges over the first list entry's 1500 whatever the
// lists show, until a list's selection changes.
void CKQ_Vorn_ControlDlg::OnBnClickedConstCurrent() {
  m_bConstCurrent = m_bConstCurrent ? 0 : 1;
  const int maximum = m_bConstCurrent ? CurrentListMaximum(0) : kBrightnessMax;
  for (int c = 0; c < 4; ++c) {
    m_comboCurrent[c].EnableWindow(m_bConstCurrent != 0);
    m_scrollIntensity[c].SetScrollRange(0, maximum, true);
  }
}

void CKQ_Vorn_ControlDlg::OnCbnSelchangeCurrent(int ctrlId) {
  const int c = ctrlId - IDC_COMBO_CURRENT_CH0;
  m_ChParam[c].nCurrent = m_comboCurrent[c].GetCurSel();
  if (const int maximum = CurrentListMaximum(m_ChParam[c].nCurrent))
    m_scrollIntensity[c].SetScrollRange(0, maximum, true);
}

// Kept for the next "设定参数"; nothing is sent now.
void CKQ_Vorn_ControlDlg::OnCbnSelchangeCtlMode(int ctrlId) {
  const int c = ctrlId - IDC_COMBO_CTL_MODE_CH0;
  m_ChParam[c].nCtlMode = m_comboCtlMode[c].GetCurSel();
}

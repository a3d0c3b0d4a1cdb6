// Intensity and channel switch panel: the four sliders and "ON" buttons.
#include <algorithm>

#include "Corvane.h"
#include "KQ_Vorn_ControlDlg.h"
#include "Resource.h"
#include "TextFormat.h"
#include "ui/ScrollCodes.h"
#include "ui/Waiting.h"

namespace {

// Positions of the control-mode lists that the "ON" buttons act on.
constexpr int kModePwm = 0;
constexpr int kModeSoftStrobe = 1;

// Switch states the buttons send.
constexpr int kSwitchOff = 0;
constexpr int kSwitchOn = 1;
constexpr int kSwitchStrobe = 2;

// The channel of a control in a family, -1 when it is none of them.
int ChannelOf(const ChannelIds& family, int ctrlId) {
  const auto* found = std::find(family.begin(), family.end(), ctrlId);
  return found == family.end() ? -1 : static_cast<int>(found - family.begin());
}

struct ScrollStep {
  int code;
  int delta;  // added to the value
};
// The arrows and the trough; the value never goes below 0.
constexpr ScrollStep kScrollSteps[] = {
    {ui::SB_LINEUP, +1},
    {ui::SB_LINEDOWN, -1},
    {ui::SB_PAGEUP, +10},
    {ui::SB_PAGEDOWN, -10},
};

}  // namespace

int CKQ_Vorn_ControlDlg::SliderMaximum(int channel) const {
  if (!IsDlgButtonChecked(IDC_CHECK_CONST_CURRENT)) return kBrightnessMax;
  return CurrentListMaximum(m_comboCurrent[channel].GetCurSel());
}

// The thumb, not the member, is where each step starts: value = M - position.
void CKQ_Vorn_ControlDlg::OnVScroll(int code, int pos, int ctrlId) {
  ui::WaitCursor wait;
  if (!KQ_MVD_Slave_ConnectSts()) return;  // silent; the thumb stays put
  const int c = ChannelOf(kScrollIntensityIds, ctrlId);
  // Constant current without a valid list selection has no maximum: the
  // slider changes nothing.
  const int maximum = c < 0 ? 0 : SliderMaximum(c);
  if (maximum > 0) {
    int value = maximum - m_scrollIntensity[c].GetScrollPos();
    bool changed = false;
    if (code == ui::SB_THUMBTRACK) {
      value = maximum - pos;
      changed = true;
    }
    for (const ScrollStep& step : kScrollSteps) {
      if (step.code == code) {
        value += step.delta;
        changed = true;
      }
    }
    if (changed) {
      // The top end stops at M, so value and thumb keep mirroring each other.
      value = std::clamp(value, 0, maximum);
      m_ChParam[c].nIntensity = value;
      m_scrollIntensity[c].SetScrollPos(maximum - value, true);
      SetDlgItemInt(kEditIntensityIds[c], value);
      if (IsDlgButtonChecked(IDC_CHECK_CONST_CURRENT))
        KQ_MVD_Light_Set_CurrentOut(m_nModuleID, c, value);
      else
        KQ_MVD_Light_Set_Intensity(m_nModuleID, c, value);
    }
  }
  ui::Dialog::OnVScroll(code, pos, ctrlId);
}

// The action follows the mode the module reports; a failed read leaves the
// previous mode to decide.
void CKQ_Vorn_ControlDlg::OnBnClickedChannelOn(int ctrlId) {
  const int c = ChannelOf(kBtnOnIds, ctrlId);
  if (c < 0) return;
  if (!CurrentModuleAnswers(kModuleNotConnected)) return;
  ChannelParam& param = m_ChParam[c];
  {
    ui::WaitCursor wait;
    KQ_MVD_Light_SelChn(m_nModuleID, c);
    KQ_MVD_Light_GetCHMode(m_nModuleID, c, &param.nCtlMode);
    if (param.nCtlMode == kModePwm) {
      // The text names what the next click does.
      param.nOnOff = param.nOnOff == 0 ? 1 : 0;
      SetDlgItemText(ctrlId, param.nOnOff ? "ON" : "OFF");
      KQ_MVD_Light_SetChStsOnOff(m_nModuleID, c, param.nOnOff ? kSwitchOff : kSwitchOn);
      return;
    }
    if (param.nCtlMode == kModeSoftStrobe) {
      SetDlgItemText(ctrlId, "频闪");
      KQ_MVD_Light_SetChStsOnOff(m_nModuleID, c, kSwitchOff);
      KQ_MVD_Light_SetChStsOnOff(m_nModuleID, c, kSwitchStrobe);
      return;
    }
  }
  MessageBox(FormatText("光源控制器%d通道模式设定异常!", c));
}

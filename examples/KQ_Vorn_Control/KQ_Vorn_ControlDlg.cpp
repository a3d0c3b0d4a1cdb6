#include "KQ_Vorn_ControlDlg.h"

#include "AboutDlg.h"
#include "Corvane.h"
#include "ProgramResources.h"
#include "Resource.h"

namespace {

const char* const kCtlModes[] = {"PWM", "Soft STROBE", "上升沿", "下降沿", "电平触发"};
const char* const kCurrents[] = {"1500mA", "4000mA", "8000mA"};
const char* const kBaudrates[] = {"2400", "9600", "38400", "115200"};

struct InitialEditValue {
  int id;
  int value;
};
const InitialEditValue kInitialEditValues[] = {
    {IDC_EDIT_MODULE_ID, 10}, {IDC_EDIT_PORT, 3},     {IDC_EDIT_PWM_CH0, 100}, {IDC_EDIT_PWM_CH1, 99},
    {IDC_EDIT_PWM_CH2, 98},   {IDC_EDIT_PWM_CH3, 97}, {IDC_EDIT_STATUS_VALUE, 15},
};

// Fills a list at fixed positions: no sorting, whatever its style.
template <size_t N>
void FillList(ui::ComboBox& list, const char* const (&entries)[N]) {
  for (size_t i = 0; i < N; ++i) list.InsertString(static_cast<int>(i), entries[i]);
}

}  // namespace

// Which handler each control's notification reaches.
std::span<const ui::MessageEntry<CKQ_Vorn_ControlDlg>> CKQ_Vorn_ControlDlg::MessageMap() {
  using D = CKQ_Vorn_ControlDlg;
  static const ui::MessageEntry<D> entries[] = {
      // Connection and module panel
      ui::OnClicked(IDC_BTN_CONNECT_PORT, &D::OnBnClickedConnectPort),
      ui::OnClicked(IDC_BTN_DISCONNECT, &D::OnBnClickedDisconnect),
      ui::OnClicked(IDC_BTN_SET_NEW_ID, &D::OnBnClickedSetNewId),
      ui::OnClicked(IDC_BTN_QUERY_MODULES, &D::OnBnClickedQueryModules),
      ui::OnClicked(IDC_BTN_CONNECT_MODULE, &D::OnBnClickedConnectModule),
      ui::OnSelChange(IDC_COMBO_MODULE_LIST, &D::OnCbnSelchangeModuleList),
      ui::OnSelChange(IDC_COMBO_BAUDRATE, &D::OnCbnSelchangeBaudrate),
      // Channel parameter panel
      ui::OnClicked(IDC_BTN_SET_PARAM, &D::OnBnClickedSetParam),
      ui::OnClicked(IDC_BTN_GET_PARAM, &D::OnBnClickedGetParam),
      ui::OnClicked(IDC_CHECK_CONST_CURRENT, &D::OnBnClickedConstCurrent),
      ui::OnSelChangeRange(IDC_COMBO_CURRENT_CH0, IDC_COMBO_CURRENT_CH3, &D::OnCbnSelchangeCurrent),
      ui::OnSelChangeRange(IDC_COMBO_CTL_MODE_CH0, IDC_COMBO_CTL_MODE_CH3, &D::OnCbnSelchangeCtlMode),
      // Intensity and channel switch panel (the sliders reach OnVScroll)
      ui::OnClicked(IDC_BTN_ON_CH0, &D::OnBnClickedChannelOn),
      ui::OnClicked(IDC_BTN_ON_CH1, &D::OnBnClickedChannelOn),
      ui::OnClicked(IDC_BTN_ON_CH2, &D::OnBnClickedChannelOn),
      ui::OnClicked(IDC_BTN_ON_CH3, &D::OnBnClickedChannelOn),
      // Module information
      ui::OnClicked(IDC_BTN_MODULE_MODEL, &D::OnBnClickedModuleModel),
      ui::OnClicked(IDC_BTN_MODULE_VERSION, &D::OnBnClickedModuleVersion),
      // Parameter file and flash
      ui::OnClicked(IDC_BTN_LOAD_FILE, &D::OnBnClickedLoadFile),
      ui::OnClicked(IDC_BTN_SAVE_FILE, &D::OnBnClickedSaveFile),
      ui::OnClicked(IDC_BTN_SAVE_FLASH, &D::OnBnClickedSaveFlash),
      // Synchronous control and channel status
      ui::OnClicked(IDC_BTN_ALL_ON, &D::OnBnClickedAllOn),
      ui::OnClicked(IDC_BTN_UPDATE_STATUS, &D::OnBnClickedUpdateStatus),
      ui::OnClicked(IDC_BTN_ALL_OFF, &D::OnBnClickedAllOff),
      ui::OnClicked(IDC_BTN_UPDATE_PWM, &D::OnBnClickedUpdatePwm),
  };
  return entries;
}

CKQ_Vorn_ControlDlg::CKQ_Vorn_ControlDlg() : ui::Dialog(IDD_KQ_VORN_CONTROL_DIALOG) {
  UseProgramResources();
  m_hIcon = ui::LoadIcon(IDR_MAINFRAME);
  SetMessageMap(MessageMap());
}

CKQ_Vorn_ControlDlg::~CKQ_Vorn_ControlDlg() = default;

void CKQ_Vorn_ControlDlg::DoDataExchange() {
  m_comboBaudrate.Attach(*this, IDC_COMBO_BAUDRATE);
  m_comboModuleList.Attach(*this, IDC_COMBO_MODULE_LIST);
  for (int c = 0; c < 4; ++c) {
    m_comboCtlMode[c].Attach(*this, kComboCtlModeIds[c]);
    m_comboCurrent[c].Attach(*this, kComboCurrentIds[c]);
    m_scrollIntensity[c].Attach(*this, kScrollIntensityIds[c]);
  }
}

bool CKQ_Vorn_ControlDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();

  if (ui::SystemMenu* menu = GetSystemMenu()) {
    const std::string about = ui::LoadString(IDS_ABOUTBOX);
    if (!about.empty()) {
      menu->AppendSeparator();
      menu->AppendItem(IDM_ABOUTBOX, about);
    }
  }

  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);
  // The working directory's company icon replaces the small icon; without
  // one the small icon is removed.
  SetIcon(ui::LoadIconFile("Company.ico"), false);

  m_hIconOff = ui::LoadIcon(IDI_ICON_OFF);
  m_hIconOn = ui::LoadIcon(IDI_ICON_ON);

  for (ui::ScrollBar& slider : m_scrollIntensity) slider.SetScrollRange(0, 255, true);
  SetDlgItemIcon(IDC_ICON_CONNECT, m_hIconOff);

  for (ui::ComboBox& list : m_comboCtlMode) FillList(list, kCtlModes);
  for (ui::ComboBox& list : m_comboCurrent) {
    FillList(list, kCurrents);
    list.SetCurSel(0);
  }
  FillList(m_comboBaudrate, kBaudrates);
  m_comboBaudrate.SetCurSel(1);
  for (ui::ComboBox& list : m_comboCurrent) list.EnableWindow(false);

  for (const InitialEditValue& edit : kInitialEditValues) SetDlgItemInt(edit.id, edit.value);
  return true;
}

void CKQ_Vorn_ControlDlg::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
    return;
  }
  ui::Dialog::OnSysCommand(id);
}

void CKQ_Vorn_ControlDlg::OnPaint(ui::PaintDC& dc) {
  if (!IsIconic()) {
    ui::Dialog::OnPaint(dc);
    return;
  }
  dc.EraseBackground();
  const int x = (dc.ClientWidth() - ui::kSystemIconSize + 1) / 2;
  const int y = (dc.ClientHeight() - ui::kSystemIconSize + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

void CKQ_Vorn_ControlDlg::OnDestroy() {
  ui::Dialog::OnDestroy();
  // Channels off on the way out; with no port or no valid module the
  // library refuses each call at once.
  for (int channel = 0; channel < 4; ++channel) KQ_MVD_Light_SetChStsOnOff(m_nModuleID, channel, 0);
  m_hIconOn.Release();
  m_hIconOff.Release();
}

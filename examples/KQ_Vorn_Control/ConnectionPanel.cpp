// Connection and module panel: port, line speed, module search, connection, new ID.
#include <algorithm>
#include <charconv>

#include "Corvane.h"
#include "KQ_Vorn_ControlDlg.h"
#include "ModuleId.h"
#include "Resource.h"
#include "TextFormat.h"
#include "ui/Waiting.h"

namespace {

constexpr const char* kTitleIdle = "数字光源控制器";
constexpr const char* kTitleSearching = "数字光源控制器          光源控制器模块搜索中...";
constexpr const char* kTitleSearchDone = "数字光源控制器          光源控制器模块搜索完成";
constexpr const char* kTitleSearchFailed = "数字光源控制器          光源控制器模块搜索失败";

constexpr int kMaxFoundIds = 64;    // room for more than the 31 IDs a line can hold
constexpr int kLampBlinkMs = 1000;  // each step of the red-green-red blink

}  // namespace

bool CKQ_Vorn_ControlDlg::CurrentModuleAnswers(const char* messageWhenSilent) {
  {
    ui::WaitCursor wait;
    if (KQ_MVD_Slave_ConnectSts()) return true;
  }
  MessageBox(messageWhenSilent);
  return false;
}

void CKQ_Vorn_ControlDlg::OnBnClickedConnectPort() {
  m_nComPort = GetDlgItemInt(IDC_EDIT_PORT);
  bool connected;
  {
    ui::WaitCursor wait;
    KQ_MVD_Light_Set_PortNum_Config(m_nComPort);  // already opens it; the next call reopens
    connected = KQ_MVD_ComPort_Connect() != 0;
  }
  MessageBox(connected ? "串口连接成功!" : "串口连接失败!");
}

void CKQ_Vorn_ControlDlg::OnBnClickedDisconnect() {
  KQ_MVD_Light_Disconnect();
  SetDlgItemIcon(IDC_ICON_CONNECT, m_hIconOff);
}

// The library keeps the speed for its next opening even when the module
// does not acknowledge it, so there is nothing to report either way.
void CKQ_Vorn_ControlDlg::OnCbnSelchangeBaudrate() {
  m_nModuleID = GetDlgItemInt(IDC_EDIT_MODULE_ID);
  ui::WaitCursor wait;
  KQ_MVD_Light_Set_Baudrate(m_nModuleID, m_comboBaudrate.GetCurSel());
}

void CKQ_Vorn_ControlDlg::OnBnClickedQueryModules() {
  m_comboModuleList.ResetContent();
  SetWindowText(kTitleSearching);
  int ids[kMaxFoundIds] = {};
  int count = 0;
  bool found;
  {
    ui::WaitCursor wait;
    UpdateWindow();  // the emptied list and the title show while the scan blocks
    found = KQ_MVD_Light_Get_AllSlaveIP(ids, &count) != 0;
  }
  count = std::clamp(count, 0, kMaxFoundIds);
  if (found && count > 0) {
    std::string report;
    for (int i = 0; i < count; ++i) {
      report += FormatText("接收到模块号: %d \n\r ", ids[i]);
      m_comboModuleList.InsertString(i, FormatText("%d\n\r", ids[i]));
    }
    MessageBox(report, ui::MessageIcon::Stop);
    m_comboModuleList.SetCurSel(0);
    m_nModuleID = ids[0];
    SetDlgItemInt(IDC_EDIT_MODULE_ID, m_nModuleID);
    SetWindowText(kTitleSearchDone);
  } else {
    SetWindowText(kTitleSearchFailed);
    MessageBox("端口未连接!");
  }
}

// Only picks the ID; "连接模块" connects.
void CKQ_Vorn_ControlDlg::OnCbnSelchangeModuleList() {
  const std::string entry = m_comboModuleList.GetLBText(m_comboModuleList.GetCurSel());
  int id = 0;
  std::from_chars(entry.data(), entry.data() + entry.size(), id);  // up to the "\n\r"
  m_nModuleID = id;
  SetDlgItemInt(IDC_EDIT_MODULE_ID, m_nModuleID);
}

void CKQ_Vorn_ControlDlg::OnBnClickedConnectModule() {
  m_nModuleID = GetDlgItemInt(IDC_EDIT_MODULE_ID);
  bool present;
  {
    ui::WaitCursor wait;
    KQ_MVD_Light_Slave_Connect(m_nModuleID);
    // The library keeps only the low 8 bits of the ID, so 266 would ping module
    // 10; an ID no command accepts is no connection, whoever answers the ping.
    present = KQ_MVD_Slave_ConnectSts() != 0 && IsModuleId(m_nModuleID);
    if (!present) {
      SetDlgItemIcon(IDC_ICON_CONNECT, m_hIconOff);
      ui::Wait(kLampBlinkMs);
      SetDlgItemIcon(IDC_ICON_CONNECT, m_hIconOn);
      ui::Wait(kLampBlinkMs);
      SetDlgItemIcon(IDC_ICON_CONNECT, m_hIconOff);
    }
  }
  if (!present) {
    MessageBox("光源控制器模块连接失败!");
    return;
  }
  SetDlgItemText(IDC_EDIT_STATUS, FormatText(" 当前端口: %d 控制器模块ID:%d", m_nComPort, m_nModuleID));
  SetWindowText(kTitleIdle);
  SetDlgItemInt(IDC_EDIT_MODULE_ID, m_nModuleID);
  SetDlgItemIcon(IDC_ICON_CONNECT, m_hIconOn);
  UpdateWindow();
  ReadBackChannels();
}

// A read that fails leaves its field, and so its display, as it was. The
// current lists show the dialog's own selection, which no module reports.
void CKQ_Vorn_ControlDlg::ReadBackChannels() {
  if (!CurrentModuleAnswers("光源控制器模块未连接!")) return;
  ui::WaitCursor wait;
  for (int c = 0; c < 4; ++c) {
    KQ_MVD_Light_Get_Intensity(m_nModuleID, c, &m_ChParam[c].nIntensity);
    SetDlgItemInt(kEditIntensityIds[c], m_ChParam[c].nIntensity);
    ReadTimingAndMode(c);
  }
  for (int c = 0; c < 4; ++c) m_comboCurrent[c].SetCurSel(m_ChParam[c].nCurrent);
  for (int c = 0; c < 4; ++c) m_scrollIntensity[c].SetScrollPos(kBrightnessMax - m_ChParam[c].nIntensity, true);
}

void CKQ_Vorn_ControlDlg::OnBnClickedSetNewId() {
  // Asks the library's current module, which need not be m_nModuleID.
  if (!CurrentModuleAnswers(kModuleNotConnected)) return;
  m_nNewID = GetDlgItemInt(IDC_EDIT_NEW_ID);
  if (!IsModuleId(m_nNewID)) {
    MessageBox("模块ID超出范围1~254");
    return;
  }
  ui::WaitCursor wait;
  if (KQ_MVD_Light_Set_SlaveIP(m_nModuleID, m_nNewID)) {
    m_nModuleID = m_nNewID;
    SetDlgItemInt(IDC_EDIT_MODULE_ID, m_nModuleID);
  }
}

// The main dialog: the member state the panels share, its initialisation and
// destruction, and the handlers of every panel (each panel in its own file).
#pragma once

#include <array>
#include <cstdint>

#include "KQIntegrationClass.h"
#include "ui/Dialog.h"

struct ChannelParam {
  int32_t nOnOff = 0;         // toggle state of the channel's "ON" button
  int32_t nIntensity = 50;    // brightness, or output current in constant-current mode
  int32_t nTrigDelay = 2000;  // us
  int32_t nHoldTime = 2000;   // strobe hold time, us
  int32_t nCurrent = 7;       // position in the output-current list (7: none of its 3)
  int32_t nCtlMode = 1;       // position in the control-mode list
};

class CKQ_Vorn_ControlDlg : public ui::Dialog {
 public:
  CKQ_Vorn_ControlDlg();
  ~CKQ_Vorn_ControlDlg() override;

  // ---- Shared state of the panels ----
  std::array<ChannelParam, 4> m_ChParam;
  int m_nModuleID = -1;  // the module every library call addresses
  int m_nComPort = -1;   // port number last read from edit 1006
  int m_nNewID = -1;     // new module ID last read from edit 1052
  ui::Icon m_hIconOff;   // red lamp
  ui::Icon m_hIconOn;    // green lamp
  int m_bConstCurrent = 0;
  ui::ComboBox m_comboBaudrate;
  std::array<ui::ComboBox, 4> m_comboCtlMode;
  std::array<ui::ComboBox, 4> m_comboCurrent;
  ui::ComboBox m_comboModuleList;
  std::array<ui::ScrollBar, 4> m_scrollIntensity;

 protected:
  ui::Icon m_hIcon;  // application icon
  KQIntegrationClass m_integration;

  void DoDataExchange() override;
  bool OnInitDialog() override;
  void OnDestroy() override;
  void OnSysCommand(unsigned id) override;
  void OnPaint(ui::PaintDC& dc) override;
  ui::Icon OnQueryDragIcon() const { return m_hIcon; }

  // ---- ConnectionPanel.cpp ----
  void OnBnClickedConnectPort();    // 1002
  void OnBnClickedDisconnect();     // 1003
  void OnBnClickedSetNewId();       // 1053
  void OnBnClickedQueryModules();   // 1058
  void OnBnClickedConnectModule();  // 1059
  void OnCbnSelchangeModuleList();  // 1057
  void OnCbnSelchangeBaudrate();    // 1087
  // Pings the library's current module; shows the message when it is silent.
  bool CurrentModuleAnswers(const char* messageWhenSilent);
  // What most commands say when the current module is silent.
  static constexpr const char* kModuleNotConnected = "模块没有连接上!";
  void ReadBackChannels();  // after a module connection

  // ---- ChannelParamPanel.cpp ----
  void OnBnClickedSetParam();              // 1035
  void OnBnClickedGetParam();              // 1041
  void OnBnClickedConstCurrent();          // 1078
  void OnCbnSelchangeCurrent(int ctrlId);  // 1070..1073
  void OnCbnSelchangeCtlMode(int ctrlId);  // 1074..1077
  void ReadTimingAndMode(int channel);  // into m_ChParam and the channel's controls
  // Slider maximum of an output-current list position; 0 for none.
  static int CurrentListMaximum(int position);

  // ---- IntensityPanel.cpp ----
  void OnBnClickedChannelOn(int ctrlId);  // 1013, 1016, 1019, 1022
  void OnVScroll(int code, int pos, int ctrlId) override;  // 1015, 1018, 1021, 1024
  static constexpr int kBrightnessMax = 255;
  // The value at the top end of a channel's slider; 0 when it has none.
  int SliderMaximum(int channel) const;

  // ---- ModuleInfoPanel.cpp ----
  void OnBnClickedModuleModel();    // 1089
  void OnBnClickedModuleVersion();  // 1091

  // ---- ParamFilePanel.cpp ----
  void OnBnClickedLoadFile();    // 1000
  void OnBnClickedSaveFile();    // 1001
  void OnBnClickedSaveFlash();   // 1004

  // ---- SyncStatusPanel.cpp ----
  void OnBnClickedAllOn();         // 1079
  void OnBnClickedUpdateStatus();  // 1080
  void OnBnClickedAllOff();        // 1083
  void OnBnClickedUpdatePwm();     // 1086
  void SwitchAllChannels(int state);  // then the lamps show what the module reports
  void RefreshStatusLamps();

 private:
  static std::span<const ui::MessageEntry<CKQ_Vorn_ControlDlg>> MessageMap();
};

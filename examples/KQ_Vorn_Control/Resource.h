// Resource numbers of KQ_Vorn_Control: dialogs, icons, strings, menu
// commands and the control IDs of both dialog templates.
#pragma once

#include <array>

#include "ui/DialogTemplate.h"

using ui::IDC_STATIC;
using ui::IDCANCEL;
using ui::IDOK;

// ---- Dialogs, icons, strings, commands ----
inline constexpr int IDD_ABOUTBOX = 100;
// Number under which `kStrings` holds the text of the about item; `UseProgramResources` has to
// install that table before the `ui` layer can find it.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_KQ_VORN_CONTROL_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;  // application icon
// Looked up in `kIcons`, so a new lamp needs a row there as well as a number here.
inline constexpr int IDI_ICON_ON = 130;    // green lamp: connected, channel on
inline constexpr int IDI_ICON_OFF = 131;   // red lamp: not connected, channel off
// Follows the Windows rule for system-menu commands: the low four bits are zero and the value lies
// below 0xF000, so masking with 0xFFF0 leaves 0x0010 unchanged.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;  // system-menu command of the about item

// ---- Controls of the main dialog ----
inline constexpr int IDC_BTN_LOAD_FILE = 1000;
inline constexpr int IDC_BTN_SAVE_FILE = 1001;
inline constexpr int IDC_BTN_CONNECT_PORT = 1002;
inline constexpr int IDC_BTN_DISCONNECT = 1003;
inline constexpr int IDC_BTN_SAVE_FLASH = 1004;
// Read as a number by connecting and by saving the parameter file, both of which store it in
// `m_nComPort`. Text that is no number, such as "abc", reads as 0.
inline constexpr int IDC_EDIT_PORT = 1006;
// Typing here changes nothing by itself. Handlers such as load and save to flash copy the number
// into `m_nModuleID`, while the all-on, status and version handlers use that field without reading
// the edit again.
inline constexpr int IDC_EDIT_MODULE_ID = 1007;
inline constexpr int IDC_STATIC_CONNECT_STATE = 1009;
inline constexpr int IDC_STATIC_PORT = 1010;
inline constexpr int IDC_ICON_CONNECT = 1012;
// The switch, intensity edit and slider of a channel are numbered together, so each of these
// families steps by 3: CH2's switch is 1013 + 2 * 3 = 1019. Other families step differently, so
// loops should take IDs from the arrays below instead of computing them.
inline constexpr int IDC_BTN_ON_CH0 = 1013;
inline constexpr int IDC_EDIT_INTENSITY_CH0 = 1014;
inline constexpr int IDC_SCROLL_INTENSITY_CH0 = 1015;
inline constexpr int IDC_BTN_ON_CH1 = 1016;
inline constexpr int IDC_EDIT_INTENSITY_CH1 = 1017;
inline constexpr int IDC_SCROLL_INTENSITY_CH1 = 1018;
inline constexpr int IDC_BTN_ON_CH2 = 1019;
inline constexpr int IDC_EDIT_INTENSITY_CH2 = 1020;
inline constexpr int IDC_SCROLL_INTENSITY_CH2 = 1021;
inline constexpr int IDC_BTN_ON_CH3 = 1022;
inline constexpr int IDC_EDIT_INTENSITY_CH3 = 1023;
inline constexpr int IDC_SCROLL_INTENSITY_CH3 = 1024;
inline constexpr int IDC_STATIC_PARAM_CH0 = 1025;
inline constexpr int IDC_STATIC_PARAM_CH1 = 1026;
inline constexpr int IDC_STATIC_PARAM_CH2 = 1027;
inline constexpr int IDC_STATIC_PARAM_CH3 = 1028;
// The four lamps are not consecutive: CH2 and CH3 are 1042 and 1043. Adding 2 to CH0's number
// gives 1031, which is CH0's trigger delay edit.
inline constexpr int IDC_ICON_STATUS_CH0 = 1029;
inline constexpr int IDC_ICON_STATUS_CH1 = 1030;
inline constexpr int IDC_EDIT_TRIG_DELAY_CH0 = 1031;
inline constexpr int IDC_EDIT_TRIG_DELAY_CH1 = 1032;
inline constexpr int IDC_EDIT_TRIG_DELAY_CH2 = 1033;
inline constexpr int IDC_EDIT_TRIG_DELAY_CH3 = 1034;
inline constexpr int IDC_BTN_SET_PARAM = 1035;
inline constexpr int IDC_STATIC_TRIG_DELAY = 1036;
inline constexpr int IDC_EDIT_HOLD_TIME_CH0 = 1037;
inline constexpr int IDC_EDIT_HOLD_TIME_CH1 = 1038;
inline constexpr int IDC_EDIT_HOLD_TIME_CH2 = 1039;
inline constexpr int IDC_EDIT_HOLD_TIME_CH3 = 1040;
inline constexpr int IDC_BTN_GET_PARAM = 1041;
inline constexpr int IDC_ICON_STATUS_CH2 = 1042;
inline constexpr int IDC_ICON_STATUS_CH3 = 1043;
inline constexpr int IDC_STATIC_HOLD_TIME = 1049;
inline constexpr int IDC_STATIC_CURRENT = 1050;
inline constexpr int IDC_STATIC_CTL_MODE = 1051;
// Only 1 to 254 is accepted; other numbers bring up a range message after the presence check, and
// no ID change is sent.
inline constexpr int IDC_EDIT_NEW_ID = 1052;
inline constexpr int IDC_BTN_SET_NEW_ID = 1053;
inline constexpr int IDC_GROUP_MODULE_ID = 1054;
inline constexpr int IDC_STATIC_NEW_ID = 1055;
inline constexpr int IDC_GROUP_FILE = 1056;
inline constexpr int IDC_COMBO_MODULE_LIST = 1057;
inline constexpr int IDC_BTN_QUERY_MODULES = 1058;
inline constexpr int IDC_BTN_CONNECT_MODULE = 1059;
inline constexpr int IDC_STATIC_MODULE_LIST = 1060;
inline constexpr int IDC_GROUP_CONNECTION = 1061;
inline constexpr int IDC_GROUP_CHANNEL_PARAM = 1062;
inline constexpr int IDC_GROUP_INTENSITY = 1063;
inline constexpr int IDC_STATIC_INTENSITY_CH0 = 1064;
inline constexpr int IDC_STATIC_INTENSITY_CH1 = 1065;
inline constexpr int IDC_STATIC_INTENSITY_CH2 = 1066;
inline constexpr int IDC_STATIC_INTENSITY_CH3 = 1067;
inline constexpr int IDC_STATIC_MODULE_ID = 1068;
inline constexpr int IDC_EDIT_STATUS = 1069;
// With constant current ticked, picking entry 0, 1 or 2 sets the top of that channel's slider to
// 1500, 4000 or 8000.
inline constexpr int IDC_COMBO_CURRENT_CH0 = 1070;
inline constexpr int IDC_COMBO_CURRENT_CH1 = 1071;
inline constexpr int IDC_COMBO_CURRENT_CH2 = 1072;
inline constexpr int IDC_COMBO_CURRENT_CH3 = 1073;
// A list without a selection gives mode -1, which goes out as its low byte, 255.
inline constexpr int IDC_COMBO_CTL_MODE_CH0 = 1074;
inline constexpr int IDC_COMBO_CTL_MODE_CH1 = 1075;
inline constexpr int IDC_COMBO_CTL_MODE_CH2 = 1076;
inline constexpr int IDC_COMBO_CTL_MODE_CH3 = 1077;
// Chooses between two meanings of the same edits: `OnBnClickedUpdatePwm` sends them as currents
// when ticked and as intensities when not. It also enables the current lists and changes the
// slider ranges.
inline constexpr int IDC_CHECK_CONST_CURRENT = 1078;
inline constexpr int IDC_BTN_ALL_ON = 1079;
inline constexpr int IDC_BTN_UPDATE_STATUS = 1080;
inline constexpr int IDC_EDIT_PWM_CH0 = 1081;
inline constexpr int IDC_EDIT_PWM_CH1 = 1082;
inline constexpr int IDC_BTN_ALL_OFF = 1083;
inline constexpr int IDC_EDIT_PWM_CH2 = 1084;
inline constexpr int IDC_EDIT_PWM_CH3 = 1085;
inline constexpr int IDC_BTN_UPDATE_PWM = 1086;
// Picking a rate also takes the module ID from `IDC_EDIT_MODULE_ID` into `m_nModuleID`.
inline constexpr int IDC_COMBO_BAUDRATE = 1087;
inline constexpr int IDC_STATIC_BAUDRATE = 1088;
inline constexpr int IDC_BTN_MODULE_MODEL = 1089;
inline constexpr int IDC_EDIT_MODULE_MODEL = 1090;
inline constexpr int IDC_BTN_MODULE_VERSION = 1091;
inline constexpr int IDC_EDIT_MODULE_VERSION = 1092;
// Input for the status word sent along with the four PWM values, unlike `IDC_EDIT_STATUS`, which
// is a separate control.
inline constexpr int IDC_EDIT_STATUS_VALUE = 1093;

// ---- The per-channel control families, index = channel 0..3 ----
using ChannelIds = std::array<int, 4>;
// The position in each array is the channel number, so the order must stay CH0 to CH3. A fifth
// entry would not compile, but a forgotten one would: `std::array` fills the rest with 0, leaving
// that channel with control ID 0.
inline constexpr ChannelIds kBtnOnIds = {IDC_BTN_ON_CH0, IDC_BTN_ON_CH1, IDC_BTN_ON_CH2, IDC_BTN_ON_CH3};
inline constexpr ChannelIds kEditIntensityIds = {IDC_EDIT_INTENSITY_CH0, IDC_EDIT_INTENSITY_CH1,
                                                 IDC_EDIT_INTENSITY_CH2, IDC_EDIT_INTENSITY_CH3};
inline constexpr ChannelIds kScrollIntensityIds = {IDC_SCROLL_INTENSITY_CH0, IDC_SCROLL_INTENSITY_CH1,
                                                   IDC_SCROLL_INTENSITY_CH2, IDC_SCROLL_INTENSITY_CH3};
inline constexpr ChannelIds kEditTrigDelayIds = {IDC_EDIT_TRIG_DELAY_CH0, IDC_EDIT_TRIG_DELAY_CH1,
                                                 IDC_EDIT_TRIG_DELAY_CH2, IDC_EDIT_TRIG_DELAY_CH3};
inline constexpr ChannelIds kEditHoldTimeIds = {IDC_EDIT_HOLD_TIME_CH0, IDC_EDIT_HOLD_TIME_CH1,
                                                IDC_EDIT_HOLD_TIME_CH2, IDC_EDIT_HOLD_TIME_CH3};
inline constexpr ChannelIds kComboCurrentIds = {IDC_COMBO_CURRENT_CH0, IDC_COMBO_CURRENT_CH1,
                                                IDC_COMBO_CURRENT_CH2, IDC_COMBO_CURRENT_CH3};
inline constexpr ChannelIds kComboCtlModeIds = {IDC_COMBO_CTL_MODE_CH0, IDC_COMBO_CTL_MODE_CH1,
                                                IDC_COMBO_CTL_MODE_CH2, IDC_COMBO_CTL_MODE_CH3};
// The index is also the bit number in the module's status word: for 0b0101, `RefreshStatusLamps`
// turns the lamps at index 0 and 2 green and the other two red.
inline constexpr ChannelIds kIconStatusIds = {IDC_ICON_STATUS_CH0, IDC_ICON_STATUS_CH1, IDC_ICON_STATUS_CH2,
                                              IDC_ICON_STATUS_CH3};
// `OnBnClickedUpdatePwm` passes the values on in this order, so swapping two entries would send
// one channel's value to another.
inline constexpr ChannelIds kEditPwmIds = {IDC_EDIT_PWM_CH0, IDC_EDIT_PWM_CH1, IDC_EDIT_PWM_CH2,
                                           IDC_EDIT_PWM_CH3};

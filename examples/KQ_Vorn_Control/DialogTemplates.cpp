// Dialog templates 100 (about box) and 102 (main dialog). Positions and
// sizes in dialog units; the order of the rows is the tab order.
#include "ProgramResources.h"
#include "Resource.h"

namespace {

using ui::ControlKind;
using ui::DialogControl;
using ui::DialogRect;
namespace s = ui::style;

// Layout groups of the main dialog (the frame a control sits in).
enum Group : int {
  kNoGroup = 0,
  kConnection,     // "光源控制器连接"
  kChannelParam,   // "光源控制器参数设定"
  kFile,           // "文件加载和保存"
  kIntensity,      // "光源亮度调节"
  kModuleId,       // "光源控制器模组ID设定"
  kSync,           // "同步控制"
  kChannelStatus,  // first "通道状态指示灯", inside kSync
  kChannelPwm,     // second "通道状态指示灯", inside kSync
  kModuleInfo,     // "控制模块信息"
};

constexpr unsigned kEdit = s::Border | s::AutoHScroll | s::Center | s::TabStop;
constexpr unsigned kReadOnlyEdit = kEdit | s::ReadOnly;
constexpr unsigned kInfoEdit = s::Border | s::AutoHScroll | s::Multiline | s::ReadOnly | s::TabStop;  // left-aligned
constexpr unsigned kList = s::DropDown | s::Sort | s::VScroll | s::TabStop;

constexpr DialogControl Label(int id, const char* text, int group, DialogRect r, unsigned styles = 0) {
  return {id, ControlKind::Static, text, group, r, styles, nullptr, 0};
}
constexpr DialogControl Heading(const char* text, int group, DialogRect r, int id = IDC_STATIC) {
  return Label(id, text, group, r, s::Center);
}
constexpr DialogControl Edit(int id, int group, DialogRect r, const char* name, unsigned styles = kEdit) {
  return {id, ControlKind::Edit, "", group, r, styles, name, 0};
}
constexpr DialogControl Button(int id, const char* text, int group, DialogRect r, unsigned styles = s::TabStop) {
  return {id, ControlKind::PushButton, text, group, r, styles, nullptr, 0};
}
constexpr DialogControl CheckBox(int id, const char* text, int group, DialogRect r) {
  return {id, ControlKind::CheckBox, text, group, r, s::TabStop, nullptr, 0};
}
constexpr DialogControl Frame(int id, const char* text, int group, DialogRect r) {
  return {id, ControlKind::GroupBox, text, group, r, 0, nullptr, 0};
}
constexpr DialogControl List(int id, int group, DialogRect r, const char* name) {
  return {id, ControlKind::ComboBox, "", group, r, kList, name, 0};
}
constexpr DialogControl Slider(int id, int group, DialogRect r, const char* name) {
  return {id, ControlKind::VScrollBar, "", group, r, 0, name, 0};
}
constexpr DialogControl Lamp(int id, int group, DialogRect r, int icon, const char* name) {
  return {id, ControlKind::Icon, "", group, r, 0, name, icon};
}

// Channel columns of the parameter group and of the intensity group.
constexpr int ParamX(int c) { return 78 + 45 * c; }
constexpr int SliderColumnX(int c) { return 282 + 54 * c; }
constexpr int LampX(int c) { return 96 + 30 * c; }
constexpr int PwmX(int c) { return 300 + 34 * c; }

const DialogControl kMainControls[] = {
    // Left column.
    Frame(IDC_GROUP_CONNECTION, "光源控制器连接", kConnection, {7, 7, 255, 76}),
    Label(IDC_STATIC_PORT, "端口：", kConnection, {15, 22, 24, 8}),
    Edit(IDC_EDIT_PORT, kConnection, {40, 19, 30, 14}, "端口"),
    Label(IDC_STATIC_MODULE_ID, "ID：", kConnection, {78, 22, 18, 8}),
    Edit(IDC_EDIT_MODULE_ID, kConnection, {96, 19, 30, 14}, "ID"),
    Label(IDC_STATIC_BAUDRATE, "波特率:", kConnection, {136, 22, 30, 8}),
    List(IDC_COMBO_BAUDRATE, kConnection, {168, 19, 70, 14}, "波特率"),
    CheckBox(IDC_CHECK_CONST_CURRENT, "切换恒流", kConnection, {15, 41, 56, 10}),
    Button(IDC_BTN_CONNECT_PORT, "连接端口", kConnection, {78, 39, 52, 14}),
    Button(IDC_BTN_DISCONNECT, "断开连接", kConnection, {136, 39, 52, 14}),
    Button(IDC_BTN_QUERY_MODULES, "查询模块", kConnection, {194, 39, 52, 14}),
    Label(IDC_STATIC_MODULE_LIST, "搜索模块ID列表", kConnection, {15, 62, 60, 8}),
    List(IDC_COMBO_MODULE_LIST, kConnection, {78, 59, 110, 14}, "搜索模块ID列表"),
    Button(IDC_BTN_CONNECT_MODULE, "连接模块", kConnection, {194, 59, 52, 14}),

    Frame(IDC_GROUP_CHANNEL_PARAM, "光源控制器参数设定", kChannelParam, {7, 90, 255, 126}),
    Heading("CH0", kChannelParam, {ParamX(0), 103, 42, 8}, IDC_STATIC_PARAM_CH0),
    Heading("CH1", kChannelParam, {ParamX(1), 103, 42, 8}, IDC_STATIC_PARAM_CH1),
    Heading("CH2", kChannelParam, {ParamX(2), 103, 42, 8}, IDC_STATIC_PARAM_CH2),
    Heading("CH3", kChannelParam, {ParamX(3), 103, 42, 8}, IDC_STATIC_PARAM_CH3),
    Label(IDC_STATIC_TRIG_DELAY, "触发延时(1~20480 单位us)：", kChannelParam, {13, 113, 62, 18}),
    Edit(IDC_EDIT_TRIG_DELAY_CH0, kChannelParam, {ParamX(0), 114, 42, 14}, "CH0 触发延时"),
    Edit(IDC_EDIT_TRIG_DELAY_CH1, kChannelParam, {ParamX(1), 114, 42, 14}, "CH1 触发延时"),
    Edit(IDC_EDIT_TRIG_DELAY_CH2, kChannelParam, {ParamX(2), 114, 42, 14}, "CH2 触发延时"),
    Edit(IDC_EDIT_TRIG_DELAY_CH3, kChannelParam, {ParamX(3), 114, 42, 14}, "CH3 触发延时"),
    Label(IDC_STATIC_HOLD_TIME, "频闪保持(1~20480 单位us)：", kChannelParam, {13, 135, 62, 18}),
    Edit(IDC_EDIT_HOLD_TIME_CH0, kChannelParam, {ParamX(0), 136, 42, 14}, "CH0 频闪保持"),
    Edit(IDC_EDIT_HOLD_TIME_CH1, kChannelParam, {ParamX(1), 136, 42, 14}, "CH1 频闪保持"),
    Edit(IDC_EDIT_HOLD_TIME_CH2, kChannelParam, {ParamX(2), 136, 42, 14}, "CH2 频闪保持"),
    Edit(IDC_EDIT_HOLD_TIME_CH3, kChannelParam, {ParamX(3), 136, 42, 14}, "CH3 频闪保持"),
    Label(IDC_STATIC_CURRENT, "输出电流：", kChannelParam, {13, 160, 62, 8}),
    List(IDC_COMBO_CURRENT_CH0, kChannelParam, {ParamX(0), 157, 42, 14}, "CH0 输出电流"),
    List(IDC_COMBO_CURRENT_CH1, kChannelParam, {ParamX(1), 157, 42, 14}, "CH1 输出电流"),
    List(IDC_COMBO_CURRENT_CH2, kChannelParam, {ParamX(2), 157, 42, 14}, "CH2 输出电流"),
    List(IDC_COMBO_CURRENT_CH3, kChannelParam, {ParamX(3), 157, 42, 14}, "CH3 输出电流"),
    Label(IDC_STATIC_CTL_MODE, "控制模式：", kChannelParam, {13, 179, 62, 8}),
    List(IDC_COMBO_CTL_MODE_CH0, kChannelParam, {ParamX(0), 176, 42, 14}, "CH0 控制模式"),
    List(IDC_COMBO_CTL_MODE_CH1, kChannelParam, {ParamX(1), 176, 42, 14}, "CH1 控制模式"),
    List(IDC_COMBO_CTL_MODE_CH2, kChannelParam, {ParamX(2), 176, 42, 14}, "CH2 控制模式"),
    List(IDC_COMBO_CTL_MODE_CH3, kChannelParam, {ParamX(3), 176, 42, 14}, "CH3 控制模式"),
    Button(IDC_BTN_SET_PARAM, "设定参数", kChannelParam, {78, 196, 60, 14}),
    Button(IDC_BTN_GET_PARAM, "得到参数", kChannelParam, {153, 196, 60, 14}),

    Frame(IDC_GROUP_FILE, "文件加载和保存", kFile, {7, 222, 255, 34}),
    Button(IDC_BTN_LOAD_FILE, "加载文件", kFile, {20, 236, 60, 14}),
    Button(IDC_BTN_SAVE_FILE, "保存文件", kFile, {98, 236, 60, 14}),
    Button(IDC_BTN_SAVE_FLASH, "保存到Flash", kFile, {176, 236, 60, 14}),

    // Right column.
    Frame(IDC_GROUP_INTENSITY, "光源亮度调节", kIntensity, {268, 7, 227, 192}),
    Heading("CH0", kIntensity, {SliderColumnX(0), 20, 36, 8}, IDC_STATIC_INTENSITY_CH0),
    Heading("CH1", kIntensity, {SliderColumnX(1), 20, 36, 8}, IDC_STATIC_INTENSITY_CH1),
    Heading("CH2", kIntensity, {SliderColumnX(2), 20, 36, 8}, IDC_STATIC_INTENSITY_CH2),
    Heading("CH3", kIntensity, {SliderColumnX(3), 20, 36, 8}, IDC_STATIC_INTENSITY_CH3),
    Edit(IDC_EDIT_INTENSITY_CH0, kIntensity, {SliderColumnX(0), 31, 36, 14}, "CH0 亮度", kReadOnlyEdit),
    Button(IDC_BTN_ON_CH0, "ON", kIntensity, {SliderColumnX(0), 50, 36, 14}),
    Slider(IDC_SCROLL_INTENSITY_CH0, kIntensity, {SliderColumnX(0) + 11, 70, 14, 122}, "CH0 亮度调节"),
    Edit(IDC_EDIT_INTENSITY_CH1, kIntensity, {SliderColumnX(1), 31, 36, 14}, "CH1 亮度", kReadOnlyEdit),
    Button(IDC_BTN_ON_CH1, "ON", kIntensity, {SliderColumnX(1), 50, 36, 14}),
    Slider(IDC_SCROLL_INTENSITY_CH1, kIntensity, {SliderColumnX(1) + 11, 70, 14, 122}, "CH1 亮度调节"),
    Edit(IDC_EDIT_INTENSITY_CH2, kIntensity, {SliderColumnX(2), 31, 36, 14}, "CH2 亮度", kReadOnlyEdit),
    Button(IDC_BTN_ON_CH2, "ON", kIntensity, {SliderColumnX(2), 50, 36, 14}),
    Slider(IDC_SCROLL_INTENSITY_CH2, kIntensity, {SliderColumnX(2) + 11, 70, 14, 122}, "CH2 亮度调节"),
    Edit(IDC_EDIT_INTENSITY_CH3, kIntensity, {SliderColumnX(3), 31, 36, 14}, "CH3 亮度", kReadOnlyEdit),
    Button(IDC_BTN_ON_CH3, "ON", kIntensity, {SliderColumnX(3), 50, 36, 14}),
    Slider(IDC_SCROLL_INTENSITY_CH3, kIntensity, {SliderColumnX(3) + 11, 70, 14, 122}, "CH3 亮度调节"),

    Frame(IDC_GROUP_MODULE_ID, "光源控制器模组ID设定", kModuleId, {268, 205, 227, 34}),
    Label(IDC_STATIC_NEW_ID, "New ID", kModuleId, {282, 221, 34, 8}),
    Edit(IDC_EDIT_NEW_ID, kModuleId, {318, 218, 50, 14}, "New ID"),
    Button(IDC_BTN_SET_NEW_ID, "设定", kModuleId, {380, 218, 50, 14}),

    Edit(IDC_EDIT_STATUS, kNoGroup, {268, 247, 150, 12}, "连接信息", kReadOnlyEdit & ~s::Border),
    Label(IDC_STATIC_CONNECT_STATE, "连接状态", kNoGroup, {422, 249, 36, 8}),
    Lamp(IDC_ICON_CONNECT, kNoGroup, {460, 242, 24, 20}, IDI_ICON_OFF, "连接状态"),

    // Full width at the bottom.
    Frame(IDC_STATIC, "同步控制", kSync, {7, 266, 488, 100}),
    Button(IDC_BTN_ALL_ON, "通道同时打开", kSync, {16, 284, 64, 14}),
    Button(IDC_BTN_ALL_OFF, "通道同时关闭", kSync, {16, 306, 64, 14}),

    Frame(IDC_STATIC, "通道状态指示灯", kChannelStatus, {88, 276, 176, 84}),
    Heading("CH0", kChannelStatus, {LampX(0), 290, 24, 8}),
    Heading("CH1", kChannelStatus, {LampX(1), 290, 24, 8}),
    Heading("CH2", kChannelStatus, {LampX(2), 290, 24, 8}),
    Heading("CH3", kChannelStatus, {LampX(3), 290, 24, 8}),
    Lamp(IDC_ICON_STATUS_CH0, kChannelStatus, {LampX(0), 300, 24, 20}, IDI_ICON_OFF, "CH0 通道状态"),
    Lamp(IDC_ICON_STATUS_CH1, kChannelStatus, {LampX(1), 300, 24, 20}, IDI_ICON_OFF, "CH1 通道状态"),
    Lamp(IDC_ICON_STATUS_CH2, kChannelStatus, {LampX(2), 300, 24, 20}, IDI_ICON_OFF, "CH2 通道状态"),
    Lamp(IDC_ICON_STATUS_CH3, kChannelStatus, {LampX(3), 300, 24, 20}, IDI_ICON_OFF, "CH3 通道状态"),
    Button(IDC_BTN_UPDATE_STATUS, "更新通道状态", kChannelStatus, {222, 292, 32, 28}, s::TabStop | s::Multiline),

    Frame(IDC_STATIC, "通道状态指示灯", kChannelPwm, {272, 276, 215, 84}),
    Heading("CH0", kChannelPwm, {PwmX(0), 290, 30, 8}),
    Heading("CH1", kChannelPwm, {PwmX(1), 290, 30, 8}),
    Heading("CH2", kChannelPwm, {PwmX(2), 290, 30, 8}),
    Heading("CH3", kChannelPwm, {PwmX(3), 290, 30, 8}),
    Heading("StsVal", kChannelPwm, {PwmX(4), 290, 30, 8}),
    Label(IDC_STATIC, "PWM", kChannelPwm, {278, 304, 20, 8}),
    Edit(IDC_EDIT_PWM_CH0, kChannelPwm, {PwmX(0), 301, 30, 14}, "CH0 PWM"),
    Edit(IDC_EDIT_PWM_CH1, kChannelPwm, {PwmX(1), 301, 30, 14}, "CH1 PWM"),
    Edit(IDC_EDIT_PWM_CH2, kChannelPwm, {PwmX(2), 301, 30, 14}, "CH2 PWM"),
    Edit(IDC_EDIT_PWM_CH3, kChannelPwm, {PwmX(3), 301, 30, 14}, "CH3 PWM"),
    Edit(IDC_EDIT_STATUS_VALUE, kChannelPwm, {PwmX(4), 301, 30, 14}, "StsVal"),
    Button(IDC_BTN_UPDATE_PWM, "更新通道PWM", kChannelPwm, {PwmX(0), 324, 40, 28}, s::TabStop | s::Multiline),

    Frame(IDC_STATIC, "控制模块信息", kModuleInfo, {7, 372, 488, 70}),
    Button(IDC_BTN_MODULE_MODEL, "模块型号", kModuleInfo, {16, 388, 60, 14}),
    Edit(IDC_EDIT_MODULE_MODEL, kModuleInfo, {82, 386, 160, 40}, "模块型号", kInfoEdit),
    Button(IDC_BTN_MODULE_VERSION, "模块当前版本", kModuleInfo, {252, 388, 64, 14}),
    Edit(IDC_EDIT_MODULE_VERSION, kModuleInfo, {322, 386, 164, 40}, "模块当前版本", kInfoEdit),
};

const DialogControl kAboutControls[] = {
    Lamp(IDC_STATIC, kNoGroup, {14, 14, 21, 20}, IDR_MAINFRAME, "KQ_Vorn_Control"),
    Label(IDC_STATIC, "KQ_Vorn_Control 1.0 版", kNoGroup, {42, 14, 114, 8}),
    Label(IDC_STATIC, "四通道数字光源控制器示例程序", kNoGroup, {42, 26, 130, 8}),
    Button(IDOK, "确定", kNoGroup, {178, 14, 50, 14}, s::TabStop | s::DefPushButton),
};

namespace ds = ui::dialog_style;

}  // namespace

const ui::DialogTemplate kMainDialogTemplate = {
    IDD_KQ_VORN_CONTROL_DIALOG, "数字光源控制器", 502, 449, "宋体", 9,
    ds::Caption | ds::SysMenu | ds::ModalFrame | ds::AppWindow, kMainControls};

const ui::DialogTemplate kAboutBoxTemplate = {
    IDD_ABOUTBOX, "关于 KQ_Vorn_Control", 235, 55, "宋体", 9,
    ds::Caption | ds::SysMenu | ds::ModalFrame, kAboutControls};

// The panel's words. English, and the control dialog's own Chinese words for
// a browser that prefers Chinese; where the dialog has no word for a thing,
// the English one stands in both.

const english = {
  title: "Corvane gateway",
  gateway: "Gateway",
  connected: "connected",
  disconnected: "no connection, retrying",
  line: "Line {n}",
  port: "Port",
  speed: "Speed",
  bitsPerSecond: "{baud} bit/s",
  modbus: "Modbus address",
  state: "State",
  module: "Module {id} on line {n}",
  notAnswering: "not answering",
  manufacturing: "Manufacturing record",
  board: "Board",
  hardware: "Hardware version",
  made: "Made",
  batch: "Batch",
  versions: "Versions",
  software: "Software version",
  pld: "PLD version",
  notProgrammed: "DNP",
  channel: "CH{ch}",
  intensity: "Intensity",
  on: "On",
  strobePulse: "Strobe pulse",
  mode: "Mode",
  current: "Current (mA)",
  delay: "Trigger delay (µs)",
  strobe: "Strobe time (µs)",
  allOn: "All on",
  allOff: "All off",
  outOfRange: "{what}: a whole number from {min} to {max}",
  noAnswer: "no answer from the gateway",
  tokenTitle: "Access token",
  tokenHelp: "This gateway takes changes only with its access token.",
  tokenField: "Token",
  tokenSend: "Send",
  tokenCancel: "Cancel",
  tokenRefused: "the token was refused",
  tokenMissing: "a token is needed for changes",
};

const chinese = {
  ...english,
  port: "端口",
  speed: "波特率",
  state: "连接状态",
  manufacturing: "模块型号",
  hardware: "PCB硬件版本",
  versions: "模块当前版本",
  software: "模块软件版本",
  pld: "模块PLD版本",
  intensity: "亮度",
  on: "ON",
  strobePulse: "频闪",
  mode: "控制模式",
  current: "输出电流 (mA)",
  delay: "触发延时 (µs)",
  strobe: "频闪保持 (µs)",
  allOn: "通道同时打开",
  allOff: "通道同时关闭",
};

// The dialog's mode list; the position is the mode value the module takes.
export const MODES = ["PWM", "Soft STROBE", "上升沿", "下降沿", "电平触发"];

function prefersChinese() {
  const first = (navigator.languages && navigator.languages[0]) || navigator.language || "";
  return first.toLowerCase().startsWith("zh");
}

export const LANGUAGE = prefersChinese() ? "zh-CN" : "en";
const words = LANGUAGE === "zh-CN" ? chinese : english;

// text("module", {id: 3, n: 1}) -> "Module 3 on line 1"
export function text(key, values = {}) {
  return words[key].replace(/\{(\w+)\}/g, (_, name) => String(values[name]));
}

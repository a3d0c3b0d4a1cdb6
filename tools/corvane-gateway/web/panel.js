// The panel: a section per line and per module, built from the gateway's
// lines and kept current by its event stream. Every write goes through a
// Sender, which keeps one request in flight and sends only the latest value.
import { read, write, subscribe, setTokenPrompt, channelPath, modulePath } from "./api.js";
import { LANGUAGE, MODES, text } from "./texts.js";

const SLIDER_GAP_MS = 100;  // a dragged slider sends at most this often
const RETRY_MS = 2000;

// The channel's number fields: its key in the channel object, its label, its range.
const NUMBER_FIELDS = [
  { key: "current", label: "current", min: 0, max: 65535 },
  { key: "delay", label: "delay", min: 0, max: 65535 },
  { key: "strobe", label: "strobe", min: 0, max: 65535 },
];
const INTENSITY = { min: 0, max: 255 };

let nextId = 0;
const uniqueId = (stem) => `${stem}-${++nextId}`;

// h("label", {className: "x"}, "text", child): an element.
function h(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name.startsWith("aria-") || name === "role" || name.startsWith("data-")) {
      element.setAttribute(name, value);
    } else {
      element[name] = value;
    }
  }
  element.append(...children);
  return element;
}

// A label for `control`, tied by id: a control inside its label would lend
// the label its value in the accessible name.
function labelFor(control, words, className = "") {
  control.id = uniqueId("control");
  return h("label", { htmlFor: control.id, className }, words);
}

// The message beside a control, read out when it changes.
function messageFor(control) {
  const message = h("span", { className: "message", id: uniqueId("message"), "aria-live": "polite" });
  control.setAttribute("aria-describedby", message.id);
  return message;
}

function showMessage(message, control, words) {
  message.textContent = words || "";
  if (words) control.setAttribute("aria-invalid", "true");
  else control.removeAttribute("aria-invalid");
}

// Sends values one request at a time, at most every `gapMs`; a value
// submitted meanwhile replaces the one waiting.
class Sender {
  constructor(send, gapMs = 0) {
    this.send = send;
    this.gapMs = gapMs;
    this.waiting = undefined;
    this.inFlight = false;
    this.timer = null;
    this.lastStart = -Infinity;
  }

  get busy() {
    return this.inFlight || this.waiting !== undefined;
  }

  submit(value) {
    this.waiting = value;
    this.pump();
  }

  async pump() {
    if (this.inFlight || this.timer || this.waiting === undefined) return;
    const wait = this.lastStart + this.gapMs - performance.now();
    if (wait > 0) {
      this.timer = setTimeout(() => { this.timer = null; this.pump(); }, wait);
      return;
    }
    const value = this.waiting;
    this.waiting = undefined;
    this.inFlight = true;
    this.lastStart = performance.now();
    try {
      await this.send(value, () => this.waiting !== undefined);
    } finally {
      this.inFlight = false;
      this.pump();
    }
  }
}

// One channel's fieldset. `module` is its ModuleView, the owner of the
// module's last known values.
class ChannelView {
  constructor(module, ch) {
    this.module = module;
    this.ch = ch;
    this.controls = [];  // {update(channel)} each
    this.element = h("fieldset", { className: "channel" }, h("legend", {}, text("channel", { ch })));
    this.addIntensity();
    this.addSwitchAndStrobe();
    this.addMode();
    for (const field of NUMBER_FIELDS) this.addNumberField(field);
  }

  get path() {
    return channelPath(this.module.line, this.module.id, this.ch);
  }

  known(key) {
    return this.module.channel(this.ch)?.[key];
  }

  // A Sender that PATCHes {key: value}; on failure it shows why and puts
  // the control back to the module's value, unless a newer value waits.
  patcher(key, control, message, show, gapMs = 0) {
    return new Sender(async (value, superseded) => {
      try {
        const channel = await write("PATCH", this.path, { [key]: value });
        this.module.acknowledged(this.ch, channel);
        showMessage(message, control, "");
        if (!superseded()) show(channel?.[key] ?? value);
      } catch (error) {
        showMessage(message, control, error.message);
        if (!superseded()) show(this.known(key));
      }
    }, gapMs);
  }

  addIntensity() {
    const slider = h("input", { type: "range", min: INTENSITY.min, max: INTENSITY.max, step: 1, value: 0 });
    const number = h("output", { className: "number", "aria-hidden": "true" }, "0");
    const message = messageFor(slider);
    const show = (value) => {
      if (value === undefined) return;
      slider.value = known(value) ? value : INTENSITY.min;
      number.textContent = known(value) ? value : UNKNOWN;
    };
    const sender = this.patcher("intensity", slider, message, show, SLIDER_GAP_MS);
    let dragging = false;
    let submitted = null;  // a key press fires input and change with one value: sent once
    const submit = () => {
      const value = Number(slider.value);
      if (value !== submitted) sender.submit(value);
      submitted = value;
    };
    slider.addEventListener("pointerdown", () => { dragging = true; submitted = null; });
    // A press let go where it started fires no change.
    for (const end of ["pointerup", "pointercancel"]) slider.addEventListener(end, () => { dragging = false; });
    slider.addEventListener("keydown", () => { submitted = null; });
    slider.addEventListener("input", () => {
      number.textContent = slider.value;
      submit();
    });
    slider.addEventListener("change", () => {
      dragging = false;
      submit();
    });
    this.controls.push({ update: (channel) => { if (!dragging && !sender.busy) show(channel.intensity); } });
    this.element.append(h("div", { className: "intensity" },
      labelFor(slider, text("intensity")), slider, number, message));
  }

  addSwitchAndStrobe() {
    const onSwitch = h("input", { type: "checkbox", role: "switch" });
    const switchMessage = messageFor(onSwitch);
    const showOn = (value) => { if (value !== undefined) onSwitch.checked = value === true; };
    const switchSender = this.patcher("on", onSwitch, switchMessage, showOn);
    onSwitch.addEventListener("change", () => switchSender.submit(onSwitch.checked));
    this.controls.push({ update: (channel) => { if (!switchSender.busy) showOn(channel.on); } });

    const pulse = h("button", { type: "button" }, text("strobePulse"));
    const pulseMessage = messageFor(pulse);
    const pulseSender = new Sender(async () => {
      try {
        await write("POST", `${this.path}/strobe`);
        showMessage(pulseMessage, pulse, "");
      } catch (error) {
        showMessage(pulseMessage, pulse, error.message);
      }
    });
    pulse.addEventListener("click", () => pulseSender.submit(true));

    this.element.append(h("div", { className: "switches" },
      h("span", { className: "switch" }, onSwitch, labelFor(onSwitch, text("on"))), switchMessage,
      pulse, pulseMessage));
  }

  addMode() {
    const list = h("select", {}, ...MODES.map((name, mode) => h("option", { value: mode }, name)));
    const message = messageFor(list);
    const show = (value) => {
      if (value === undefined) return;
      if (known(value)) list.value = String(value);
      else list.selectedIndex = -1;
    };
    const sender = this.patcher("mode", list, message, show);
    list.addEventListener("change", () => sender.submit(Number(list.value)));
    this.controls.push({ update: (channel) => { if (!sender.busy) show(channel.mode); } });
    this.element.append(h("div", { className: "field" },
      labelFor(list, text("mode")), list, message));
  }

  // A number field sends on Enter or when it loses the focus; a value out
  // of range is shown beside it and not sent; Escape puts it back.
  addNumberField({ key, label, min, max }) {
    const input = h("input", { type: "text", inputMode: "numeric", autocomplete: "off", size: 6 });
    const message = messageFor(input);
    let edited = false;
    const show = (value) => { if (value !== undefined) input.value = known(value) ? String(value) : ""; };
    const sender = this.patcher(key, input, message, show);
    const commit = () => {
      if (!edited) return;
      const words = input.value.trim();
      const value = Number(words);
      if (!/^\d+$/.test(words) || value < min || value > max) {
        showMessage(message, input, text("outOfRange", { what: text(label), min, max }));
        return;
      }
      edited = false;
      sender.submit(value);
    };
    input.addEventListener("input", () => { edited = true; });
    input.addEventListener("blur", commit);
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        commit();
      } else if (event.key === "Escape") {
        edited = false;
        showMessage(message, input, "");
        show(this.known(key));
      }
    });
    this.controls.push({ update: (channel) => { if (!edited && !sender.busy) show(channel[key]); } });
    this.element.append(h("div", { className: "field" },
      labelFor(input, text(label)), input, message));
  }

  update(channel) {
    for (const control of this.controls) control.update(channel);
  }
}

// The API sends null for a value not read yet; the panel shows it as unknown.
const known = (value) => value !== undefined && value !== null;
const UNKNOWN = "–";
const twoDecimals = (version, revision) =>
  known(version) && known(revision) ? (version + revision / 100).toFixed(2) : UNKNOWN;
const pad = (n) => String(n).padStart(2, "0");

// One module's section: its record, its four channels, All on and All off.
class ModuleView {
  constructor(line, id) {
    this.line = line;
    this.id = id;
    this.values = null;  // the module object last received
    const headingId = uniqueId("module");
    this.state = h("p", { className: "module-state", role: "status" });
    this.record = h("div", { className: "record" });
    this.channels = [0, 1, 2, 3].map((ch) => new ChannelView(this, ch));
    const allMessage = h("span", { className: "message", id: uniqueId("message"), "aria-live": "polite" });
    this.allButtons = [["allOn", true], ["allOff", false]].map(([words, on]) => {
      const button = h("button", { type: "button", "aria-describedby": allMessage.id }, text(words));
      button.addEventListener("click", () => this.switchAll(on, allMessage));
      return button;
    });
    // Busy until the module's values are in: none of its controls shows a guess.
    this.element = h("section", { className: "module", "aria-labelledby": headingId, "aria-busy": "true" },
      h("h3", { id: headingId }, text("module", { id, n: line })),
      this.state, this.record,
      h("div", { className: "all" }, ...this.allButtons, allMessage),
      h("div", { className: "channels" }, ...this.channels.map((c) => c.element)));
    this.showRecord();
  }

  channel(ch) {
    return this.values?.channels?.[ch];
  }

  async switchAll(on, message) {
    try {
      const module = await write("PATCH", modulePath(this.line, this.id),
        { channels: [0, 1, 2, 3].map(() => ({ on })) });
      message.textContent = "";
      if (module?.channels) this.update(module);
    } catch (error) {
      message.textContent = error.message;
    }
  }

  // A write's answer: the channel as the module now holds it.
  acknowledged(ch, channel) {
    if (!channel || !this.values?.channels?.[ch]) return;
    Object.assign(this.values.channels[ch], channel);
  }

  update(module) {
    this.values = module;
    this.element.removeAttribute("aria-busy");
    module.channels?.forEach((channel, ch) => this.channels[ch]?.update(channel));
    this.showRecord();
    this.showState();
  }

  setLineState(state) {
    this.lineState = state;
    this.showState();
  }

  showState() {
    const serving = this.lineState === "serving";
    this.element.classList.toggle("unavailable", !serving);
    for (const fieldset of this.channels.map((c) => c.element)) fieldset.disabled = !serving;
    for (const button of this.allButtons) button.disabled = !serving;
    let words = "";
    if (!serving && this.lineState) words = this.lineState;
    else if (this.values && this.values.answering === false) words = text("notAnswering");
    if (this.state.textContent !== words) this.state.textContent = words;
  }

  showRecord() {
    const m = this.values?.manufacturing ?? {};
    const s = this.values?.software ?? {};
    const pld = this.values?.pld;
    const groups = [
      ["manufacturing", [
        ["board", m.board ?? UNKNOWN],
        ["hardware", twoDecimals(m.version, m.revision)],
        ["made", known(m.year) ? `${m.year}-${pad(m.month)}-${pad(m.day)}` : UNKNOWN],
        ["batch", m.batch ?? UNKNOWN],
      ]],
      ["versions", [
        ["software", twoDecimals(s.version, s.revision)],
        ["pld", !known(pld) ? UNKNOWN : pld === 0 ? text("notProgrammed") : `0x${pld.toString(16)}`],
      ]],
    ];
    const shown = JSON.stringify(groups);
    if (this.record.dataset.shown === shown) return;  // no churn for screen readers
    this.record.dataset.shown = shown;
    this.record.replaceChildren(...groups.map(([title, rows]) => h("div", {},
      h("h4", {}, text(title)),
      h("dl", {}, ...rows.flatMap(([key, value]) => [h("dt", {}, text(key)), h("dd", {}, String(value))])))));
  }
}

// One line's section: where it is, its state, its modules by ID.
class LineView {
  constructor(line) {
    this.number = line.line;
    this.modules = new Map();
    const headingId = uniqueId("line");
    this.port = h("dd");
    this.speed = h("dd");
    this.modbus = h("dd");
    this.lamp = h("span", { className: "lamp", "aria-hidden": "true" });
    this.status = h("span", { role: "status", className: "line-state" });
    this.moduleList = h("div", { className: "modules" });
    this.element = h("section", { className: "line", "aria-labelledby": headingId },
      h("h2", { id: headingId }, text("line", { n: this.number })),
      h("dl", { className: "line-facts" },
        h("dt", {}, text("port")), this.port,
        h("dt", {}, text("speed")), this.speed,
        h("dt", {}, text("modbus")), this.modbus,
        h("dt", {}, text("state")), h("dd", {}, this.lamp, this.status)),
      this.moduleList);
    this.update(line);
  }

  update(line) {
    this.port.textContent = line.port ?? "";
    this.speed.textContent = line.baud ? text("bitsPerSecond", { baud: line.baud }) : "";
    this.modbus.textContent = line.modbus ?? "";
    this.state = line.state;
    this.lamp.className = `lamp ${line.state}`;
    if (this.status.textContent !== line.state) this.status.textContent = line.state;
    for (const id of line.modules ?? []) this.module(id);
    for (const module of this.modules.values()) module.setLineState(line.state);
  }

  // The module's view, made on first sight and kept in ID order.
  module(id) {
    let view = this.modules.get(id);
    if (!view) {
      view = new ModuleView(this.number, id);
      view.setLineState(this.state);
      this.modules.set(id, view);
      const after = [...this.modules.values()].filter((m) => m.id > id).sort((a, b) => a.id - b.id)[0];
      this.moduleList.insertBefore(view.element, after ? after.element : null);
    }
    return view;
  }
}

const lines = new Map();
const linesElement = document.getElementById("lines");

function showLine(line) {
  const view = lines.get(line.line);
  if (view) return view.update(line);
  const made = new LineView(line);
  lines.set(line.line, made);
  const after = [...lines.values()].filter((l) => l.number > line.line).sort((a, b) => a.number - b.number)[0];
  linesElement.insertBefore(made.element, after ? after.element : null);
}

function showModule(module) {
  const line = lines.get(module.line);
  if (line) line.module(module.id).update(module);
}

function tokenPrompt() {
  const dialog = document.getElementById("token");
  const field = dialog.querySelector("input");
  return new Promise((resolve) => {
    field.value = "";
    dialog.addEventListener("close", () => {
      resolve(dialog.returnValue === "send" && field.value ? field.value : null);
    }, { once: true });
    dialog.showModal();
  });
}

function fillStaticTexts() {
  document.documentElement.lang = LANGUAGE;
  document.title = text("title");
  for (const element of document.querySelectorAll("[data-text]")) {
    element.textContent = text(element.dataset.text);
  }
}

async function start() {
  fillStaticTexts();
  setTokenPrompt(tokenPrompt);
  const gateway = document.getElementById("gateway-state");
  for (;;) {
    try {
      (await read("/lines")).forEach(showLine);
      break;
    } catch {
      gateway.textContent = text("disconnected");
      await new Promise((resolve) => setTimeout(resolve, RETRY_MS));
    }
  }
  subscribe({
    onLine: showLine,
    onModule: showModule,
    onOpen: () => { gateway.textContent = text("connected"); },
    onError: () => { gateway.textContent = text("disconnected"); },
  }, RETRY_MS);
}

start();

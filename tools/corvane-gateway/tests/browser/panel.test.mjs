// The web panel in Debian's chromium against the real gateway on two
// simulated lines: A with modules 3 and 10, B with modules 3 and 21, where
// the gateway also serves a module 7 that is not there. What
// reaches a module is read from its simulator's log; Modbus is mbpoll's.
// Skips (77) where the gateway has no web side, or chromium, mbpoll or the
// npm modules are missing; the reason is printed.
import assert from "node:assert/strict";
import path from "node:path";
import { after, test } from "node:test";

import { controls, lineState, messageOf, moduleSection, panelReady } from "./panel-page.mjs";
import { Rig, SLOW, browserModules, launchChromium, mbpoll, sleep, waitFor } from "./support.mjs";

const { playwright, axeSource } = browserModules();
const SCREENSHOT = process.env.CORVANE_PANEL_SCREENSHOT || path.resolve("web-panel.png");
const POLL_MS = 1000;  // the gateway's default poll period
const MODULES = [[3, 1], [10, 1], [3, 2], [7, 2], [21, 2]];  // [id, line]

// Below CTest's TIMEOUT, so that a stuck run still stops what it started.
setTimeout(() => {
  console.error("the run took longer than its bound");
  process.exit(1);
}, 200000).unref();

const rig = new Rig([["A", "3,10"], ["B", "3,21", "3,7,21"]]);
const [lineA, lineB] = rig.sims;
let browser;
let page;
// A failure here ends the run through process.exit, whose handler stops
// what the rig started (node:test would rethrow it past that handler).
try {
  await rig.start();  // skips the run when nothing answers
  browser = await launchChromium(playwright);
  page = await openPanel();
} catch (error) {
  console.error(error);
  process.exit(1);
}
after(async () => {
  await browser.close().catch(() => {});
  await rig.stop();
});

async function openPanel(options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, ...options });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  // Errors of the panel's own code; a refused request is the browser's note, not one.
  page.on("console", (message) => {
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) errors.push(message.text());
  });
  page.errors = errors;
  await page.goto(rig.gateway.url + "/");
  await panelReady(page, MODULES.length);
  return page;
}

// The sim's commands after `mark` that match `pattern`.
const matching = (sim, mark, pattern) => sim.commands(mark).filter((c) => pattern.test(c));

// Waits (bounded) until `command` has reached the module.
async function reaches(sim, mark, command) {
  const found = await waitFor(() => sim.commands(mark).includes(command), 5000 * SLOW);
  assert.ok(found, `"${command}" did not reach the module; it got: ${JSON.stringify(sim.commands(mark))}`);
}

test("both lines and all their modules are shown, with each line's place and state", async () => {
  for (const [id, line] of MODULES) {
    assert.ok(await moduleSection(page, id, line).isVisible(), `module ${id} on line ${line}`);
  }
  for (const [n, sim] of [[1, lineA], [2, lineB]]) {
    assert.equal(await lineState(page, n).textContent(), "serving");
    const facts = await page.getByRole("region", { name: `Line ${n}`, exact: true }).locator(".line-facts").innerText();
    assert.match(facts, new RegExp(sim.link.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
    assert.match(facts, /9600 bit\/s/);
    assert.match(facts, new RegExp(`127\\.0\\.0\\.1:${rig.gateway.modbusPort(sim)}`));
  }
  // The simulator's default record: board 1234, hardware 1.02, made
  // 2024-06-25, batch 300, software 1.05, PLD 0x12.
  const record = await moduleSection(page, 10, 1).locator(".record").innerText();
  for (const shown of ["1234", "1.02", "2024-06-25", "300", "1.05", "0x12"]) assert.match(record, new RegExp(shown));
});

test("CH2's slider of module 3 moved to 200 reaches the module, and Modbus reads 200", async () => {
  const { intensity } = controls(page, 3, 1, 2);
  const mark = lineA.mark();
  const started = Date.now();
  const box = await intensity.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 4, y);
  await page.mouse.down();
  for (let step = 1; step <= 30; step++) {
    await page.mouse.move(box.x + (box.width * 0.78 * step) / 30, y);
    await sleep(15);
  }
  await page.mouse.up();
  for (let value = Number(await intensity.inputValue()), n = 0; value !== 200 && n < 255; n++) {
    await intensity.press(value < 200 ? "ArrowRight" : "ArrowLeft");
    value = Number(await intensity.inputValue());
  }
  const elapsed = Date.now() - started;
  await waitFor(() => matching(lineA, mark, /^module 3: set CH2 intensity/).at(-1) === "module 3: set CH2 intensity 200", 5000 * SLOW);
  await lineA.settle();
  const sent = matching(lineA, mark, /^module 3: set CH2 intensity/);
  assert.equal(sent.at(-1), "module 3: set CH2 intensity 200", JSON.stringify(sent));
  // At most one write per 100 ms while it moved, and the last one on release.
  assert.ok(sent.length <= elapsed / 100 + 2, `${sent.length} writes in ${elapsed} ms`);
  assert.equal(await mbpoll(rig.gateway.modbusPort(lineA), 3, 2), 200);
});

test("a Modbus write of holding 1 = 77 appears in the panel within a poll period and 0.5 s", async () => {
  const { group, intensity } = controls(page, 3, 1, 1);
  await mbpoll(rig.gateway.modbusPort(lineA), 3, 1, 77);
  const written = Date.now();
  const shown = await waitFor(async () => await intensity.inputValue() === "77", POLL_MS + 500);
  assert.ok(shown, `CH1 shows ${await intensity.inputValue()} ${Date.now() - written} ms after the write`);
  assert.equal(await group.locator("output").textContent(), "77");
});

test("the On switch, the strobe pulse and All on/All off reach the modules", async () => {
  const ch0 = controls(page, 3, 1, 0);
  let mark = lineA.mark();
  await ch0.on.click();
  await reaches(lineA, mark, "module 3: switch CH0 on");
  assert.ok(await ch0.on.isChecked());
  mark = lineA.mark();
  await ch0.on.click();
  await reaches(lineA, mark, "module 3: switch CH0 off");

  mark = lineA.mark();
  await controls(page, 3, 1, 3).strobePulse.click();
  await reaches(lineA, mark, "module 3: switch CH3 strobe");

  const module10 = moduleSection(page, 10, 1);
  mark = lineA.mark();
  await module10.getByRole("button", { name: "All on", exact: true }).click();
  await reaches(lineA, mark, "module 10: switch all channels on");
  for (const ch of [0, 1, 2, 3]) {
    assert.ok(await waitFor(() => controls(page, 10, 1, ch).on.isChecked(), 2000), `module 10 CH${ch} on`);
  }
  mark = lineA.mark();
  await module10.getByRole("button", { name: "All off", exact: true }).click();
  await reaches(lineA, mark, "module 10: switch all channels off");

  mark = lineA.mark();
  await controls(page, 3, 1, 1).mode.selectOption({ label: "下降沿" });
  await reaches(lineA, mark, "module 3: set CH1 mode 3");
});

test("an out-of-range field shows an error beside it and sends nothing; a good one is sent", async () => {
  const { current, delay } = controls(page, 3, 1, 1);
  const mark = lineA.mark();
  for (const wrong of ["70000", "-1", "12.5", "abc", ""]) {
    await current.fill(wrong);
    await current.press("Enter");
    assert.match(await messageOf(current), /0 to 65535/, `"${wrong}"`);
    assert.equal(await current.getAttribute("aria-invalid"), "true");
  }
  await lineA.settle();
  assert.deepEqual(matching(lineA, mark, /current/), []);

  await current.fill("4000");
  await current.press("Enter");
  await reaches(lineA, mark, "module 3: set CH1 current 4000");
  assert.equal(await messageOf(current), "");
  // A field also sends when it loses the focus.
  await delay.fill("123");
  await delay.press("Tab");
  await reaches(lineA, mark, "module 3: set CH1 trigger delay 123");
  await page.screenshot({ path: SCREENSHOT, fullPage: true });
});

test("a write the module does not answer is shown beside the control, which goes back", async () => {
  const { intensity } = controls(page, 7, 2, 0);
  assert.equal(await moduleSection(page, 7, 2).locator(".module-state").textContent(), "not answering");
  await intensity.focus();
  await intensity.press("End");  // 255, sent at once
  const failed = await waitFor(async () => await messageOf(intensity) !== "", 10000 * SLOW, 50);
  assert.ok(failed, "no failure shown beside the slider");
  assert.equal(await intensity.getAttribute("aria-invalid"), "true");
  assert.ok(await waitFor(async () => await intensity.inputValue() === "0", 10000 * SLOW, 50),
    `the slider stays at ${await intensity.inputValue()}`);
});

test("a killed simulator turns its line to lost within 2 s, and it comes back after a restart", async () => {
  const slider = controls(page, 3, 1, 0).intensity;
  lineA.kill();
  const killed = Date.now();
  const lost = await waitFor(async () => await lineState(page, 1).textContent() === "lost", 2000);
  assert.ok(lost, `line 1 says "${await lineState(page, 1).textContent()}" ${Date.now() - killed} ms after the kill`);
  for (const id of [3, 10]) {
    const section = moduleSection(page, id, 1);
    assert.match(await section.getAttribute("class"), /unavailable/);
    assert.equal(await section.locator(".module-state").textContent(), "lost");
  }
  assert.ok(await slider.isDisabled());
  assert.equal(await lineState(page, 2).textContent(), "serving");
  assert.ok(await controls(page, 3, 2, 0).intensity.isEnabled());

  await lineA.start();
  const back = await waitFor(async () => await lineState(page, 1).textContent() === "serving", 20000 * SLOW, 100);
  assert.ok(back, `line 1 still says "${await lineState(page, 1).textContent()}" after the restart`);
  assert.ok(await waitFor(() => slider.isEnabled(), 2000));
  assert.equal(await moduleSection(page, 3, 1).locator(".module-state").textContent(), "");
});

test("the panel can be reached and used with the keyboard alone", async () => {
  const keyboardPage = await openPanel();
  const { keyboard } = keyboardPage;
  // Every enabled control, numbered; Tab must reach each of them.
  const total = await keyboardPage.evaluate(() => {
    const all = [...document.querySelectorAll("input, select, button, textarea, [tabindex]")]
      .filter((e) => !e.disabled && !e.closest("dialog") && e.getClientRects().length > 0);
    all.forEach((e, i) => { e.dataset.k = String(i); });
    return all.length;
  });
  const focused = () => keyboardPage.evaluate(() => document.activeElement?.dataset.k ?? null);
  const reached = new Set();
  for (let presses = 0; presses < total * 2 + 10 && reached.size < total; presses++) {
    await keyboard.press("Tab");
    const k = await focused();
    if (k !== null) reached.add(k);
  }
  assert.equal(reached.size, total, `Tab reached ${reached.size} of ${total} controls`);

  // Module 21's CH3, by keys only: the slider, the switch, the pulse, the mode, a field.
  const ch3 = controls(keyboardPage, 21, 2, 3);
  const target = await ch3.intensity.getAttribute("data-k");
  for (let presses = 0; presses <= total && await focused() !== target; presses++) await keyboard.press("Tab");
  assert.equal(await focused(), target, "Tab does not reach module 21's CH3 slider");
  const mark = lineB.mark();
  for (let n = 0; n < 3; n++) await keyboard.press("ArrowRight");
  await reaches(lineB, mark, "module 21: set CH3 intensity 3");
  await keyboard.press("Tab");
  await keyboard.press("Space");
  await reaches(lineB, mark, "module 21: switch CH3 on");
  await keyboard.press("Tab");
  await keyboard.press("Enter");
  await reaches(lineB, mark, "module 21: switch CH3 strobe");
  await keyboard.press("Tab");
  await keyboard.press("ArrowDown");
  await reaches(lineB, mark, "module 21: set CH3 mode 1");
  await keyboard.press("Tab");
  await keyboard.press("ControlOrMeta+A");
  await keyboard.type("1500");
  await keyboard.press("Enter");
  await reaches(lineB, mark, "module 21: set CH3 current 1500");
  assert.deepEqual(keyboardPage.errors, []);
  await keyboardPage.context().close();
});

test("axe-core finds no accessibility violations", async () => {
  // The gateway's CSP rightly refuses injected scripts; only this tab lets axe in.
  const axePage = await openPanel({ bypassCSP: true });
  await axePage.addScriptTag({ content: axeSource });
  const violations = await axePage.evaluate(async () => (await window.axe.run(document)).violations
    .map((v) => `${v.id} (${v.impact}): ${v.help}; ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`));
  assert.deepEqual(violations, []);
  assert.deepEqual(axePage.errors, []);
  await axePage.context().close();
});

test("a browser that prefers Chinese gets the dialog's Chinese words", async () => {
  const zh = await openPanel({ locale: "zh-CN" });
  assert.equal(await zh.evaluate(() => document.documentElement.lang), "zh-CN");
  const count = (role, name) => zh.getByRole(role, { name, exact: true }).count();
  assert.equal(await count("slider", "亮度"), 4 * MODULES.length);
  assert.equal(await count("switch", "ON"), 4 * MODULES.length);
  assert.equal(await count("button", "频闪"), 4 * MODULES.length);
  assert.equal(await count("combobox", "控制模式"), 4 * MODULES.length);
  for (const field of ["输出电流 (mA)", "触发延时 (µs)", "频闪保持 (µs)"]) assert.equal(await count("textbox", field), 4 * MODULES.length, field);
  assert.equal(await count("button", "通道同时打开"), MODULES.length);
  assert.equal(await count("button", "通道同时关闭"), MODULES.length);
  const text = await zh.locator("body").innerText();
  for (const words of ["端口", "波特率", "模块型号", "模块当前版本", "PCB硬件版本", "模块软件版本"]) assert.ok(text.includes(words), words);
  assert.deepEqual(await zh.locator("select").first().locator("option").allTextContents(),
    ["PWM", "Soft STROBE", "上升沿", "下降沿", "电平触发"]);
  assert.ok(!(await page.locator("body").innerText()).includes("亮度"), "the English panel shows Chinese labels");
  await zh.context().close();
});

test("with a token file, a write asks for the token once and keeps it for the tab", async () => {
  const tokenFile = rig.privateFile("token", "s3cret-panel-token\n");
  await rig.startGateway(["--http-token-file", tokenFile]);
  const tokenPage = await openPanel();
  const ch0 = controls(tokenPage, 3, 2, 0);
  let mark = lineB.mark();
  await ch0.on.click();
  const dialog = tokenPage.getByRole("dialog");
  await dialog.waitFor({ timeout: 5000 });
  await dialog.getByLabel("Token").fill("s3cret-panel-token");
  await dialog.getByRole("button", { name: "Send", exact: true }).click();
  await reaches(lineB, mark, "module 3: switch CH0 on");
  assert.equal(await tokenPage.evaluate(() => sessionStorage.getItem("corvane-token")), "s3cret-panel-token");
  mark = lineB.mark();
  await ch0.strobePulse.click();
  await reaches(lineB, mark, "module 3: switch CH0 strobe");
  assert.ok(!(await dialog.isVisible()), "the token was asked for twice");
  await tokenPage.context().close();
});

// The web panel's load, in Debian's chromium against the real gateway on
// two simulated lines: from navigation until every module section shows its
// values (usable), and the bytes it transferred, over several cold loads.
//
//   CORVANE_GATEWAY=... CORVANE_SIM=... node bench/panel_load.mjs [RUNS]
//
// Prints one JSON object: usable_ms (median, slowest) and transferred bytes.
// Exit 77 where the gateway has no web side, or chromium or the npm modules
// are missing (the reason on stdout).
import { panelReady } from "../tools/corvane-gateway/tests/browser/panel-page.mjs";
import { Rig, browserModules, launchChromium } from "../tools/corvane-gateway/tests/browser/support.mjs";

const RUNS = Number(process.argv[2] || 15);
const MODULE_COUNT = 4;

const { playwright } = browserModules();
const rig = new Rig([["A", "3,10"], ["B", "3,21"]]);
const gateway = await rig.start();
const browser = await launchChromium(playwright);

const usable = [];
let bytes = 0;
for (let run = 0; run < RUNS; run++) {
  const context = await browser.newContext();  // cold: no cache, no connection
  const page = await context.newPage();
  // What the network carried, headers and bodies (the header count may be
  // had twice: never less than the truth); the event stream counts what it
  // sent until the panel was usable.
  const client = await context.newCDPSession(page);
  await client.send("Network.enable");
  let received = 0;
  client.on("Network.dataReceived", (e) => { received += e.encodedDataLength; });
  client.on("Network.responseReceived", (e) => { received += e.response.encodedDataLength || 0; });
  const started = performance.now();
  await page.goto(gateway.url + "/", { waitUntil: "commit" });
  await panelReady(page, MODULE_COUNT);
  usable.push(performance.now() - started);
  bytes = Math.max(bytes, received);
  await context.close();
}
await browser.close();
await rig.stop();

usable.sort((a, b) => a - b);
console.log(JSON.stringify({
  runs: RUNS,
  usable_ms_median: Number(usable[Math.floor(RUNS / 2)].toFixed(1)),
  usable_ms_slowest: Number(usable[RUNS - 1].toFixed(1)),
  transferred_bytes: bytes,
}));

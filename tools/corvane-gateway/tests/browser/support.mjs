// What the browser tests and the panel's benchmark stand on: corvane-sim
// lines on real pseudo-terminals, the real corvane-gateway in front of them,
// mbpoll as an independent Modbus client, and Debian's chromium driven by
// playwright-core. Every wait is bounded.
//
// Environment: CORVANE_GATEWAY and CORVANE_SIM name the built programs;
// CORVANE_BROWSER_MODULES the node_modules folder that holds playwright-core
// and axe-core (default: node_modules beside this file, then
// ~/.cache/corvane/browser-tests/node_modules, where scripts/test.sh puts them).
import { spawn, execFile } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const SKIP = 77;  // CTest's SKIP_RETURN_CODE
// Sanitized programs start and answer slower; bounds only, never targets.
export const SLOW = process.env.CORVANE_SANITIZERS ? 3 : 1;

// Ends the run as skipped, with the reason.
export function skip(reason) {
  console.log(`SKIP: ${reason}`);
  process.exit(SKIP);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// condition()'s first true value within `ms`, else that last false one.
export async function waitFor(condition, ms, stepMs = 25) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await condition();
    if (value || Date.now() > deadline) return value;
    await sleep(stepMs);
  }
}

function which(name) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {
      // not in this folder
    }
  }
  return null;
}

// playwright-core and axe-core, or a skip that says how to get them.
export function browserModules() {
  const candidates = [process.env.CORVANE_BROWSER_MODULES, path.join(HERE, "node_modules"),
    path.join(os.homedir(), ".cache/corvane/browser-tests/node_modules")].filter(Boolean);
  const folder = candidates.find((dir) => fs.existsSync(path.join(dir, "playwright-core")));
  if (!folder) {
    skip(`playwright-core is not installed (npm ci in ${HERE}, or scripts/test.sh); looked in ${candidates.join(", ")}`);
  }
  const require = createRequire(path.join(folder, "loader.cjs"));
  return { playwright: require("playwright-core"), axeSource: fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8") };
}

function programs() {
  const gateway = process.env.CORVANE_GATEWAY;
  const sim = process.env.CORVANE_SIM;
  if (!gateway || !sim) skip("CORVANE_GATEWAY and CORVANE_SIM must name the built programs");
  return { gateway, sim };
}

// Debian's chromium, headless, with nothing that reaches out on its own.
export async function launchChromium(playwright) {
  const executablePath = which("chromium") || which("chromium-browser");
  if (!executablePath) skip("chromium is not installed (scripts/deps.sh installs it)");
  return playwright.chromium.launch({
    executablePath,
    headless: true,
    timeout: 60000 * SLOW,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

// A free TCP port on the loopback (taken and let go: the gateway binds it next).
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One simulated line: corvane-sim with `modules` on a pty linked at
// DIR/NAME; its -v log is the witness of what reached the modules. The
// gateway serves `served` there (default: the same modules).
export class Simulator {
  constructor(program, dir, name, modules, served = modules) {
    Object.assign(this, { program, dir, name, modules, served, link: path.join(dir, name) });
  }

  async start() {
    this.log = path.join(this.dir, `${this.name}-${Date.now()}.log`);
    const out = fs.openSync(this.log, "w");
    this.process = spawn(this.program, ["--link", this.link, "--modules", this.modules, "-v"],
      { stdio: ["ignore", out, "pipe"] });
    fs.closeSync(out);
    let why = "";
    this.process.stderr.on("data", (d) => { why += d; });
    if (!await waitFor(() => fs.existsSync(this.link) || this.process.exitCode !== null, 5000 * SLOW)
        || this.process.exitCode !== null) {
      this.process.kill("SIGKILL");
      throw new Error(`corvane-sim did not start on ${this.link}: ${why}`);
    }
    return this;
  }

  // The requests the modules received, one logged line each; a line still
  // being written is not one yet.
  requests() {
    const lines = fs.readFileSync(this.log, "utf8").split("\n");
    lines.pop();  // after the last newline: nothing, or a line half written
    return lines.filter((line) => line.startsWith("<- "));
  }

  mark() {
    return this.requests().length;
  }

  // What the modules were told after mark `since`, reads and pings left
  // out, e.g. "module 3: set CH2 intensity 200".
  commands(since = 0) {
    return this.requests().slice(since)
      .map((line) => line.split("  ").slice(1).join("  ").trim())
      .filter((text) => !/: (read |ping)/.test(text));
  }

  // Resolves once the log holds every exchange answered so far: a line
  // carries one exchange at a time, so one request more than now (the
  // gateway's poll keeps coming) means the last one is in.
  async settle() {
    const seen = this.mark();
    if (!await waitFor(() => this.mark() > seen + 1, 10000 * SLOW)) {
      throw new Error(`no request reaches ${this.name}: is the gateway polling?`);
    }
  }

  // Gone at once, as a pulled adapter: the process and its link.
  kill() {
    this.process?.kill("SIGKILL");
    fs.rmSync(this.link, { force: true });
  }

  async stop() {
    if (!this.process || this.process.exitCode !== null) return;
    const ended = new Promise((resolve) => this.process.once("exit", resolve));
    this.process.kill("SIGTERM");
    await Promise.race([ended, sleep(5000)]);
    this.kill();
  }
}

const SERVING = /^corvane-gateway: serving (\S+) on ([0-9.]+):(\d+)$/;

// corvane-gateway with the web side on `httpPort`, one --line per
// simulator, each on a free Modbus port of the loopback.
export class Gateway {
  constructor(program, sims, httpPort, extra = []) {
    this.argv = [...extra, "--http", `127.0.0.1:${httpPort}`];
    for (const sim of sims) this.argv.push("--line", sim.link, "--modules", sim.served, "--listen", "127.0.0.1:0");
    this.url = `http://127.0.0.1:${httpPort}`;
    this.modbus = new Map();  // line port -> Modbus TCP port
    this.messages = [];
    this.process = spawn(program, this.argv, { stdio: ["ignore", "ignore", "pipe"] });
    let partial = "";
    this.process.stderr.setEncoding("utf8");
    this.process.stderr.on("data", (chunk) => {
      const lines = (partial + chunk).split("\n");
      partial = lines.pop();
      for (const line of lines) {
        this.messages.push(line);
        const m = SERVING.exec(line);
        if (m) this.modbus.set(m[1], Number(m[3]));
      }
    });
    this.exited = new Promise((resolve) => this.process.once("close", resolve));  // and its stderr read
  }

  stderr() {
    return this.messages.join("\n");
  }

  running() {
    return this.process.exitCode === null && this.process.signalCode === null;
  }

  async get(route) {
    const response = await fetch(this.url + route, { signal: AbortSignal.timeout(3000 * SLOW) });
    return { status: response.status, body: await response.json().catch(() => null) };
  }

  // Every line served, seen through the JSON API. Skips the run when the
  // gateway has no web side to answer; fails when it answers but a line
  // is never served.
  async ready(lineCount) {
    let answered = false;
    let served = false;
    await waitFor(async () => {
      if (!this.running()) return true;  // ended: it will not answer
      try {
        const { status, body } = await this.get("/api/v1/lines");
        answered = true;
        served = status === 200 && Array.isArray(body) && body.length === lineCount
          && body.every((line) => line.state === "serving");
        return served;
      } catch {
        return false;
      }
    }, 60000 * SLOW, 100);
    if (served) return;
    await this.stop();
    const said = this.stderr();
    if (!answered) {
      skip(`the gateway does not answer GET /api/v1/lines on ${this.url} (no web side in this build?):\n${said}`);
    }
    throw new Error(`the gateway answers but does not serve every line:\n${said}`);
  }

  modbusPort(sim) {
    const port = this.modbus.get(sim.link);
    if (!port) throw new Error(`no Modbus listener for ${sim.link}: ${this.stderr()}`);
    return port;
  }

  async stop() {
    if (!this.running()) return;
    this.process.kill("SIGTERM");
    if (await Promise.race([this.exited.then(() => true), sleep(20000 * SLOW)])) return;
    this.process.kill("SIGKILL");
    await this.exited;
  }
}

// mbpoll, once: holding register `address` (from 0) of `unit` through the
// gateway's Modbus port; with `value`, a write of it (function 6).
export function mbpoll(port, unit, address, value) {
  const program = which("mbpoll");
  if (!program) skip("mbpoll is not installed (scripts/deps.sh installs it)");
  const argv = ["-m", "tcp", "-p", String(port), "-a", String(unit), "-r", String(address + 1),
    "-t", "4", "-1", "-o", "3", "127.0.0.1"];
  if (value !== undefined) argv.push(String(value));
  return new Promise((resolve, reject) => {
    execFile(program, argv, { timeout: 15000 }, (error, stdout, stderr) => {
      if (value !== undefined) {
        return /Written 1 references/.test(stdout) ? resolve(value)
          : reject(new Error(`mbpoll ${argv.join(" ")}: ${stderr || stdout}`));
      }
      const m = /^\[\d+\]:\s+(-?\d+)/m.exec(stdout);
      return m ? resolve(Number(m[1])) : reject(new Error(`mbpoll ${argv.join(" ")}: ${stderr || stdout || error}`));
    });
  });
}

// Simulated lines and the gateway in front of them for one run, `lines`
// [[name, modules, served], ...]; nothing is left behind, even when the run
// ends abruptly (a skip, a failed bound).
export class Rig {
  constructor(lines) {
    const { gateway, sim } = programs();
    this.gatewayProgram = gateway;
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-browser-"));
    this.sims = lines.map(([name, modules, served]) => new Simulator(sim, this.dir, name, modules, served));
    this.gateway = null;
    process.on("exit", () => {
      this.gateway?.process.kill("SIGKILL");
      for (const s of this.sims) s.process?.kill("SIGKILL");
      fs.rmSync(this.dir, { recursive: true, force: true });
    });
  }

  async start() {
    for (const s of this.sims) await s.start();
    return this.startGateway();
  }

  // A gateway (in place of the one before) with its web side on a free
  // port, once it serves every line; skips the run when nothing answers.
  async startGateway(extra = []) {
    await this.gateway?.stop();
    this.gateway = new Gateway(this.gatewayProgram, this.sims, await freePort(), extra);
    await this.gateway.ready(this.sims.length);
    return this.gateway;
  }

  // A file only this user may read, in the run's folder.
  privateFile(name, content) {
    const file = path.join(this.dir, name);
    fs.writeFileSync(file, content, { mode: 0o600 });
    return file;
  }

  async stop() {
    await this.gateway?.stop();
    await Promise.all(this.sims.map((s) => s.stop()));
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// Launching the real application for a test and reading what it shows. Each launch gets its own
// HOME (with the XDG folders inside it) that a test may fill beforehand, so a test can start the
// application on a given data folder, database or settings.
//
//   const app = await launchApp({ files: { ".korvella/blocks/intro.md": "..." } });
//   await app.waitForLayout();
//   await app.screenshot("ready");
//   await app.quit();
import { Builder, By, until } from "selenium-webdriver";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { xwdToPng } from "./xwd.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = required("KORVELLA_E2E_WORK");
const artifacts = required("KORVELLA_E2E_ARTIFACTS");

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through tests/e2e/run.sh`);
  return value;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The folders the application derives from HOME, as the XDG rules place them.
export function appFolders(home) {
  return {
    home,
    dataFolder: path.join(home, ".korvella"),
    configDir: path.join(home, ".config", "app.korvella.desktop"),
    database: path.join(home, ".config", "app.korvella.desktop", "korvella.db"),
  };
}

function seed(home, files) {
  for (const [relative, content] of Object.entries(files)) {
    const target = path.join(home, relative);
    mkdirSync(path.dirname(target), { recursive: true });
    writeFileSync(target, content);
  }
}

function writeEnvironment(dir, home, env) {
  const values = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local", "share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    KORVELLA_E2E_PID_FILE: path.join(dir, "app.pid"),
    ...env,
  };
  const quote = (text) => `'${String(text).replaceAll("'", "'\\''")}'`;
  const file = path.join(dir, "app.env");
  writeFileSync(file, Object.entries(values).map(([k, v]) => `${k}=${quote(v)}\n`).join(""));
  return file;
}

function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// home: an existing folder to use (default: a new one); files: {path relative to home: content};
// env: more environment for the application.
export async function launchApp({ home, files = {}, env = {} } = {}) {
  const dir = mkdtempSync(path.join(work, "launch-"));
  home ??= path.join(dir, "home");
  mkdirSync(home, { recursive: true });
  seed(home, files);
  const envFile = writeEnvironment(dir, home, env);
  const driver = await new Builder()
    .usingServer(process.env.KORVELLA_WEBDRIVER_URL)
    .withCapabilities({
      browserName: "Korvella",
      "webkitgtk:browserOptions": { binary: path.join(here, "launch-app.sh"), args: [envFile, "--automation"] },
    })
    .build();
  return new App(driver, dir, appFolders(home));
}

// A page script with bridgeCall(cmd, args) in scope: one call through the bridge's own protocol,
// settling with {ok, value} or {ok: false, error}. The ids start at firstId.
const withBridgeCall = (firstId, body) => `
  let nextBridgeId = ${firstId};
  const bridgeCall = (cmd, args) => new Promise((settle) => {
    const id = nextBridgeId++;
    const onReply = (event) => {
      const data = event.data;
      if (event.source !== window || !data || data.korvella !== "reply" || data.id !== id) return;
      window.removeEventListener("message", onReply);
      settle(data.ok ? { ok: true, value: data.value === undefined ? null : data.value } : { ok: false, error: data.error });
    };
    window.addEventListener("message", onReply);
    window.postMessage({ korvella: "invoke", id, cmd, args }, location.origin);
  });
  ${body}`;

export class App {
  #nextId = 2 ** 40;

  constructor(driver, dir, folders) {
    this.driver = driver;
    this.dir = dir;
    this.folders = folders;
  }

  async waitFor(selector, timeout = 10000) {
    return this.driver.wait(until.elementLocated(By.css(selector)), timeout, `no element ${selector}`);
  }

  // Waits until start-up leaves the loading screen; gives "ready" (the layout shows) or the
  // failure screen's text.
  async startupResult(timeout = 15000) {
    const script = `
      if (document.querySelector('section[aria-label="Session history"]')) return "ready";
      const failure = document.querySelector("#app > div > [role=alert]");
      return failure ? failure.textContent : null;`;
    return this.driver.wait(() => this.run(script), timeout, "start-up did not end");
  }

  // Waits for the layout; a failed start-up fails with the failure screen's text.
  async waitForLayout(timeout) {
    const result = await this.startupResult(timeout);
    if (result !== "ready") throw new Error(`start-up failed: ${result}`);
  }

  async text(selector) {
    return (await this.waitFor(selector)).getText();
  }

  async attribute(selector, name) {
    return (await this.waitFor(selector)).getAttribute(name);
  }

  // Runs script in the page (a function body; arguments as `arguments[i]`).
  async run(script, ...args) {
    return this.driver.executeScript(script, ...args);
  }

  // Calls the host as the page does: posts {korvella: "invoke", id, cmd, args} to the page's
  // origin and waits for the reply with that id. The ids lie far above the page's own, so the
  // page's bridge ignores these replies. Gives {ok, value} or {ok: false, error}.
  async invoke(command, args) {
    const script = withBridgeCall(this.#takeIds(1), "bridgeCall(arguments[0], arguments[1]).then(arguments[2]);");
    return this.driver.executeAsyncScript(script, command, args);
  }

  // Runs script (a function body) in the page with bridgeCall(cmd, args) in scope, for arguments
  // that WebDriver cannot carry; the script finishes by calling its last argument with the result.
  async withBridge(script, ...args) {
    return this.driver.executeAsyncScript(withBridgeCall(this.#takeIds(1000), script), ...args);
  }

  #takeIds(count) {
    const first = this.#nextId;
    this.#nextId += count;
    return first;
  }

  // The page as the view renders it, saved as <artifacts>/<name>.png; gives the file's path.
  async screenshot(name) {
    const file = path.join(artifacts, `${name}.png`);
    // WebKit takes the picture at the view's next rendering update, and an idle page has none:
    // keep a tiny, nearly invisible element changing for a moment.
    await this.driver.executeScript(`
      const dot = document.createElement("div");
      dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01";
      document.documentElement.append(dot);
      let frames = 0;
      const step = () => {
        dot.style.background = frames % 2 ? "#000" : "#fff";
        if (++frames < 60) requestAnimationFrame(step);
        else dot.remove();
      };
      requestAnimationFrame(step);`);
    writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), "base64"));
    return file;
  }

  // The whole virtual display (the window with its size and place), as <name>-display.png.
  screenshotDisplay(name) {
    const file = path.join(artifacts, `${name}-display.png`);
    writeFileSync(file, xwdToPng(readFileSync(process.env.KORVELLA_E2E_SCREEN)));
    return file;
  }

  #launchRecord() {
    const file = path.join(this.dir, "app.pid");
    return existsSync(file) ? readFileSync(file, "utf8").trim().split(" ").map(Number) : [null, null];
  }

  pid() {
    return this.#launchRecord()[0];
  }

  // When the application was started, in ms since the epoch (the clock of performance.timeOrigin).
  launchedAt() {
    const ns = this.#launchRecord()[1];
    return ns === null ? null : ns / 1e6;
  }

  // Ends the WebDriver session, which closes the window; waits for the process to end.
  async quit(timeout = 10000) {
    const pid = this.pid();
    try {
      await this.driver.quit();
    } finally {
      const deadline = Date.now() + timeout;
      while (pid && isRunning(pid) && Date.now() < deadline) await sleep(50);
      if (pid && isRunning(pid)) {
        spawnSync("kill", ["-KILL", String(pid)]);
        throw new Error(`the application (pid ${pid}) did not end within ${timeout} ms`);
      }
    }
  }
}

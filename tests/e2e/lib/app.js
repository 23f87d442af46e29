// Launching the real application for a test and reading what it shows. Each launch gets its own
// HOME (with the XDG folders inside it) that a test may fill beforehand, so a test can start the
// application on a given data folder, database or settings.
//
//   const app = await launchApp({ files: { ".korvella/blocks/intro.md": "..." } });
//   await app.waitFor("#status[data-state]");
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

export class App {
  constructor(driver, dir, folders) {
    this.driver = driver;
    this.dir = dir;
    this.folders = folders;
  }

  async waitFor(selector, timeout = 10000) {
    return this.driver.wait(until.elementLocated(By.css(selector)), timeout, `no element ${selector}`);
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

  // Calls the host through the page's bridge; gives {ok, value} or {ok: false, error}.
  async invoke(command, args) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.fixture.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: String(error && error.message) }));`,
      command,
      args,
    );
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

  pid() {
    const file = path.join(this.dir, "app.pid");
    return existsSync(file) ? Number(readFileSync(file, "utf8")) : null;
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

// Start-up and shutdown of the real executable, run directly: the exit codes and texts of a
// failed start, a clean end on SIGTERM, and the development mode that loads the page from a
// local server (here the built page, served by the test).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { launchApp } from "../lib/app.js";
import { servePage } from "../lib/page-server.js";
import { storedServiceKey } from "../lib/system.js";

const limit = { timeout: 30000 };
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
// The built page that the application embeds, served here as the development server would.
const pageDist = process.env.KORVELLA_PAGE_DIST || path.join(root, "ui", "dist");

// Runs the application with env changed (a value of undefined removes the variable); ends it
// with signal after delay ms when given. Gives {code, signal, stderr}.
function runApp(env, { signal, delay = 0 } = {}) {
  const environment = { ...process.env, ...env };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete environment[name];
  return new Promise((resolve) => {
    const child = spawn(process.env.KORVELLA_APP, [], { env: environment, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const guard = setTimeout(() => child.kill("SIGKILL"), 20000);
    if (signal) setTimeout(() => child.kill(signal), delay);
    child.on("exit", (code, exitSignal) => {
      clearTimeout(guard);
      resolve({ code, signal: exitSignal, stderr });
    });
  });
}

describe("start-up", () => {
  test("without a display the run fails with exit code 101 and says why", limit, async () => {
    const result = await runApp({ DISPLAY: undefined, WAYLAND_DISPLAY: undefined });
    assert.equal(result.code, 101);
    assert.match(result.stderr, /Korvella: fatal error: error while running the application: cannot open the display\n/);
  });

  test("a context that cannot be built ends with exit code 101 after the fixed line", limit, async () => {
    const cases = [
      ["ftp://localhost/", "KORVELLA_DEV_SERVER_URL must be an http or https URL with a host: ftp://localhost/"],
      // The page of a development server gets every grant of the bridge: only this machine's.
      [
        "http://192.0.2.1:1420/",
        "KORVELLA_DEV_SERVER_URL must name a server on this machine (localhost, 127.0.0.0/8 or [::1]): http://192.0.2.1:1420/",
      ],
    ];
    for (const [url, message] of cases) {
      const result = await runApp({ KORVELLA_DEV_SERVER_URL: url });
      assert.equal(result.code, 101, url);
      assert.equal(result.stderr, `Korvella: ${message}\nKorvella: the application context could not be created during start-up\n`);
    }
  });

  test("SIGTERM closes the window and the process ends cleanly", limit, async () => {
    const result = await runApp({}, { signal: "SIGTERM", delay: 2000 });
    assert.deepEqual([result.code, result.signal], [0, null], result.stderr);
  });
});

describe("development mode", () => {
  let server;
  let app;
  before(async () => {
    server = await servePage(pageDist);
    const url = `http://127.0.0.1:${server.address().port}/`;
    app = await launchApp({ env: { KORVELLA_DEV_SERVER_URL: url } });
  }, limit);
  after(async () => {
    await app?.quit();
    server?.close();
  }, limit);

  test("the page comes from the development server and the bridge answers its origin", limit, async () => {
    // The start-up sequence runs through the bridge from the server's origin.
    await app.waitForLayout();
    assert.equal(await app.driver.getCurrentUrl(), `http://127.0.0.1:${server.address().port}/`);
    const answer = await app.invoke("plugin:credentials|get", { key: "openrouter_api_key" });
    assert.deepEqual(answer, { ok: true, value: storedServiceKey() });
  });
});

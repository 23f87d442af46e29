// The foundation as the user meets it: the first start creates the database with its migration
// record, a stored theme is applied before the layout shows, and a database file that is no
// database stops start-up on the failure screen without being touched.
import assert from "node:assert/strict";
import { closeSync, existsSync, openSync, readFileSync, readSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { launchApp } from "../lib/app.js";
import { execute, query } from "../lib/system.js";

const limit = { timeout: 45000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Samples the given pixels of the display (Xvfb's frame buffer, an XWD image) every 2 ms until
// stopped; gives the distinct [x, y, r, g, b] samples in the order first seen.
function watchFrames(points) {
  const fd = openSync(process.env.KORVELLA_E2E_SCREEN, "r");
  const header = Buffer.alloc(100);
  readSync(fd, header, 0, 100, 0);
  const start = header.readUInt32BE(0) + header.readUInt32BE(76) * 12;
  const bytesPerLine = header.readUInt32BE(48);
  const pixel = Buffer.alloc(4);
  const seen = new Map();
  const sample = () => {
    for (const [x, y] of points) {
      readSync(fd, pixel, 0, 4, start + y * bytesPerLine + x * 4);
      const entry = [x, y, pixel[2], pixel[1], pixel[0]];
      seen.set(entry.join(), entry);
    }
  };
  sample();
  const timer = setInterval(sample, 2);
  let open = true;
  return {
    stop() {
      if (open) {
        clearInterval(timer);
        sample();
        closeSync(fd);
        open = false;
      }
      return [...seen.values()];
    },
  };
}

// Records, from the earliest moment a script can run, what the page shows and which data-theme
// the root element carries at each change, until the layout or the failure screen is there.
const watchStartup = `
  const screen = () =>
    document.querySelector('section[aria-label="Session history"]') ? "layout"
      : document.querySelector("#app [role=alert]") ? "failed"
      : document.querySelector('#app [aria-label="Loading"]') ? "loading" : "none";
  const seen = [];
  const note = () => {
    const entry = [screen(), document.documentElement.getAttribute("data-theme")];
    const last = seen[seen.length - 1];
    if (!last || last[0] !== entry[0] || last[1] !== entry[1]) seen.push(entry);
  };
  note();
  window.e2eStartup = seen;
  new MutationObserver(note).observe(document.documentElement, {
    subtree: true, childList: true, attributes: true, attributeFilter: ["data-theme"],
  });`;

describe("the database at start-up", () => {
  test("the first start creates the database in WAL mode with the five migrations recorded", limit, async () => {
    const app = await launchApp();
    await app.waitForLayout();
    await app.quit();
    const { database, dataFolder } = app.folders;
    assert.ok(existsSync(database), database);
    const migrations = query(
      database,
      "SELECT version, description, success, length(checksum) AS checksum FROM _korvella_migrations ORDER BY version",
    );
    const names = ["initial_schema", "add_response_schema", "rename_schema_to_response_format", "add_image_table", "add_csv_tables"];
    // SHA-384 checksums: 48 bytes.
    assert.deepEqual(migrations, names.map((description, i) => ({ version: i + 1, description, success: 1, checksum: 48 })));
    const tables = query(
      database,
      "SELECT count(*) AS n FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' " +
        "AND name NOT IN ('_korvella_migrations', 'korvella_composition_file')",
    );
    assert.equal(tables[0].n, 19);
    // Beside the migrated schema: what each composition file held when its rows last matched it.
    const beside = query(database, "SELECT name FROM sqlite_master WHERE name = 'korvella_composition_file'");
    assert.deepEqual(beside, [{ name: "korvella_composition_file" }]);
    assert.deepEqual(query(database, "PRAGMA journal_mode"), [{ journal_mode: "wal" }]);
    for (const folder of ["blocks", "tools", "response-formats", "rag", "compositions", "images", "csvs"]) {
      assert.ok(existsSync(path.join(dataFolder, folder)), folder);
    }
  });

  test("a stored dark theme is on the root element before the layout shows", limit, async () => {
    const first = await launchApp();
    await first.waitForLayout();
    assert.equal(await first.run(`return document.documentElement.getAttribute("data-theme")`), null);
    await first.quit();
    execute(first.folders.database, "INSERT INTO app_settings (key, value) VALUES ('theme', 'dark')");

    // Enough files that reading them keeps the loading screen up while the test looks.
    const files = {};
    for (let i = 0; i < 2000; i++) files[`.korvella/blocks/block-${i}.md`] = `Text of block ${i}\n`;
    const app = await launchApp({ home: first.folders.home, files });
    try {
      await app.run(watchStartup);
      await app.waitForLayout();
      const seen = await app.run("return window.e2eStartup");
      const shown = seen.findIndex(([screen]) => screen === "layout");
      // The moment before the layout appeared, the loading screen already carried the theme,
      // and the layout never showed under another one.
      assert.ok(shown > 0, `the test looked too late: ${JSON.stringify(seen)}`);
      assert.deepEqual(seen[shown - 1], ["loading", "dark"], JSON.stringify(seen));
      assert.deepEqual(seen.slice(shown), [["layout", "dark"]], JSON.stringify(seen));
      // The page's colours follow: the dark base-100 behind the columns.
      const background = await app.run(`return getComputedStyle(document.querySelector("section")).backgroundColor`);
      assert.match(background, /^oklch\(0\.2533 0\.016 252\.4/);
      await app.screenshot("layout-dark");
    } finally {
      await app.quit();
    }
  });

  test("with a stored dark theme the window shows no light colour from its first frame on", limit, async () => {
    const first = await launchApp();
    await first.waitForLayout();
    await first.quit();
    execute(first.folders.database, "INSERT INTO app_settings (key, value) VALUES ('theme', 'dark')");
    // Points of the window (1400 x 900 at the display's corner) inside the three columns, away
    // from the loading spinner; the display around it is black.
    const frames = watchFrames([[150, 300], [700, 700], [1300, 500], [60, 880]]);
    let seen;
    const app = await launchApp({ home: first.folders.home });
    try {
      await app.waitForLayout();
      await sleep(300);
      seen = frames.stop();
      const rect = await app.driver.manage().window().getRect();
      assert.deepEqual([rect.x, rect.y], [0, 0]);
      await app.screenshot("first-frames-dark");
    } finally {
      frames.stop();
      await app.quit();
    }
    const light = seen.filter(([, , r, g, b]) => Math.max(r, g, b) > 100);
    assert.deepEqual(light, [], `light pixels while starting: ${JSON.stringify(seen)}`);
    // The window's own first colour is the dark base-100, as the page paints it.
    assert.ok(seen.some(([, , r, g, b]) => r === 29 && g === 35 && b === 42), JSON.stringify(seen));
  });

  test("a database file that is no database shows the failure screen and is left byte for byte", limit, async () => {
    // Bytes from a fixed generator, so a failure can be reproduced.
    const garbage = Buffer.alloc(8192);
    let seed = 12345;
    for (let i = 0; i < garbage.length; i++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      garbage[i] = seed >>> 24;
    }
    const app = await launchApp({ files: { ".config/app.korvella.desktop/korvella.db": garbage } });
    try {
      const result = await app.startupResult();
      assert.equal(result, "Failed to initialize database: error returned from database: (code: 26) file is not a database");
      // The failure screen is all there is: no title bar.
      assert.equal(await app.run(`return document.querySelector("header")`), null);
      await app.screenshot("failure-screen");
    } finally {
      await app.quit();
    }
    assert.ok(readFileSync(app.folders.database).equals(garbage), "the database file changed");
  });
});

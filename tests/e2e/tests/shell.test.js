// The page's frame as the user meets it: the layout with its title bar and three columns, the
// column handles and their bounds, the settings dialog with what it stores where, and
// notifications.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, beforeEach, describe, test } from "node:test";
import { By, Key, Origin } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";
import { clearServiceKey, execute, query, storedServiceKey } from "../lib/system.js";

const limit = { timeout: 30000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const columnWidths = (app) =>
  app.run(`return [...document.querySelectorAll("#app section")].map((s) => s.getBoundingClientRect().width)`);

describe("the layout", () => {
  let app;
  before(async () => {
    app = await launchApp();
    await app.waitForLayout();
  }, limit);
  after(async () => app?.quit(), limit);

  test("start-up reaches the title bar and the three columns", limit, async () => {
    const bar = await app.run(`
      const header = document.querySelector("header");
      return {
        height: header.getBoundingClientRect().height,
        texts: [...header.querySelectorAll("span")].map((s) => s.textContent),
        icon: header.querySelector("img").getAttribute("alt"),
        buttons: [...header.querySelectorAll("button")].map((b) => b.title),
      };`);
    assert.deepEqual(bar, {
      height: 40,
      texts: ["Korvella", "v0.1.2"],
      icon: "Korvella",
      buttons: ["Settings", "Minimize", "Maximize", "Close"],
    });
    const columns = await app.run(`return [...document.querySelectorAll("#app section")].map((s) => s.getAttribute("aria-label"))`);
    assert.deepEqual(columns, ["Resource library", "Composition editor", "Session history"]);
    // 20 % and 27 % of 1400 pixels; the middle takes the rest beside the two 5-pixel handles.
    assert.deepEqual(await columnWidths(app), [280, 732, 378]);
    assert.equal(await app.run(`return document.documentElement.getAttribute("data-theme")`), null);
    assert.equal(await app.run(`return document.documentElement.scrollHeight`), 900);
    await app.screenshot("layout-light");
  });

  test("a column follows its handle within its bounds", limit, async () => {
    const handles = await app.driver.findElements(By.css('[data-testid="resize-handle"]'));
    assert.equal(handles.length, 2);
    // One drag: press on the handle, move by each dx in turn, release.
    const drag = async (handle, ...moves) => {
      let actions = app.driver.actions().move({ origin: handle }).press();
      for (const x of moves) actions = actions.move({ origin: Origin.POINTER, x, y: 0, duration: 50 });
      await actions.release().perform();
      return columnWidths(app);
    };
    const [left, right] = handles;
    // Far right: the left column stops at round(0.35 W) = 490 (W - right - round(0.2 W) = 742);
    // coming back, it follows the pointer from where the pointer is, not from the bound.
    assert.deepEqual(await drag(left, 1000), [490, 522, 378]);
    assert.deepEqual(await drag(left, 600, -100), [390, 622, 378]);
    // Far left: round(0.1 W) = 140.
    assert.deepEqual(await drag(left, -370), [140, 872, 378]);
    // The right handle narrows its column when moved right: between round(0.15 W) = 210 and
    // round(0.4 W) = 560.
    assert.deepEqual(await drag(right, -1000), [140, 690, 560]);
    assert.deepEqual(await drag(right, 370), [140, 1040, 210]);

    // In a narrower window the middle column's share binds: W - right - round(0.2 W).
    assert.deepEqual(await drag(right, -500), [140, 690, 560]);
    await app.driver.manage().window().setRect({ width: 1000, height: 900 });
    await app.driver.wait(async () => (await app.run("return innerWidth")) === 1000, 5000);
    const [narrowLeft] = await app.driver.findElements(By.css('[data-testid="resize-handle"]'));
    const [width] = await drag(narrowLeft, 200);
    assert.equal(width, 1000 - 560 - 200);
  });
});

// The dialog's fields by their legends, its buttons by their texts.
const field = (legend) => By.xpath(`//dialog//fieldset[legend[normalize-space()="${legend}"]]//*[self::input or self::textarea]`);
const dialogButton = (text) => By.xpath(`//dialog//button[normalize-space()="${text}"]`);
// The rows of the dialog's keys (start-up keeps a row of its own there too).
const settingsRows = (app) =>
  query(
    app.folders.database,
    `SELECT key, value FROM app_settings WHERE key IN
       ('openrouter_api_key', 'default_model', 'chunk_separator', 'chunk_size', 'theme') ORDER BY key`,
  );

// Counts the page's getSetting calls that have their answer, by watching the bridge's messages,
// so a test knows when the dialog has read all five settings.
const watchSettingReads = `
  if (!window.e2eReads) {
    const reads = (window.e2eReads = { ids: new Set(), answered: 0 });
    window.addEventListener("korvella-invoke", (event) => {
      const message = JSON.parse(event.detail);
      if (message.cmd === "plugin:core|getSetting") reads.ids.add(message.id);
    });
    window.addEventListener("message", (event) => {
      if (event.data?.korvella === "reply" && reads.ids.delete(event.data.id)) reads.answered++;
    });
  }
  window.e2eReads.answered = 0;`;

async function openSettings(app, reads = 5) {
  await app.run(watchSettingReads);
  await app.driver.findElement(By.css('header button[title="Settings"]')).click();
  await app.waitFor("dialog[open]");
  await app.driver.wait(async () => (await app.run("return window.e2eReads.answered")) === reads, 5000, "the settings were not read");
}

async function fieldValues(app) {
  const values = {};
  for (const legend of ["OpenRouter API Key", "Default Model", "Chunk Separator", "Default Chunk Size (chars)"]) {
    values[legend] = await app.driver.findElement(field(legend)).getAttribute("value");
  }
  values.Theme = await app.run(`return [...document.querySelectorAll("dialog [aria-pressed=true]")].map((b) => b.textContent.trim())`);
  return values;
}

// Replaces a field's text by typing, as a user would; a line break is typed as Enter.
async function typeInto(app, legend, text) {
  const input = await app.driver.findElement(field(legend));
  // Each in its own call: typed after a chord in the same call, the text is lost.
  await input.sendKeys(Key.chord(Key.CONTROL, "a"));
  await input.sendKeys(Key.DELETE);
  await input.sendKeys(...text.split(/(\n)/).map((part) => (part === "\n" ? Key.ENTER : part)));
}

const theme = (app) => app.run(`return document.documentElement.getAttribute("data-theme")`);
const dialogOpen = (app) => app.run(`return document.querySelector("dialog[open]") !== null`);

describe("the settings dialog", () => {
  let app;
  before(async () => {
    clearServiceKey();
    app = await launchApp();
    await app.waitForLayout();
  }, limit);
  after(async () => app?.quit(), limit);

  test("opens with the defaults when nothing is stored, the key field masked", limit, async () => {
    await openSettings(app);
    assert.deepEqual(await fieldValues(app), {
      "OpenRouter API Key": "",
      "Default Model": "",
      "Chunk Separator": "\n---\n",
      "Default Chunk Size (chars)": "512",
      Theme: ["Light"],
    });
    assert.equal(await app.driver.findElement(field("OpenRouter API Key")).getAttribute("type"), "password");
    await app.screenshot("settings-dialog");
    await app.driver.findElement(dialogButton("Cancel")).click();
  });

  for (const [way, close] of [
    ["Cancel", (app) => app.driver.findElement(dialogButton("Cancel")).click()],
    ["Esc", (app) => app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE)],
  ]) {
    test(`a picked theme applies at once, and ${way} puts the remembered one back and writes nothing`, limit, async () => {
      const before = settingsRows(app);
      await openSettings(app);
      await app.driver.findElement(dialogButton("Dark")).click();
      assert.equal(await theme(app), "dark");
      await close(app);
      await app.driver.wait(async () => !(await dialogOpen(app)), 5000, "the dialog stayed open");
      // Nothing was stored, so the remembered theme is the default "light".
      assert.equal(await theme(app), "light");
      assert.deepEqual(settingsRows(app), before);
    });
  }

  test("closed with Esc while its values load, the dialog leaves no notification behind", limit, async () => {
    // The answers to the dialog's reads are held back until the dialog is gone, as on a slow host.
    await app.run(`
      const held = (window.e2eHeld = []);
      const ids = new Set();
      const watch = (event) => {
        const message = JSON.parse(event.detail);
        if (message.cmd === "plugin:core|getSetting") ids.add(message.id);
      };
      window.addEventListener("korvella-invoke", watch);
      const hold = (event) => {
        if (event.data?.korvella !== "reply" || !ids.delete(event.data.id)) return;
        event.stopImmediatePropagation();
        held.push(event.data);
      };
      window.addEventListener("message", hold, true);
      window.e2eRelease = () => {
        window.removeEventListener("message", hold, true);
        window.removeEventListener("korvella-invoke", watch);
        for (const data of held) window.dispatchEvent(new MessageEvent("message", { data, source: window }));
        return held.length;
      };`);
    const before = await theme(app);
    await app.driver.findElement(By.css('header button[title="Settings"]')).click();
    await app.waitFor("dialog[open]");
    await app.driver.wait(async () => (await app.run("return window.e2eHeld.length")) === 1, 5000, "the dialog read nothing");
    await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await app.driver.wait(async () => !(await dialogOpen(app)), 5000, "the dialog stayed open");
    assert.equal(await app.run("return window.e2eRelease()"), 1);
    await sleep(300);
    assert.deepEqual(await app.run(`return [...document.querySelectorAll(".toast-stack .alert")].map((t) => t.textContent)`), []);
    assert.equal(await theme(app), before);
    // The next opening reads and shows the stored values as usual.
    await openSettings(app);
    assert.equal((await fieldValues(app))["Default Chunk Size (chars)"], "512");
    await app.driver.findElement(dialogButton("Cancel")).click();
  });

  test("Save stores all five keys, the service key in the Secret Service and not in the database", limit, async () => {
    await openSettings(app);
    const serviceKey = "sk-or-v1-e2e-0123456789";
    await typeInto(app, "OpenRouter API Key", serviceKey);
    await typeInto(app, "Default Model", "openai/gpt-4o");
    await typeInto(app, "Chunk Separator", "\n===\n");
    await typeInto(app, "Default Chunk Size (chars)", "800");
    await app.driver.findElement(dialogButton("Dark")).click();
    await app.driver.findElement(dialogButton("Save")).click();
    await app.driver.wait(async () => !(await dialogOpen(app)), 5000, "the dialog stayed open");

    assert.equal(await theme(app), "dark");
    assert.deepEqual(settingsRows(app), [
      { key: "chunk_separator", value: "\n===\n" },
      { key: "chunk_size", value: "800" },
      { key: "default_model", value: "openai/gpt-4o" },
      { key: "theme", value: "dark" },
    ]);
    assert.equal(storedServiceKey(), serviceKey);
    // Nowhere in the database, nor in its write-ahead log.
    assert.throws(() => execFileSync("grep", ["-rqF", "--", serviceKey, app.folders.configDir]), { status: 1 });

    await openSettings(app);
    assert.deepEqual(await fieldValues(app), {
      "OpenRouter API Key": serviceKey,
      "Default Model": "openai/gpt-4o",
      "Chunk Separator": "\n===\n",
      "Default Chunk Size (chars)": "800",
      Theme: ["Dark"],
    });
    await app.driver.findElement(dialogButton("Cancel")).click();
    assert.equal(await theme(app), "dark");
  });

  test("a key that an earlier build kept in the database moves to the Secret Service on save", limit, async () => {
    clearServiceKey();
    execute(app.folders.database, "INSERT INTO app_settings (key, value) VALUES ('openrouter_api_key', 'sk-or-legacy')");
    await openSettings(app);
    assert.equal((await fieldValues(app))["OpenRouter API Key"], "sk-or-legacy");
    await app.driver.findElement(dialogButton("Save")).click();
    await app.driver.wait(async () => !(await dialogOpen(app)), 5000, "the dialog stayed open");
    assert.equal(storedServiceKey(), "sk-or-legacy");
    assert.deepEqual(query(app.folders.database, "SELECT * FROM app_settings WHERE key = 'openrouter_api_key'"), []);
  });
});

describe("notifications", () => {
  // A session bus that is not there: every call of the credential store fails at once.
  let app;
  before(async () => {
    app = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/korvella-e2e-bus" } });
    await app.waitForLayout();
  }, limit);
  after(async () => app?.quit(), limit);

  const toasts = () =>
    app.run(`return [...document.querySelectorAll(".toast-stack .alert")].map((t) => [t.className.includes("alert-error"), t.textContent.trim()])`);
  const readFailure = /^Could not read the service key from the credential store: no Secret Service/;

  test("a failed read shows an error notification, and a click dismisses it at once", limit, async () => {
    // The first read, of the service key, fails and ends the loading.
    await openSettings(app, 1);
    await app.driver.wait(async () => (await toasts()).length === 1, 5000, "no notification");
    const [[isError, text]] = await toasts();
    assert.equal(isError, true);
    assert.match(text, readFailure);
    // The fields after the service key keep their defaults.
    assert.equal(await app.driver.findElement(field("Default Chunk Size (chars)")).getAttribute("value"), "512");
    await app.screenshot("notification");
    // Over the open dialog it takes no click (below); once the dialog is closed it stays until
    // its lifetime ends, or a click.
    await app.driver.findElement(dialogButton("Cancel")).click();
    await app.driver.wait(async () => !(await dialogOpen(app)), 5000, "the dialog stayed open");
    const clicked = Date.now();
    await app.driver.findElement(By.css(".toast-stack .alert")).click();
    await app.driver.wait(async () => (await toasts()).length === 0, 2000, "the notification stayed");
    // Well before its own lifetime of 6 s.
    assert.ok(Date.now() - clicked < 2000);
  });

  test("a notification over the open dialog takes the click", limit, async () => {
    await openSettings(app, 1);
    await app.driver.wait(async () => (await toasts()).length === 1, 5000, "no notification");
    try {
      const hit = await app.run(`
        const rect = document.querySelector(".toast-stack .alert").getBoundingClientRect();
        return document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2).className`);
      assert.match(hit, /alert/);
      const clicked = Date.now();
      await app.driver.findElement(By.css(".toast-stack .alert")).click();
      await app.driver.wait(async () => (await toasts()).length === 0, 2000, "the notification stayed");
      assert.ok(Date.now() - clicked < 2000);
      assert.equal(await dialogOpen(app), true);
      // Esc still closes the dialog.
      await app.driver.actions().sendKeys(Key.ESCAPE).perform();
      await app.driver.wait(async () => !(await dialogOpen(app)), 5000, "Esc left the dialog open");
    } finally {
      if (await dialogOpen(app)) await app.driver.findElement(dialogButton("Cancel")).click();
    }
  });

  test("a failed save keeps the dialog open, writes none of the later keys and says why", limit, async () => {
    await openSettings(app, 1);
    await typeInto(app, "Default Model", "openai/gpt-4o");
    await app.driver.findElement(dialogButton("Save")).click();
    const saveFailure = /^Could not delete the service key from the credential store: no Secret Service/;
    await app.driver.wait(async () => (await toasts()).some(([, text]) => saveFailure.test(text)), 5000, "no notification");
    assert.equal(await dialogOpen(app), true);
    const save = await app.driver.findElement(dialogButton("Save"));
    assert.equal(await save.getText(), "Save");
    assert.equal(await save.isEnabled(), true);
    assert.deepEqual(settingsRows(app), []);
    await app.driver.findElement(dialogButton("Cancel")).click();
  });
});

// The composition editor as a user meets it in the real window: choosing, creating and deleting
// compositions; their settings against a fake model service; message cards and their parts;
// chips; the send alert, Ctrl+Enter and export. Each check reads the database and the files too.
import assert from "node:assert/strict";
import { existsSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import {
  EDITOR,
  button,
  cards,
  choose,
  click,
  compositionFile,
  dialogButton,
  eventually,
  launchEditor,
  openDialogTitle,
  readIfThere,
  recordCalls,
  recordedCalls,
  rows,
  selector,
  startModelService,
  toasts,
} from "../lib/editor.js";

const limit = { timeout: 60000 };
const composition = (header, ...messages) =>
  `---\n${header}---\n${messages.map(([role, text]) => `<!-- role: ${role} -->\n\n${text}\n`).join("")}`;

let service;
before(async () => {
  service = await startModelService({ count: 120 });
});
after(async () => service?.close());

describe("choosing, creating and deleting compositions", () => {
  let app;
  before(async () => {
    app = await launchEditor(service, {
      files: { ".korvella/compositions/existing.md": composition("model: vendor/model-001\n", ["user", "Hi"]) },
    });
  }, limit);
  after(async () => app?.quit(), limit);

  test("a new composition is named as typed, refused when empty or taken, and opens first in the list", limit, async () => {
    assert.deepEqual(await selector(app), { options: ["existing"], chosen: "existing" });
    await click(app, button("New composition"));
    const field = await app.waitFor('dialog[open] input[placeholder="your-composition-name"]');
    await field.sendKeys("  My  Test! ");
    assert.equal(await field.getAttribute("value"), "-my-test-");
    // Only dashes: nothing is left once the end dashes go.
    await field.clear();
    await field.sendKeys("---");
    await click(app, dialogButton("Create"));
    await app.driver.wait(async () => (await app.run(`return document.querySelector("dialog[open] p.text-error")?.textContent`)) === "Name is required", 5000);
    await field.clear();
    await field.sendKeys("existing");
    await field.sendKeys(Key.ENTER);
    await app.driver.wait(async () => (await app.run(`return document.querySelector("dialog[open] p.text-error")?.textContent`)) === "Name already in use", 5000);
    assert.equal(rows(app, "SELECT count(*) AS n FROM composition")[0].n, 1);

    await field.clear();
    await field.sendKeys("  My  Test! ");
    // A double press of Create makes one composition.
    await app.run(`const b = [...document.querySelectorAll("dialog[open] button")].find((b) => b.textContent.trim() === "Create"); b.click(); b.click();`);
    await eventually(async () => (await selector(app)).chosen === "my-test", { message: "the new composition did not open" });
    assert.deepEqual(await selector(app), { options: ["my-test", "existing"], chosen: "my-test" });
    assert.equal(await openDialogTitle(app), null);
    assert.deepEqual(rows(app, "SELECT name, model, temperature, max_tokens FROM composition ORDER BY name"), [
      { name: "existing", model: "vendor/model-001", temperature: 1, max_tokens: null },
      { name: "my-test", model: "", temperature: 1, max_tokens: null },
    ]);
    assert.ok(existsSync(compositionFile(app, "my-test")));
    assert.match(await app.text(`[title="Composition settings"]`), /No model selected/);
    assert.match(await app.text("section[aria-label='Composition editor']"), /No messages yet\. Add a message below\./);
  });

  test("deleting the active composition opens the first left; deleting the only one leaves none", limit, async () => {
    await click(app, button("Delete composition"));
    const message = await app.text("dialog[open][role=alertdialog] p");
    assert.equal(message, 'Delete composition "my-test" and all its messages? This cannot be undone.');
    await click(app, dialogButton("Delete"));
    await eventually(async () => (await selector(app)).chosen === "existing");
    assert.deepEqual(await selector(app), { options: ["existing"], chosen: "existing" });
    assert.equal(existsSync(compositionFile(app, "my-test")), false);
    assert.deepEqual(rows(app, "SELECT name FROM composition"), [{ name: "existing" }]);
    // The first left shows its own messages.
    assert.deepEqual(await cards(app), [{ role: "user", parts: ["Hi"] }]);

    await click(app, button("Delete composition"));
    await click(app, dialogButton("Delete"));
    await eventually(async () => (await selector(app)).chosen === "Select composition...");
    assert.deepEqual(rows(app, "SELECT count(*) AS n FROM composition"), [{ n: 0 }]);
    assert.equal(existsSync(compositionFile(app, "existing")), false);
    const shown = await app.run(`
      const editor = document.querySelector('section[aria-label="Composition editor"]');
      return { text: editor.innerText, deleteButton: !!editor.querySelector('[title="Delete composition"]'), settings: !!editor.querySelector('[title="Composition settings"]') };`);
    assert.match(shown.text, /Create or select a composition to get started/);
    assert.equal(shown.deleteButton, false);
    assert.equal(shown.settings, false);
  });
});

// The composition editor as a user meets it in the real window: choosing, creating and deleting
// compositions; their settings against a fake model service; message cards and their parts;
// chips; the send alert, Ctrl+Enter and export. Each check reads the database and the files too.
import assert from "node:assert/strict";
import { existsSync, readdirSync, rmSync, writeFileSync } from "node:fs";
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
  partButton,
  readIfThere,
  recordCalls,
  recordedCalls,
  rows,
  selector,
  startModelService,
  textOf,
  toasts,
} from "../lib/editor.js";
import { clearServiceKey } from "../lib/system.js";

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
    const create = await app.driver.findElement(dialogButton("Create"));
    await app.driver.actions().move({ origin: create }).press().release().press().release().perform();
    await eventually(async () => (await selector(app)).chosen === "my-test", { message: "the new composition did not open" });
    assert.deepEqual(await selector(app), { options: ["my-test", "existing"], chosen: "my-test" });
    assert.equal(await openDialogTitle(app), null);
    assert.deepEqual(rows(app, "SELECT name, model, temperature, max_tokens FROM composition ORDER BY name"), [
      { name: "existing", model: "vendor/model-001", temperature: 1, max_tokens: null },
      { name: "my-test", model: "", temperature: 1, max_tokens: null },
    ]);
    assert.ok(existsSync(compositionFile(app, "my-test")));
    assert.match(await textOf(app, `[title="Composition settings"]`), /No model selected/);
    assert.match(await textOf(app, "section[aria-label='Composition editor']"), /No messages yet\. Add a message below\./);
  });

  test("deleting the active composition opens the first left; deleting the only one leaves none", limit, async () => {
    await click(app, button("Delete composition"));
    const message = await textOf(app, "dialog[open][role=alertdialog] p");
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

describe("composition settings", () => {
  let app;
  const modelField = 'dialog[open] input[aria-label="Model"]';
  const listEntries = (app) =>
    app.run(`return [...document.querySelectorAll('dialog[open] [role=listbox] li')].map((li) => li.textContent.trim())`);
  before(async () => {
    // The model service is down at start: the toolbar's fetch fails, the dialog fetches again.
    service.state.failModels = true;
    app = await launchEditor(service, {
      files: {
        ".korvella/compositions/alpha.md": composition("model: unknown/model\n", ["user", "A"]),
        ".korvella/compositions/beta.md": composition("", ["user", "B"]),
      },
    });
  }, limit);
  after(async () => {
    service.state.failModels = false;
    await app?.quit();
  }, limit);

  test("an empty model list is fetched again when the dialog opens; search shows 50 and counts the rest", limit, async () => {
    await choose(app, "alpha");
    await eventually(async () => (await cards(app))[0]?.parts[0] === "A");
    // No list: the model's id is its label.
    assert.match(await textOf(app, '[title="Composition settings"]'), /unknown\/model/);
    const before = service.state.modelRequests;
    assert.ok(before >= 1);
    service.state.failModels = false;
    await click(app, button("Composition settings"));
    assert.equal(await openDialogTitle(app), "Composition Settings");
    const field = await app.waitFor(modelField);
    assert.equal(await field.getAttribute("placeholder"), "unknown/model");
    // The dialog focuses the field as it opens; the list waits until the user comes to it.
    assert.deepEqual(await listEntries(app), []);
    await field.click();
    const shown = await eventually(async () => {
      const entries = await listEntries(app);
      return entries.length > 0 && entries;
    });
    assert.equal(service.state.modelRequests, before + 1);
    assert.equal(shown.length, 51);
    assert.equal(shown[0], "Model 000");
    assert.equal(shown[50], "70 more... keep typing to filter");
    await field.sendKeys("MODEL-11");
    assert.deepEqual(await listEntries(app), Array.from({ length: 10 }, (_, i) => `Model 11${i}`));
    await field.clear();
    await field.sendKeys("   ");
    assert.equal((await listEntries(app)).length, 51);
    await field.clear();
    await field.sendKeys("no such model");
    assert.deepEqual(await listEntries(app), []);
    await field.clear();
    await field.sendKeys("model 042");
    await app.driver.findElement(By.xpath('//dialog[@open]//li[normalize-space()="Model 042"]')).click();
    assert.equal(await field.getAttribute("placeholder"), "Model 042");
    assert.equal(await field.getAttribute("value"), "");
    await click(app, dialogButton("Cancel"));
    // Cancel stores nothing.
    assert.deepEqual(rows(app, "SELECT model FROM composition WHERE name = 'alpha'"), [{ model: "unknown/model" }]);
  });

  test("max tokens refuses zero, negatives and exponents; Save sends only the changed fields", limit, async () => {
    await recordCalls(app);
    await click(app, button("Composition settings"));
    const field = await app.waitFor(modelField);
    await field.click();
    await field.sendKeys("model 007");
    await app.driver.findElement(By.xpath('//dialog[@open]//li[normalize-space()="Model 007"]')).click();
    const maxTokens = await app.waitFor('dialog[open] input[placeholder="auto"]');
    const saveEnabled = async () => (await app.driver.findElement(dialogButton("Save"))).isEnabled();
    for (const bad of ["0", "-5", "1e3"]) {
      await maxTokens.clear();
      await maxTokens.sendKeys(bad);
      assert.equal(await saveEnabled(), false, bad);
      assert.match(await textOf(app, "dialog[open] [role=alert]"), /Max tokens must be a whole number above 0/);
    }
    await maxTokens.clear();
    await maxTokens.sendKeys("12.7");
    assert.equal(await saveEnabled(), true);
    const updatedBefore = rows(app, "SELECT updated_at FROM composition WHERE name = 'alpha'")[0].updated_at;
    await click(app, dialogButton("Save"));
    await eventually(async () => (await openDialogTitle(app)) === null);
    const calls = await recordedCalls(app, "updateComposition");
    assert.equal(calls.length, 1);
    assert.deepEqual(calls[0].args.changes, { model: "vendor/model-007", max_tokens: 12 });
    const [row] = rows(app, "SELECT model, temperature, max_tokens, updated_at FROM composition WHERE name = 'alpha'");
    assert.deepEqual({ ...row, updated_at: undefined }, { model: "vendor/model-007", temperature: 1, max_tokens: 12, updated_at: undefined });
    assert.notEqual(row.updated_at, updatedBefore);
    assert.match(await textOf(app, '[title="Composition settings"]'), /Model 007/);
    // The file follows shortly after the last change.
    await eventually(() => /model: vendor\/model-007/.test(readIfThere(compositionFile(app, "alpha")) ?? "") && /max_tokens: 12/.test(readIfThere(compositionFile(app, "alpha"))), {
      message: "the file did not take the settings",
    });

    // Saving without a change calls nothing.
    await click(app, button("Composition settings"));
    await click(app, dialogButton("Save"));
    await eventually(async () => (await openDialogTitle(app)) === null);
    assert.equal((await recordedCalls(app, "updateComposition")).length, 1);
  });

  test("the saved values are shown again after switching away and back", limit, async () => {
    await choose(app, "beta");
    await eventually(async () => (await cards(app))[0]?.parts[0] === "B");
    assert.match(await textOf(app, '[title="Composition settings"]'), /No model selected/);
    await choose(app, "alpha");
    await eventually(async () => (await cards(app))[0]?.parts[0] === "A");
    await click(app, button("Composition settings"));
    assert.equal(await app.attribute(modelField, "placeholder"), "Model 007");
    assert.equal(await app.attribute('dialog[open] input[placeholder="auto"]', "value"), "12");
    // Clearing the field stores none.
    const maxTokens = await app.waitFor('dialog[open] input[placeholder="auto"]');
    await maxTokens.clear();
    await click(app, dialogButton("Save"));
    await eventually(() => rows(app, "SELECT max_tokens FROM composition WHERE name = 'alpha'")[0].max_tokens === null);
  });
});

// A 1x1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
const storedParts = (app, role) =>
  rows(app, `SELECT content FROM composition_message WHERE role = '${role}' ORDER BY position`).map((r) => JSON.parse(r.content));

describe("message cards and their parts", () => {
  let app;
  before(async () => {
    app = await launchEditor(service, {
      files: {
        ".korvella/compositions/cards.md": composition(""),
        ".korvella/blocks/intro.md": "Hello [[name]]\n",
      },
    });
  }, limit);
  after(async () => app?.quit(), limit);

  test("a message is added with one empty text part; a text part is added, edited with an inserted placeholder, moved and removed", limit, async () => {
    await click(app, button("+ User"));
    await eventually(async () => (await cards(app)).length === 1);
    assert.deepEqual(await cards(app), [{ role: "user", parts: ["Empty message"] }]);
    assert.deepEqual(storedParts(app, "user"), [[{ type: "text", text: "" }]]);

    await click(app, button("+ Add content"));
    await click(app, button("Text"));
    await eventually(async () => (await openDialogTitle(app)) === "Edit text part");
    const area = await app.waitFor("dialog[open] textarea");
    await area.sendKeys("abc def");
    // "abc" selected, then a placeholder chosen from the insert menu takes its place.
    await app.run(`document.querySelector("dialog[open] textarea").setSelectionRange(0, 3)`);
    await click(app, dialogButton("Insert placeholder"));
    await click(app, By.xpath('//*[@id="text-part-dd"]//button[normalize-space()="B intro"]'));
    assert.equal(await area.getAttribute("value"), "{{intro}} def");
    const caret = await eventually(() => app.run(`const a = document.querySelector("dialog[open] textarea"); return document.activeElement === a && [a.selectionStart, a.selectionEnd];`));
    assert.deepEqual(caret, [9, 9]);
    assert.match(await textOf(app, "dialog[open] .modal-action"), /~4 tokens/);
    await click(app, dialogButton("Save"));
    await eventually(async () => (await openDialogTitle(app)) === null);
    assert.deepEqual(storedParts(app, "user"), [[{ type: "text", text: "" }, { type: "text", text: "{{intro}} def" }]]);
    const [card] = await cards(app);
    assert.equal(card.parts[1], "▸ intro name def");
    await app.screenshot("composition-editor-card");

    // Two quick moves build on each other: down then up gives the first order back.
    const [first, second] = await app.driver.findElements(By.css("[data-testid=content-part]"));
    const down = await first.findElement(By.css('[title="Move down"]'));
    const up = await second.findElement(By.css('[title="Move up"]'));
    await app.driver.actions().move({ origin: first }).move({ origin: down }).click().move({ origin: second }).move({ origin: up }).click().perform();
    await eventually(() => rows(app, "SELECT count(*) AS n FROM composition_message")[0].n === 1);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(storedParts(app, "user"), [[{ type: "text", text: "" }, { type: "text", text: "{{intro}} def" }]]);
    await partButton(app, 0, 0, "Move down");
    await eventually(() => storedParts(app, "user")[0][0].text === "{{intro}} def");
    assert.deepEqual(
      await app.run(`return [...document.querySelectorAll("[data-testid=content-part]")].map((r) => [r.querySelector('[title="Move up"]').disabled, r.querySelector('[title="Move down"]').disabled])`),
      [[true, false], [false, true]],
    );
    // The file follows.
    await eventually(() => /\{\{intro\}\} def/.test(readIfThere(compositionFile(app, "cards")) ?? ""));

    await partButton(app, 0, 1, "Remove");
    assert.equal(await textOf(app, "dialog[open][role=alertdialog] p"), "Remove this content part?");
    await click(app, dialogButton("Remove"));
    await eventually(() => storedParts(app, "user")[0].length === 1);
    assert.deepEqual(storedParts(app, "user"), [[{ type: "text", text: "{{intro}} def" }]]);
  });

  test("Esc in the text editor's insert menu closes only the menu; the typed text stays", limit, async () => {
    await partButton(app, 0, 0, "Edit");
    await eventually(async () => (await openDialogTitle(app)) === "Edit text part");
    const area = await app.waitFor("dialog[open] textarea");
    await area.sendKeys(" kept");
    await click(app, dialogButton("Insert placeholder"));
    assert.equal(await app.run(`return document.getElementById("text-part-dd").matches(":popover-open")`), true);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await eventually(() => app.run(`return !document.getElementById("text-part-dd").matches(":popover-open")`));
    assert.equal(await openDialogTitle(app), "Edit text part");
    assert.equal(await area.getAttribute("value"), "{{intro}} def kept");
    // Esc again closes the dialog, storing nothing.
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await eventually(async () => (await openDialogTitle(app)) === null);
    assert.deepEqual(storedParts(app, "user"), [[{ type: "text", text: "{{intro}} def" }]]);
  });

  test("an image is uploaded into the library once, chosen there, and stored with its detail", limit, async () => {
    const file = path.join(app.dir, "pixel.png");
    writeFileSync(file, PNG);
    const addImagePart = async () => {
      await click(app, button("+ Add content"));
      await click(app, button("Image"));
      await eventually(async () => (await openDialogTitle(app)) === "Edit image part");
      await click(app, dialogButton("Upload"));
      const input = await app.waitFor('dialog[open] input[type="file"]');
      await input.sendKeys(file);
      // The upload switches to the library, with the stored image chosen.
      await eventually(() => app.run(`return document.querySelector('dialog[open] [role=tab].tab-active')?.textContent.trim() === "Library" && !!document.querySelector('dialog[open] [aria-pressed="true"]')`));
      await click(app, dialogButton("Save"));
      await eventually(async () => (await openDialogTitle(app)) === null);
    };
    await addImagePart();
    await addImagePart();
    const images = rows(app, "SELECT filename FROM image");
    assert.equal(images.length, 1);
    assert.equal(readdirSync(path.join(app.folders.dataFolder, "images")).length, 1);
    const parts = storedParts(app, "user")[0];
    const reference = `korvella-image:${images[0].filename}`;
    assert.deepEqual(parts.slice(1), [
      { type: "image_url", image_url: { url: reference, detail: "auto" } },
      { type: "image_url", image_url: { url: reference, detail: "auto" } },
    ]);
    // Its editor opens on the library with it highlighted; the detail is kept as chosen.
    await partButton(app, 0, 2, "Edit");
    await eventually(() => app.run(`return document.querySelector('dialog[open] [role=tab].tab-active')?.textContent.trim() === "Library" && !!document.querySelector('dialog[open] [aria-pressed="true"]')`));
    const detail = await app.waitFor("dialog[open] select");
    await detail.findElement(By.css('option[value="high"]')).click();
    await click(app, dialogButton("Save"));
    await eventually(() => storedParts(app, "user")[0][2].image_url.detail === "high");
  });

  test("a message is deleted after its question", limit, async () => {
    await click(app, button("Delete message"));
    assert.equal(await textOf(app, "dialog[open][role=alertdialog] p"), "Delete this user message?");
    await click(app, dialogButton("Delete"));
    await eventually(() => rows(app, "SELECT count(*) AS n FROM composition_message")[0].n === 0);
    await eventually(async () => /No messages yet\. Add a message below\./.test(await textOf(app, "section[aria-label='Composition editor']")));
    await eventually(() => !/role: user/.test(readIfThere(compositionFile(app, "cards")) ?? "role: user"));
  });
});

// Which dialog the editor opened, by its title.
const shownRequest = (app) =>
  app.run(`
    const title = [...document.querySelectorAll("dialog[open]")].at(-1)?.querySelector("h3")?.textContent.trim() ?? null;
    if (!title) return null;
    const named = [["Variables", "variables"], ["Edit Block: ", "block:"], ["RAG Chunks: ", "rag:"], ["CSV Settings: ", "csv:"], ["Response Format: ", "response-format:"], ["Preview", "preview"]];
    for (const [prefix, kind] of named) if (title === prefix || (prefix.endsWith(" ") && title.startsWith(prefix))) return kind.endsWith(":") ? kind + title.slice(prefix.length) : kind;
    return title;`);
const closeDialog = (app) => app.run(`[...document.querySelectorAll("dialog[open]")].at(-1)?.close()`);

describe("chips, the send alert, Ctrl+Enter and export", () => {
  let app;
  before(async () => {
    app = await launchEditor(service, {
      files: {
        ".korvella/blocks/intro.md": "Intro for [[city]]\n",
        ".korvella/response-formats/answer.json": '{"type":"object"}',
        ".korvella/csvs/table.csv": "a,b\n1,2\n",
        ".korvella/compositions/chips.md": composition("", ["user", "{{intro}} [[city]] {{answer}} {{table}} {{nobody}}"]),
        ".korvella/compositions/needs-var.md": composition("", ["user", "[[city]] {{nobody}}"]),
        ".korvella/compositions/no-model.md": composition("", ["user", "hi"]),
        ".korvella/compositions/bad-ref.md": composition("model: vendor/model-001\n", ["user", "{{nobody}}"]),
        ".korvella/compositions/ready.md": composition("model: vendor/model-001\nvariables:\n  city: Paris\n", ["user", "Hello {{intro}}"]),
      },
    });
  }, limit);
  after(async () => app?.quit(), limit);

  test("each chip asks for its own dialog; an unknown name asks for none", limit, async () => {
    await choose(app, "chips");
    const chips = await eventually(async () => {
      const found = await app.driver.findElements(By.css("[data-chip]"));
      return found.length === 5 && found;
    });
    assert.deepEqual(
      await app.run(`return [...document.querySelectorAll("[data-chip]")].map((c) => [c.dataset.chip, c.textContent.replace("▸", "").trim()])`),
      [["block", "intro"], ["variable", "city"], ["response-format", "answer"], ["csv", "table"], ["unknown", "nobody"]],
    );
    const expected = ["block:intro", "variables", "response-format:answer", "csv:table"];
    for (let i = 0; i < 4; i++) {
      await chips[i].click();
      await eventually(async () => (await shownRequest(app)) === expected[i], { message: `no ${expected[i]} dialog` });
      await closeDialog(app);
      await eventually(async () => (await shownRequest(app)) === null);
    }
    // The expander opens the block in place without asking for its editor.
    await app.driver.findElement(By.css('[data-chip="block"] [aria-label="Expand"]')).click();
    assert.equal(
      await textOf(app, "[data-testid=text-preview]"),
      "▾ intro Intro for city city answer table nobody",
    );
    assert.equal(await shownRequest(app), null);
    await app.driver.findElement(By.css('[data-chip="block"] [aria-label="Collapse"]')).click();
    await chips[4].click();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await shownRequest(app), null);
  });

  test("the send's refusals show in the alert, in order, and a started send hides it", limit, async () => {
    const alert = () => textOf(app, "[data-testid=send-alert]");
    const alertButtons = () => app.run(`return [...document.querySelectorAll("[data-testid=send-alert] button")].map((b) => b.textContent.trim())`);
    await choose(app, "needs-var");
    await eventually(async () => (await cards(app))[0]?.parts[0]?.includes("city"));
    await click(app, button("Send"));
    assert.equal(await eventually(alert), "Set values for: [[city]] Set Variables Dismiss");
    assert.deepEqual(await alertButtons(), ["Set Variables", "Dismiss"]);
    await click(app, button("Set Variables"));
    assert.equal(await eventually(() => shownRequest(app)), "variables");
    await closeDialog(app);

    await choose(app, "no-model");
    await eventually(async () => (await cards(app))[0]?.parts[0] === "hi");
    // The alert stays through the switch until the next attempt.
    assert.match(await alert(), /Set values for/);
    await click(app, button("Send"));
    await eventually(async () => (await alert()) === "Select a model first Dismiss");
    assert.deepEqual(await alertButtons(), ["Dismiss"]);
    await click(app, button("Dismiss"));
    assert.equal(await alert(), null);

    await choose(app, "bad-ref");
    await eventually(async () => (await cards(app))[0]?.parts[0] === "nobody");
    await click(app, button("Send"));
    await eventually(async () => (await alert()) === 'Unresolved resource: "{{nobody}}". No block, response format, RAG space, or CSV with that name. Dismiss');
    assert.deepEqual(rows(app, "SELECT count(*) AS n FROM chat_session"), [{ n: 0 }]);

    // Ctrl+Enter sends from anywhere; the alert of the last attempt goes.
    await choose(app, "ready");
    await eventually(async () => (await cards(app))[0]?.parts[0]?.startsWith("Hello"));
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await eventually(() => rows(app, "SELECT count(*) AS n FROM chat_session")[0].n === 1, { message: "no session was started" });
    await eventually(async () => (await alert()) === null);
    const [session] = rows(app, "SELECT s.model, s.resolved_messages FROM chat_session s JOIN composition c ON c.id = s.composition_id WHERE c.name = 'ready'");
    assert.equal(session.model, "vendor/model-001");
    assert.deepEqual(JSON.parse(session.resolved_messages), [{ role: "user", content: [{ type: "text", text: "Hello Intro for Paris" }] }]);
    // A held key's repeats and an input method's Enter start nothing.
    await app.run(`
      for (const init of [{ repeat: true }, { isComposing: true }]) {
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true, cancelable: true, ...init }));
      }`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(rows(app, "SELECT count(*) AS n FROM chat_session"), [{ n: 1 }]);
  });

  test("export copies the record to the clipboard; a failing export says why", limit, async () => {
    await choose(app, "ready");
    await eventually(async () => (await cards(app))[0]?.parts[0]?.startsWith("Hello"));
    await click(app, button("Export"));
    await app.screenshot("composition-editor-export");
    await eventually(async () => (await app.driver.findElements(button("Copied to clipboard!"))).length === 1, { message: "the label did not change" });
    // Reading the clipboard needs a click of the user as well: a button of the test's own.
    await app.run(`
      const reader = document.createElement("button");
      reader.id = "e2e-read-clipboard";
      reader.textContent = "read";
      reader.style.cssText = "position:fixed;left:0;top:0;z-index:99999";
      reader.onclick = () => navigator.clipboard.readText().then((t) => (window.e2eClipboard = t), (e) => (window.e2eClipboard = "failed: " + e));
      document.body.append(reader);`);
    await app.driver.findElement(By.id("e2e-read-clipboard")).click();
    const copied = await eventually(() => app.run("return window.e2eClipboard"));
    await app.run(`document.getElementById("e2e-read-clipboard").remove()`);
    const record = JSON.parse(copied);
    assert.equal(record.name, "ready");
    assert.equal(record.model, "vendor/model-001");
    assert.deepEqual(record.messages[0].content_resolved, [{ type: "text", text: "Hello Intro for Paris" }]);
    assert.ok(copied.startsWith('{\n  "name"'), "indented by two spaces");
    await eventually(async () => (await app.driver.findElements(button("Export"))).length === 1, { timeout: 4000, message: "the label did not come back" });

    await choose(app, "bad-ref");
    await eventually(async () => (await cards(app))[0]?.parts[0] === "nobody");
    await click(app, button("Export"));
    await eventually(async () =>
      (await toasts(app)).includes('Export failed: Unresolved resource: "{{nobody}}". No block, response format, RAG space, or CSV with that name.'),
    );
  });
});

describe("outside changes and running sends", () => {
  let app;
  before(async () => {
    app = await launchEditor(service, {
      files: {
        ".korvella/blocks/intro.md": "Intro [[a]]\n",
        ".korvella/compositions/edited.md": composition("", ["user", "{{intro}} first"]),
        ".korvella/compositions/busy.md": composition("model: vendor/model-001\n", ["user", "Wait"]),
      },
    });
  }, limit);
  after(async () => {
    service.state.holdCompletions = false;
    // The keyring is the run's: later files expect no key.
    clearServiceKey();
    await app?.quit();
  }, limit);

  test("an outside edit shows in the chips and never takes an open editor's text", limit, async () => {
    await choose(app, "edited");
    await eventually(async () => (await cards(app))[0]?.parts[0] === "▸ intro a first");
    await partButton(app, 0, 0, "Edit");
    const area = await app.waitFor("dialog[open] textarea");
    await area.sendKeys(" and mine");
    writeFileSync(path.join(app.folders.dataFolder, "blocks", "intro.md"), "Intro {{other}} [[b]]\n");
    writeFileSync(compositionFile(app, "edited"), composition("", ["user", "{{intro}} changed outside"]));
    // The watcher's delays: the editor learns of the stored change and keeps what was typed.
    await eventually(async () => /The stored text changed while you were editing/.test((await textOf(app, "dialog[open]")) ?? ""), {
      timeout: 15000,
      message: "the editor did not say the text changed",
    });
    assert.equal(await area.getAttribute("value"), "{{intro}} first and mine");
    await click(app, dialogButton("Save"));
    await eventually(async () => (await openDialogTitle(app)) === null);
    await eventually(async () => {
      const shown = await cards(app);
      return shown[0]?.parts[0] === "▸ intro otherb first and mine";
    }, { message: "the chips did not follow the block" });
    assert.deepEqual(
      rows(app, "SELECT m.content FROM composition_message m JOIN composition c ON c.id = m.composition_id WHERE c.name = 'edited'").map((r) => JSON.parse(r.content)),
      [[{ type: "text", text: "{{intro}} first and mine" }]],
    );
    await eventually(() => /first and mine/.test(readIfThere(compositionFile(app, "edited")) ?? ""));
  });

  test("a message deleted outside fails its editor's save with a clear text and keeps the text", limit, async () => {
    await partButton(app, 0, 0, "Edit");
    const area = await app.waitFor("dialog[open] textarea");
    await area.sendKeys(" again");
    // The whole composition goes: the editor closes it, the open part editor stays. (After the
    // watcher's delay, so that the application's own last write is not taken together with it.)
    await new Promise((resolve) => setTimeout(resolve, 3000));
    rmSync(compositionFile(app, "edited"));
    await eventually(async () => /no longer exists/.test((await textOf(app, "dialog[open]")) ?? ""), { timeout: 15000 });
    await click(app, dialogButton("Save"));
    await eventually(async () => (await textOf(app, "dialog[open] p.text-error")) === "Message not found");
    assert.equal(await openDialogTitle(app), "Edit text part");
    assert.equal(await area.getAttribute("value"), "{{intro}} first and mine again");
    await click(app, dialogButton("Cancel"));
  });

  test("deleting a composition first ends its running sends", limit, async () => {
    await app.invoke("plugin:credentials|set", { key: "openrouter_api_key", value: "sk-test" });
    service.state.holdCompletions = true;
    const held = service.state.completions.length;
    await choose(app, "busy");
    await eventually(async () => (await cards(app))[0]?.parts[0] === "Wait");
    await click(app, button("Send"));
    await eventually(() => service.state.completions.length === held + 1, { message: "the request did not reach the service" });
    await recordCalls(app);
    const abandoned = service.state.abandoned;
    await click(app, button("Delete composition"));
    await click(app, dialogButton("Delete"));
    await eventually(() => rows(app, "SELECT count(*) AS n FROM composition WHERE name = 'busy'")[0].n === 0);
    assert.equal((await recordedCalls(app, "abort")).length, 1);
    await eventually(() => service.state.abandoned === abandoned + 1, { message: "the request was not cancelled" });
    assert.deepEqual(rows(app, "SELECT count(*) AS n FROM chat_session"), [{ n: 0 }]);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual((await toasts(app)).filter((t) => !/API key|Message not found/.test(t)), []);
  });
});

describe("tools and the response format of a composition", () => {
  let app;
  before(async () => {
    app = await launchEditor(service, {
      files: {
        ".korvella/tools/weather.json": JSON.stringify({ description: "Weather of a city", parameters: { type: "object" } }),
        ".korvella/tools/clock.json": JSON.stringify({ description: "The time", parameters: { type: "object" } }),
        ".korvella/response-formats/answer.json": '{"type":"object"}',
        ".korvella/compositions/linked.md": composition("tools:\n  clock: true\n", ["user", "{{nobody}}"]),
      },
    });
  }, limit);
  after(async () => app?.quit(), limit);

  const links = () =>
    rows(app, "SELECT t.name, l.enabled FROM composition_tool_link l JOIN tool t ON t.id = l.tool_id ORDER BY t.name");
  const boxes = () =>
    app.run(`return [...document.querySelectorAll("[data-testid=tool-card] label")].map((l) => [l.querySelector("span span").textContent, l.querySelector("input").checked])`);

  test("a tool's box links it, unchecking keeps the link disabled, and the file follows", limit, async () => {
    await eventually(async () => (await boxes()).length === 2);
    assert.deepEqual((await boxes()).sort(), [["clock", true], ["weather", false]]);
    const box = (name) => By.xpath(`//*[@data-testid="tool-card"]//label[.//span[normalize-space()="${name}"]]//input`);
    await click(app, box("weather"));
    await click(app, box("clock"));
    await eventually(() => JSON.stringify(links()) === JSON.stringify([{ name: "clock", enabled: 0 }, { name: "weather", enabled: 1 }]));
    await eventually(() => /clock: false/.test(readIfThere(compositionFile(app, "linked"))) && /weather: true/.test(readIfThere(compositionFile(app, "linked"))));
  });

  test("choosing a response format stores its name, None stores none", limit, async () => {
    const list = await app.waitFor('select[aria-label="Response format"]');
    await list.findElement(By.xpath('.//option[normalize-space()="answer"]')).click();
    await eventually(() => rows(app, "SELECT response_format FROM composition")[0].response_format === "answer");
    await eventually(() => /response_format: answer/.test(readIfThere(compositionFile(app, "linked"))));
    await list.findElement(By.xpath('.//option[normalize-space()="None"]')).click();
    await eventually(() => rows(app, "SELECT response_format FROM composition")[0].response_format === null);
  });

  test("a preview that cannot resolve says why in a notification", limit, async () => {
    await click(app, button("Preview"));
    await eventually(async () =>
      (await toasts(app)).includes('Unresolved resource: "{{nobody}}". No block, response format, RAG space, or CSV with that name.'),
    );
    assert.equal(await openDialogTitle(app), null);
  });
});

describe("a composition whose blocks repeat each other hundreds of times", () => {
  let app;
  // b1 holds b2 300 times, b2 holds b3 300 times, b3 holds b4 300 times: 27 million lines.
  const repeating = (inner) => `{{${inner}}}\n`.repeat(300);
  before(async () => {
    app = await launchEditor(service, {
      files: {
        ".korvella/blocks/b1.md": repeating("b2"),
        ".korvella/blocks/b2.md": repeating("b3"),
        ".korvella/blocks/b3.md": repeating("b4"),
        ".korvella/blocks/b4.md": "A line for [[who]].\n",
        ".korvella/response-formats/answer.json": '{"type":"object"}',
        ".korvella/compositions/repeats.md": composition("model: vendor/model-001\n", ["user", "Hello {{b1}}"]),
      },
    });
    await choose(app, "repeats");
    await eventually(async () => (await cards(app))[0]?.parts[0]?.startsWith("Hello"));
  }, limit);
  after(async () => app?.quit(), limit);

  test("Preview refuses at once and the window goes on answering", limit, async () => {
    const refusal = "The resolved text would be larger than 32 MiB (the limit).";
    // The page's own clock: from the press to the notification, without the driver's round trips.
    await app.run(`
      const marks = (window.e2ePreview = {});
      const press = () => (marks.pressed ??= performance.now());
      document.addEventListener("pointerdown", press, { capture: true });
      document.addEventListener("mousedown", press, { capture: true });
      new MutationObserver((_, observer) => {
        if (document.body.textContent.includes(arguments[0])) {
          marks.shown = performance.now();
          observer.disconnect();
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });`, refusal);
    await click(app, button("Preview"));
    await eventually(async () => (await toasts(app)).includes(refusal), { timeout: 2000, message: "no refusal within 2 s" });
    const marks = await app.run("return window.e2ePreview");
    const refusedAfter = Math.round(marks.shown - marks.pressed);
    assert.ok(refusedAfter < 1000, `the refusal came ${refusedAfter} ms after the press`);
    assert.equal(await openDialogTitle(app), null);
    await app.screenshot("repeating-blocks-preview-refused");

    // A save right after is stored at once.
    const saving = Date.now();
    const list = await app.waitFor('select[aria-label="Response format"]');
    await list.findElement(By.xpath('.//option[normalize-space()="answer"]')).click();
    await eventually(() => rows(app, "SELECT response_format FROM composition WHERE name = 'repeats'")[0].response_format === "answer", {
      timeout: 2000,
      message: "the save was not stored within 2 s",
    });
    const savedAfter = Date.now() - saving;

    // The Variables dialog walks the same blocks.
    await click(app, button("Variables"));
    await eventually(async () => (await openDialogTitle(app)) === "Variables", { timeout: 2000 });
    assert.match(await textOf(app, "dialog[open]"), /who/);
    console.log(`refusal shown after ${refusedAfter} ms, save stored after ${savedAfter} ms`);
  });
});

describe("an image part in a long image library", () => {
  let app;
  const count = 2000;
  const name = (i) => `img-${String(i).padStart(4, "0")}.png`;
  before(async () => {
    const files = {
      ".korvella/compositions/pictures.md": composition("", ["user", `<!-- image url="korvella-image:${name(1500)}" detail="low" -->`]),
    };
    // Distinct bytes after the image's end, so no two files are the same image.
    for (let i = 0; i < count; i++) files[`.korvella/images/${name(i)}`] = Buffer.concat([PNG, Buffer.from(String(i))]);
    app = await launchEditor(service, { files });
    await choose(app, "pictures");
  }, limit);
  after(async () => app?.quit(), limit);

  test("its editor opens on the library scrolled to its image, with only the tiles near the view made", limit, async () => {
    await eventually(() => rows(app, "SELECT count(*) AS n FROM image")[0].n === count);
    await partButton(app, 0, 0, "Edit");
    await eventually(async () => (await openDialogTitle(app)) === "Edit image part");
    // The chosen image is scrolled into the grid's view.
    const shown = await eventually(() =>
      app.run(`
        const grid = document.querySelector('dialog[open] [data-testid="image-library"]');
        const chosen = grid?.querySelector('[aria-pressed="true"]');
        if (!chosen) return null;
        const box = grid.getBoundingClientRect();
        const tile = chosen.getBoundingClientRect();
        const inView = tile.bottom > box.top && tile.top < box.bottom;
        return inView && { title: chosen.title, tiles: grid.querySelectorAll("button").length };`),
      { message: "the chosen image is not in the grid's view" },
    );
    assert.equal(shown.title, "img-1500");
    assert.ok(shown.tiles < 100, `${shown.tiles} tiles made`);
    // Another tile (one in view, beside the chosen one) chooses that image, pressed once the grid
    // has stopped scrolling to the chosen one, as a person would; Save stores it with the detail kept.
    const beside = By.xpath('//dialog[@open]//*[@data-testid="image-library"]//button[@aria-pressed="true"]/../button[@aria-pressed="false"]');
    let last = null;
    await eventually(async () => {
      const { x, y } = await app.driver.findElement(beside).getRect();
      const still = last !== null && last.x === x && last.y === y;
      last = { x, y };
      return still;
    }, { message: "the tiles beside the chosen image never stopped moving" });
    await app.driver.findElement(beside).click();
    await click(app, dialogButton("Save"));
    await eventually(async () => (await openDialogTitle(app)) === null);
    const part = storedParts(app, "user")[0][0];
    assert.match(part.image_url.url, /^korvella-image:img-\d{4}\.png$/);
    assert.notEqual(part.image_url.url, `korvella-image:${name(1500)}`);
    assert.equal(part.image_url.detail, "low");
  });
});

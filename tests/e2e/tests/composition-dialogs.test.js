// The composition's dialogs in the real window, opened through the chips and toolbar buttons a
// user clicks: variables, the block editor, RAG chunks, CSV settings, the response format and the
// resolved preview. Each save is checked in the database (and in the composition's file where the
// value lives there), and outside changes of the data folder while a dialog is open.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import {
  button,
  click,
  compositionFile,
  dialogButton,
  eventually,
  launchEditor,
  openDialogTitle,
  readIfThere,
  rows,
  startModelService,
} from "../lib/editor.js";

const limit = { timeout: 60000 };
// The watcher reports after its own 2 s and the core's 0.5 s debounce.
const watched = { timeout: 15000 };

const schema = { type: "object", properties: { answer: { type: "string" } }, required: ["answer"] };
const files = {
  ".korvella/blocks/greet.md": "Hello [[name]]\n",
  ".korvella/rag/kb/facts.md": "---\nchunk_size: 20\n---\nFirst fact here.\n\nSecond fact here.\n\nThird fact here.\n",
  ".korvella/csvs/people.csv": "name,city\nAnn,Paris\nBob,\"Rome, Lazio\"\nCid,Oslo\n",
  ".korvella/response-formats/answer.json": JSON.stringify({ content: schema }),
  ".korvella/compositions/letters.md":
    "---\nmodel: vendor/model-001\n---\n<!-- role: user -->\n\n[[zeta]] {{greet}} [[Alpha]]\n{{kb}}|{{people}}|{{answer}}\n",
};

const chip = (type, name) =>
  By.xpath(`//section[@aria-label="Composition editor"]//span[@data-chip="${type}" and contains(normalize-space(), "${name}")]`);
const inDialog = (app, script) =>
  app.run(`const dialog = [...document.querySelectorAll("dialog[open]")].at(-1); if (!dialog) return null; ${script}`);
const legends = (app) => inDialog(app, `return [...dialog.querySelectorAll("legend")].map((l) => l.textContent.trim());`);
const alertText = (app) => inDialog(app, `return dialog.querySelector("[role=alert]")?.textContent.trim() ?? null;`);
const listHeader = (app) =>
  inDialog(app, `return [...dialog.querySelectorAll("span")].map((s) => s.textContent.trim()).find((t) => / (included|selected)$/.test(t)) ?? null;`);
const listRows = (app) =>
  inDialog(app, `return [...dialog.querySelectorAll("[role=listitem]")].map((r) => r.textContent.replace(/\\s+/g, " ").trim());`);
const saveEnabled = (app) =>
  inDialog(app, `return !dialog.querySelector(".modal-action button.btn-primary").disabled;`);
const closed = (app) => eventually(async () => (await openDialogTitle(app)) === null, { message: "the dialog stayed open" });
const opened = (app, title) =>
  eventually(async () => (await openDialogTitle(app)) === title, { message: `no dialog "${title}"` });

async function checkItem(app, index) {
  const boxes = await app.driver.findElements(By.css("dialog[open] [role=listitem] input[type=checkbox]"));
  await boxes[index].click();
}

let service;
let app;
before(async () => {
  service = await startModelService({ count: 3 });
  app = await launchEditor(service, { files });
  await app.waitFor('[data-chip="block"]');
}, limit);
after(async () => {
  await app?.quit();
  await service?.close();
}, limit);

describe("the composition dialogs", () => {
  test("variables: the names of messages and blocks, stored in the database and the file", limit, async () => {
    await click(app, button("Variables"));
    await opened(app, "Variables");
    assert.deepEqual(await legends(app), ["Alpha", "name", "zeta"]);
    const inputs = await app.driver.findElements(By.css('dialog[open] input[placeholder="Enter value..."]'));
    for (const [input, value] of [
      [inputs[0], "A1"],
      [inputs[1], "Ann"],
      [inputs[2], "<b>Z</b>"],
    ])
      await input.sendKeys(value);
    await click(app, dialogButton("Save"));
    await closed(app);
    assert.deepEqual(rows(app, "SELECT name, value FROM composition_variable ORDER BY name"), [
      { name: "Alpha", value: "A1" },
      { name: "name", value: "Ann" },
      { name: "zeta", value: "<b>Z</b>" },
    ]);
    await eventually(() => readIfThere(compositionFile(app, "letters"))?.includes("Ann"), {
      message: "the file has no variables",
    });
    assert.match(readIfThere(compositionFile(app, "letters")), /variables:[\s\S]*Alpha: A1[\s\S]*name: Ann/);

    // A variable chip opens the same dialog with the stored values; Esc stores nothing.
    await click(app, chip("variable", "zeta"));
    await opened(app, "Variables");
    const values = await app.run(
      `return [...document.querySelectorAll('dialog[open] input[placeholder="Enter value..."]')].map((i) => i.value)`,
    );
    assert.deepEqual(values, ["A1", "Ann", "<b>Z</b>"]);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await closed(app);
  });

  test("the block editor keeps typed text over an outside change and saves it to the row and file", limit, async () => {
    await click(app, chip("block", "greet"));
    await opened(app, "Edit Block: greet");
    const area = await app.waitFor("dialog[open] textarea");
    assert.equal(await area.getAttribute("value"), "Hello [[name]]");
    await area.sendKeys(" typed");
    writeFileSync(path.join(app.folders.dataFolder, "blocks", "greet.md"), "Changed outside [[name]]\n");
    const notice = await eventually(
      () => inDialog(app, `return dialog.querySelector("[role=status]")?.textContent.trim() ?? null;`),
      { ...watched, message: "no notice of the outside change" },
    );
    assert.match(notice, /changed outside the editor/);
    assert.equal(await area.getAttribute("value"), "Hello [[name]] typed");
    assert.equal(await inDialog(app, `return dialog.querySelector(".modal-action span").textContent.trim()`), "~5 tokens");
    await click(app, dialogButton("Save"));
    await closed(app);
    assert.deepEqual(rows(app, "SELECT content FROM block WHERE name = 'greet'"), [{ content: "Hello [[name]] typed" }]);
    assert.match(readIfThere(path.join(app.folders.dataFolder, "blocks", "greet.md")), /\nHello \[\[name\]\] typed\n?$/);
  });

  test("the block editor's insert menu replaces the selected text; Cancel stores nothing", limit, async () => {
    await click(app, chip("block", "greet"));
    await opened(app, "Edit Block: greet");
    const area = await app.waitFor("dialog[open] textarea");
    await app.run(`const area = document.querySelector("dialog[open] textarea"); area.focus(); area.setSelectionRange(0, 5);`);
    await click(app, dialogButton("+ Insert"));
    assert.equal(await app.run(`return document.getElementById("block-edit-dd").matches(":popover-open")`), true);
    await app.screenshot("composition-dialogs-insert-menu");
    await click(app, By.xpath('//*[@id="block-edit-dd"]//button[contains(normalize-space(), "New variable...")]'));
    const name = await app.waitFor('#block-edit-dd input[placeholder="variable name"]');
    await name.sendKeys("who", Key.ENTER);
    assert.equal(await area.getAttribute("value"), "[[who]] [[name]] typed");
    await eventually(
      () => app.run(`const a = document.activeElement; return a?.tagName === "TEXTAREA" && a.selectionStart === 7 && a.selectionEnd === 7;`),
      { message: "the caret is not after the placeholder" },
    );
    assert.equal(await app.run(`return document.getElementById("block-edit-dd").matches(":popover-open")`), false);
    await click(app, dialogButton("Cancel"));
    await closed(app);
    assert.deepEqual(rows(app, "SELECT content FROM block WHERE name = 'greet'"), [{ content: "Hello [[name]] typed" }]);
  });

  test("Esc in the block editor's insert menu closes only the menu; the typed text stays", limit, async () => {
    await click(app, chip("block", "greet"));
    await opened(app, "Edit Block: greet");
    const area = await app.waitFor("dialog[open] textarea");
    await area.sendKeys(" more");
    await click(app, dialogButton("+ Insert"));
    assert.equal(await app.run(`return document.getElementById("block-edit-dd").matches(":popover-open")`), true);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await eventually(() => app.run(`return !document.getElementById("block-edit-dd").matches(":popover-open")`));
    assert.equal(await openDialogTitle(app), "Edit Block: greet");
    assert.equal(await area.getAttribute("value"), "Hello [[name]] typed more");
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await closed(app);
    assert.deepEqual(rows(app, "SELECT content FROM block WHERE name = 'greet'"), [{ content: "Hello [[name]] typed" }]);
  });

  test("RAG chunks: all at first, one unchecked, the selection stored in order", limit, async () => {
    await click(app, chip("rag", "kb"));
    await opened(app, "RAG Chunks: kb");
    await eventually(async () => (await listHeader(app)) === "All 3 chunks included", { message: "no chunk list" });
    assert.deepEqual(await listRows(app), [
      "facts #0 First fact here.",
      "facts #1 Second fact here.",
      "facts #2 Third fact here.",
    ]);
    await checkItem(app, 1);
    assert.equal(await listHeader(app), "2 of 3 chunks selected");
    await app.screenshot("composition-dialogs-rag");
    await click(app, dialogButton("Save"));
    await closed(app);
    const stored = rows(
      app,
      "SELECT c.content FROM composition_rag_selection s JOIN rag_chunk c ON c.id = s.chunk_id ORDER BY s.position",
    );
    assert.deepEqual(stored.map((r) => r.content), ["First fact here.", "Third fact here."]);
  });

  test("CSV settings: the format and the rows stored", limit, async () => {
    await click(app, chip("csv", "people"));
    await opened(app, "CSV Settings: people");
    await eventually(async () => (await listHeader(app)) === "All 3 rows included", { message: "no row list" });
    assert.deepEqual(await listRows(app), ["Row 1 Ann, Paris", "Row 2 Bob, Rome, Lazio", "Row 3 Cid, Oslo"]);
    const checked = () => inDialog(app, `return dialog.querySelector("input[type=radio]:checked").parentElement.textContent.trim();`);
    assert.equal(await checked(), "CSV");
    await click(app, By.xpath('//dialog[@open]//label[normalize-space()="JSON"]'));
    assert.equal(await checked(), "JSON");
    await app.screenshot("composition-dialogs-csv");
    await checkItem(app, 0);
    assert.equal(await listHeader(app), "2 of 3 rows selected");
    await click(app, dialogButton("Save"));
    await closed(app);
    assert.deepEqual(rows(app, "SELECT format FROM composition_csv_format"), [{ format: "json" }]);
    const stored = rows(
      app,
      "SELECT r.position FROM composition_csv_selection s JOIN csv_row r ON r.id = s.row_id ORDER BY r.position",
    );
    assert.deepEqual(stored.map((r) => r.position), [1, 2]);
  });

  test("the response format shows its schema indented", limit, async () => {
    await click(app, chip("response-format", "answer"));
    await opened(app, "Response Format: answer");
    assert.equal(await inDialog(app, `return dialog.querySelector("pre").textContent;`), JSON.stringify(schema, null, 2));
    await click(app, dialogButton("Close"));
    await closed(app);
  });

  test("the preview shows the message as it would be sent, markup as text", limit, async () => {
    await click(app, button("Preview"));
    await opened(app, "Preview");
    const shown = await inDialog(
      app,
      `return [...dialog.querySelectorAll("pre")].map((p) => ({ text: p.textContent, markup: p.querySelector("b") !== null }));`,
    );
    assert.equal(shown.length, 1);
    assert.equal(shown[0].markup, false);
    assert.equal(shown[0].text.split("\n")[0], "<b>Z</b> Hello Ann typed A1");
    assert.match(shown[0].text, /\nFirst fact here\.[\s\S]*Third fact here\.\|/);
    assert.doesNotMatch(shown[0].text, /Second fact/);
    assert.match(shown[0].text, /"Rome, Lazio"/);
    assert.doesNotMatch(shown[0].text, /Paris/);
    assert.equal(await inDialog(app, `return dialog.textContent.includes("Message 1")`), true);
    await click(app, dialogButton("Close"));
    await closed(app);
  });

  test("a RAG space deleted while its dialog is open says not found and cannot be saved", limit, async () => {
    await click(app, chip("rag", "kb"));
    await opened(app, "RAG Chunks: kb");
    await eventually(async () => (await listHeader(app)) !== null, { message: "no chunk list" });
    rmSync(path.join(app.folders.dataFolder, "rag", "kb"), { recursive: true });
    await eventually(async () => (await alertText(app)) === 'RAG space "kb" not found', {
      ...watched,
      message: "no not-found text",
    });
    assert.equal(await saveEnabled(app), false);
    await click(app, dialogButton("Cancel"));
    await closed(app);
  });

  test("a block deleted while it is edited keeps the dialog and the text", limit, async () => {
    await click(app, chip("block", "greet"));
    await opened(app, "Edit Block: greet");
    const area = await app.waitFor("dialog[open] textarea");
    await area.sendKeys(" unsaved");
    rmSync(path.join(app.folders.dataFolder, "blocks", "greet.md"));
    await eventually(async () => (await alertText(app)) === 'Block "greet" not found', {
      ...watched,
      message: "no not-found text",
    });
    await click(app, dialogButton("Save"));
    assert.equal(await openDialogTitle(app), "Edit Block: greet");
    assert.equal(await area.getAttribute("value"), "Hello [[name]] typed unsaved");
    await click(app, dialogButton("Cancel"));
    await closed(app);
  });
});

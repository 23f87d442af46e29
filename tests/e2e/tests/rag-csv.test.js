// The RAG and CSVs tabs of the left column as a user meets them, checked against the rows in the
// database and the bytes in the data folder: spaces created, documents imported whole and in
// chunks with the preview the dialog showed, unsaved text kept from Esc; CSV tables created and
// edited in the grid with its keyboard moves, and a composition's chosen rows still the same rows
// after a row above them was deleted.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";
import { execute, query } from "../lib/system.js";

const limit = { timeout: 60000 };

const field = (legend) =>
  By.xpath(`//dialog[@open]//fieldset[legend[normalize-space()="${legend}"]]//*[self::input or self::textarea]`);
const dialogButton = (text) => By.xpath(`//dialog[@open]//button[normalize-space()="${text}"]`);
const button = (text) => By.xpath(`//button[normalize-space()="${text}"]`);
const dialogText = (text) => By.xpath(`//dialog[@open]//*[normalize-space()="${text}"]`);
const cell = (row, column) => By.css(`dialog[open] [data-cell="${row}-${column}"]`);

async function openTab(app, name) {
  await app.driver.findElement(By.xpath(`//*[@role="tab"][normalize-space()="${name}"]`)).click();
}

async function typeInto(element, text) {
  await element.sendKeys(Key.chord(Key.CONTROL, "a"));
  await element.sendKeys(Key.DELETE);
  await element.sendKeys(...text.split(/(\n)/).map((part) => (part === "\n" ? Key.ENTER : part)));
}

// A dialog's box slides into place as it opens; a click aimed at it meanwhile lands beside it.
const settled = (app) =>
  app.driver.wait(
    () =>
      app.run(`return [...document.querySelectorAll("dialog[open]")].every((d) =>
        d.getAnimations({ subtree: true }).every((a) => a.playState !== "running"))`),
    5000,
    "the dialog did not settle",
  );

// Moves the pointer onto the element before clicking it, as a person does. Under automation the
// first layout of a freshly filled dialog can report stale positions until the pointer moves,
// and a click aimed by them lands beside the button.
async function press(app, element) {
  await app.driver.actions().move({ origin: element }).perform();
  await element.click();
}

const toasts = (app) =>
  app.run(`return [...document.querySelectorAll(".toast-stack .alert")].map((t) => t.textContent.trim())`);
const dialogCount = (app) => app.run(`return document.querySelectorAll("dialog[open]").length`);
const waitClosed = (app) =>
  app.driver.wait(async () => (await dialogCount(app)) === 0, 10000, "the dialog did not close");
const activeCell = (app) => app.run(`return document.activeElement?.getAttribute("data-cell") ?? null`);
// The grid moves the focus once the target row is rendered, a moment after the key.
const focusedCell = async (app, expected) => {
  await app.driver.wait(async () => (await activeCell(app)) === expected, 2000).catch(() => {});
  const found = await activeCell(app);
  return found;
};
const headerValues = (app) =>
  app.run(`return [...document.querySelectorAll("dialog[open] thead input")].map((input) => input.value)`);

describe("the RAG tab", () => {
  let app;
  before(async () => {
    app = await launchApp();
    await app.waitForLayout();
    await openTab(app, "RAG");
  }, limit);
  after(async () => app?.quit(), limit);

  const rag = () => path.join(app.folders.dataFolder, "rag");

  test("a space is created under its normalised name", limit, async () => {
    await app.driver.findElement(button("+ New RAG Space")).click();
    const name = await app.driver.wait(until.elementLocated(field("Space Name")), 5000);
    await name.sendKeys("Knowledge Base!");
    assert.equal(await name.getAttribute("value"), "knowledge-base");
    await app.driver.findElement(dialogButton("Create")).click();
    await waitClosed(app);
    await app.driver.wait(until.elementLocated(By.xpath(`//button[contains(., "knowledge-base")]`)), 5000);
    assert.deepEqual(query(app.folders.database, "SELECT name FROM rag_space"), [{ name: "knowledge-base" }]);
    assert.ok(statSync(path.join(rag(), "knowledge-base")).isDirectory());
  });

  test("a chunked import stores the chunks its preview counted, text and file as read back", limit, async () => {
    await app.driver.findElement(button("+ Doc")).click();
    await app.driver.findElement(field("Document Name")).sendKeys("  Guide  ");
    const paragraphs = [
      "Korvella keeps every resource as a file.",
      "The database mirrors the files, and the files win.",
      "Chunks are cut by paragraphs, then lines, then sentences. Then words.",
    ];
    const content = `\n  ${paragraphs.join("\n\n")}  \n`;
    await typeInto(await app.driver.findElement(field("Content (paste text/markdown)")), content);
    await app.driver.findElement(By.xpath(`//dialog[@open]//label[contains(., "Auto-chunk this document")]//input`)).click();
    await typeInto(await app.driver.findElement(field("Max chunk size (chars)")), "60");

    const expected = (await app.invoke("plugin:core|chunkText", { text: content, size: 60 })).value;
    assert.ok(expected.length > 2, JSON.stringify(expected));
    const line = `Preview: ${expected.length} chunks`;
    await app.driver.wait(until.elementLocated(dialogText(line)), 5000, `no "${line}"`);
    const shown = await app.run(
      `return [...document.querySelectorAll('dialog[open] [aria-label="Chunk preview"] p')].map((p) => p.textContent.trim())`,
    );
    assert.deepEqual(shown, expected.map((chunk, i) => `Chunk ${i}: ${chunk}`));

    await app.driver.findElement(dialogButton("Import")).click();
    await waitClosed(app);
    const [document] = query(app.folders.database, "SELECT * FROM rag_document");
    assert.equal(document.name, "Guide");
    assert.equal(document.is_chunked, 1);
    assert.equal(document.chunk_size, 60);
    assert.equal(document.original_content, content.trim());
    const chunks = query(app.folders.database, `SELECT position, content FROM rag_chunk ORDER BY position`);
    assert.deepEqual(chunks, expected.map((text, position) => ({ position, content: text })));
    const file = readFileSync(path.join(rag(), "knowledge-base", "Guide.md"), "utf8");
    assert.equal(file, `---\ncreated: '${document.created_at}'\nchunk_size: 60\n---\n${content.trim()}\n`);
  });

  test("a whole import is one chunk without a size, and the list shows both documents", limit, async () => {
    await app.driver.findElement(button("+ Doc")).click();
    await app.driver.findElement(dialogButton("Import")).click();
    await app.driver.wait(until.elementLocated(dialogText("Document name is required")), 5000);
    await app.driver.findElement(field("Document Name")).sendKeys("notes");
    await app.driver.findElement(field("Content (paste text/markdown)")).sendKeys("  One <b>line</b>  ");

    // Esc with typed text asks first; keeping the dialog keeps the text.
    await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await app.driver.wait(until.elementLocated(dialogText("Discard unsaved changes?")), 5000);
    await app.driver.findElement(By.xpath(`//dialog[@open and @role="alertdialog"]//button[normalize-space()="Cancel"]`)).click();
    await app.driver.wait(async () => (await dialogCount(app)) === 1, 5000);
    assert.equal(await app.driver.findElement(field("Document Name")).getAttribute("value"), "notes");

    await app.driver.findElement(dialogButton("Import")).click();
    await waitClosed(app);
    const [document] = query(app.folders.database, "SELECT * FROM rag_document WHERE name = 'notes'");
    assert.equal(document.is_chunked, 0);
    assert.equal(document.chunk_size, null);
    assert.deepEqual(query(app.folders.database, `SELECT content FROM rag_chunk WHERE document_id = '${document.id}'`), [
      { content: "One <b>line</b>" },
    ]);
    const file = readFileSync(path.join(rag(), "knowledge-base", "notes.md"), "utf8");
    assert.equal(file, `---\ncreated: '${document.created_at}'\n---\nOne <b>line</b>\n`);

    await app.driver.findElement(By.xpath(`//button[contains(., "knowledge-base")]`)).click();
    const documents = await app.driver.wait(async () => {
      const rows = await app.run(
        `return [...document.querySelectorAll('[data-testid="rag-document"] button[aria-expanded]')].map((b) => b.textContent.replace(/\\s+/g, " ").trim())`,
      );
      return rows.length === 2 ? rows : null;
    }, 5000);
    assert.deepEqual(documents, ["› notes whole", "› Guide chunked"]);
    await app.driver.findElement(By.xpath(`//button[contains(., "notes")]`)).click();
    // File content is shown as text: the tag stays visible, no element is made of it.
    await app.driver.wait(until.elementLocated(By.css('[aria-label="Chunks of notes"] p')), 5000);
    const chunk = await app.run(`
      const item = document.querySelector('[aria-label="Chunks of notes"] [role=listitem]');
      return { text: item.textContent.replace(/\\s+/g, " ").trim(), elements: item.querySelectorAll("b").length };`);
    assert.deepEqual(chunk, { text: "Chunk 0 One <b>line</b>", elements: 0 });
  });

  test("an outside change of another resource leaves the import dialog's text alone", limit, async () => {
    await app.driver.findElement(button("+ Doc")).click();
    await app.driver.findElement(field("Document Name")).sendKeys("draft");
    await app.driver.findElement(field("Content (paste text/markdown)")).sendKeys("Typed, not yet imported.");
    writeFileSync(path.join(app.folders.dataFolder, "blocks", "outside.md"), "Written by another program\n");
    // The watcher's delay, then the lists reload.
    await app.driver.wait(() => query(app.folders.database, "SELECT id FROM block WHERE name = 'outside'").length === 1, 15000);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await app.driver.findElement(field("Document Name")).getAttribute("value"), "draft");
    assert.equal(await app.driver.findElement(field("Content (paste text/markdown)")).getAttribute("value"), "Typed, not yet imported.");
    // Cancel with typed text asks too; Discard closes without storing anything.
    await app.driver.findElement(dialogButton("Cancel")).click();
    await app.driver.wait(until.elementLocated(dialogText("Discard unsaved changes?")), 5000);
    await app.driver.findElement(dialogButton("Discard")).click();
    await waitClosed(app);
    assert.deepEqual(query(app.folders.database, "SELECT id FROM rag_document WHERE name = 'draft'"), []);
  });

  test("a restart reads the imported documents back as stored and keeps every chunk id", limit, async () => {
    const chunks = (db) => query(db, "SELECT d.name, c.id, c.content FROM rag_chunk c JOIN rag_document d ON d.id = c.document_id ORDER BY d.name, c.position");
    const before = chunks(app.folders.database);
    assert.ok(before.length > 3);
    const home = app.folders.home;
    await app.quit();
    app = await launchApp({ home });
    await app.waitForLayout();
    assert.deepEqual(chunks(app.folders.database), before);
  });

  test("a document and then its space are deleted through their confirmations", limit, async () => {
    await openTab(app, "RAG");
    const space = By.xpath(`//*[@data-testid="rag-space"][.//button[contains(., "knowledge-base")]]`);
    const spaceHeader = By.xpath(`//button[@aria-expanded][contains(., "knowledge-base")]`);
    const confirmText = () => app.run(`return document.querySelector("dialog[open][role=alertdialog] p")?.textContent ?? null`);
    const confirm = (label) => By.xpath(`//dialog[@open and @role="alertdialog"]//button[normalize-space()="${label}"]`);
    await app.driver.findElement(spaceHeader).click();
    const guide = By.xpath(`//*[@data-testid="rag-document"][.//button[contains(., "Guide")]]`);
    await app.driver.wait(until.elementLocated(guide), 5000);
    const [{ id: guideId }] = query(app.folders.database, "SELECT id FROM rag_document WHERE name = 'Guide'");

    // Cancel deletes nothing; the document's "x" does not name it.
    await app.driver.findElement(guide).findElement(By.xpath(`.//button[normalize-space()="x"]`)).click();
    await app.driver.wait(async () => (await confirmText()) === "Delete this document and its chunks? This cannot be undone.", 5000);
    await app.driver.findElement(confirm("Cancel")).click();
    await waitClosed(app);
    assert.equal(query(app.folders.database, "SELECT id FROM rag_document WHERE name = 'Guide'").length, 1);

    await app.driver.findElement(guide).findElement(By.xpath(`.//button[normalize-space()="x"]`)).click();
    await app.driver.wait(until.elementLocated(confirm("Delete")), 5000);
    await app.driver.findElement(confirm("Delete")).click();
    await waitClosed(app);
    await app.driver.wait(async () => (await app.driver.findElements(guide)).length === 0, 5000, "the document still shows");
    assert.deepEqual(query(app.folders.database, "SELECT name FROM rag_document"), [{ name: "notes" }]);
    assert.deepEqual(query(app.folders.database, `SELECT id FROM rag_chunk WHERE document_id = '${guideId}'`), []);
    assert.equal(existsSync(path.join(rag(), "knowledge-base", "Guide.md")), false);
    assert.equal(existsSync(path.join(rag(), "knowledge-base", "notes.md")), true);

    // The space's own "x" sits in its header row, beside "+ Doc".
    await app.driver.findElement(space).findElement(By.xpath(`./div[1]//button[normalize-space()="x"]`)).click();
    await app.driver.wait(
      async () => (await confirmText()) === 'Delete RAG space "knowledge-base" and all its documents? This cannot be undone.',
      5000,
    );
    await app.driver.findElement(confirm("Delete")).click();
    await waitClosed(app);
    await app.driver.wait(until.elementLocated(By.xpath(`//p[normalize-space()="No RAG spaces yet"]`)), 5000);
    assert.deepEqual(query(app.folders.database, "SELECT name FROM rag_space"), []);
    assert.deepEqual(query(app.folders.database, "SELECT id FROM rag_document"), []);
    assert.equal(existsSync(path.join(rag(), "knowledge-base")), false);
  });
});

describe("the CSVs tab", () => {
  let app;
  before(async () => {
    app = await launchApp({
      files: {
        ".korvella/csvs/letters.csv": "letter\r\nA\r\nB\r\nC\r\nD",
        ".korvella/csvs/doomed.csv": "word\r\nkept",
      },
    });
    await app.waitForLayout();
    await openTab(app, "CSVs");
  }, limit);
  after(async () => app?.quit(), limit);

  const csvFile = (name) => readFileSync(path.join(app.folders.dataFolder, "csvs", `${name}.csv`), "utf8");
  const editTable = async (name) => {
    await app.driver
      .findElement(By.xpath(`//*[@data-testid="resource-card"][.//span[normalize-space()="${name}"]]//button[normalize-space()="Edit"]`))
      .click();
    await app.driver.wait(until.elementLocated(cell(0, 0)), 10000);
    await settled(app);
  };

  test("a table is created in the grid, with the keyboard's moves, and written as its bytes", limit, async () => {
    await app.driver.findElement(button("+ New CSV")).click();
    const name = await app.driver.wait(until.elementLocated(field("Name")), 5000);
    await name.sendKeys("My Table!");
    assert.equal(await name.getAttribute("value"), "my-table");
    const headers = await app.driver.findElements(By.css("dialog[open] thead input"));
    await typeInto(headers[0], "name");
    await typeInto(headers[1], "note");
    await app.driver.findElement(cell(0, 0)).sendKeys("Ada", Key.TAB);
    assert.equal(await focusedCell(app, "0-1"), "0-1");
    await app.driver.switchTo().activeElement().sendKeys('says "hi", twice');
    await app.driver.findElement(dialogButton("+ Row")).click();
    await app.driver.findElement(cell(0, 1)).sendKeys(Key.TAB);
    assert.equal(await focusedCell(app, "1-0"), "1-0");
    await app.driver.switchTo().activeElement().sendKeys("Bob", Key.chord(Key.SHIFT, Key.TAB));
    assert.equal(await focusedCell(app, "0-1"), "0-1");
    // Tab leaves the grid from its last cell.
    await app.driver.findElement(cell(1, 1)).sendKeys(Key.TAB);
    assert.equal(await focusedCell(app, null), null);

    await app.driver.findElement(dialogButton("Create")).click();
    await waitClosed(app);
    assert.equal(csvFile("my-table"), 'name,note\r\nAda,"says ""hi"", twice"\r\nBob,');
    const [table] = query(app.folders.database, "SELECT * FROM csv WHERE name = 'my-table'");
    assert.equal(table.headers, "name,note");
    assert.deepEqual(query(app.folders.database, `SELECT position, cells FROM csv_row WHERE csv_id = '${table.id}' ORDER BY position`), [
      { position: 0, cells: 'Ada,"says ""hi"", twice"' },
      { position: 1, cells: "Bob," },
    ]);
    const line = await app.driver.findElement(By.xpath(`//*[@data-testid="resource-card"][.//span[normalize-space()="my-table"]]//p`));
    assert.equal(await line.getAttribute("textContent"), "name, note");
  });

  test("an edit adds and removes rows and columns, new columns never taking a header's name", limit, async () => {
    const [table] = query(app.folders.database, "SELECT id FROM csv WHERE name = 'my-table'");
    const rowsBefore = query(app.folders.database, `SELECT id FROM csv_row WHERE csv_id = '${table.id}' ORDER BY position`);
    await editTable("my-table");
    assert.equal(await app.driver.findElement(By.css("dialog[open] h3")).getText(), "Edit CSV: my-table");
    assert.deepEqual(await headerValues(app), ["name", "note"]);
    await press(app, await app.driver.findElement(By.css('dialog[open] button[title="Add column"]')));
    assert.deepEqual(await headerValues(app), ["name", "note", "column-3"]);
    await app.driver.findElements(By.css('dialog[open] button[title="Remove column"]')).then((buttons) => press(app, buttons[1]));
    assert.deepEqual(await headerValues(app), ["name", "column-3"]);
    await press(app, await app.driver.findElement(By.css('dialog[open] button[title="Add column"]')));
    assert.deepEqual(await headerValues(app), ["name", "column-3", "column-4"]);
    await app.driver.findElements(By.css('dialog[open] button[title="Remove row"]')).then((buttons) => press(app, buttons[0]));
    await app.driver.findElement(dialogButton("+ Row")).click();
    await app.driver.findElement(cell(1, 2)).sendKeys("new");
    await app.driver.findElement(dialogButton("Save")).click();
    await waitClosed(app);

    assert.equal(csvFile("my-table"), "name,column-3,column-4\r\nBob,,\r\n,,new");
    const rows = query(app.folders.database, `SELECT id, position, cells FROM csv_row WHERE csv_id = '${table.id}' ORDER BY position`);
    assert.deepEqual(rows.map(({ position, cells }) => ({ position, cells })), [
      { position: 0, cells: "Bob,," },
      { position: 1, cells: ",,new" },
    ]);
    // Bob's row keeps its id; the new row has one of its own.
    assert.equal(rows[0].id, rowsBefore[1].id);
    assert.ok(!rowsBefore.some((row) => row.id === rows[1].id));
    assert.equal(query(app.folders.database, `SELECT headers FROM csv WHERE id = '${table.id}'`)[0].headers, "name,column-3,column-4");
  });

  test("a composition's chosen rows stay the same rows after a row above them is deleted", limit, async () => {
    const db = app.folders.database;
    const [table] = query(db, "SELECT id FROM csv WHERE name = 'letters'");
    const before = query(db, `SELECT id, cells FROM csv_row WHERE csv_id = '${table.id}' ORDER BY position`);
    assert.deepEqual(before.map((row) => row.cells), ["A", "B", "C", "D"]);
    const [, b, c, d] = before.map((row) => row.id);
    execute(
      db,
      `INSERT INTO composition (id, name, created_at, updated_at) VALUES ('pick', 'pick', 't', 't');
       INSERT INTO composition_csv_selection (composition_id, csv_id, row_id) VALUES ('pick', '${table.id}', '${c}');
       INSERT INTO composition_csv_selection (composition_id, csv_id, row_id) VALUES ('pick', '${table.id}', '${b}');`,
    );
    await editTable("letters");
    await app.driver.findElements(By.css('dialog[open] button[title="Remove row"]')).then((buttons) => press(app, buttons[1]));
    await app.driver.findElement(dialogButton("Save")).click();
    await waitClosed(app);

    const after = query(db, `SELECT id, cells FROM csv_row WHERE csv_id = '${table.id}' ORDER BY position`);
    assert.deepEqual(after.map((row) => row.cells), ["A", "C", "D"]);
    assert.deepEqual(after.map((row) => row.id), [before[0].id, c, d]);
    assert.deepEqual(query(db, "SELECT row_id FROM composition_csv_selection WHERE composition_id = 'pick'"), [{ row_id: c }]);
    const selected = query(
      db,
      `SELECT r.cells FROM composition_csv_selection s JOIN csv_row r ON r.id = s.row_id WHERE s.composition_id = 'pick'`,
    );
    assert.deepEqual(selected, [{ cells: "C" }]);
    assert.equal(csvFile("letters"), "letter\r\nA\r\nC\r\nD");
  });

  test("a table deleted outside while its editor is open keeps the typed text and refuses to save", limit, async () => {
    await editTable("doomed");
    await app.driver.findElement(cell(0, 0)).sendKeys(" and typed");
    rmSync(path.join(app.folders.dataFolder, "csvs", "doomed.csv"));
    // The watcher's delay, then the lists reload without the table.
    await app.driver.wait(until.elementLocated(dialogText("This CSV table no longer exists.")), 15000);
    await app.driver.findElement(dialogButton("Save")).click();
    // The core's refusal shows as an error toast; the dialog stays with the grid as typed.
    await app.driver.wait(async () => (await toasts(app)).includes("This CSV table no longer exists"), 5000, "no refusal");
    assert.equal(await dialogCount(app), 1);
    assert.equal(await app.driver.findElement(cell(0, 0)).getAttribute("value"), "kept and typed");
    assert.equal(existsSync(path.join(app.folders.dataFolder, "csvs", "doomed.csv")), false);
    assert.deepEqual(query(app.folders.database, "SELECT id FROM csv WHERE name = 'doomed'"), []);
  });
});

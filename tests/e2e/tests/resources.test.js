// The resource library in the left column: blocks, tools and response formats created, edited
// and deleted through their dialogs with their files and rows checked, the dialogs' refusals,
// unsaved text kept from Esc, Cancel and outside changes, images added through the file input,
// "Open Folder" reaching the system's handler, and outside edits reaching the lists.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";
import { execute, query } from "../lib/system.js";

const limit = { timeout: 60000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Elements by the texts a user sees.
const tabButton = (name) => By.xpath(`//*[@role="tab"][normalize-space()="${name}"]`);
const panelButton = (text) => By.xpath(`//section[@aria-label="Resource library"]//button[normalize-space()="${text}"]`);
const topDialog = `(//dialog[@open])[last()]`;
const dialogButton = (text) => By.xpath(`${topDialog}//button[normalize-space()="${text}"]`);
const field = (legend) =>
  By.xpath(`${topDialog}//fieldset[legend[normalize-space()="${legend}"]]//*[self::input or self::textarea]`);
const card = (name) =>
  By.xpath(`//*[@data-testid="resource-card"][.//span[normalize-space()="${name}"]]`);

const openDialogs = (app) => app.run(`return [...document.querySelectorAll("dialog[open]")].map((d) => d.querySelector("h3")?.textContent ?? d.textContent.trim())`);
const errorLine = (app) => app.run(`return [...document.querySelectorAll("dialog[open] p.text-error")].map((p) => p.textContent.trim())`);
const cardNames = (app) =>
  app.run(`return [...document.querySelectorAll('[data-testid="resource-card"] span.font-medium')].map((s) => s.textContent)`);
const toasts = (app) =>
  app.run(`return [...document.querySelectorAll(".toast-stack .alert")].map((t) => t.textContent.trim())`);

async function showTab(app, name) {
  await app.driver.findElement(tabButton(name)).click();
  await app.driver.wait(async () => (await app.run(`return document.querySelector('[role=tab][aria-selected=true]').textContent.trim()`)) === name, 2000);
}

async function click(app, locator) {
  const element = await app.driver.wait(until.elementLocated(locator), 5000, `nothing at ${locator}`);
  await element.click();
}

async function typeInto(app, legend, text) {
  const input = await app.driver.findElement(field(legend));
  await input.sendKeys(Key.chord(Key.CONTROL, "a"));
  await input.sendKeys(Key.DELETE);
  if (text) await input.sendKeys(text);
}

// Replaces the JSON editor's text as a paste would: everything selected, then a paste event with
// the text as its clipboard data, which the editor takes like the user's Ctrl+V.
async function pasteJson(app, text) {
  const editor = await app.driver.findElement(By.xpath(`${topDialog}//*[contains(@class, "cm-content")]`));
  await editor.click();
  await editor.sendKeys(Key.chord(Key.CONTROL, "a"));
  await app.run(
    `const data = new DataTransfer();
     data.setData("text/plain", arguments[1]);
     arguments[0].dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`,
    editor,
    text,
  );
}

const editorText = (app) => app.run(`return document.querySelector("dialog[open] .cm-content").innerText`);

async function waitForDialogs(app, count) {
  await app.driver.wait(async () => (await openDialogs(app)).length === count, 5000, `not ${count} dialogs open`);
}

async function waitForError(app, text) {
  await app.driver.wait(async () => (await errorLine(app)).includes(text), 5000, `no error "${text}"`);
}

const readJson = (file) => JSON.parse(readFileSync(file, "utf8"));

describe("blocks", () => {
  let app;
  let blocks;
  before(async () => {
    app = await launchApp({ files: { ".korvella/blocks/taken.md": "Already here" } });
    await app.waitForLayout();
    blocks = path.join(app.folders.dataFolder, "blocks");
  }, limit);
  after(async () => app?.quit(), limit);

  test("the panel opens on Blocks with its six tabs", limit, async () => {
    const tabs = await app.run(`return [...document.querySelectorAll('section[aria-label="Resource library"] [role=tab]')].map((t) => [t.textContent.trim(), t.getAttribute("aria-selected")])`);
    assert.deepEqual(tabs, [
      ["Blocks", "true"],
      ["Tools", "false"],
      ["Response Formats", "false"],
      ["RAG", "false"],
      ["Images", "false"],
      ["CSVs", "false"],
    ]);
    assert.deepEqual(await cardNames(app), ["taken"]);
  });

  test("a new block is refused for an empty or taken name, then created as typed", limit, async () => {
    await click(app, panelButton("+ New Block"));
    await waitForDialogs(app, 1);
    await typeInto(app, "Name", "---");
    await click(app, dialogButton("Create"));
    await waitForError(app, "Name is required");
    await typeInto(app, "Name", "Taken");
    assert.equal(await app.driver.findElement(field("Name")).getAttribute("value"), "taken");
    await click(app, dialogButton("Create"));
    await waitForError(app, "Name already in use");

    await typeInto(app, "Name", "-My Notes!-");
    assert.equal(await app.driver.findElement(field("Name")).getAttribute("value"), "-my-notes-");
    const content = await app.driver.findElement(field("Content"));
    await content.sendKeys(Key.ENTER, "Hello <b>world</b>", Key.ENTER);
    assert.match(await app.text(`dialog[open] .text-xs.opacity-50`), /^~\d+ tokens$/);
    await click(app, dialogButton("Create"));
    await waitForDialogs(app, 0);

    assert.deepEqual(await cardNames(app), ["my-notes", "taken"]);
    // Markup in the content is shown as text.
    assert.equal(await app.driver.findElement(card("my-notes")).findElement(By.css("pre")).getText(), "Hello <b>world</b>");
    const [row] = query(app.folders.database, "SELECT name, content FROM block WHERE name = 'my-notes'");
    assert.deepEqual(row, { name: "my-notes", content: "\nHello <b>world</b>\n" });
    assert.match(readFileSync(path.join(blocks, "my-notes.md"), "utf8"), /^---\ncreated: '.+'\nupdated: '.+'\n---\n\nHello <b>world<\/b>\n\n$/);
  });

  test("a deleted block loses its file and its row", limit, async () => {
    await app.driver.findElement(card("my-notes")).findElement(By.css('button[aria-label="Delete my-notes"]')).click();
    assert.equal(await app.text("dialog[open][role=alertdialog] p"), 'Delete block "my-notes"? This cannot be undone.');
    await click(app, dialogButton("Delete"));
    await app.driver.wait(async () => (await cardNames(app)).join() === "taken", 5000);
    assert.equal(existsSync(path.join(blocks, "my-notes.md")), false);
    assert.deepEqual(query(app.folders.database, "SELECT name FROM block"), [{ name: "taken" }]);
  });

  test("unsaved text survives Esc and Cancel until the user discards it", limit, async () => {
    await click(app, panelButton("+ New Block"));
    await waitForDialogs(app, 1);
    await typeInto(app, "Name", "draft");
    await app.driver.findElement(field("Content")).sendKeys("keep me");
    await app.driver.findElement(field("Content")).sendKeys(Key.ESCAPE);
    await waitForDialogs(app, 2);
    assert.equal(await app.text("dialog[open][role=alertdialog] p"), "Discard unsaved changes?");
    await click(app, dialogButton("Cancel"));
    await waitForDialogs(app, 1);
    assert.equal(await app.driver.findElement(field("Content")).getAttribute("value"), "keep me");
    await click(app, dialogButton("Cancel"));
    await waitForDialogs(app, 2);
    await click(app, dialogButton("Discard"));
    await waitForDialogs(app, 0);
    assert.deepEqual(query(app.folders.database, "SELECT name FROM block"), [{ name: "taken" }]);
    // An untouched dialog closes at once.
    await click(app, panelButton("+ New Block"));
    await waitForDialogs(app, 1);
    await click(app, dialogButton("Cancel"));
    await waitForDialogs(app, 0);
  });

  test("a create never writes over a file the scan could not read", limit, async () => {
    // A block file with a broken header has no row, so its name looks free to the dialog.
    writeFileSync(path.join(blocks, "broken.md"), "---\nkey: [unclosed\n---\nmy text");
    await sleep(3500);
    await click(app, panelButton("+ New Block"));
    await waitForDialogs(app, 1);
    await typeInto(app, "Name", "broken");
    await app.driver.findElement(field("Content")).sendKeys("new text");
    await click(app, dialogButton("Create"));
    await app.driver.wait(async () => (await toasts(app)).includes("Name already in use"), 5000, "no refusal");
    assert.equal(readFileSync(path.join(blocks, "broken.md"), "utf8"), "---\nkey: [unclosed\n---\nmy text");
    assert.equal((await openDialogs(app)).length, 1);
    assert.equal(await app.driver.findElement(field("Content")).getAttribute("value"), "new text");
    await click(app, dialogButton("Cancel"));
    await click(app, dialogButton("Discard"));
    await waitForDialogs(app, 0);
  });
});

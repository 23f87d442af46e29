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
  try {
    await element.click();
  } catch (e) {
    throw new Error(`click at ${locator}: ${e.message}`);
  }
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
  for (let attempt = 0; attempt < 3; attempt++) {
    await editor.click();
    await editor.sendKeys(Key.chord(Key.CONTROL, "a"));
    await app.run(
      `const data = new DataTransfer();
       data.setData("text/plain", arguments[1]);
       arguments[0].dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`,
      editor,
      text,
    );
    // The selection reaches the editor a moment after the keys: a paste before it lands beside
    // the old text, so it is made again.
    const squeeze = (value) => value.replace(/\s+/g, "");
    const landed = await app.driver.wait(async () => squeeze(await editorText(app)) === squeeze(text), 1000).catch(() => false);
    if (landed) return;
  }
  throw new Error(`the editor did not take the pasted text ${text}`);
}

const editorText = (app) => app.run(`return document.querySelector("dialog[open] .cm-content").innerText`);

// Waits until count dialogs are open and their opening transitions have ended, so a click lands
// where the button rests.
async function waitForDialogs(app, count) {
  const settled = () =>
    app.run(`const open = [...document.querySelectorAll("dialog[open]")];
      return open.length === arguments[0] && open.every((d) => d.getAnimations({ subtree: true }).length === 0);`, count);
  await app.driver.wait(settled, 5000, `not ${count} dialogs open`);
}

const confirmText = (app) => app.run(`return document.querySelector("dialog[open][role=alertdialog] p")?.textContent`);

async function waitForError(app, text) {
  await app.driver.wait(async () => (await errorLine(app)).includes(text), 5000).catch(async () => {
    throw new Error(`no error "${text}": the dialog shows ${JSON.stringify(await errorLine(app))}, its editor ${await editorText(app).catch(() => "-")}`);
  });
}

// The message of the confirmation once it has opened and settled.
async function waitForConfirm(app) {
  const settled = () =>
    app.run(`const d = document.querySelector("dialog[open][role=alertdialog]");
      return d !== null && [...document.querySelectorAll("dialog[open]")].every((o) => o.getAnimations({ subtree: true }).length === 0);`);
  await app.driver.wait(settled, 5000, "no confirmation");
  return confirmText(app);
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
    const shown = await app.driver.findElement(card("my-notes")).findElement(By.css("pre"));
    assert.equal(await app.run(`return [arguments[0].textContent, arguments[0].children.length]`, shown).then(JSON.stringify), JSON.stringify(["\nHello <b>world</b>\n", 0]));
    const [row] = query(app.folders.database, "SELECT name, content FROM block WHERE name = 'my-notes'");
    assert.deepEqual(row, { name: "my-notes", content: "\nHello <b>world</b>\n" });
    assert.match(readFileSync(path.join(blocks, "my-notes.md"), "utf8"), /^---\ncreated: '.+'\nupdated: '.+'\n---\n\nHello <b>world<\/b>\n$/);
  });

  test('"+ Insert" replaces the selection with the placeholder and leaves the caret after it', limit, async () => {
    await click(app, panelButton("+ New Block"));
    await waitForDialogs(app, 1);
    const content = await app.driver.findElement(field("Content"));
    await content.sendKeys("Hello there, world");
    await app.run(`arguments[0].setSelectionRange(6, 11)`, content);
    await click(app, By.css('dialog[open] button[title="Insert placeholder"]'));
    await click(app, By.xpath(`//*[@id="block-create-dd"]//button[contains(., "taken")]`));
    await app.driver.wait(async () => (await content.getAttribute("value")) === "Hello {{taken}}, world", 2000, "nothing inserted");
    await app.driver.wait(async () => (await app.run(`return [document.activeElement === arguments[0], arguments[0].selectionStart, arguments[0].selectionEnd]`, content)).join() === "true,15,15", 2000, "the caret is elsewhere");
    await click(app, dialogButton("Cancel"));
    await click(app, dialogButton("Discard"));
    await waitForDialogs(app, 0);
  });

  test("a deleted block loses its file and its row", limit, async () => {
    await app.driver.findElement(card("my-notes")).findElement(By.xpath('.//button[normalize-space()="x"]')).click();
    assert.equal(await waitForConfirm(app), 'Delete block "my-notes"? This cannot be undone.');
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
    assert.equal(await waitForConfirm(app), "Discard unsaved changes?");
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

// The JSON editor's module is loaded only when a dialog that edits JSON opens, and the dialog
// shows once the module is there: the first press in a fresh window opens it a moment later, whole,
// and nothing in it moves afterwards.
describe("the first JSON dialog of a fresh window", () => {
  let app;
  // The host notes each file the page requests in this file.
  const trace = path.join(process.env.KORVELLA_E2E_WORK, "first-json-dialog.trace");
  before(async () => {
    app = await launchApp({ env: { KORVELLA_STARTUP_TRACE: trace } });
    await app.waitForLayout();
  }, limit);
  after(async () => app?.quit(), limit);

  const editorRequests = () =>
    readFileSync(trace, "utf8").split("\n").filter((line) => line.startsWith("request ") && line.includes("vanilla-jsoneditor"));

  test("opens on the first press with its editor, keeps its buttons still, and saves the typed definition", limit, async () => {
    // Idle for a while after start-up, then on the Tools tab: nothing has asked for the module yet.
    await sleep(2500);
    await showTab(app, "Tools");
    assert.deepEqual(editorRequests(), []);

    // From the first frame that shows a dialog: the place of each of its buttons, and whether
    // the editor is in it.
    await app.run(`
      window.e2eDialogFrames = [];
      const frame = () => {
        const dialog = document.querySelector("dialog[open]");
        if (dialog) {
          const buttons = [...dialog.querySelectorAll("button")]
            .filter((b) => !b.closest(".modal-backdrop"))
            .map((b) => {
              const r = b.getBoundingClientRect();
              return [(b.textContent.trim() || b.title).slice(0, 30), ...[r.left, r.top, r.width, r.height].map(Math.round)].join(" ");
            });
          window.e2eDialogFrames.push({ at: performance.now(), editor: dialog.querySelector(".cm-content") !== null, buttons });
        }
        if (window.e2eDialogFrames.length === 0 || performance.now() - window.e2eDialogFrames[0].at < 1500) requestAnimationFrame(frame);
        else window.e2eDialogFramesDone = true;
      };
      requestAnimationFrame(frame);`);
    await click(app, panelButton("+ New Tool"));
    await app.driver.wait(() => app.run(`return window.e2eDialogFramesDone === true`), 15000, "no dialog opened on the press");
    const frames = await app.run(`return window.e2eDialogFrames`);
    assert.deepEqual(await openDialogs(app), ["New Tool"]);
    assert.equal(frames[0].editor, true, "the dialog showed before its editor");
    assert.ok(frames[0].buttons.some((b) => b.startsWith("Create ")), `no Create button at first: ${frames[0].buttons}`);
    // Each button of the first frame stays where it was (the editor may add its list of
    // validation issues inside itself, which moves nothing).
    const moved = frames.flatMap((f) => frames[0].buttons.filter((b) => !f.buttons.includes(b)).map((b) => `${b} -> ${f.buttons}`));
    assert.deepEqual([...new Set(moved)], [], "buttons moved or went");
    assert.equal(editorRequests().length, 1);

    const definition = { name: "first-tool", description: "Typed at once", parameters: { type: "object", properties: { city: { type: "string" } } } };
    await pasteJson(app, JSON.stringify(definition, null, 2));
    await click(app, dialogButton("Create"));
    await waitForDialogs(app, 0);
    const text = readFileSync(path.join(app.folders.dataFolder, "tools", "first-tool.json"), "utf8");
    const { created, updated } = JSON.parse(text);
    assert.match(created, /^\d{4}-\d\d-\d\dT/);
    const expected = { description: "Typed at once", parameters: definition.parameters, created, updated };
    assert.equal(text, JSON.stringify(expected, null, 2));
  });
});

describe("tools", () => {
  let app;
  let tools;
  before(async () => {
    app = await launchApp();
    await app.waitForLayout();
    tools = path.join(app.folders.dataFolder, "tools");
    await showTab(app, "Tools");
  }, limit);
  after(async () => app?.quit(), limit);

  const rows = () => query(app.folders.database, "SELECT name, description, parameters FROM tool ORDER BY name");

  test("a new tool is refused without a name, for a value that is no object, and for bad JSON", limit, async () => {
    await click(app, panelButton("+ New Tool"));
    await waitForDialogs(app, 1);
    await click(app, dialogButton("Create"));
    await waitForError(app, 'Tool definition must include a "name" field');
    for (const [text, refusal] of [
      ["[1, 2]", "Tool definition must be an object"],
      ['"get-weather"', "Tool definition must be an object"],
      ["null", "Invalid JSON"],
      ['{"name": 7, "parameters": {}}', '"name" must be a string'],
      ['{"name": "!?", "parameters": {}}', 'Tool definition must include a "name" field'],
    ]) {
      await pasteJson(app, text);
      await click(app, dialogButton("Create"));
      await waitForError(app, refusal);
    }
    // Text that does not parse is refused, whatever parsed before.
    await pasteJson(app, '{"name": "x",');
    await waitForError(app, "Invalid JSON");
    await click(app, dialogButton("Create"));
    await waitForError(app, "Invalid JSON");
    assert.deepEqual(rows(), []);
    assert.deepEqual(readdirSync(tools), []);
  });

  test("a function wrapper is created under its normalised name with compact parameters", limit, async () => {
    await pasteJson(app, JSON.stringify({
      type: "function",
      function: { name: "Get Weather", description: "Current <i>weather</i>", parameters: { type: "object", properties: { q: { type: "string" } } } },
    }, null, 2));
    await click(app, dialogButton("Create"));
    await waitForDialogs(app, 0);
    assert.deepEqual(await cardNames(app), ["get-weather"]);
    assert.deepEqual(rows(), [{ name: "get-weather", description: "Current <i>weather</i>", parameters: '{"type":"object","properties":{"q":{"type":"string"}}}' }]);
    const file = readJson(path.join(tools, "get-weather.json"));
    assert.deepEqual([file.description, file.parameters], ["Current <i>weather</i>", { type: "object", properties: { q: { type: "string" } } }]);
    assert.equal(await app.driver.findElement(card("get-weather")).findElement(By.css("p")).getText(), "Current <i>weather</i>");

    await click(app, panelButton("+ New Tool"));
    await waitForDialogs(app, 1);
    await pasteJson(app, '{"name": "get weather", "description": "again"}');
    await click(app, dialogButton("Create"));
    await waitForError(app, 'Name "get-weather" is already in use');
    await click(app, dialogButton("Cancel"));
    await click(app, dialogButton("Discard"));
    await waitForDialogs(app, 0);
  });

  test("the edit dialog refuses a rename, also of a definition with only a name, and stores a bare schema", limit, async () => {
    await app.driver.findElement(card("get-weather")).findElement(By.xpath(`.//button[normalize-space()="Edit"]`)).click();
    await waitForDialogs(app, 1);
    assert.deepEqual(await openDialogs(app), ["Edit Tool: get-weather"]);
    assert.equal(JSON.parse(await editorText(app)).name, "get-weather");
    for (const text of ['{"name": "other", "parameters": {}}', '{"name": "other"}']) {
      await pasteJson(app, text);
      await click(app, dialogButton("Save"));
      await waitForError(app, 'Cannot rename tool — name must stay "get-weather"');
    }
    await pasteJson(app, '{"type": "object", "properties": {}}');
    await click(app, dialogButton("Save"));
    await waitForDialogs(app, 0);
    assert.deepEqual(rows(), [{ name: "get-weather", description: "", parameters: '{"type": "object", "properties": {}}' }]);
    assert.deepEqual(readJson(path.join(tools, "get-weather.json")).parameters, { type: "object", properties: {} });
    assert.equal(await app.driver.findElement(card("get-weather")).findElement(By.css("p")).getText(), "(no description)");
  });

  test("an outside change keeps the dialog's text; a save of a row gone meanwhile fails and keeps it", limit, async () => {
    await app.driver.findElement(card("get-weather")).findElement(By.xpath(`.//button[normalize-space()="Edit"]`)).click();
    await waitForDialogs(app, 1);
    const text = '{"name": "get-weather", "description": "typed, not saved"}';
    await pasteJson(app, text);
    // Another program adds a tool: the list reloads under the dialog.
    writeFileSync(path.join(tools, "outside.json"), '{"description": "from outside", "parameters": {}}');
    await app.driver.wait(async () => (await cardNames(app)).includes("outside"), 6000, "the outside tool was not listed");
    assert.equal((await openDialogs(app)).length, 1);
    assert.equal(JSON.parse(await editorText(app)).description, "typed, not saved");
    // Esc asks before the typed text goes.
    await app.driver.findElement(By.css("dialog[open] .cm-content")).sendKeys(Key.ESCAPE);
    await waitForDialogs(app, 2);
    await click(app, dialogButton("Cancel"));
    await waitForDialogs(app, 1);

    execute(app.folders.database, "DELETE FROM tool WHERE name = 'get-weather'");
    await click(app, dialogButton("Save"));
    await app.driver.wait(async () => (await toasts(app)).includes("Tool not found"), 5000, "no refusal");
    assert.equal((await openDialogs(app)).length, 1);
    assert.equal(JSON.parse(await editorText(app)).description, "typed, not saved");
    await click(app, dialogButton("Cancel"));
    await click(app, dialogButton("Discard"));
    await waitForDialogs(app, 0);
  });

  test("a deleted tool loses its file and its row", limit, async () => {
    await app.driver.findElement(card("outside")).findElement(By.xpath('.//button[normalize-space()="x"]')).click();
    assert.equal(await waitForConfirm(app), 'Delete tool "outside"? This cannot be undone.');
    await click(app, dialogButton("Cancel"));
    assert.equal(existsSync(path.join(tools, "outside.json")), true);
    await app.driver.findElement(card("outside")).findElement(By.xpath('.//button[normalize-space()="x"]')).click();
    await click(app, dialogButton("Delete"));
    await app.driver.wait(async () => !(await cardNames(app)).includes("outside"), 5000);
    assert.equal(existsSync(path.join(tools, "outside.json")), false);
    assert.deepEqual(query(app.folders.database, "SELECT name FROM tool WHERE name = 'outside'"), []);
  });
});

describe("response formats", () => {
  let app;
  let formats;
  before(async () => {
    app = await launchApp({ files: { ".korvella/blocks/taken.md": "x" } });
    await app.waitForLayout();
    formats = path.join(app.folders.dataFolder, "response-formats");
    await showTab(app, "Response Formats");
  }, limit);
  after(async () => app?.quit(), limit);

  const rows = () => query(app.folders.database, "SELECT name, content FROM response_format ORDER BY name");

  test("the name is examined first, then the JSON; an envelope is unwrapped with a notification", limit, async () => {
    await click(app, panelButton("+ New Response Format"));
    await waitForDialogs(app, 1);
    await typeInto(app, "Name", "taken");
    await pasteJson(app, "{oops");
    await waitForError(app, "Invalid JSON");
    await click(app, dialogButton("Create"));
    await waitForError(app, "Name already in use");
    await typeInto(app, "Name", "Answer");
    await click(app, dialogButton("Create"));
    await waitForError(app, "Invalid JSON");

    const inner = { type: "object", properties: { summary: { type: "string" } } };
    await pasteJson(app, JSON.stringify({ type: "json_schema", json_schema: { name: "answer", schema: inner } }));
    await click(app, dialogButton("Create"));
    await waitForDialogs(app, 0);
    assert.ok((await toasts(app)).includes("Unwrapped response_format envelope — only the inner schema is needed."));
    assert.deepEqual(rows(), [{ name: "answer", content: JSON.stringify(inner, null, 2) }]);
    assert.deepEqual(readJson(path.join(formats, "answer.json")).content, inner);
    assert.deepEqual(await cardNames(app), ["answer"]);
  });

  test("an edit stores what the validator marks, and a deleted format loses file and row", limit, async () => {
    await app.driver.findElement(card("answer")).findElement(By.xpath(`.//button[normalize-space()="Edit"]`)).click();
    await waitForDialogs(app, 1);
    assert.deepEqual(await openDialogs(app), ["Edit Response Format: answer"]);
    await pasteJson(app, '{"type": "string"}');
    await click(app, dialogButton("Save"));
    await waitForDialogs(app, 0);
    assert.deepEqual(rows(), [{ name: "answer", content: '{"type": "string"}' }]);
    assert.deepEqual(readJson(path.join(formats, "answer.json")).content, { type: "string" });

    await app.driver.findElement(card("answer")).findElement(By.xpath('.//button[normalize-space()="x"]')).click();
    assert.equal(await waitForConfirm(app), 'Delete response format "answer"? This cannot be undone.');
    await click(app, dialogButton("Delete"));
    await app.driver.wait(async () => (await cardNames(app)).length === 0, 5000);
    assert.equal(await app.text('[data-testid="resource-tab"] p'), "No response formats yet");
    assert.equal(existsSync(path.join(formats, "answer.json")), false);
    assert.deepEqual(rows(), []);
  });
});

// A 1 by 1 PNG, with bytes after its end that decoders ignore, to reach a given size.
const PNG_1X1 = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);
const pngOfSize = (size, fill = 0) => Buffer.concat([PNG_1X1, Buffer.alloc(size - PNG_1X1.length, fill)]);
const GIF_1X1 = Buffer.from("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==", "base64");

describe("images", () => {
  let app;
  let picked;
  let images;
  before(async () => {
    app = await launchApp();
    await app.waitForLayout();
    images = path.join(app.folders.dataFolder, "images");
    picked = path.join(app.dir, "picked");
    mkdirSync(picked);
    writeFileSync(path.join(picked, "<img src=x onerror=alert(1)>.png"), pngOfSize(1536));
    writeFileSync(path.join(picked, "scan.tiff"), Buffer.from("II*\0 not really"));
    writeFileSync(path.join(picked, "dot.gif"), GIF_1X1);
    writeFileSync(path.join(picked, "same bytes.png"), pngOfSize(1536));
    writeFileSync(path.join(picked, "renamed.png"), Buffer.concat([GIF_1X1, Buffer.from("x")]));
    writeFileSync(path.join(picked, "huge.png"), pngOfSize(20 * 1024 * 1024 + 1, 1));
    await showTab(app, "Images");
  }, limit);
  after(async () => app?.quit(), limit);

  const tiles = () =>
    app.run(`return [...document.querySelectorAll('[data-testid="image-tile"]')].map((t) => [...t.querySelectorAll("p")].map((p) => p.textContent))`);
  const choose = async (...names) => {
    const input = await app.driver.findElement(By.css('[data-testid="image-input"]'));
    await input.sendKeys(names.map((name) => path.join(picked, name)).join("\n"));
  };
  const rows = () => query(app.folders.database, "SELECT name, mime_type, size_bytes, filename FROM image ORDER BY created_at");

  test("several files at once: each added in turn, a refused type notified, the others kept", limit, async () => {
    assert.equal(await app.text('[data-testid="resource-tab"] p'), "No images yet");
    await choose("<img src=x onerror=alert(1)>.png", "scan.tiff", "dot.gif");
    await app.driver.wait(async () => (await tiles()).length === 2, 10000, "the images were not added");
    assert.deepEqual(await tiles(), [
      ["dot", `${GIF_1X1.length} B`],
      ["<img src=x onerror=alert(1)>", "1.5 KB"],
    ]);
    assert.deepEqual(await toasts(app), ['Failed to add image: "scan.tiff" is not a PNG, JPEG, GIF or WebP image']);
    const stored = rows();
    assert.deepEqual(stored.map(({ name, size_bytes }) => [name, size_bytes]), [["<img src=x onerror=alert(1)>", 1536], ["dot", GIF_1X1.length]]);
    assert.deepEqual(readdirSync(images).sort(), stored.map((row) => row.filename).sort());
    assert.deepEqual(readFileSync(path.join(images, stored[0].filename)), pngOfSize(1536));
    // The previews load the stored bytes.
    await app.driver.wait(async () => (await app.run(`return document.querySelectorAll('[data-testid="image-tile"] img[alt="Preview"]').length`)) === 2, 5000, "no previews");
    assert.equal(await app.run(`return document.querySelector('[data-testid="image-tile"] img').src.startsWith("data:image/gif;base64,")`), true);
  });

  test("a duplicate is added silently; a wrong signature and a file over 20 MB are refused", limit, async () => {
    for (const toast of await app.driver.findElements(By.css(".toast-stack .alert"))) await toast.click();
    await app.driver.wait(async () => (await toasts(app)).length === 0, 2000);
    await choose("same bytes.png", "renamed.png");
    await app.driver.wait(async () => (await toasts(app)).length === 1, 5000, "no refusal");
    // The page refuses the large file before reading it: no call carries its bytes.
    await app.run(`window.e2eImageCalls = [];
      window.addEventListener("korvella-invoke", (event) => {
        const message = JSON.parse(event.detail);
        if (message.cmd === "plugin:core|addImage") window.e2eImageCalls.push(message.args.file.name);
      });`);
    await choose("huge.png");
    await app.driver.wait(async () => (await toasts(app)).length === 2, 10000, "no refusals");
    assert.deepEqual(await toasts(app), [
      'Failed to add image: "renamed.png" holds a GIF image, not PNG',
      'Failed to add image: "huge.png" is over the 20 MB limit for images',
    ]);
    assert.deepEqual(await app.run("return window.e2eImageCalls"), []);
    assert.equal((await tiles()).length, 2);
    assert.equal(rows().length, 2);
    assert.equal(readdirSync(images).length, 2);
    // The input was cleared, so choosing the same file again is a change again.
    assert.equal(await app.run(`return document.querySelector('[data-testid="image-input"]').value`), "");
  });

  test("a deleted image loses its file and its row", limit, async () => {
    const [first] = await app.driver.findElements(By.css('[data-testid="image-tile"]'));
    await app.driver.actions().move({ origin: first }).perform();
    await first.findElement(By.css('button[title="Delete image"]')).click();
    assert.equal(await waitForConfirm(app), "Delete this image? Any compositions referencing it will show a broken image.");
    await click(app, dialogButton("Delete"));
    await app.driver.wait(async () => (await tiles()).length === 1, 5000);
    assert.deepEqual(rows().map((row) => row.name), ["<img src=x onerror=alert(1)>"]);
    assert.deepEqual(readdirSync(images), [rows()[0].filename]);
  });
});

describe("the folder and outside edits", () => {
  let app;
  let opened;
  before(async () => {
    // The system's handler for folders, as the desktop names it: a program that notes what it
    // was asked to open.
    const home = path.join(process.env.KORVELLA_E2E_WORK, `opener-${process.pid}`);
    opened = path.join(home, "opened.txt");
    const handler = path.join(home, "open-folder.sh");
    mkdirSync(path.join(home, ".local/share/applications"), { recursive: true });
    mkdirSync(path.join(home, ".config"), { recursive: true });
    writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(handler, 0o755);
    writeFileSync(
      path.join(home, ".local/share/applications/korvella-test-folders.desktop"),
      `[Desktop Entry]\nType=Application\nName=Test folders\nExec=${handler} %u\nMimeType=inode/directory;\nNoDisplay=true\n`,
    );
    writeFileSync(path.join(home, ".config/mimeapps.list"), "[Default Applications]\ninode/directory=korvella-test-folders.desktop\n");
    app = await launchApp({ home, files: { ".korvella/blocks/notes.md": "first text" } });
    await app.waitForLayout();
  }, limit);
  after(async () => app?.quit(), limit);

  const openedFolders = () => (existsSync(opened) ? readFileSync(opened, "utf8").trim().split("\n") : []);

  test('"Open Folder" hands the active tab\'s folder to the system\'s handler', limit, async () => {
    const folder = (name) => path.join(app.folders.dataFolder, name);
    await click(app, panelButton("Open Folder"));
    await app.driver.wait(async () => openedFolders().length === 1, 5000, "nothing was opened");
    await showTab(app, "CSVs");
    await click(app, panelButton("Open Folder"));
    await app.driver.wait(async () => openedFolders().length === 2, 5000, "nothing was opened");
    assert.deepEqual(openedFolders(), [folder("blocks"), folder("csvs")]);
    assert.deepEqual(await toasts(app), []);
  });

  test("a file edited or added outside shows in its list within the watch delay", limit, async () => {
    await showTab(app, "Blocks");
    const blocks = path.join(app.folders.dataFolder, "blocks");
    writeFileSync(path.join(blocks, "notes.md"), "changed outside");
    writeFileSync(path.join(blocks, "added.md"), "new outside");
    const started = Date.now();
    const contentOf = (name) => app.run(`return [...document.querySelectorAll('[data-testid="resource-card"]')].find((c) => c.querySelector("span").textContent === arguments[0])?.querySelector("pre").textContent`, name);
    await app.driver.wait(async () => (await contentOf("notes")) === "changed outside" && (await contentOf("added")) === "new outside", 6000, "the outside edits were not shown");
    // The host waits 2000 ms and the page 500 ms more before reading a changed file.
    assert.ok(Date.now() - started < 5000, `took ${Date.now() - started} ms`);
  });
});

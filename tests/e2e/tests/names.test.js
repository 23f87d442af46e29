// Names that cannot become file names, as a user types them into Import Document and as the
// bridge hands them to the core: each is refused with a clear text, and no file and no row
// appears; a document whose file already holds such a name is read in and shown.
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";
import { query } from "../lib/system.js";

const limit = { timeout: 60000 };
const RTL = "\u202e";
const tooLong = (n) =>
  `Name is too long (at most ${n} characters; accented letters, symbols and other scripts count 2 to 4 each)`;

const field = (legend) =>
  By.xpath(`//dialog[@open]//fieldset[legend[normalize-space()="${legend}"]]//*[self::input or self::textarea]`);
const dialogButton = (text) => By.xpath(`//dialog[@open]//button[normalize-space()="${text}"]`);
async function typeInto(element, text) {
  await element.sendKeys(Key.chord(Key.CONTROL, "a"));
  await element.sendKeys(Key.DELETE);
  await element.sendKeys(text);
}
const errorLine = (app) => app.run(`return document.querySelector("dialog[open] p.text-error")?.textContent ?? null`);

describe("names that cannot be file names", () => {
  let app;
  const space = () => path.join(app.folders.dataFolder, "rag", "kb");
  const documentRows = () => query(app.folders.database, "SELECT name FROM rag_document ORDER BY name");

  before(async () => {
    app = await launchApp({
      files: { [`.korvella/rag/kb/old${RTL}doc.md`]: "---\ncreated: '2025-01-01T00:00:00.000Z'\n---\nkept\n" },
    });
    await app.waitForLayout();
    await app.driver.findElement(By.xpath(`//*[@role="tab"][normalize-space()="RAG"]`)).click();
  }, limit);
  after(async () => app?.quit(), limit);

  test("a document whose file holds a direction override is read in and listed", limit, async () => {
    assert.deepEqual(documentRows(), [{ name: `old${RTL}doc` }]);
    await app.driver.findElement(By.xpath(`//button[@aria-expanded][contains(., "kb")]`)).click();
    await app.driver.wait(until.elementLocated(By.css('[data-testid="rag-document"]')), 5000);
  });

  test("typed into Import Document, each is refused in the dialog and nothing is stored", limit, async () => {
    await app.driver.findElement(By.xpath(`//button[normalize-space()="+ Doc"]`)).click();
    const name = await app.driver.wait(until.elementLocated(field("Document Name")), 5000);
    await app.driver.findElement(field("Content (paste text/markdown)")).sendKeys("Some text.");
    const cases = [
      [`invoice${RTL}gpj.exe`, "Name cannot contain characters that change the text direction"],
      ["d".repeat(300), tooLong(252)],
      ["\u00e9".repeat(127), tooLong(252)],
    ];
    for (const [typed, refusal] of cases) {
      await typeInto(name, typed);
      assert.equal(await name.getAttribute("value"), typed);
      await app.driver.findElement(dialogButton("Import")).click();
      await app.driver.wait(async () => (await errorLine(app)) === refusal, 5000, `no "${refusal}"`);
      // Kept as typed, for the user to mend.
      assert.equal(await name.getAttribute("value"), typed);
    }
    await app.screenshot("names-refused-in-import-document");
    assert.deepEqual(readdirSync(space()), [`old${RTL}doc.md`]);
    assert.deepEqual(documentRows(), [{ name: `old${RTL}doc` }]);

    // At the limit, with blanks around it that the dialog trims: taken.
    const longest = "\u00e9".repeat(126);
    await typeInto(name, `  ${longest}  `);
    await app.driver.findElement(dialogButton("Import")).click();
    await app.driver.wait(async () => (await app.run(`return document.querySelectorAll("dialog[open]").length`)) === 0, 10000);
    assert.ok(existsSync(path.join(space(), `${longest}.md`)));
    assert.deepEqual(documentRows(), [{ name: `old${RTL}doc` }, { name: longest }]);
  });

  test("through the bridge, every create refuses them before a file is written", limit, async () => {
    const spaceId = query(app.folders.database, "SELECT id FROM rag_space WHERE name = 'kb'")[0].id;
    const calls = [
      ["createBlock", { name: "line\nbreak", content: "" }, "Name cannot contain line breaks, tabs or other control characters"],
      ["createRagSpace", { name: "tab\there" }, "Name cannot contain line breaks, tabs or other control characters"],
      ["createCsv", { name: " padded ", headers: ["a"], rows: [] }, "Name cannot begin or end with a space"],
      [
        "createRagDocument",
        { spaceId, name: `${RTL}fdp.exe`, content: "x", chunked: false, chunks: ["x"] },
        "Name cannot contain characters that change the text direction",
      ],
      ["createTool", { name: "t".repeat(251), description: "", parameters: "{}" }, tooLong(250)],
    ];
    for (const [command, args, refusal] of calls) {
      assert.deepEqual(await app.invoke(`plugin:core|${command}`, args), { ok: false, error: refusal }, command);
    }
    for (const folder of ["blocks", "tools", "csvs", ".tmp"]) {
      const where = path.join(app.folders.dataFolder, folder);
      assert.deepEqual(existsSync(where) ? readdirSync(where) : [], [], folder);
    }
    assert.deepEqual(readdirSync(path.join(app.folders.dataFolder, "rag")), ["kb"]);
    assert.equal(documentRows().length, 2);
  });
});

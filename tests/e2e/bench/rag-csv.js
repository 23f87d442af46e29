// RAG and CSV benchmark in the real page: with a CSV table of 100,000 rows and a RAG document of
// 10,000 chunks, the time to open the CSV editor, per keystroke in its grid, to save the table,
// to import the document through the import dialog and to show its chunks, each beside the same
// action on a one-row table and a one-chunk document in the same run. Not a test: it prints
// figures against the aims (editor under 1 s, a keystroke under 16 ms, import and save under 2 s).
//
//   KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/rag-csv.js
//
// Times are taken in the page (performance.now) from the click to the moment the result is in
// the document and a frame has been drawn; a keystroke is one input event on a grid cell up to
// the end of its page work and the layout that follows.
import { By, until } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";
import { query } from "../lib/system.js";

const BIG_ROWS = 100000;
const BIG_CHUNKS = 10000;
const KEYSTROKES = 60;

function csvText(rows) {
  const lines = ["id,name,note"];
  for (let i = 0; i < rows; i++) lines.push(`${i},name ${i},"note, with a comma ${i}"`);
  return lines.join("\r\n");
}

// Paragraphs of about 90 characters: with a size of 100, one chunk each.
function documentText(chunks) {
  const paragraphs = [];
  for (let i = 0; i < chunks; i++) paragraphs.push(`Paragraph ${i} holds a sentence that is long enough to fill most of one chunk.`);
  return paragraphs.join("\n\n");
}

// Clicks the element found by the XPath, then waits until an element matching the selector is
// there (present) or gone (not present) and a frame has been drawn; gives the milliseconds in the
// page.
const timedClick = (app, xpath, [selector, present]) =>
  app.driver.executeAsyncScript(
    `const [xpath, selector, present, finish] = arguments;
     const target = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     if (!target) return finish(-1);
     const start = performance.now();
     target.click();
     const check = () => {
       if ((document.querySelector(selector) !== null) === present) requestAnimationFrame(() => finish(performance.now() - start));
       else requestAnimationFrame(check);
     };
     check();`,
    xpath,
    selector,
    present,
  );

const cardButton = (name, label) =>
  `//*[@data-testid="resource-card"][.//span[normalize-space()="${name}"]]//button[normalize-space()="${label}"]`;
const noDialog = ["dialog[open]", false];

async function keystrokes(app) {
  return app.driver.executeAsyncScript(
    `const [count, finish] = arguments;
     const input = document.querySelector('dialog[open] [data-cell="0-1"]');
     const times = [];
     const step = () => {
       if (times.length === count) {
         times.sort((a, b) => a - b);
         return finish({ median: times[Math.floor(count / 2)], max: times[count - 1] });
       }
       const start = performance.now();
       input.value += "x";
       input.dispatchEvent(new InputEvent("input", { bubbles: true, data: "x", inputType: "insertText" }));
       // The page's updates run in a microtask after the event; then the layout they cause.
       queueMicrotask(() => queueMicrotask(() => {
         void document.body.offsetHeight;
         times.push(performance.now() - start);
         requestAnimationFrame(step);
       }));
     };
     step();`,
    KEYSTROKES,
  );
}

async function csvFigures(app, name) {
  await app.driver.findElement(By.xpath(`//*[@role="tab"][normalize-space()="CSVs"]`)).click();
  await app.driver.wait(until.elementLocated(By.xpath(cardButton(name, "Edit"))), 10000);
  const open = await timedClick(app, cardButton(name, "Edit"), ['dialog[open] [data-cell="0-0"]', true]);
  const keys = await keystrokes(app);
  const save = await timedClick(app, `//dialog[@open]//button[normalize-space()="Save"]`, noDialog);
  return { open, keys, save };
}

async function ragFigures(app, space, name, text) {
  await app.driver.findElement(By.xpath(`//*[@role="tab"][normalize-space()="RAG"]`)).click();
  const spaceRow = `//*[@data-testid="rag-space"][.//button[contains(., "${space}")]]`;
  await app.driver.wait(until.elementLocated(By.xpath(spaceRow)), 10000);
  await app.driver.findElement(By.xpath(`${spaceRow}//button[normalize-space()="+ Doc"]`)).click();
  await app.driver.wait(until.elementLocated(By.css("dialog[open] textarea")), 5000);
  // The text is put in the field as a paste would, not typed key by key.
  await app.run(
    `const [name, text] = arguments;
     const set = (element, value) => { element.value = value; element.dispatchEvent(new Event("input", { bubbles: true })); };
     set(document.querySelector('dialog[open] input[placeholder="your-document-name"]'), name);
     set(document.querySelector("dialog[open] textarea"), text);
     document.querySelector('dialog[open] input[type="checkbox"]').click();`,
    name,
    text,
  );
  await app.run(
    `const size = document.querySelector('dialog[open] input[type="number"]');
     size.value = "100"; size.dispatchEvent(new Event("input", { bubbles: true }));`,
  );
  await app.driver.wait(until.elementLocated(By.xpath(`//dialog[@open]//p[starts-with(normalize-space(), "Preview: ")]`)), 20000);
  const preview = await app.run(`return document.evaluate('//dialog[@open]//p[starts-with(normalize-space(), "Preview: ")]', document, null, XPathResult.STRING_TYPE, null).stringValue.trim()`);
  const importMs = await timedClick(app, `//dialog[@open]//button[normalize-space()="Import"]`, noDialog);
  await app.driver.findElement(By.xpath(`${spaceRow}//button[contains(., "${space}")]`)).click();
  const docButton = `${spaceRow}//*[@data-testid="rag-document"]//button[contains(., "${name}")]`;
  await app.driver.wait(until.elementLocated(By.xpath(docButton)), 10000);
  const chunks = await timedClick(app, docButton, [`[aria-label="Chunks of ${name}"] [role=listitem]`, true]);
  return { preview, importMs, chunks };
}

const ms = (value) => `${value.toFixed(1)} ms`;

async function main() {
  const app = await launchApp({
    files: {
      ".korvella/csvs/big.csv": csvText(BIG_ROWS),
      ".korvella/csvs/one.csv": csvText(1),
      ".korvella/rag/big-space/seed.md": "A seed document.\n",
      ".korvella/rag/one-space/seed.md": "A seed document.\n",
    },
  });
  try {
    await app.waitForLayout(120000);
    const rows = query(app.folders.database, "SELECT c.name, count(r.id) AS n FROM csv c LEFT JOIN csv_row r ON r.csv_id = c.id GROUP BY c.id ORDER BY c.name");
    const one = await csvFigures(app, "one");
    const big = await csvFigures(app, "big");
    const [bigTable] = query(app.folders.database, "SELECT id FROM csv WHERE name = 'big'");
    const fetchRows = await app.withBridge(
      `const start = performance.now();
       bridgeCall("plugin:core|getCsvRowCells", { csvId: arguments[0] }).then(() => arguments[1]({ fetched: performance.now() - start }));`,
      bigTable.id,
    );
    const bridgeLine = `getCsvRowCells of 100,000 rows through the bridge alone: ${ms(fetchRows.fetched)}`;
    const ragOne = await ragFigures(app, "one-space", "one-doc", documentText(1));
    const ragBig = await ragFigures(app, "big-space", "big-doc", documentText(BIG_CHUNKS));
    const chunks = query(app.folders.database, "SELECT d.name, count(c.id) AS n FROM rag_document d JOIN rag_chunk c ON c.document_id = d.id GROUP BY d.id ORDER BY d.name");
    console.log(`Tables: ${rows.map((r) => `${r.name} ${r.n} rows`).join(", ")}; documents: ${chunks.map((r) => `${r.name} ${r.n} chunks`).join(", ")}`);
    console.log("figure                       one item      large         aim");
    const line = (label, small, large, aim) => console.log(`${label.padEnd(28)} ${small.padEnd(13)} ${large.padEnd(13)} ${aim}`);
    line("open the CSV editor", ms(one.open), ms(big.open), "< 1000 ms");
    line("keystroke, median", ms(one.keys.median), ms(big.keys.median), "< 16 ms");
    line("keystroke, slowest", ms(one.keys.max), ms(big.keys.max), "< 16 ms");
    line("save the CSV table", ms(one.save), ms(big.save), "< 2000 ms");
    line("import the RAG document", ms(ragOne.importMs), ms(ragBig.importMs), "< 2000 ms");
    line("show the document's chunks", ms(ragOne.chunks), ms(ragBig.chunks), "-");
    console.log(bridgeLine);
    console.log(`preview lines: "${ragOne.preview}", "${ragBig.preview}"`);
  } finally {
    await app.quit(30000);
  }
}

await main();

// Every dialog of the page, opened through the controls a user clicks: right after it opens, and
// again after the focus first moves (Tab), each of its buttons must be the element at its own
// centre and stay where it was, and the box must end at its last button. A button covered by
// another element, or a box that settles late and moves its buttons under the pointer, fails here.
// Each dialog is then closed with a pointer click on its own close button.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { EDITOR, button, click, dialogButton, eventually, launchEditor, partButton, startModelService } from "../lib/editor.js";

const limit = { timeout: 60000 };

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
const schema = { type: "object", properties: { answer: { type: "string" } }, required: ["answer"] };
const files = {
  ".korvella/blocks/greet.md": "Hello there\n",
  ".korvella/tools/get-weather.json": JSON.stringify({
    name: "get-weather",
    description: "Get the weather",
    parameters: { type: "object", properties: { city: { type: "string" } } },
  }),
  ".korvella/response-formats/answer.json": JSON.stringify({ content: schema }),
  ".korvella/rag/kb/facts.md": "---\nchunk_size: 20\n---\nFirst fact here.\n\nSecond fact here.\n",
  ".korvella/csvs/people.csv": "name,city\nAnn,Paris\nBob,Rome\n",
  // Two variables and a chip of each resource kind, then a long text.
  ".korvella/compositions/letters.md":
    "---\nmodel: vendor/model-001\nvariables:\n  first: Ann\n  second: Bob\n---\n<!-- role: user -->\n\nDear [[first]] and [[second]], {{greet}}\n{{kb}} {{people}} {{answer}}\n" +
    `<!-- role: assistant -->\n\n${"A long answer that wraps over several lines of the preview. ".repeat(8)}\n`,
};

const library = (text) => By.xpath(`//section[@aria-label="Resource library"]//button[normalize-space()="${text}"]`);
const tab = (name) => By.xpath(`//*[@role="tab"][normalize-space()="${name}"]`);
const card = (name, text) =>
  By.xpath(`//*[@data-testid="resource-card"][.//span[normalize-space()="${name}"]]//button[normalize-space()="${text}"]`);
const chip = (type, name) => By.xpath(`${EDITOR}//span[@data-chip="${type}" and contains(normalize-space(), "${name}")]`);

// The layout of the top-most open dialog: every button that shows (its box, and the element at
// its centre), the box of the dialog, and the element that has the focus. A button outside the
// visible part of a scrolling area inside the dialog is left out, as is the backdrop's button,
// which takes the clicks beside the box.
const LAYOUT = `
  const dialog = [...document.querySelectorAll("dialog[open]")].at(-1);
  if (!dialog) return null;
  const box = dialog.querySelector(".modal-box");
  const visible = (element, x, y) => {
    for (let up = element.parentElement; up && up !== dialog; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX === "visible" && style.overflowY === "visible") continue;
      const r = up.getBoundingClientRect();
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
    }
    return true;
  };
  const describe = (element) => element ? (element.textContent.trim() || element.getAttribute("title") || element.tagName).slice(0, 40) : null;
  const buttons = [...dialog.querySelectorAll("button")]
    .filter((b) => !b.closest(".modal-backdrop") && b.getClientRects().length > 0)
    .map((b) => {
      const r = b.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      if (r.width === 0 || r.height === 0 || !visible(b, x, y)) return null;
      const hit = document.elementFromPoint(x, y);
      // The web view's hit test passes over a disabled button to the element around it.
      const reached = hit !== null && (hit === b || b.contains(hit) || (b.disabled && hit === b.parentElement));
      return {
        label: describe(b),
        rect: [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 10) / 10),
        onTop: reached,
        hit: describe(hit),
        bottom: r.bottom,
      };
    })
    .filter(Boolean);
  const b = box.getBoundingClientRect();
  const padding = parseFloat(getComputedStyle(box).paddingBottom);
  return {
    title: dialog.querySelector("h3")?.textContent.trim() ?? dialog.textContent.trim().slice(0, 60),
    box: [b.left, b.top, b.width, b.height].map((v) => Math.round(v * 10) / 10),
    // The room between the lowest button and the box's inner bottom edge.
    below: Math.round(b.bottom - padding - Math.max(...buttons.map((x) => x.bottom))),
    scrolls: box.scrollHeight > box.clientHeight,
    focus: describe(document.activeElement),
    buttons,
  };`;

// Waits for the dialog to open with `ready` among its buttons (and the text `shows`, for a
// dialog that loads its content after opening), then measures it at the next frames: what the
// pointer meets as soon as the user sees it.
async function layoutOnOpen(app, ready, shows) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [ready, shows] = arguments;
     const measure = () => { ${LAYOUT} };
     const deadline = performance.now() + 8000;
     const poll = () => {
       const dialog = [...document.querySelectorAll("dialog[open]")].at(-1);
       const shown = dialog && [...dialog.querySelectorAll("button")].some((b) => b.textContent.trim() === ready || b.title === ready) &&
         (!shows || dialog.textContent.includes(shows));
       if (shown) requestAnimationFrame(() => requestAnimationFrame(() => done(measure())));
       else if (performance.now() > deadline) done(null);
       else requestAnimationFrame(poll);
     };
     poll();`,
    ready,
    shows ?? null,
  );
}

async function layoutNow(app) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const measure = () => { ${LAYOUT} };
     requestAnimationFrame(() => requestAnimationFrame(() => done(measure())));`,
  );
}

const covered = (layout) => layout.buttons.filter((b) => !b.onTop).map((b) => `"${b.label}" (under "${b.hit}")`);
function moved(first, second) {
  const changes = [];
  if (first.box.join() !== second.box.join()) changes.push(`the box ${first.box} -> ${second.box}`);
  if (first.buttons.length !== second.buttons.length) changes.push(`${first.buttons.length} -> ${second.buttons.length} buttons`);
  first.buttons.forEach((b, i) => {
    const after = second.buttons[i];
    if (after && b.rect.some((v, k) => Math.abs(v - after.rect[k]) > 0.5)) changes.push(`"${b.label}" ${b.rect} -> ${after.rect}`);
  });
  return changes;
}

const openDialogs = (app) => app.run(`return document.querySelectorAll("dialog[open]").length`);

// Opens a dialog as the row says, checks its layout before and after the first focus change,
// closes it with a click on its close button and waits until it is gone.
async function check(app, { name, open, ready, shows, close = "Cancel", room = 4, before = 0 }) {
  await open(app);
  const first = await layoutOnOpen(app, ready, shows);
  assert.ok(first, `${name}: no dialog with "${ready}" opened`);
  await app.screenshot(`dialog-layout-${name.replace(/\W+/g, "-")}`);
  await app.driver.actions().sendKeys(Key.TAB).perform();
  const second = await layoutNow(app);
  const problems = [
    ...covered(first).map((c) => `on opening, ${c} is covered`),
    ...covered(second).map((c) => `after Tab, ${c} is covered`),
    ...moved(first, second).map((m) => `after Tab, ${m} moved`),
  ];
  if (!first.scrolls && first.below > room) problems.push(`${first.below} px of empty box below the last button`);
  try {
    assert.deepEqual(problems, [], `${name} (focus ${first.focus} -> ${second.focus}): ${problems.join("; ")}`);
    await click(app, dialogButton(close));
    await eventually(async () => (await openDialogs(app)) === before, { timeout: 3000, message: `${name}: the click on "${close}" did not close it` });
  } finally {
    // A failed row leaves the page as the next one expects it.
    for (let i = 0; i < 5 && (await openDialogs(app)) > before; i++) {
      await app.driver.actions().sendKeys(Key.ESCAPE).perform();
      await app.driver.sleep(300);
    }
  }
}

let service;
let app;
before(async () => {
  service = await startModelService({ count: 3 });
  app = await launchEditor(service, { files });
  await app.waitFor('[data-chip="block"]');
  // A text part (the file's) and an image part, for the part editors.
  await click(app, button("+ Add content"));
  await click(app, button("Image"));
  const url = await app.waitFor('dialog[open] input[placeholder="https://example.com/image.png"]');
  await url.sendKeys("https://example.com/a.png");
  await click(app, dialogButton("Save"));
  await eventually(async () => (await openDialogs(app)) === 0);
}, limit);
after(async () => {
  await app?.quit();
  await service?.close();
}, limit);

const showTab = (name) => async (app) => click(app, tab(name));

describe("dialog layout", () => {
  const composition = [
    { name: "settings", open: (app) => click(app, By.css('header button[title="Settings"]')), ready: "Save" },
    { name: "new composition", open: (app) => click(app, button("New composition")), ready: "Create" },
    { name: "delete composition", open: (app) => click(app, button("Delete composition")), ready: "Delete" },
    { name: "composition settings", open: (app) => click(app, button("Composition settings")), ready: "Save" },
    { name: "variables", open: (app) => click(app, button("Variables")), ready: "Save" },
    { name: "block chip", open: (app) => click(app, chip("block", "greet")), ready: "Save" },
    // These two load their items after opening ("Loading..." meanwhile, for a moment).
    { name: "rag chip", open: (app) => click(app, chip("rag", "kb")), ready: "Save", shows: "chunks included" },
    { name: "csv chip", open: (app) => click(app, chip("csv", "people")), ready: "Save", shows: "rows included" },
    { name: "response format chip", open: (app) => click(app, chip("response-format", "answer")), ready: "Close", close: "Close" },
    { name: "preview", open: (app) => click(app, button("Preview")), ready: "Close", close: "Close" },
    { name: "text part", open: (app) => partButton(app, 0, 0, "Edit"), ready: "Save" },
    { name: "image part", open: (app) => partButton(app, 0, 1, "Edit"), ready: "Save" },
    { name: "remove part", open: (app) => partButton(app, 0, 1, "Remove"), ready: "Remove" },
    { name: "delete message", open: (app) => click(app, button("Delete message")), ready: "Delete" },
  ];
  for (const row of composition) test(`${row.name}`, limit, () => check(app, row));

  const resources = [
    { name: "new block", tab: "Blocks", open: (app) => click(app, library("+ New Block")), ready: "Create" },
    { name: "edit block", tab: "Blocks", open: (app) => click(app, card("greet", "Edit")), ready: "Save" },
    { name: "delete block", tab: "Blocks", open: (app) => click(app, card("greet", "x")), ready: "Delete" },
    { name: "new tool", tab: "Tools", open: (app) => click(app, library("+ New Tool")), ready: "Create" },
    { name: "edit tool", tab: "Tools", open: (app) => click(app, card("get-weather", "Edit")), ready: "Save" },
    { name: "delete tool", tab: "Tools", open: (app) => click(app, card("get-weather", "x")), ready: "Delete" },
    { name: "new response format", tab: "Response Formats", open: (app) => click(app, library("+ New Response Format")), ready: "Create" },
    { name: "edit response format", tab: "Response Formats", open: (app) => click(app, card("answer", "Edit")), ready: "Save" },
    { name: "delete response format", tab: "Response Formats", open: (app) => click(app, card("answer", "x")), ready: "Delete" },
    { name: "new rag space", tab: "RAG", open: (app) => click(app, library("+ New RAG Space")), ready: "Create" },
    { name: "import document", tab: "RAG", open: (app) => click(app, library("+ Doc")), ready: "Import" },
    { name: "delete rag space", tab: "RAG", open: (app) => click(app, By.xpath('//*[@data-testid="rag-space"]/div[1]//button[normalize-space()="x"]')), ready: "Delete" },
    { name: "new csv", tab: "CSVs", open: (app) => click(app, library("+ New CSV")), ready: "Create" },
    { name: "edit csv", tab: "CSVs", open: (app) => click(app, card("people", "Edit")), ready: "Save" },
    { name: "delete csv", tab: "CSVs", open: (app) => click(app, card("people", "x")), ready: "Delete" },
  ];
  for (const row of resources)
    test(`${row.name}`, limit, async () => {
      await showTab(row.tab)(app);
      await check(app, row);
    });

  test("delete image", limit, async () => {
    await showTab("Images")(app);
    const file = path.join(app.dir, "dot.png");
    writeFileSync(file, PNG);
    await app.driver.findElement(By.css('[data-testid="image-input"]')).sendKeys(file);
    const tile = await app.driver.wait(until.elementLocated(By.css('[data-testid="image-tile"]')), 10000);
    await check(app, {
      name: "delete image",
      open: async (app) => {
        await app.driver.actions().move({ origin: tile }).perform();
        await tile.findElement(By.css('button[title="Delete image"]')).click();
      },
      ready: "Delete",
    });
  });

  test("discard question over a dialog", limit, async () => {
    await showTab("Blocks")(app);
    await click(app, library("+ New Block"));
    const name = await app.waitFor('dialog[open] input[placeholder="your-block-name"]');
    await name.sendKeys("draft");
    await check(app, { name: "discard changes", open: (app) => click(app, dialogButton("Cancel")), ready: "Discard", before: 1 });
    await click(app, dialogButton("Cancel"));
    await check(app, { name: "discard and close", open: async () => {}, ready: "Discard", close: "Discard" });
  });
});

describe("the message cards", () => {
  test('the add menu shows "Audio (coming soon)" on one line, inside the menu', limit, async () => {
    await click(app, button("+ Add content"));
    const entries = await app.run(`
      const menu = document.querySelector('[data-testid=message-card] ul.menu');
      return [...menu.querySelectorAll("button")].map((b) => ({ text: b.textContent.trim(), height: b.getBoundingClientRect().height, clipped: b.scrollWidth > b.clientWidth || b.getBoundingClientRect().right > menu.getBoundingClientRect().right }));`);
    await app.screenshot("dialog-layout-add-menu");
    await click(app, By.css('button[aria-label="Close menu"]'));
    const [text, , audio] = entries;
    assert.equal(audio.text, "Audio (coming soon)");
    assert.equal(audio.height, text.height, "the entry takes more than one line");
    assert.deepEqual(entries.filter((e) => e.clipped).map((e) => e.text), []);
  });

  test("a long text runs under the row's buttons below its first line; the buttons show under the pointer", limit, async () => {
    const row = (await app.driver.findElements(By.css("[data-testid=content-part]")))[2];
    const geometry = () =>
      app.run(
        `const row = arguments[0];
         const bar = row.querySelector('button[title="Move up"]').parentElement;
         const edge = bar.getBoundingClientRect();
         const range = document.createRange();
         range.selectNodeContents(row.querySelector("[data-testid=text-preview]"));
         const lines = [...range.getClientRects()].filter((r) => r.width > 0);
         const hits = [...bar.querySelectorAll("button")].map((b) => {
           const r = b.getBoundingClientRect();
           const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
           return hit === b || b.contains(hit) || (b.disabled && hit === bar);
         });
         return {
           opacity: getComputedStyle(bar).opacity,
           hits,
           under: lines.some((l) => l.top >= edge.bottom && l.right > edge.left),
           overlapped: lines.some((l) => l.right > edge.left && l.left < edge.right && l.top < edge.bottom && l.bottom > edge.top),
         };`,
        row,
      );
    const header = await app.driver.findElement(By.css("header"));
    await app.driver.actions().move({ origin: header }).perform();
    const away = await eventually(async () => {
      const hidden = await geometry();
      return hidden.opacity === "0" && hidden;
    }, { message: "the buttons show without the pointer" });
    assert.equal(away.under, true, "the lines below the first keep the buttons' width free");
    assert.equal(away.overlapped, false, "the buttons lie over the text");
    await app.driver.actions().move({ origin: row }).perform();
    const hovered = await eventually(async () => {
      const shown = await geometry();
      return shown.opacity === "1" && shown;
    }, { message: "the buttons did not show under the pointer" });
    assert.deepEqual(hovered.hits, [true, true, true, true]);
    await app.screenshot("dialog-layout-part-buttons");
    await app.driver.actions().move({ origin: header }).perform();
  });

  test("the image part editor's tabs are bordered", limit, async () => {
    await partButton(app, 0, 1, "Edit");
    const tabs = await app.waitFor("dialog[open] [role=tablist]");
    await click(app, dialogButton("Upload"));
    const borders = await app.run(
      `const active = arguments[0].querySelector("[role=tab][aria-selected=true]");
       const style = getComputedStyle(active);
       return { tab: active.textContent.trim(), widths: [style.borderTopWidth, style.borderLeftWidth, style.borderRightWidth] };`,
      tabs,
    );
    writeFileSync(path.join(process.env.KORVELLA_E2E_ARTIFACTS, "dialog-layout-image-tabs.png"), Buffer.from(await tabs.takeScreenshot(), "base64"));
    await click(app, dialogButton("Cancel"));
    await eventually(async () => (await openDialogs(app)) === 0);
    assert.equal(borders.tab, "Upload");
    assert.ok(borders.widths.every((w) => parseFloat(w) > 0), `the active tab's borders: ${borders.widths}`);
  });
});

// Composition editor benchmark: with a data folder of 10,000 resources and a composition of 200
// messages (20 chips each), the time to switch to that composition until every card is painted,
// per keystroke in a part editor, to open the insert menu and to filter a list of 400 models;
// each beside its floor, the same action in a second application of the same run on an empty
// data folder (a composition of one short message, a one-model list). Not a test: it prints.
//
//   KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/composition-editor.js
//
// KORVELLA_BENCH_RUNS: the runs per figure (default 7); the median is printed.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { launchEditor, startModelService, eventually, click, button, dialogButton } from "../lib/editor.js";

const runs = Number(process.env.KORVELLA_BENCH_RUNS || 7);
const pad = (i) => String(i).padStart(4, "0");

function writeLibrary(home) {
  const folder = path.join(home, ".korvella");
  const write = (relative, text) => {
    const file = path.join(folder, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  };
  for (let i = 0; i < 10000; i++) write(`blocks/block-${pad(i)}.md`, `Block ${i} text with [[v${i % 5}]] and {{block-${pad((i + 1) % 10000)}}}\n`);
  const message = (m) =>
    Array.from({ length: 20 }, (_, c) => (c % 4 === 3 ? `say [[v${c % 5}]]` : `see {{block-${pad((m * 20 + c) % 10000)}}}`)).join(" and ");
  const body = Array.from({ length: 200 }, (_, m) => `<!-- role: ${m % 2 ? "assistant" : "user"} -->\n\n${message(m)}\n`).join("");
  write("compositions/big.md", `---\nmodel: vendor/model-001\n---\n${body}`);
  write("compositions/small.md", `---\nmodel: vendor/model-001\n---\n<!-- role: user -->\n\nHello\n`);
}

function writeFloor(home) {
  const file = path.join(home, ".korvella", "compositions");
  mkdirSync(file, { recursive: true });
  writeFileSync(path.join(file, "small.md"), `---\nmodel: vendor/model-001\n---\n<!-- role: user -->\n\nHello\n`);
  writeFileSync(path.join(file, "other.md"), `---\n---\n`);
}

// Runs `act` in the page and resolves once the frame after it has been painted, or once `ready`
// holds; gives the milliseconds from before the act.
const timed = (app, act, ready = "true") =>
  app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const start = performance.now();
    (${act})();
    const check = () => {
      if (!(${ready})) return requestAnimationFrame(check);
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
    };
    check();`);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const selectJs = (name) => `() => {
  const list = document.querySelector('select[aria-label="Composition"]');
  list.value = [...list.options].find((o) => o.textContent.trim() === ${JSON.stringify(name)}).value;
  list.dispatchEvent(new Event("change", { bubbles: true }));
}`;

async function measure(app, { big, cardCount }) {
  const figures = {};
  // Switch to the composition and back to the other one, each until its cards are painted.
  const other = big ? "small" : "other";
  const target = big ? "big" : "small";
  const switches = [];
  for (let i = 0; i < runs; i++) {
    await timed(app, selectJs(other), `document.querySelectorAll("[data-testid=message-card]").length === ${big ? 1 : 0}`);
    // Every card's slot is there, and the cards in view are painted; the others mount as the
    // list is scrolled.
    switches.push(
      await timed(
        app,
        selectJs(target),
        `document.querySelectorAll("[data-card-slot]").length === ${cardCount} && document.querySelector("[data-card-slot] [data-testid=message-card]")`,
      ),
    );
  }
  figures.switch = median(switches);

  // One keystroke in the editor of the last message's first part.
  await app.run(`[...document.querySelectorAll("[data-testid=content-part]")].at(-1).querySelector('[title="Edit"]').click()`);
  await app.waitFor("dialog[open] textarea");
  const keys = [];
  for (let i = 0; i < runs * 5; i++) {
    keys.push(
      await timed(app, `() => {
        const area = document.querySelector("dialog[open] textarea");
        area.value += "x";
        area.dispatchEvent(new InputEvent("input", { bubbles: true, data: "x", inputType: "insertText" }));
      }`),
    );
  }
  figures.keystroke = median(keys);

  // Opening the insert menu, then closing it again.
  const menus = [];
  for (let i = 0; i < runs; i++) {
    menus.push(await timed(app, `() => document.querySelector('dialog[open] [title="Insert placeholder"]').click()`, `document.querySelector("#text-part-dd")?.matches(":popover-open")`));
    await app.run(`document.querySelector("#text-part-dd").hidePopover()`);
  }
  figures.insertMenu = median(menus);
  await click(app, dialogButton("Cancel"));

  // Filtering the model list: one typed character that changes the matches.
  await click(app, button("Composition settings"));
  const field = await app.waitFor('dialog[open] input[aria-label="Model"]');
  await field.click();
  await eventually(() => app.run(`return document.querySelectorAll("dialog[open] [role=option]").length > 0`));
  const filters = [];
  for (let i = 0; i < runs; i++) {
    for (const text of ["1", ""]) {
      const t = await timed(app, `() => {
        const input = document.querySelector('dialog[open] input[aria-label="Model"]');
        input.value = ${JSON.stringify(text)};
        input.dispatchEvent(new InputEvent("input", { bubbles: true }));
      }`);
      if (text === "1") filters.push(t);
    }
  }
  figures.filterModels = median(filters);
  await click(app, dialogButton("Cancel"));
  return figures;
}

const bigService = await startModelService({ count: 400 });
const floorService = await startModelService({ count: 1 });
const results = {};
try {
  const work = process.env.KORVELLA_E2E_WORK;
  for (const [name, service, write, options] of [
    ["library", bigService, writeLibrary, { big: true, cardCount: 200 }],
    ["floor", floorService, writeFloor, { big: false, cardCount: 1 }],
  ]) {
    const home = path.join(work, `bench-editor-${name}`);
    mkdirSync(home, { recursive: true });
    write(home);
    const app = await launchEditor(service, { home });
    try {
      await eventually(() => app.run(`return document.querySelectorAll('select[aria-label="Composition"] option').length >= 2`), { timeout: 60000 });
      results[name] = await measure(app, options);
    } finally {
      await app.quit();
    }
  }
} finally {
  await bigService.close();
  await floorService.close();
}

const rows = [
  ["switch to the composition, cards in view painted", "switch", "200 messages of 20 chips, 10,000 blocks", "1 message, no resources", 300],
  ["keystroke in a part editor", "keystroke", "same library", "same, empty library", 16],
  ["open the insert menu", "insertMenu", "10,000 blocks listed", "no resources", 200],
  ["filter the model list", "filterModels", "400 models", "1 model", 200],
];
console.log(`\nComposition editor (median of ${runs} runs; ms until the next frame is painted)`);
for (const [label, key, what, floor, aim] of rows) {
  const time = results.library[key];
  const base = results.floor[key];
  console.log(
    `${label.padEnd(48)} ${time.toFixed(1).padStart(8)} ms  (${what})   floor ${base.toFixed(1).padStart(7)} ms (${floor})   ratio ${(time / base).toFixed(1).padStart(5)}   aim < ${aim} ms`,
  );
}

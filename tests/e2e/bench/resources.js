// Resource panel benchmark: the time to open each tab of the left column and the memory of the
// application with the Images tab open, for a library of 10,000 blocks and 500 images beside one of
// a single block and image, measured in the real window in the same run. Not a test: it prints
// figures (aim: a tab under 200 ms, memory bounded as the images grid is scrolled through).
//
//   KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/resources.js
//
// KORVELLA_BENCH_RUNS: the openings per tab (default 5, the median is printed).
//
// A tab's time runs from the click in the page to the end of the first frame that shows it (a
// frame callback, then a task after it, so the frame's style, layout and paint are in). Memory is
// the PSS of the application's processes (UI, web, network), read after the previews settled.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";
import { processTreeMemory } from "../lib/system.js";

const runs = Number(process.env.KORVELLA_BENCH_RUNS || 5);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const stamp = "'2025-03-01T10:00:00.000Z'";
const words = "the quick brown fox jumps over the lazy dog while the model reads every line ".repeat(4);
// A 1 by 1 PNG; bytes after its end (ignored by decoders) give each file its size and its own hash.
const PNG_1X1 = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);
const IMAGE_BYTES = 150 * 1024;

function writeLibrary(home, blocks, images) {
  const folder = path.join(home, ".korvella");
  mkdirSync(path.join(folder, "blocks"), { recursive: true });
  mkdirSync(path.join(folder, "images"), { recursive: true });
  for (let i = 0; i < blocks; i++) {
    const name = `block-${String(i).padStart(5, "0")}`;
    writeFileSync(path.join(folder, "blocks", `${name}.md`), `---\ncreated: ${stamp}\nupdated: ${stamp}\n---\nBlock ${i}: ${words}\n`);
  }
  for (let i = 0; i < images; i++) {
    const tail = Buffer.alloc(IMAGE_BYTES - PNG_1X1.length, i % 251);
    tail.writeUInt32BE(i, 0);
    writeFileSync(path.join(folder, "images", `image-${i}.png`), Buffer.concat([PNG_1X1, tail]));
  }
}

// Clicks the tab in the page and waits for the end of the frame that shows it.
const openTab = `
  const done = arguments[arguments.length - 1];
  const tab = [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === arguments[0]);
  const start = performance.now();
  tab.click();
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(label, blocks, images) {
  const home = path.join(process.env.KORVELLA_E2E_WORK, `bench-resources-${label}`);
  writeLibrary(home, blocks, images);
  const app = await launchApp({ home });
  try {
    await app.waitForLayout(120000);
    await app.driver.wait(async () => (await app.run(`return document.querySelectorAll('[data-testid="resource-card"]').length`)) > 0, 30000);
    await sleep(2000);
    const started = processTreeMemory(app.pid()).mib;
    const tabs = {};
    for (const name of ["Blocks", "Tools", "Response Formats", "Images"]) {
      const times = [];
      for (let i = 0; i < runs; i++) {
        await app.driver.executeAsyncScript(openTab, name === "Tools" ? "CSVs" : "Tools");
        times.push(await app.driver.executeAsyncScript(openTab, name));
      }
      tabs[name] = median(times);
    }
    await app.driver.executeAsyncScript(openTab, "Images");
    await app.driver.wait(async () => (await app.run(`return document.querySelectorAll('img[alt="Preview"]').length`)) > 0, 20000);
    await sleep(2000);
    const shown = await app.run(`return document.querySelectorAll('[data-testid="image-tile"]').length`);
    const imagesOpen = processTreeMemory(app.pid()).mib;
    // Through the whole grid, a screen at a time, letting each screen's previews load.
    const scroller = await app.driver.findElement(By.css('[data-testid="resource-tab"]'));
    for (let step = 0; step < 400; step++) {
      const atEnd = await app.run(`const s = arguments[0]; s.scrollTop += s.clientHeight; return s.scrollTop + s.clientHeight >= s.scrollHeight - 1;`, scroller);
      await sleep(40);
      if (atEnd) break;
    }
    await sleep(2000);
    const scrolled = processTreeMemory(app.pid()).mib;
    return { tabs, shown, started, imagesOpen, scrolled };
  } finally {
    await app.quit(30000);
  }
}

const small = await measure("small", 1, 1);
const large = await measure("large", 10000, 500);

const ms = (value) => `${value.toFixed(1)} ms`;
const mib = (value) => `${value.toFixed(0)} MiB`;
const rows = [
  ...Object.keys(large.tabs).map((name) => [`open the ${name} tab (median of ${runs})`, ms(large.tabs[name]), ms(small.tabs[name])]),
  ["image tiles rendered with the Images tab open", String(large.shown), String(small.shown)],
  ["PSS on the Blocks tab after start-up", mib(large.started), mib(small.started)],
  ["PSS with the Images tab open", mib(large.imagesOpen), mib(small.imagesOpen)],
  ["PSS after scrolling through every image", mib(large.scrolled), mib(small.scrolled)],
];
const widths = [0, 1, 2].map((i) => Math.max(...rows.map((row) => row[i].length), ["", "10,000 blocks, 500 images", "1 block, 1 image"][i].length));
const line = (cells) => cells.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join("   ");
console.log("\nResource panel (same run; images of 150 KiB each)");
console.log(line(["", "10,000 blocks, 500 images", "1 block, 1 image"]));
for (const row of rows) console.log(line(row));

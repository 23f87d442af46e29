// Start-up benchmark: launch to the ready layout of the application, for an empty data folder,
// one of 1,000 resources and 100 compositions and one of 10,000 and 1,000 (also on a cold page
// cache where it can be emptied), beside the floor of the stack (a bare
// GTK/WebKitGTK window, tests/e2e/bench/floor.c, to its page's first bridge-like message), and the
// PSS memory of each one's UI, web and network processes. Not a test: it prints figures.
//
//   KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/startup.js     (scripts/bench.sh does it)
//
// KORVELLA_FLOOR names the floor's executable (default: build/e2e-bench/korvella_floor, compiled
// here from floor.c when stale); KORVELLA_BENCH_RUNS the runs per case (default 5).
//
// The application's ready moment is the page's first contentful paint: the loading screen's
// spinner is no contentful paint, so the first one is the layout's (checked at each run). Both
// clocks are the epoch clock: the launch time is taken just before the executable starts (the
// application is started by WebKitWebDriver, with --automation, and the floor both so and
// directly by this script; the ratios are taken against the floor started as the application is).
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, statSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchApp } from "../lib/app.js";
import { processTreeMemory, query } from "../lib/system.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..", "..");
const work = process.env.KORVELLA_E2E_WORK;
const floorBinary = process.env.KORVELLA_FLOOR || buildFloor(path.join(root, "build", "e2e-bench", "korvella_floor"));
const runs = Number(process.env.KORVELLA_BENCH_RUNS || 5);
// KORVELLA_BENCH_CASES: a comma-separated choice of empty, full and large (default: all three).
const only = (process.env.KORVELLA_BENCH_CASES || "empty,full,large").split(",");
// Memory is read this long after the ready moment, once the first work has settled.
const settleMs = 1000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const epochNow = () => performance.timeOrigin + performance.now();

function buildFloor(binary) {
  const source = path.join(here, "floor.c");
  if (existsSync(binary) && statSync(binary).mtimeMs > statSync(source).mtimeMs) return binary;
  mkdirSync(path.dirname(binary), { recursive: true });
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("cc", ["-O2", "-Wall", "-Wextra", "-Werror", source, ...flags, "-o", binary], { stdio: "inherit" });
  return binary;
}

// ---- the data folders: 700 blocks, 300 tools and 100 compositions (1,000 resources), or ten
// times as many (10,000 resources)

const stamp = "'2025-03-01T10:00:00.000Z'";
const pad = (i) => String(i).padStart(4, "0");
const words = "the quick brown fox jumps over the lazy dog while the model reads every line ".repeat(6);

const sizes = { full: { blocks: 700, tools: 300, compositions: 100 }, large: { blocks: 7000, tools: 2000, compositions: 1000 } };

function writeDataFolder(home, size = sizes.full) {
  const folder = path.join(home, ".korvella");
  const write = (relative, text) => {
    const file = path.join(folder, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  };
  for (let i = 0; i < size.blocks; i++) {
    write(`blocks/block-${pad(i)}.md`, `---\ncreated: ${stamp}\nupdated: ${stamp}\n---\nBlock ${i}: ${words}\n`);
  }
  for (let i = 0; i < size.tools; i++) {
    const tool = {
      description: `Looks up record ${i} by its key`,
      parameters: { type: "object", properties: { key: { type: "string", description: "the key" } }, required: ["key"] },
      created: "2025-03-01T10:00:00.000Z",
      updated: "2025-03-01T10:00:00.000Z",
    };
    write(`tools/tool-${pad(i)}.json`, JSON.stringify(tool, null, 2) + "\n");
  }
  for (let i = 0; i < size.compositions; i++) {
    const header = [
      "---",
      "model: 'openai/gpt-4o'",
      "temperature: 0.7",
      "tools:",
      `  tool-${pad(i % size.tools)}: true`,
      "variables:",
      "  topic: foxes",
      `created: ${stamp}`,
      `updated: ${stamp}`,
      "---",
      "",
    ];
    const body = [
      "<!-- role: system -->",
      "",
      `You answer briefly. {{block-${pad(i % size.blocks)}}}`,
      "<!-- role: user -->",
      "",
      `Tell me about [[topic]] and {{block-${pad((i + 100) % size.blocks)}}}.`,
      "",
      "<!-- part -->",
      "",
      words,
      "<!-- role: assistant -->",
      "",
      "Foxes are quick.",
      "",
    ];
    write(`compositions/composition-${pad(i)}.md`, [...header, ...body].join("\n"));
  }
}

// ---- one run of each

async function floorRun() {
  const home = mkdtempSync(path.join(work, "floor-"));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: `${home}/.config`, XDG_CACHE_HOME: `${home}/.cache`, XDG_DATA_HOME: `${home}/.local/share` };
  const launched = epochNow();
  const child = spawn(floorBinary, [], { env, stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  try {
    const times = await new Promise((resolve, reject) => {
      let out = "";
      const guard = setTimeout(() => reject(new Error("the floor did not paint within 30 s")), 30000);
      child.stdout.on("data", (chunk) => {
        out += chunk;
        const message = /first-message ([\d.]+)\n/.exec(out);
        const paint = /first-paint ([\d.]+)\n/.exec(out);
        if (message && paint) {
          clearTimeout(guard);
          resolve({ message: Number(message[1]), paint: Number(paint[1]) });
        }
      });
      child.on("exit", () => reject(new Error("the floor ended before its first paint")));
    });
    const ready = times.message - launched;
    const painted = times.paint - launched;
    await sleep(settleMs);
    return { ready, painted, memory: processTreeMemory(child.pid) };
  } finally {
    child.kill("SIGTERM");
    await exited;
  }
}

// The floor launched as the application is: by WebKitWebDriver (with --automation), timed from
// the same launch record to its page's first contentful paint.
async function drivenFloorRun() {
  const app = await launchApp({ env: { KORVELLA_APP: floorBinary } });
  try {
    const page = await app.driver.wait(
      () =>
        app.run(`
          const paint = performance.getEntriesByName("first-contentful-paint")[0];
          return paint ? { origin: performance.timeOrigin, paint: paint.startTime } : null;`),
      30000,
      "the floor did not paint within 30 s",
    );
    const ready = page.origin + page.paint - app.launchedAt();
    await sleep(settleMs);
    return { ready, memory: processTreeMemory(app.pid()) };
  } finally {
    await app.quit(20000);
  }
}

// Empties the page cache where the machine lets us (as root, usually); says whether it did.
function dropPageCache() {
  try {
    execFileSync("sync");
    writeFileSync("/proc/sys/vm/drop_caches", "3");
    return true;
  } catch {
    return false;
  }
}

// Notes, from the earliest moment, when the layout enters the document.
const watchLayout = `
  const seen = () => document.querySelector('section[aria-label="Session history"]');
  window.e2eLayoutAt = seen() ? -1 : null;
  if (window.e2eLayoutAt === null) {
    const observer = new MutationObserver(() => {
      if (seen()) { window.e2eLayoutAt = performance.now(); observer.disconnect(); }
    });
    observer.observe(document.documentElement, { childList: true, subtree: true });
  }`;

async function appRun(home) {
  const app = await launchApp({ home });
  try {
    await app.run(watchLayout);
    await app.waitForLayout(60000);
    const page = await app.run(`
      const paint = performance.getEntriesByName("first-contentful-paint")[0];
      const navigation = performance.getEntriesByType("navigation")[0];
      const steps = { responseEnd: navigation ? navigation.responseEnd : null, domContentLoaded: navigation ? navigation.domContentLoadedEventStart : null };
      for (const mark of performance.getEntriesByType("mark")) steps[mark.name] = mark.startTime;
      return { origin: performance.timeOrigin, paint: paint ? paint.startTime : null, layoutAt: window.e2eLayoutAt, steps };`);
    if (page.paint === null) throw new Error("the page reports no first contentful paint");
    // The first paint must be the layout's, not an earlier screen's.
    if (page.layoutAt !== null && page.layoutAt >= 0 && page.paint < page.layoutAt) {
      throw new Error(`the first paint (${page.paint} ms) came before the layout (${page.layoutAt} ms)`);
    }
    const ready = page.origin + page.paint - app.launchedAt();
    // The page's own moments, from the launch like the ready moment.
    const steps = { navigationStart: page.origin - app.launchedAt() };
    for (const [name, at] of Object.entries(page.steps)) if (at !== null) steps[name] = page.origin + at - app.launchedAt();
    steps.layout = page.layoutAt >= 0 ? page.origin + page.layoutAt - app.launchedAt() : null;
    steps.paint = ready;
    await sleep(settleMs);
    return { ready, steps, checked: page.layoutAt !== null && page.layoutAt >= 0, memory: processTreeMemory(app.pid()) };
  } finally {
    await app.quit(20000);
  }
}

// ---- the cases and the report

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return { median, min: sorted[0], max: sorted.at(-1) };
}

function printCase(label, results, figure = (r) => r.ready) {
  if (results.length === 0) return;
  const time = summary(results.map(figure));
  const memory = summary(results.map((r) => r.memory.mib));
  const count = results[0].memory.processes.length;
  console.log(
    `${label.padEnd(56)} ${time.median.toFixed(0).padStart(6)} ms [${time.min.toFixed(0)}–${time.max.toFixed(0)}]` +
      `   ${memory.median.toFixed(0).padStart(4)} MiB (${count} processes)`,
  );
}

function seededHome(name, fill) {
  const template = path.join(work, `template-${name}`);
  mkdirSync(template, { recursive: true });
  fill?.(template);
  return template;
}

async function main() {
  console.log(`Start-up: launch to the ready layout; memory: PSS of the UI, web and network processes ${settleMs} ms later.`);
  console.log(`Median of ${runs} runs [min–max]; load average at the start ${loadavg().map((l) => l.toFixed(1)).join(" ")}.`);
  const empty = seededHome("empty");
  const full = seededHome("full", (home) => writeDataFolder(home, sizes.full));
  const large = seededHome("large", (home) => writeDataFolder(home, sizes.large));
  const cases = {
    floor: [],
    drivenFloor: [],
    emptyFirst: [],
    empty: [],
    fullFirst: [],
    full: [],
    largeFirst: [],
    large: [],
    largeCold: [],
  };
  let evicted = true;
  // Rounds of all cases, so that a burst of load elsewhere touches them alike. A first start
  // creates the database (in a fresh copy of the folder); the later starts find it. The cold
  // start follows a warm one of the same folder, with the page cache emptied in between.
  for (let round = 0; round < runs; round++) {
    cases.floor.push(await floorRun());
    cases.drivenFloor.push(await drivenFloorRun());
    for (const [name, template] of [["empty", empty], ["full", full], ["large", large]].filter(([name]) => only.includes(name))) {
      const fresh = mkdtempSync(path.join(work, `${name}-`));
      cpSync(template, fresh, { recursive: true });
      // Both starts meet files that have stood for a while, as a library does: a file read within
      // 2 s of its last change keeps no signature, so the next start would read it again, and
      // the start after a first one over just-copied files would not be a steady one.
      await sleep(2100);
      cases[`${name}First`].push(await appRun(fresh));
      cases[name].push(await appRun(fresh));
      if (name !== "empty" && round === 0) checkMirror(fresh, sizes[name]);
      if (name === "large") {
        evicted = dropPageCache() && evicted;
        cases.largeCold.push(await appRun(fresh));
      }
    }
  }
  console.log("");
  printCase("floor: bare GTK/WebKitGTK window, to its first message", cases.floor);
  printCase("floor: the same, to its first paint", cases.floor, (r) => r.painted);
  printCase("floor: launched by WebDriver as the application is, to its first paint", cases.drivenFloor);
  printCase("empty data folder, first start", cases.emptyFirst);
  printCase("empty data folder", cases.empty);
  printCase("1,000 resources + 100 compositions, first start", cases.fullFirst);
  printCase("1,000 resources + 100 compositions", cases.full);
  printCase("10,000 resources + 1,000 compositions, first start", cases.largeFirst);
  printCase("10,000 resources + 1,000 compositions", cases.large);
  printCase(`10,000 resources + 1,000 compositions, ${evicted ? "cold page cache" : "page cache NOT emptied"}`, cases.largeCold);
  console.log("");
  console.log("Where the time goes: medians of each moment after the launch, in ms");
  const named = [["empty", "empty"], ["1,000", "full"], ["10,000", "large"], ["10,000 cold", "largeCold"]].filter(([, name]) => cases[name].length > 0);
  const median = (name, moment) => {
    const values = cases[name].map((r) => r.steps[moment]).filter((v) => v !== null && v !== undefined);
    return values.length ? summary(values).median : null;
  };
  const moments = [...new Set(named.flatMap(([, name]) => cases[name].flatMap((r) => Object.keys(r.steps))))];
  moments.sort((a, b) => (median(named.at(-1)[1], a) ?? 0) - (median(named.at(-1)[1], b) ?? 0));
  console.log(`${"".padEnd(28)}${named.map(([label]) => label.padStart(12)).join("")}`);
  for (const moment of moments) {
    const cells = named.map(([, name]) => (median(name, moment)?.toFixed(0) ?? "-").padStart(12));
    console.log(`${moment.padEnd(28)}${cells.join("")}`);
  }
  if (!evicted) console.log("(the page cache could not be emptied here: /proc/sys/vm/drop_caches is not writable)");
  const floor = summary(cases.drivenFloor.map((r) => r.ready)).median;
  for (const [label, name] of named) {
    const median = summary(cases[name].map((r) => r.ready)).median;
    console.log(`${label.padEnd(12)} ${(median / floor).toFixed(2)}× the driven floor, floor + ${(median - floor).toFixed(0)} ms`);
  }
  const apps = [...cases.emptyFirst, ...cases.empty, ...cases.fullFirst, ...cases.full, ...cases.largeFirst, ...cases.large, ...cases.largeCold];
  console.log(`(the first paint was seen to follow the layout's insertion in ${apps.filter((r) => r.checked).length} of ${apps.length} application runs)`);
}

// The generated files must all have been read, or the figure times something else.
function checkMirror(home, expected) {
  const database = path.join(home, ".config", "app.korvella.desktop", "korvella.db");
  const [counts] = query(
    database,
    "SELECT (SELECT count(*) FROM block) AS blocks, (SELECT count(*) FROM tool) AS tools, (SELECT count(*) FROM composition) AS compositions",
  );
  if (JSON.stringify(counts) !== JSON.stringify(expected)) {
    throw new Error(`the database mirrors ${JSON.stringify(counts)}, not ${JSON.stringify(expected)}`);
  }
}

await main();

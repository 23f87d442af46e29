// Layout benchmark: what the page itself spends from the end of its start-up calls to the layout
// drawn, for an empty data folder and one of 10,000 resources and 1,000 compositions, read from
// the page's performance marks (startup:* of the start-up sequence, layout:mounted and
// layout:drawn of App.svelte) in the real window; with the number of the page's elements and the
// PSS of the web process once settled. Not a test: it prints figures.
//
//   KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/layout.js
//
// KORVELLA_BENCH_RUNS: the launches per case (default 5, medians printed; each case is started
// once before, so that every measured start finds its database). KORVELLA_PAGE_DIST: built page
// folders, comma-separated, each served in turn as the development server, so changed pages are
// measured without building the application again, side by side in one run (the rounds take
// each page and case in turn).
import { mkdirSync } from "node:fs";
import path from "node:path";
import { launchApp } from "../lib/app.js";
import { servePage } from "../lib/page-server.js";
import { writeLibrary } from "../lib/library.js";
import { processTreeMemory } from "../lib/system.js";

const runs = Number(process.env.KORVELLA_BENCH_RUNS || 5);
const pageDists = process.env.KORVELLA_PAGE_DIST ? process.env.KORVELLA_PAGE_DIST.split(",") : [null];
// KORVELLA_BENCH_MARKS: a prefix of further marks the page sets; each one's median is printed,
// from startup:startWatching on.
const marksPrefix = process.env.KORVELLA_BENCH_MARKS;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// Waits for the layout's first frame, then reads the marks (ms since the page's time origin), the
// page's elements and its selects' options.
const readPage = `
  const done = arguments[arguments.length - 1];
  const poll = () => {
    const mark = (name) => performance.getEntriesByName(name, "mark")[0]?.startTime ?? null;
    if (mark("layout:drawn") === null) return setTimeout(poll, 50);
    done({
      load: mark("startup:load"),
      watching: mark("startup:startWatching"),
      mounted: mark("layout:mounted"),
      drawn: mark("layout:drawn"),
      elements: document.getElementsByTagName("*").length,
      options: document.getElementsByTagName("option").length,
      marks: performance.getEntriesByType("mark").map((m) => [m.name, m.startTime]),
    });
  };
  poll();`;

async function launch(home, env) {
  const app = await launchApp({ home, env });
  try {
    await app.waitForLayout(120000);
    const page = await app.driver.executeAsyncScript(readPage);
    await sleep(Math.max(0, app.launchedAt() + 6000 - Date.now()));
    const web = processTreeMemory(app.pid()).processes.filter((p) => p.name.startsWith("WebKitWebProces"));
    return { ...page, webMib: web.reduce((sum, p) => sum + p.mib, 0), webAnonymousMib: web.reduce((sum, p) => sum + p.anonymousMib, 0) };
  } finally {
    await app.quit(20000);
  }
}

const r0 = (r) => r.watching;

async function main() {
  const servers = await Promise.all(pageDists.map((dist) => (dist ? servePage(dist) : null)));
  const envs = servers.map((server) => (server ? { KORVELLA_DEV_SERVER_URL: `http://127.0.0.1:${server.address().port}/` } : {}));
  const work = process.env.KORVELLA_E2E_WORK;
  const homes = [
    ["empty data folder", path.join(work, "layout-empty"), null],
    ["10,000 resources + 1,000 compositions", path.join(work, "layout-large"), { blocks: 6000, tools: 1500, formats: 1500, compositions: 1000 }],
  ];
  const cases = pageDists.flatMap((dist, d) => homes.map(([label, home]) => [pageDists.length > 1 ? `${path.basename(dist)}: ${label}` : label, home, envs[d]]));
  const results = new Map(cases.map(([label]) => [label, []]));
  try {
    for (const [, home, size] of homes) {
      mkdirSync(home, { recursive: true });
      if (size) writeLibrary(home, size);
      await launch(home, envs[0]);
    }
    for (let round = 0; round < runs; round++) {
      for (const [label, home, env] of round % 2 ? [...cases].reverse() : cases) results.get(label).push(await launch(home, env));
    }
  } finally {
    for (const server of servers) server?.close();
  }
  console.log(`Page: ${pageDists.map((dist) => dist ?? "embedded").join(", ")}; medians of ${runs} launches, ms on the page's clock`);
  const columns = [
    ["lists read", (r) => r.load],
    ["watching", (r) => r.watching],
    ["mounted", (r) => r.mounted],
    ["drawn", (r) => r.drawn],
    ["watching→mounted", (r) => r.mounted - r.watching],
    ["mounted→drawn", (r) => r.drawn - r.mounted],
    ["watching→drawn", (r) => r.drawn - r.watching],
    ["elements", (r) => r.elements],
    ["options", (r) => r.options],
    ["web MiB", (r) => r.webMib],
    ["web anon MiB", (r) => r.webAnonymousMib],
  ];
  console.log(`${"".padEnd(48)}${columns.map(([name]) => name.padStart(18)).join("")}`);
  for (const [label, rows] of results) {
    console.log(`${label.padEnd(48)}${columns.map(([, get]) => median(rows.map(get)).toFixed(0).padStart(18)).join("")}`);
  }
  if (marksPrefix === undefined) return;
  for (const [label, rows] of results) {
    console.log(`\n${label}: marks from startup:startWatching, medians (first occurrence of each)`);
    const names = [...new Set(rows.flatMap((r) => r.marks.map(([name]) => name)))].filter((name) => name.startsWith(marksPrefix));
    const at = (r, name) => r.marks.find(([n]) => n === name)?.[1];
    const times = names.map((name) => [name, median(rows.filter((r) => at(r, name) !== undefined).map((r) => at(r, name) - r0(r)))]);
    for (const [name, time] of times.sort((a, b) => a[1] - b[1])) console.log(`  ${name.padEnd(40)}${time.toFixed(1).padStart(10)}`);
  }
}

await main();

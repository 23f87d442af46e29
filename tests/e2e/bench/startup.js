// Start-up benchmark: from the launch to the settled window, as a user waits for it, for an empty
// data folder, one of 1,000 resources and 100 compositions and one of 10,000 and 1,000 (first and
// steady starts, and the latter on a cold page cache where it can be emptied), beside the floor
// of the stack (a bare GTK/WebKitGTK window, tests/e2e/bench/floor.c) launched the same way in
// the same run; and the PSS memory of each one's UI, web and network processes once settled.
// Not a test: it prints figures.
//
//   KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/startup.js     (scripts/bench.sh does it)
//
// KORVELLA_APP names the application (run.sh's default: build/src/korvella; scripts/bench.sh
// passes the optimised build of build-release/); KORVELLA_BENCH_COMPARE further builds, comma-
// separated, whose starts are interleaved with its own in the same rounds, each reported beside
// the same floor (two builds measured in separate runs differ by more than most changes do);
// KORVELLA_FLOOR the floor's executable (default: build/e2e-bench/korvella_floor, compiled here
// from floor.c when stale); KORVELLA_BENCH_RUNS the rounds (default 5); KORVELLA_BENCH_CASES a
// comma-separated choice of empty, full and large.
//
// Both are started directly, as a user starts them (no WebDriver), one at a time on run.sh's
// Xvfb display; each round runs the floor and the cases in a random order. The figure is the
// time from just before the exec to the first frame of the display that equals the settled one
// (but for the fading indicators of overlay scrollbars): the display's frame buffer (Xvfb
// -fbdir, KORVELLA_E2E_SCREEN) is read over and over, and the window has settled once no frame
// has changed for quietMs (nor the trace for as long). That counts the window's mapping, the web
// process, the page's load and start-up calls, and the lists of the active tab drawn.
// Memory is read when settled, and no earlier than memoryAtMs after the launch.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { closeSync, cpSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, statSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { writeLibrary } from "../lib/library.js";
import { processTreeMemory, query } from "../lib/system.js";
import { xwdLayout } from "../lib/xwd.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..", "..");
const work = process.env.KORVELLA_E2E_WORK;
const apps = [process.env.KORVELLA_APP, ...(process.env.KORVELLA_BENCH_COMPARE ?? "").split(",").filter(Boolean)];
const floorBinary = process.env.KORVELLA_FLOOR || buildFloor(path.join(root, "build", "e2e-bench", "korvella_floor"));
const runs = Number(process.env.KORVELLA_BENCH_RUNS || 5);
const only = (process.env.KORVELLA_BENCH_CASES || "empty,full,large").split(",");
// The window has settled once the display has not changed for this long.
const quietMs = 3000;
const memoryAtMs = 6000;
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

// ---- the data folders: 600 blocks, 150 tools, 150 response formats and 100 compositions (1,000
// resources), or ten times as many (10,000 resources), written by ../lib/library.js

const sizes = {
  full: { blocks: 600, tools: 150, formats: 150, compositions: 100 },
  large: { blocks: 6000, tools: 1500, formats: 1500, compositions: 1000 },
};

// ---- the display

// The frame buffer of run.sh's Xvfb screen, read whole each time into one of two buffers.
class Screen {
  constructor(file) {
    this.fd = openSync(file, "r");
    const head = Buffer.alloc(4096);
    readSync(this.fd, head, 0, head.length, 0);
    const { start, height, bytesPerLine } = xwdLayout(head);
    this.start = start;
    this.width = bytesPerLine / 4;
    this.buffers = [Buffer.alloc(height * bytesPerLine), Buffer.alloc(height * bytesPerLine)];
    this.current = 0;
  }

  // Reads the display; gives whether it differs from the previous read.
  read() {
    this.current ^= 1;
    const frame = this.buffers[this.current];
    readSync(this.fd, frame, 0, frame.length, this.start);
    return !frame.equals(this.buffers[this.current ^ 1]);
  }

  hash() {
    return createHash("sha1").update(this.buffers[this.current]).digest("hex");
  }

  // The boxes of the pixels that differ from the previous read, one per run of neighbouring
  // changed columns: [left, top, right, bottom] each. Two lists' scrollbar indicators fading at
  // once are two thin boxes, not one box across the window.
  changedBoxes() {
    const now = new Uint32Array(this.buffers[this.current].buffer, this.buffers[this.current].byteOffset, this.buffers[this.current].length / 4);
    const before = new Uint32Array(this.buffers[this.current ^ 1].buffer, this.buffers[this.current ^ 1].byteOffset, now.length);
    const width = this.width;
    const top = new Array(width).fill(Infinity);
    const bottom = new Array(width).fill(-1);
    for (let i = 0; i < now.length; i++) {
      if (now[i] === before[i]) continue;
      const x = i % width;
      const y = (i - x) / width;
      top[x] = Math.min(top[x], y);
      bottom[x] = Math.max(bottom[x], y);
    }
    const boxes = [];
    for (let x = 0; x < width; x++) {
      if (bottom[x] < 0) continue;
      const box = boxes.at(-1);
      if (box && box[2] === x - 1) {
        box[1] = Math.min(box[1], top[x]);
        box[2] = x;
        box[3] = Math.max(box[3], bottom[x]);
      } else boxes.push([x, top[x], x, bottom[x]]);
    }
    return boxes;
  }

  close() {
    closeSync(this.fd);
  }
}

const screen = new Screen(process.env.KORVELLA_E2E_SCREEN);
let blankFrame = null;

// Reads the display until it has stood still for quietMs (or the limit passes) while the trace
// shows the page loaded and has no moment for as long (a busy machine may keep the window blank
// that long before the web process starts); gives each distinct frame seen after launched, with
// the time its read ended.
async function watchFrames(launched, limitMs, trace) {
  const frames = [];
  let lastChange = epochNow();
  screen.read();
  let previous = screen.hash();
  for (;;) {
    const changed = screen.read();
    const at = epochNow();
    if (changed) {
      const hash = screen.hash();
      if (hash !== previous) {
        frames.push({ at: at - launched, hash, boxes: screen.changedBoxes() });
        previous = hash;
        lastChange = at;
      }
    }
    if (frames.length > 0 && at - lastChange >= quietMs) {
      const moments = readTrace(trace, 0);
      if ("page loaded" in moments && at - moments["last moment"] >= quietMs) return frames;
    }
    if (at - launched > limitMs) throw new Error(`the display did not settle within ${limitMs} ms`);
    // Leave the machine to the application between two reads.
    await sleep(4);
  }
}

// An overlay scrollbar's indicator fades out over a second or so after a list is filled: each
// step changes a strip at most 4 pixels thin (at times a single pixel of it), no part of the
// window a user waits for.
const isScrollbarFade = (boxes) =>
  boxes.every(([left, top, right, bottom]) => Math.min(right - left + 1, bottom - top + 1) <= 4);

// When the display first showed the settled window: the first frame equal to the last one, or
// the frame from which on only scrollbar indicators changed (each list's its own strip).
function settledAt(frames) {
  const settled = frames.at(-1).hash;
  let ready = frames.find((frame) => frame.hash === settled).at;
  for (let k = frames.length - 1; k > 0 && isScrollbarFade(frames[k].boxes); k--) ready = Math.min(ready, frames[k - 1].at);
  return ready;
}

// Waits until the display shows its empty root window again, after a window closed.
async function waitForBlank() {
  const deadline = epochNow() + 10000;
  for (;;) {
    screen.read();
    if (screen.hash() === blankFrame) return;
    if (epochNow() > deadline) throw new Error("the display did not return to its empty state");
    await sleep(20);
  }
}

// ---- one run

// What the host (and the floor) write to KORVELLA_STARTUP_TRACE: "<moment> <epoch ms>" lines;
// the first time of each moment, from the launch, and the last of any as "last moment".
function readTrace(file, launched) {
  const moments = {};
  if (!existsSync(file)) return moments;
  let last = -Infinity;
  for (const line of readFileSync(file, "utf8").split("\n")) {
    const match = /^(.+) ([\d.]+)$/.exec(line);
    if (!match) continue;
    const at = Number(match[2]) - launched;
    if (!(match[1] in moments)) moments[match[1]] = at;
    last = Math.max(last, at);
  }
  const calls = Object.entries(moments).filter(([name]) => name.startsWith("call "));
  if (calls.length) moments["page first call"] ??= Math.min(...calls.map(([, at]) => at));
  if (last > -Infinity) moments["last moment"] = last;
  return moments;
}

// Which of the application's processes each one is, by its command name.
function role(process, index) {
  if (index === 0) return "ui";
  if (process.name.startsWith("WebKitWebProces")) return "web";
  if (process.name.startsWith("WebKitNetworkPr")) return "network";
  return "other";
}

async function launchRun(binary, home) {
  const dir = mkdtempSync(path.join(work, "launch-"));
  home ??= path.join(dir, "home");
  mkdirSync(home, { recursive: true });
  const trace = path.join(dir, "trace");
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local", "share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    KORVELLA_STARTUP_TRACE: trace,
  };
  await waitForBlank();
  const launched = epochNow();
  const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  let ended = false;
  exited.then(() => (ended = true));
  try {
    const frames = await Promise.race([
      watchFrames(launched, 60000, trace),
      exited.then((code) => {
        throw new Error(`${path.basename(binary)} ended (${code}) before its window settled`);
      }),
    ]);
    const ready = settledAt(frames);
    const wait = launched + memoryAtMs - epochNow();
    if (wait > 0) await sleep(wait);
    if (ended) throw new Error(`${path.basename(binary)} ended before its memory was read`);
    const memory = processTreeMemory(child.pid);
    const byRole = { ui: 0, web: 0, network: 0, other: 0, uiAnonymous: 0, webAnonymous: 0, networkAnonymous: 0, otherAnonymous: 0 };
    memory.processes.forEach((p, i) => {
      byRole[role(p, i)] += p.mib;
      byRole[`${role(p, i)}Anonymous`] += p.anonymousMib;
    });
    const moments = readTrace(trace, launched);
    moments["first frame"] = frames[0].at;
    moments["settled frame"] = ready;
    return { ready, frames: frames.length, moments, memory: { mib: memory.mib, ...byRole, count: memory.processes.length } };
  } finally {
    if (!ended) child.kill("SIGTERM");
    const killer = setTimeout(() => child.kill("SIGKILL"), 20000);
    await exited;
    clearTimeout(killer);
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

// ---- the cases and the report

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return { median, min: sorted[0], max: sorted.at(-1) };
}

const mib = (value) => `${value.toFixed(0)} MiB`;

function printCase(label, results, floor) {
  if (results.length === 0) return;
  const time = summary(results.map((r) => r.ready));
  const memory = (key) => summary(results.map((r) => r.memory[key])).median;
  const base = (key) => summary(floor.map((r) => r.memory[key])).median;
  const floorTime = summary(floor.map((r) => r.ready)).median;
  const versus = results === floor ? "" : ` ${(time.median / floorTime).toFixed(2)}× floor + ${(time.median - floorTime).toFixed(0).padStart(5)} ms`;
  const perProcess = ["ui", "web", "network"].map((key) => `${key} ${memory(key).toFixed(0)}`).join(" / ");
  const anonymous = ["ui", "web", "network"].map((key) => memory(`${key}Anonymous`).toFixed(0)).join(" / ");
  const memoryVersus = results === floor ? "" : ` floor + ${(memory("mib") - base("mib")).toFixed(0)}`;
  console.log(
    `${label.padEnd(48)} ${time.median.toFixed(0).padStart(6)} ms [${time.min.toFixed(0)}–${time.max.toFixed(0)}]${versus.padEnd(28)}` +
      `  ${mib(memory("mib")).padStart(8)}${memoryVersus.padEnd(12)} (${perProcess}; anonymous ${anonymous})`,
  );
}

function seededHome(name, fill) {
  const template = path.join(work, `template-${name}`);
  mkdirSync(template, { recursive: true });
  fill?.(template);
  return template;
}

function shuffled(items) {
  const copy = [...items];
  for (let i = copy.length - 1; i > 0; i--) {
    const j = Math.floor(Math.random() * (i + 1));
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

async function main() {
  console.log(`Start-up: from the exec to the first frame equal to the settled window (${quietMs} ms without a change),`);
  console.log(`started directly, read from the display; memory: PSS of all the application's processes (UI, web, network, the HTTP helper while it runs) once settled, ${memoryAtMs} ms after the launch at the earliest.`);
  console.log(`Median of ${runs} rounds [min–max], each in a random order; load average at the start ${loadavg().map((l) => l.toFixed(1)).join(" ")}.`);
  console.log(`Application${apps.length > 1 ? "s" : ""}: ${apps.join(", ")}`);
  screen.read();
  blankFrame = screen.hash();
  const templates = {
    empty: seededHome("empty"),
    full: only.includes("full") ? seededHome("full", (home) => writeLibrary(home, sizes.full)) : null,
    large: only.includes("large") ? seededHome("large", (home) => writeLibrary(home, sizes.large)) : null,
  };
  // One floor for every application: each one's figures stand beside the same starts of it.
  const floor = [];
  const casesOf = apps.map(() => ({ floor, emptyFirst: [], empty: [], fullFirst: [], full: [], largeFirst: [], large: [], largeCold: [] }));
  let evicted = true;
  // A first start creates the database (in a fresh copy of the folder); the later starts find
  // it. The cold start follows a steady one of the same folder, with the page cache emptied in
  // between. Each application starts on copies of its own.
  const caseRun = (name, app) => async (round) => {
    const cases = casesOf[app];
    const fresh = mkdtempSync(path.join(work, `${name}-`));
    cpSync(templates[name], fresh, { recursive: true });
    // Both starts meet files that have stood for a while, as a library does: a file read within
    // 2 s of its last change keeps no signature, so the next start would read it again, and
    // the start after a first one over just-copied files would not be a steady one.
    await sleep(2100);
    cases[`${name}First`].push(await launchRun(apps[app], fresh));
    cases[name].push(await launchRun(apps[app], fresh));
    if (name !== "empty" && round === 0) checkMirror(fresh, sizes[name]);
    if (name === "large") {
      evicted = dropPageCache() && evicted;
      cases.largeCold.push(await launchRun(apps[app], fresh));
    }
  };
  const floorRun = async () => floor.push(await launchRun(floorBinary));
  const names = ["empty", "full", "large"].filter((name) => only.includes(name));
  for (let round = 0; round < runs; round++) {
    const order = shuffled([floorRun, ...apps.flatMap((_, app) => names.map((name) => caseRun(name, app)))]);
    for (const step of order) await step(round);
  }
  apps.forEach((app, index) => report(apps.length > 1 ? app : null, casesOf[index], evicted));
}

// One application's figures beside the floor, where the time went and its aims.
function report(app, cases, evicted) {
  const floor = cases.floor;
  console.log("");
  if (app) console.log(`== ${app}`);
  printCase("floor: bare GTK/WebKitGTK window", floor, floor);
  printCase("empty data folder, first start", cases.emptyFirst, floor);
  printCase("empty data folder", cases.empty, floor);
  printCase("1,000 resources + 100 compositions, first start", cases.fullFirst, floor);
  printCase("1,000 resources + 100 compositions", cases.full, floor);
  printCase("10,000 resources + 1,000 compositions, first start", cases.largeFirst, floor);
  printCase("10,000 resources + 1,000 compositions", cases.large, floor);
  printCase(`10,000 resources + 1,000 compositions, ${evicted ? "cold page cache" : "page cache NOT emptied"}`, cases.largeCold, floor);
  console.log("(memory: the PSS sum, then per process: ui / web / network and the anonymous memory of each, medians in MiB;");
  console.log(" PSS shares the libraries' pages among every process that maps them, so other programs running move it)");
  console.log("");
  console.log("Where the time goes: medians of each moment after the launch, in ms");
  const named = [["floor", "floor"], ["empty", "empty"], ["1,000", "full"], ["10,000", "large"], ["10,000 cold", "largeCold"]].filter(
    ([, name]) => cases[name].length > 0,
  );
  const median = (name, moment) => {
    const values = cases[name].map((r) => r.moments[moment]).filter((v) => v !== undefined);
    return values.length ? summary(values).median : null;
  };
  const moments = [...new Set(named.flatMap(([, name]) => cases[name].flatMap((r) => Object.keys(r.moments))))];
  const order = named.at(-1)[1];
  moments.sort((a, b) => (median(order, a) ?? median("floor", a) ?? 0) - (median(order, b) ?? median("floor", b) ?? 0));
  console.log(`${"".padEnd(32)}${named.map(([label]) => label.padStart(12)).join("")}`);
  for (const moment of moments) {
    const cells = named.map(([, name]) => (median(name, moment)?.toFixed(0) ?? "-").padStart(12));
    console.log(`${moment.padEnd(32)}${cells.join("")}`);
  }
  if (!evicted) console.log("(the page cache could not be emptied here: /proc/sys/vm/drop_caches is not writable)");
  console.log("");
  aims(cases);
}

// The aims, each against the floor of the same run.
function aims(cases) {
  const time = (name) => summary(cases[name].map((r) => r.ready)).median;
  const memory = (name) => summary(cases[name].map((r) => r.memory.mib)).median;
  const lines = [];
  if (cases.empty.length) {
    lines.push([`empty folder: time ${(time("empty") / time("floor")).toFixed(2)}× the floor`, "<= 1.30×", time("empty") <= 1.3 * time("floor")]);
    lines.push([`empty folder: PSS floor + ${(memory("empty") - memory("floor")).toFixed(0)} MiB`, "<= floor + 25 MiB", memory("empty") <= memory("floor") + 25]);
  }
  if (cases.large.length) {
    lines.push([`10,000 resources: time floor + ${(time("large") - time("floor")).toFixed(0)} ms`, "<= floor + 800 ms", time("large") <= time("floor") + 800]);
    lines.push([`10,000 resources: PSS floor + ${(memory("large") - memory("floor")).toFixed(0)} MiB`, "<= floor + 40 MiB", memory("large") <= memory("floor") + 40]);
  }
  for (const [figure, aim, met] of lines) console.log(`${figure.padEnd(48)} aim ${aim.padEnd(20)} ${met ? "met" : "NOT met"}`);
}

// The generated files must all have been read, or the figure times something else.
function checkMirror(home, expected) {
  const database = path.join(home, ".config", "app.korvella.desktop", "korvella.db");
  const [counts] = query(
    database,
    "SELECT (SELECT count(*) FROM block) AS blocks, (SELECT count(*) FROM tool) AS tools, (SELECT count(*) FROM response_format) AS formats, (SELECT count(*) FROM composition) AS compositions",
  );
  if (JSON.stringify(counts) !== JSON.stringify(expected)) {
    throw new Error(`the database mirrors ${JSON.stringify(counts)}, not ${JSON.stringify(expected)}`);
  }
}

try {
  await main();
} finally {
  screen.close();
}

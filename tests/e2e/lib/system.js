// What a test reads beside the application, through the system's own tools: the database with
// the sqlite3 shell, the Secret Service with secret-tool (on the run's private session bus), and
// the memory of the application's processes from /proc.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

function runTool(command, args, input) {
  const result = spawnSync(command, args, { encoding: "utf8", input, timeout: 10000 });
  if (result.error) throw result.error;
  return result;
}

// The rows of one SQL statement, as objects keyed by column name.
export function query(database, sql) {
  const result = runTool("sqlite3", ["-bail", "-json", database], sql);
  if (result.status !== 0) throw new Error(`sqlite3 failed on ${database}: ${result.stderr.trim()}`);
  return result.stdout.trim() === "" ? [] : JSON.parse(result.stdout);
}

// Runs SQL statements that give no rows.
export function execute(database, sql) {
  query(database, sql);
}

export const serviceKeyAttributes = ["target", "korvella/openrouter_api_key"];

// The service key in the Secret Service, or null when none is stored.
export function storedServiceKey() {
  const result = runTool("secret-tool", ["lookup", ...serviceKeyAttributes]);
  if (result.status === 0) return result.stdout;
  if (result.stderr.trim() === "") return null;
  throw new Error(`secret-tool lookup failed: ${result.stderr.trim()}`);
}

export function clearServiceKey() {
  runTool("secret-tool", ["clear", ...serviceKeyAttributes]);
}

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return null; // gone meanwhile
  }
}

// The process and all its descendants, parents before their children.
function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = parentOf(entry);
    if (parent !== null) children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
  }
  const tree = [];
  const visit = (p) => {
    tree.push(p);
    for (const child of children.get(p) ?? []) visit(child);
  };
  visit(pid);
  return tree;
}

// The memory of a process and all its descendants (the UI process, its web and network
// processes): the proportional set size of each, in MiB, and their sum. Each also gives its
// anonymous memory (heaps and the like, no file's pages), which other programs on the machine
// leave as it is, while they share, and so shrink, a process's part of the libraries' pages.
export function processTreeMemory(pid) {
  let kib = 0;
  const processes = [];
  for (const p of processTree(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)[1]);
      const own = field("Pss");
      kib += own;
      const anonymousMib = field("Anonymous") / 1024;
      processes.push({ name: readFileSync(`/proc/${p}/comm`, "utf8").trim(), mib: own / 1024, anonymousMib });
    } catch {
      // gone meanwhile
    }
  }
  return { mib: kib / 1024, processes };
}

// The peak resident memory of one process (not its descendants), in MiB.
export function peakMemoryMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

// What a test reads beside the application, through the system's own tools: the database with
// the sqlite3 shell, the Secret Service with secret-tool (on the run's private session bus).
import { spawnSync } from "node:child_process";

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

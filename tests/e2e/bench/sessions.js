// Session benchmark. The list: with 1,000 stored sessions of 1 MB request text each, beside 10
// small sessions in the same run, the time to open the session list (Back from a thread until
// every row is drawn), the time from the end of a send to its new row showing its token count,
// and the PSS memory of the application's processes afterwards. The thread: sessions whose one
// answer is long (16 MiB of prose, the most an answer may be; 16 MiB on a single line; 20 MB of
// prose, as stored before answers were bounded), each beside a short one: the time from the
// click on its row to its painted thread, the frames of a scroll through it, and the memory
// afterwards. Not a test: it prints figures against the aims (list under 100 ms, new row under
// 50 ms, thread under 1 s with no frame of the scroll over 50 ms).
//
//   KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/sessions.js
//
// KORVELLA_BENCH_RUNS: measurements per case (default 7). KORVELLA_BENCH_PARTS: list, threads or
// both (default "list,threads"). The sessions are written into the database with the sqlite3
// shell after a first start has created it.
import { mkdtempSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { By, until } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";
import { answer, startFakeModelService } from "../lib/fake-model-service.js";
import { ANSWER_LIMIT, prose, scrollThread, watchThreadPaint } from "../lib/long-answer.js";
import { processTreeMemory, query } from "../lib/system.js";
import { execFileSync } from "node:child_process";

const work = process.env.KORVELLA_E2E_WORK;
const runs = Number(process.env.KORVELLA_BENCH_RUNS || 7);
const parts = (process.env.KORVELLA_BENCH_PARTS || "list,threads").split(",");
const MODEL = "openai/gpt-4o-mini";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const composition = [
  "---",
  `model: ${MODEL}`,
  "created: 2026-12-15T10:00:00.000Z",
  "updated: 2026-12-15T10:00:00.000Z",
  "---",
  "",
  "<!-- role: user -->",
  "",
  "Hello",
  "",
].join("\n");

// Sessions spread over the last days, each with a request text of `bytes` characters and totals.
function insertSessions(database, count, bytes) {
  const filler = Math.max(0, bytes - 60);
  const sql = `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
    INSERT INTO chat_session (id, composition_id, model, resolved_messages, tools_sent, response_format_sent,
                              temperature, max_tokens, started_at, completed_at, total_prompt_tokens,
                              total_completion_tokens)
    SELECT printf('bench-%05d', i), (SELECT id FROM composition LIMIT 1), '${MODEL}',
           '[{"role":"user","content":[{"type":"text","text":"' || substr(hex(zeroblob(${Math.ceil(filler / 2)})), 1, ${filler}) || '"}]}]',
           NULL, NULL, 0.7, NULL,
           strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d minutes', i * 7)),
           strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d minutes', i * 7 - 1)), 1000 + i, 100 + i
    FROM n;`;
  execFileSync("sqlite3", ["-bail", database], { input: sql, timeout: 600000 });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `[${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)}]`;

// In the page: Back from the open thread, then the time until the rows in view are drawn (the
// list draws only those).
const openList = `
  const [rows, done] = [arguments[0], arguments[arguments.length - 1]];
  const column = document.querySelector('section[aria-label="Session history"]');
  const count = () => column.querySelectorAll("button").length;
  const start = performance.now();
  column.querySelector('button[title="Back"]').click();
  const check = () => {
    if (column.innerText.includes("Past Sessions") && count() >= Math.min(rows, 10)) {
      // The rows are in the document; the next frame is when they show.
      requestAnimationFrame(() => done(performance.now() - start));
    } else setTimeout(check, 0);
  };
  check();`;

// In the page: notes when the host reports that no send runs any more, and when the row with
// this token text appears afterwards.
const watchNewRow = `
  const tokens = arguments[0];
  const column = document.querySelector('section[aria-label="Session history"]');
  window.benchRow = { ended: null, shown: null };
  const original = window.__korvellaEvent;
  window.__korvellaEvent = (name, payload) => {
    if (name === "send-state" && payload.liveSessions.length === 0 && window.benchRow.ended === null) {
      window.benchRow.ended = performance.now();
    }
    original(name, payload);
  };
  const observer = new MutationObserver(() => {
    if (window.benchRow.ended !== null && column.innerText.includes(tokens)) {
      window.benchRow.shown = performance.now();
      observer.disconnect();
      window.__korvellaEvent = original;
    }
  });
  observer.observe(column, { childList: true, subtree: true, characterData: true });`;

async function startSendFromPage(app) {
  const started = await app.withBridge(
    `const done = arguments[arguments.length - 1];
    (async () => {
      const composition = (await bridgeCall("plugin:core|getCompositions", {})).value[0];
      const messages = (await bridgeCall("plugin:core|getCompositionMessages", { compositionId: composition.id })).value;
      return bridgeCall("plugin:core|send", {
        composition,
        messages: messages.map(({ role, content }) => ({ role, content })),
        variables: [],
        toolLinks: [],
      });
    })().then(done, (e) => done({ ok: false, error: String(e) }));`,
  );
  if (!started.ok || started.value.refusal) throw new Error(`the send did not start: ${JSON.stringify(started)}`);
}

async function measure(label, count, bytes, service) {
  const home = mkdtempSync(path.join(work, "sessions-bench-"));
  const files = { ".korvella/compositions/bench.md": composition };
  let app = await launchApp({ home, files, env: { KORVELLA_OPENROUTER_BASE_URL: service.baseUrl } });
  await app.waitForLayout(60000);
  await app.quit(20000);
  const database = path.join(home, ".config", "app.korvella.desktop", "korvella.db");
  const insertStart = performance.now();
  insertSessions(database, count, bytes);
  const [stored] = query(database, "SELECT count(*) AS n, sum(length(resolved_messages)) AS bytes FROM chat_session");
  const inserted = performance.now() - insertStart;

  app = await launchApp({ home, env: { KORVELLA_OPENROUTER_BASE_URL: service.baseUrl } });
  try {
    await app.waitForLayout(60000);
    await app.invoke("plugin:credentials|set", { key: "openrouter_api_key", value: "sk-or-bench" });
    const rowButtons = 'section[aria-label="Session history"] button';
    await app.driver.wait(async () => (await app.run(`return document.querySelectorAll('${rowButtons}').length`)) >= Math.min(count, 10), 60000);

    const opens = [];
    const newRows = [];
    let rows = count;
    for (let run = 0; run < runs; run++) {
      // Open the newest session's thread, then go back to the list.
      await app.run(`document.querySelector('${rowButtons}').click()`);
      await app.driver.wait(async () => app.run(`return !!document.querySelector('section[aria-label="Session history"] button[title="Back"]')`), 10000);
      await sleep(200);
      opens.push(await app.driver.executeAsyncScript(openList, rows));

      // A send ends while the list shows: the time until its row shows its tokens.
      const prompt = 500000 + run;
      const tokens = `${await app.run("return arguments[0].toLocaleString()", prompt + 1)} tok`;
      const holds = service.holds;
      service.enqueue(answer("done", { prompt, completion: 1 }, { hold: true }));
      await startSendFromPage(app);
      await service.waitForHolds(holds + 1);
      await sleep(300);
      await app.run(watchNewRow, tokens);
      service.release();
      await app.driver.wait(async () => (await app.run("return window.benchRow.shown")) !== null, 20000, "the new row did not show");
      const { ended, shown } = await app.run("return window.benchRow");
      newRows.push(shown - ended);
      rows++;
    }
    // The core's part alone: the list call through the bridge, without drawing.
    const calls = [];
    for (let run = 0; run < runs; run++) {
      calls.push(
        await app.withBridge(
          `const done = arguments[arguments.length - 1];
          (async () => {
            const composition = (await bridgeCall("plugin:core|getCompositions", {})).value[0];
            const start = performance.now();
            await bridgeCall("plugin:core|getChatSessionList", { compositionId: composition.id });
            return performance.now() - start;
          })().then(done);`,
        ),
      );
    }
    // The page's own frame cost: a click on nothing to the next frame, as the list figure ends.
    const frames = [];
    for (let run = 0; run < runs; run++) {
      frames.push(
        await app.driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          const start = performance.now();
          document.querySelector('section[aria-label="Session history"] h3').click();
          requestAnimationFrame(() => done(performance.now() - start));`),
      );
    }
    await sleep(1000);
    const memory = processTreeMemory(app.pid());
    return { label, stored, inserted, opens, newRows, calls, frames, memory };
  } finally {
    await app.quit(20000);
  }
}

function print(result) {
  const { label, opens, newRows, calls, frames, memory } = result;
  console.log(
    `${label.padEnd(40)} list ${median(opens).toFixed(1).padStart(7)} ms ${range(opens).padEnd(16)}` +
      ` new row ${median(newRows).toFixed(1).padStart(6)} ms ${range(newRows).padEnd(14)} memory ${memory.mib.toFixed(0)} MiB (${memory.processes.map((p) => `${p.name} ${p.mib.toFixed(0)}`).join(", ")})` +
      `  (list call alone ${median(calls).toFixed(1)} ms, a frame of the idle page ${median(frames).toFixed(1)} ms)`,
  );
}

// Threads of long answers: one session per case, its one answer read from a file by the sqlite3
// shell, its model naming the case so that its row can be found.
const THREAD_CASES = [
  ["a short answer", () => "A short answer.\n"],
  ["16 MiB of prose", () => prose(ANSWER_LIMIT - 1024)],
  ["16 MiB on a single line", () => "0123456789abcdef".repeat((ANSWER_LIMIT - 1024) / 16)],
  ["20 MB of prose (stored before the bound)", () => prose(20000000)],
];
const caseModel = (label) => `bench/${label.replace(/\W+/g, "-")}`;

function insertThreads(database, folder) {
  const statements = THREAD_CASES.map(([label, make], i) => {
    const file = path.join(folder, `answer-${i}.txt`);
    writeFileSync(file, make());
    const started = `strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-${10 - i} minutes')`;
    return `
      INSERT INTO chat_session (id, composition_id, model, resolved_messages, tools_sent, response_format_sent,
                                temperature, max_tokens, started_at, completed_at, total_prompt_tokens,
                                total_completion_tokens)
      VALUES ('thread-${i}', (SELECT id FROM composition LIMIT 1), '${caseModel(label)}',
              '[{"role":"user","content":[{"type":"text","text":"Tell me everything."}]}]', NULL, NULL, 0.7, NULL,
              ${started}, ${started}, 10, 20);
      INSERT INTO chat_message (id, session_id, position, role, content, tool_call_id, tool_name, tool_arguments,
                                is_tool_call, created_at)
      VALUES ('thread-${i}-answer', 'thread-${i}', 0, 'assistant', CAST(readfile('${file}') AS TEXT), NULL, NULL, NULL,
              0, ${started});`;
  });
  execFileSync("sqlite3", ["-bail", database], { input: statements.join("\n"), timeout: 600000 });
}

async function measureThreads(service) {
  const home = mkdtempSync(path.join(work, "threads-bench-"));
  const files = { ".korvella/compositions/bench.md": composition };
  let app = await launchApp({ home, files, env: { KORVELLA_OPENROUTER_BASE_URL: service.baseUrl } });
  await app.waitForLayout(60000);
  await app.quit(20000);
  insertThreads(path.join(home, ".config", "app.korvella.desktop", "korvella.db"), home);

  app = await launchApp({ home, env: { KORVELLA_OPENROUTER_BASE_URL: service.baseUrl } });
  const results = [];
  try {
    await app.waitForLayout(60000);
    for (const [label, make] of THREAD_CASES) {
      const text = make();
      const row = By.xpath(`//section[@aria-label="Session history"]//button[contains(., "${caseModel(label)}")]`);
      const opens = [];
      const wholes = [];
      let scroll = null;
      for (let run = 0; run < runs; run++) {
        const back = await app.driver.findElements(By.css('section[aria-label="Session history"] button[title="Back"]'));
        if (back.length > 0) await back[0].click();
        const button = await app.driver.wait(until.elementLocated(row), 60000);
        await sleep(300);
        await app.run(watchThreadPaint, text.length, text.slice(0, 100));
        await button.click();
        // A thread that lays its whole text out at once takes minutes at these sizes.
        await app.driver.wait(async () => (await app.run("return window.threadPaint.complete")) !== null, 900000);
        const { pressed, painted, complete } = await app.run("return window.threadPaint");
        opens.push(painted - pressed);
        wholes.push(complete - pressed);
        if (run === 0) {
          await sleep(500);
          scroll = await app.driver.executeAsyncScript(scrollThread, 100);
        }
      }
      await sleep(1000);
      results.push({ label, chars: text.length, opens, wholes, scroll, memory: processTreeMemory(app.pid()) });
    }
  } finally {
    await app.quit(60000);
  }
  return results;
}

function printThreads(results) {
  console.log("Session thread: click on the row until the thread with the start of its text is painted (aim < 1 s), and");
  console.log("until the whole text is in it (read in parts after the first paint); a scroll through it, one position a frame");
  console.log("(100 views down, then end, middle, start, end): its frames (aim: none over 50 ms); memory: PSS of the app's");
  console.log("processes after the case.");
  for (const { label, chars, opens, wholes, scroll, memory } of results) {
    const frames = scroll.frames;
    console.log(
      `${label.padEnd(42)} ${(chars / 1e6).toFixed(1).padStart(5)} M chars  painted ${median(opens).toFixed(0).padStart(6)} ms ${range(opens).padEnd(16)}` +
        ` whole ${median(wholes).toFixed(0).padStart(6)} ms` +
        ` scroll frames median ${median(frames).toFixed(1)} ms, slowest ${Math.max(...frames).toFixed(1)} ms, over 50 ms ${frames.filter((f) => f > 50).length} of ${frames.length}` +
        `  memory ${memory.mib.toFixed(0)} MiB`,
    );
  }
}

async function main() {
  const service = await startFakeModelService();
  try {
    console.log(`Median of ${runs} runs [min–max]; load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}.`);
    if (parts.includes("list")) {
      console.log("Session list. list: Back from a thread until the rows in view are drawn (aim < 100 ms); new row: from the host's");
      console.log("end-of-send event to the row showing its tokens (aim < 50 ms); memory: PSS of the app's processes.");
      const small = await measure("10 small sessions", 10, 200, service);
      const large = await measure("1,000 sessions of 1 MB request text", 1000, 1000000, service);
      for (const result of [small, large]) {
        console.log(
          `  (${result.label}: ${result.stored.n} rows, ${(result.stored.bytes / 1e6).toFixed(0)} MB of request text, written in ${(result.inserted / 1000).toFixed(1)} s)`,
        );
      }
      print(small);
      print(large);
    }
    if (parts.includes("threads")) printThreads(await measureThreads(service));
  } finally {
    await service.close();
  }
}

await main();

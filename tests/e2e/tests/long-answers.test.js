// Answers at and beyond the application's bound through the real window, against the fake model
// service: an answer just under 16 MiB is stored whole and its thread opens and scrolls at once;
// one above it fails with a notification naming the bound and stores nothing; an answer that is
// not JSON is described, not parsed aloud; a long model id stays on one line in the summary.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";
import { answer, startFakeModelService, textReply } from "../lib/fake-model-service.js";
import { ANSWER_LIMIT, contentForBody, scrollThread, watchThreadPaint } from "../lib/long-answer.js";
import { query } from "../lib/system.js";

const limit = { timeout: 120000 };
// The aim is 1 s; the bound leaves room for a loaded machine and still catches a thread that
// lays the whole text out at once (a minute and more at this size).
const PAINT_BOUND_MS = 3000;
const MODEL = `vendor/${"an-exceedingly-long-model-identifier-".repeat(5)}preview`;
const TOO_LARGE = "The model service's answer is larger than 16 MiB, the most Korvella accepts; nothing of it was kept.";

const files = {
  ".korvella/compositions/long.md": [
    "---",
    `model: ${MODEL}`,
    "created: 2026-12-15T10:00:00.000Z",
    "updated: 2026-12-15T10:00:00.000Z",
    "---",
    "",
    "<!-- role: user -->",
    "",
    "Tell me everything.",
    "",
  ].join("\n"),
};

const COLUMN = 'section[aria-label="Session history"]';
const inColumn = (xpath) => By.xpath(`//section[@aria-label="Session history"]${xpath}`);

describe("long answers", () => {
  let app;
  let service;
  let storedLength;

  const toasts = () =>
    app.run(`return [...document.querySelectorAll(".toast-stack .alert")].map((t) => t.textContent.trim())`);
  const waitForToast = (text) =>
    app.driver.wait(async () => (await toasts()).includes(text), 30000, `no notification "${text}"`);
  const click = async (locator) => (await app.driver.wait(until.elementLocated(locator), 10000)).click();
  const sessions = () => query(app.folders.database, "SELECT * FROM chat_session ORDER BY started_at");
  const rowsOf = (id) =>
    query(
      app.folders.database,
      `SELECT role, length(content) AS length, substr(content, 1, 200) AS head, substr(content, -200) AS tail
       FROM chat_message WHERE session_id = '${id}' ORDER BY position`,
    );
  const startSend = () =>
    click(By.xpath('//section[@aria-label="Composition editor"]//button[normalize-space()="Send"]'));
  const waitForEndOfSend = (count) =>
    app.driver.wait(
      async () => sessions().length === count && (await app.run(`return !document.querySelector('${COLUMN} .badge-info')`)),
      60000,
      "the send did not end",
    );

  before(async () => {
    service = await startFakeModelService();
    app = await launchApp({ files, env: { KORVELLA_OPENROUTER_BASE_URL: service.baseUrl } });
    await app.waitForLayout();
    const key = await app.invoke("plugin:credentials|set", { key: "openrouter_api_key", value: "sk-or-e2e" });
    assert.equal(key.ok, true, key.error);
  }, limit);
  after(async () => {
    await app?.quit();
    await service?.close();
  }, limit);

  test("an answer just under the bound is stored whole; its thread opens painted and scrolls", limit, async (t) => {
    const content = contentForBody(ANSWER_LIMIT - 1, (text) => answer(text, { prompt: 9, completion: 4 }).body);
    service.enqueue(answer(content, { prompt: 9, completion: 4 }));
    await startSend();
    // The session's row is stored before the page marks the send as running, so wait for the
    // stored end as well: a 16 MiB answer takes a while to arrive.
    await app.driver.wait(() => sessions()[0]?.completed_at != null, 60000, "the send never completed");
    await waitForEndOfSend(1);
    assert.deepEqual(await toasts(), []);
    storedLength = content.length;
    const [session] = sessions();
    assert.notEqual(session.completed_at, null);
    assert.deepEqual(rowsOf(session.id), [
      { role: "assistant", length: content.length, head: content.slice(0, 200), tail: content.slice(-200) },
    ]);

    // Back to the list, then the session's row as a user clicks it.
    await click(inColumn('//button[@title="Back"]'));
    const row = await app.driver.wait(until.elementLocated(inColumn('//button[contains(., " tok")]')), 10000);
    await app.run(watchThreadPaint, content.length, content.slice(0, 100));
    await row.click();
    await app.driver.wait(async () => (await app.run("return window.threadPaint.painted")) !== null, 300000);
    await app.screenshot("long-answer-opened");
    await app.driver.wait(async () => (await app.run("return window.threadPaint.complete")) !== null, 60000);
    const { pressed, painted, complete } = await app.run("return window.threadPaint");
    assert.ok(pressed !== null, "the click never reached the column");
    t.diagnostic(`the thread was painted ${Math.round(painted - pressed)} ms after the click, whole after ${Math.round(complete - pressed)} ms`);
    assert.ok(painted - pressed < PAINT_BOUND_MS, `the thread took ${Math.round(painted - pressed)} ms to paint`);

    // The whole text is in the thread, and the view follows the scroll to its end without stalls.
    const shown = await app.run(
      `const pre = document.querySelector('${COLUMN} pre');
       return { length: pre.textContent.length, head: pre.textContent.slice(0, 500), tail: pre.textContent.slice(-500) };`,
    );
    assert.deepEqual(shown, { length: content.length, head: content.slice(0, 500), tail: content.slice(-500) });
    const { frames, endShown } = await app.driver.executeAsyncScript(scrollThread, 60);
    t.diagnostic(`scroll frames: slowest ${Math.round(Math.max(...frames))} ms of ${frames.length}`);
    assert.ok(Math.max(...frames) < 500, `a frame of the scroll took ${Math.round(Math.max(...frames))} ms`);
    assert.ok(endShown !== null && content.slice(-20000).includes(endShown), `the end of the view shows ${JSON.stringify(endShown)}`);
    await app.screenshot("long-answer-scrolled-to-the-end");
  });

  test("an answer above the bound fails with the bound's notification and stores nothing", limit, async () => {
    const content = contentForBody(ANSWER_LIMIT + 1, (text) => answer(text).body);
    service.enqueue(answer(content));
    await startSend();
    await waitForToast(TOO_LARGE);
    await waitForEndOfSend(2);
    const [first, second] = sessions();
    assert.equal(second.completed_at, null);
    assert.equal(second.total_prompt_tokens, null);
    assert.deepEqual(rowsOf(second.id), []);
    assert.equal(rowsOf(first.id)[0].length, storedLength);
  });

  test("an answer that is not JSON, or empty, is described with its first characters", limit, async () => {
    const page = "<!DOCTYPE html>\n<html>\n  <body>\n    <h1>502 Bad gateway</h1>\n  </body>\n</html>\n";
    const cases = [
      [textReply(200, page), "The model service's answer is not JSON; it begins with: <!DOCTYPE html> <html> <body> <h1>502 Bad gateway</h1> </body> </html>"],
      [textReply(200, "", "application/json"), "The model service's answer is empty; JSON was expected."],
    ];
    for (const [reply, text] of cases) {
      service.enqueue(reply);
      const count = sessions().length + 1;
      await startSend();
      await waitForToast(text);
      await waitForEndOfSend(count);
      assert.deepEqual(rowsOf(sessions().at(-1).id), []);
    }
    assert.ok(!(await toasts()).some((t) => t.includes("json.exception")));
  });

  test("a long model id stays on one line in the summary, cut with an ellipsis, whole in its title", limit, async () => {
    const badge = await app.run(
      `const badge = [...document.querySelectorAll('${COLUMN} .badge')].find((b) => b.textContent.trim().startsWith("vendor/"));
       const text = badge.firstElementChild;
       const range = document.createRange();
       range.selectNodeContents(text);
       const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
       const box = badge.getBoundingClientRect();
       const summary = badge.parentElement.getBoundingClientRect();
       return { title: badge.title, lines, cut: text.scrollWidth > text.clientWidth,
                ellipsis: getComputedStyle(text).textOverflow, height: box.height, inside: box.right <= summary.right + 0.5 };`,
    );
    await app.screenshot("long-model-badge");
    assert.equal(badge.title, MODEL);
    assert.equal(badge.lines, 1);
    assert.equal(badge.cut, true);
    assert.equal(badge.ellipsis, "ellipsis");
    assert.equal(badge.inside, true);
    assert.ok(badge.height < 30, `the badge is ${badge.height} px high`);
  });
});

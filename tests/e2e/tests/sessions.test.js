// The session column through the real window against a fake model service: a send watched live,
// its tool calls answered by hand, its answer and totals, the list of past sessions, abort, a
// missing service key, and a service that drops the connection after reading the request.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { By, until } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";
import { answer, dropAfterRequest, startFakeModelService, toolCalls } from "../lib/fake-model-service.js";
import { clearServiceKey, execute, query } from "../lib/system.js";

const limit = { timeout: 60000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const MODEL = "openai/gpt-4o-mini";
const KEY_MISSING = "OpenRouter API key not configured. Go to Settings.";

const files = {
  ".korvella/tools/get_weather.json": JSON.stringify({
    description: "Current weather of a city",
    parameters: { type: "object", properties: { city: { type: "string" } }, required: ["city"] },
    created: "2026-12-15T10:00:00.000Z",
    updated: "2026-12-15T10:00:00.000Z",
  }),
  ".korvella/blocks/style.md": "Answer briefly.\n",
  // Built in the editor by the last test: a message from the block and the variable, the tool
  // linked there; the variable's value stands in the file.
  ".korvella/compositions/built.md": [
    "---",
    `model: ${MODEL}`,
    "variables:",
    "  city: Lisbon",
    "created: 2026-12-14T10:00:00.000Z",
    "updated: 2026-12-14T10:00:00.000Z",
    "---",
    "",
  ].join("\n"),
  ".korvella/compositions/weather.md": [
    "---",
    `model: ${MODEL}`,
    "tools:",
    "  get_weather: true",
    "variables:",
    "  city: Paris",
    "created: 2026-12-15T10:00:00.000Z",
    "updated: 2026-12-16T10:00:00.000Z",
    "---",
    "",
    "<!-- role: system -->",
    "",
    "{{style}}",
    "<!-- role: user -->",
    "",
    "Weather in [[city]], Rome and Oslo?",
    "",
  ].join("\n"),
};

const COLUMN = 'section[aria-label="Session history"]';
const inColumn = (xpath) => By.xpath(`//section[@aria-label="Session history"]${xpath}`);
const buttonNamed = (name) => inColumn(`//button[normalize-space()="${name}" or @title="${name}"]`);

describe("the session column", () => {
  let app;
  let service;

  const columnText = () => app.run(`return document.querySelector('${COLUMN}').innerText`);
  const waitForText = async (text, timeout = 10000) => {
    try {
      await app.driver.wait(async () => (await columnText()).includes(text), timeout);
    } catch {
      await app.screenshot(`sessions-no-${text.replace(/\W+/g, "-")}`);
      assert.fail(`no "${text}" in the column, which reads:\n${await columnText()}\ntoasts: ${await toasts()}`);
    }
  };
  const waitForNoText = (text, timeout = 10000) =>
    app.driver.wait(async () => !(await columnText()).includes(text), timeout, `"${text}" stayed`);
  const toasts = () =>
    app.run(`return [...document.querySelectorAll(".toast-stack .alert")].map((t) => t.textContent.trim())`);
  const click = async (locator) => (await app.driver.wait(until.elementLocated(locator), 10000)).click();
  const sessions = () => query(app.folders.database, "SELECT * FROM chat_session ORDER BY started_at");
  const rowsOf = (sessionId) =>
    query(app.folders.database, `SELECT * FROM chat_message WHERE session_id = '${sessionId}' ORDER BY position`);
  // Numbers as the page writes them: with its locale's digit grouping.
  const grouped = (n) => app.run("return arguments[0].toLocaleString()", n);
  const setKey = async (value) => {
    const answer = await app.invoke("plugin:credentials|set", { key: "openrouter_api_key", value });
    assert.equal(answer.ok, true, answer.error);
  };

  // Starts a send of the open composition with the editor's Send button; its thread opens.
  async function startSend() {
    await click(By.xpath('//section[@aria-label="Composition editor"]//button[normalize-space()="Send"]'));
  }

  async function backToList() {
    await click(buttonNamed("Back"));
    await waitForText("Past Sessions");
  }

  before(async () => {
    service = await startFakeModelService();
    app = await launchApp({ files, env: { KORVELLA_OPENROUTER_BASE_URL: service.baseUrl } });
    await app.waitForLayout();
  }, limit);
  after(async () => {
    await app?.quit();
    await service?.close();
  }, limit);
  beforeEach(async () => {
    if (await app.driver.findElements(buttonNamed("Back")).then((b) => b.length > 0)) await backToList();
  });

  test("a composition with no sessions shows the empty list", limit, async () => {
    await waitForText("Past Sessions");
    await waitForText("No sessions yet");
  });

  test("a send is watched live, its three tool calls answered, its answer and totals shown", limit, async () => {
    await setKey("sk-or-e2e");
    const calls = ["Paris", "Rome", "Oslo"].map((city, i) => ({
      id: `call_${i + 1}`,
      name: "get_weather",
      arguments: JSON.stringify({ city }),
    }));
    service.enqueue(toolCalls(calls, { usage: { prompt: 100, completion: 20 }, hold: true }));
    service.enqueue(answer('{"summary":"Mild everywhere"}', { prompt: 1200, completion: 34 }));
    const requestsBefore = service.chatRequests().length;
    await startSend();

    await waitForText("Live");
    await waitForText("Waiting for response...");
    assert.ok(await app.driver.findElement(buttonNamed("Abort")));
    await service.waitForHolds(1);
    service.release();

    const typed = ["Sunny, 21°C", "", "Snow, -3°C"];
    for (let i = 0; i < 3; i++) {
      await waitForText(`Tool Call ${i + 1}/3`);
      const area = await app.driver.findElement(By.css(`${COLUMN} textarea[placeholder="Fake tool response..."]`));
      assert.equal(await area.getAttribute("value"), "");
      if (typed[i]) await area.sendKeys(typed[i]);
      await click(buttonNamed("Continue"));
    }
    await waitForNoText("Live");
    await waitForText(`Prompt: ${await grouped(1300)}`);
    await waitForText("Completion: 54");
    await waitForText(`Total: ${await grouped(1354)}`);
    const text = await columnText();
    assert.match(text, /"summary": "Mild everywhere"/);
    assert.doesNotMatch(text, /Tool Call|Waiting for response/);

    // The service got the three results typed, in call order, after the assistant turn.
    const requests = service.chatRequests().slice(requestsBefore);
    assert.equal(requests.length, 2);
    const second = requests[1].json();
    assert.deepEqual(
      second.messages.slice(-3).map((m) => [m.role, m.tool_call_id, m.content]),
      calls.map((call, i) => ["tool", call.id, typed[i]]),
    );
    assert.equal(second.messages.at(-4).role, "assistant");
    assert.equal(requests[0].json().tools[0].function.name, "get_weather");
    assert.equal(requests[0].headers.authorization, "Bearer sk-or-e2e");

    // Stored: the session with its totals, then calls, results and answer in order.
    const session = sessions().at(-1);
    assert.equal(session.total_prompt_tokens, 1300);
    assert.equal(session.total_completion_tokens, 54);
    assert.notEqual(session.completed_at, null);
    const rows = rowsOf(session.id);
    assert.deepEqual(
      rows.map((r) => [r.role, r.is_tool_call, r.tool_call_id, r.content]),
      [
        ...calls.map((c) => ["assistant", 1, c.id, null]),
        ...calls.map((c, i) => ["tool", 0, c.id, typed[i]]),
        ["assistant", 0, null, '{"summary":"Mild everywhere"}'],
      ],
    );

    // Back lists it under its local day with its token count.
    await backToList();
    const day = await app.run(
      `return new Date(arguments[0]).toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" })`,
      session.started_at,
    );
    await waitForText(day);
    const tokens = `${await grouped(1354)} tok`;
    await waitForText(tokens);
    const list = await columnText();
    assert.ok(list.indexOf(day) < list.indexOf(tokens));
  });

  test("an abort ends the send without a notification and leaves the session incomplete", limit, async () => {
    await setKey("sk-or-e2e");
    service.enqueue(answer("too late", { prompt: 1, completion: 1 }, { hold: true }));
    const requestsBefore = service.chatRequests().length;
    await startSend();
    await waitForText("Waiting for response...");
    await service.waitForChatRequests(requestsBefore + 1);
    await click(buttonNamed("Abort"));
    await waitForNoText("Live");
    await sleep(1000);
    assert.deepEqual(await toasts(), []);
    service.release();
    const session = sessions().at(-1);
    assert.equal(session.completed_at, null);
    assert.equal(session.total_prompt_tokens, null);
    assert.deepEqual(rowsOf(session.id), []);
    assert.equal(service.chatRequests().length, requestsBefore + 1);
    const text = await columnText();
    assert.doesNotMatch(text, /Prompt:|too late|Abort/);
  });

  test("a missing service key shows its notification and sends nothing", limit, async () => {
    clearServiceKey();
    const requestsBefore = service.chatRequests().length;
    const sessionsBefore = sessions().length;
    await startSend();
    await app.driver.wait(async () => (await toasts()).includes(KEY_MISSING), 10000, "no notification");
    await waitForNoText("Live");
    await sleep(300);
    assert.equal(service.chatRequests().length, requestsBefore);
    // The session of the send stays without completion, totals or rows.
    const added = sessions().slice(sessionsBefore);
    assert.equal(added.length, 1);
    assert.equal(added[0].completed_at, null);
    assert.deepEqual(rowsOf(added[0].id), []);
    assert.doesNotMatch(await columnText(), /Prompt:/);
  });

  test("a service that drops the connection after reading the request gets it once", limit, async () => {
    await setKey("sk-or-e2e");
    // A kept-alive connection to the service first, as the model list leaves one.
    const models = await app.invoke("plugin:core|fetchModels", {});
    assert.equal(models.ok, true, models.error);
    service.enqueue(dropAfterRequest(), answer("the second outcome", { prompt: 1, completion: 1 }));
    const requestsBefore = service.chatRequests().length;
    await startSend();
    await app.driver.wait(
      async () => (await toasts()).some((t) => t.startsWith(`Request to ${service.baseUrl} failed: `)),
      10000,
      "no failure notification",
    );
    const failure = (await toasts()).find((t) => t.startsWith("Request to "));
    assert.match(failure, /it was not sent again/);
    await waitForNoText("Live");
    await sleep(1000);
    assert.equal(service.chatRequests().length, requestsBefore + 1);
    assert.doesNotMatch(await columnText(), /the second outcome/);
    assert.equal(sessions().at(-1).completed_at, null);
    service.clearScript();
  });

  test("a composition built in the editor from a block, a variable and a linked tool is sent", limit, async () => {
    await setKey("sk-or-e2e");
    // The notifications of the earlier tests would cover the dialog's buttons: dismiss them.
    for (const toast of await app.driver.findElements(By.css(".toast-stack .alert"))) await toast.click();
    await app.driver.wait(async () => (await toasts()).length === 0, 5000, "the notifications stayed");
    const list = await app.waitFor('select[aria-label="Composition"]');
    await list.findElement(By.xpath('.//option[normalize-space()="built"]')).click();
    await waitForText("No sessions yet");
    const editor = (xpath) => By.xpath(`//section[@aria-label="Composition editor"]${xpath}`);
    await click(editor('//button[normalize-space()="+ User"]'));
    await click(editor('//button[normalize-space()="+ Add content"]'));
    await click(editor('//button[normalize-space()="Text"]'));
    const area = await app.driver.wait(until.elementLocated(By.css("dialog[open] textarea")), 10000);
    await area.sendKeys(" Weather in [[city]]?");
    // The block from the insert menu, at the start.
    await app.run(`document.querySelector("dialog[open] textarea").setSelectionRange(0, 0)`);
    await click(By.xpath('(//dialog[@open])[last()]//button[normalize-space()="Insert placeholder" or @title="Insert placeholder"]'));
    await click(By.xpath('//*[@id="text-part-dd"]//button[normalize-space()="B style"]'));
    assert.equal(await area.getAttribute("value"), "{{style}} Weather in [[city]]?");
    await click(By.xpath('(//dialog[@open])[last()]//button[normalize-space()="Save"]'));
    await app.driver.wait(async () => (await app.driver.findElements(By.css("dialog[open]"))).length === 0, 10000);
    await click(By.xpath('//*[@data-testid="tool-card"]//label[.//span[normalize-space()="get_weather"]]//input'));
    await app.driver.wait(
      () => query(app.folders.database, "SELECT count(*) AS n FROM composition_tool_link WHERE enabled = 1")[0].n === 2,
      10000,
      "the tool link was not stored",
    );

    const calls = [{ id: "call_lx", name: "get_weather", arguments: '{"city":"Lisbon"}' }];
    service.enqueue(toolCalls(calls, { hold: true }), answer("Warm in Lisbon", { prompt: 40, completion: 4 }));
    const requestsBefore = service.chatRequests().length;
    await startSend();
    await waitForText("Waiting for response...");
    await service.waitForChatRequests(requestsBefore + 1);
    service.release();
    await waitForText("Tool Call 1/1");
    await (await app.driver.findElement(By.css(`${COLUMN} textarea`))).sendKeys("24°C");
    await click(buttonNamed("Continue"));
    await waitForText("Warm in Lisbon");
    await waitForText("Total: 44");
    const [first, second] = service.chatRequests().slice(requestsBefore).map((r) => r.json());
    const user = first.messages.find((m) => m.role === "user");
    assert.deepEqual(user.content.map((p) => p.text).filter(Boolean), ["Answer briefly. Weather in Lisbon?"]);
    assert.deepEqual(first.tools.map((t) => t.function.name), ["get_weather"]);
    assert.equal(second.messages.at(-1).content, "24°C");
    await backToList();
    await waitForText("44 tok");
  });
});

describe("a long list of past sessions", () => {
  const COUNT = 300;
  let app;

  // The token counts of the rows drawn inside the column's view (row i shows "i tok"), top first,
  // and the scrolling area's state.
  const inView = () =>
    app.run(`
      const scroller = document.querySelector('${COLUMN} [data-session-scroll]');
      const view = scroller.getBoundingClientRect();
      const rows = [...scroller.querySelectorAll('button')]
        .map((button) => ({ box: button.getBoundingClientRect(), text: button.innerText }))
        .filter(({ box }) => box.bottom > view.top && box.top < view.bottom)
        .sort((a, b) => a.box.top - b.box.top);
      return {
        tokens: rows.map(({ text }) => Number(/(\\d+) tok/.exec(text)?.[1])),
        drawn: scroller.querySelectorAll('button').length,
        atEnd: scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1,
      };`);
  const scrollDown = async (pixels) => {
    const scroller = await app.driver.findElement(By.css(`${COLUMN} [data-session-scroll]`));
    await app.driver.actions().scroll(0, 0, 0, pixels, scroller).perform();
  };
  const viewWhere = async (holds, what) => {
    let view;
    try {
      await app.driver.wait(async () => holds((view = await inView())), 10000);
    } catch {
      assert.fail(`${what} did not show: ${JSON.stringify(view)}`);
    }
    return view;
  };
  // Consecutive rows fill the view: none is missing where the list was drawn in part.
  const assertConsecutive = (tokens) =>
    assert.deepEqual(
      tokens,
      tokens.map((_, i) => tokens[0] + i),
      `rows in view: ${tokens}`,
    );

  before(async () => {
    // Written into the database after a first start has made it: one session every 7 minutes.
    const composition = files[".korvella/compositions/weather.md"];
    app = await launchApp({ files: { ".korvella/compositions/weather.md": composition } });
    await app.waitForLayout();
    const { home, database } = app.folders;
    await app.quit();
    execute(
      database,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT})
       INSERT INTO chat_session (id, composition_id, model, resolved_messages, tools_sent,
                                 response_format_sent, temperature, max_tokens, started_at,
                                 completed_at, total_prompt_tokens, total_completion_tokens)
       SELECT printf('many-%03d', i), (SELECT id FROM composition LIMIT 1), '${MODEL}',
              '[{"role":"user","content":[{"type":"text","text":"Hello"}]}]', NULL, NULL, 0.7, NULL,
              strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d minutes', i * 7)),
              strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d minutes', i * 7 - 1)), i, 0
       FROM n;`,
    );
    app = await launchApp({ home });
    await app.waitForLayout();
  }, limit);
  after(async () => {
    await app?.quit();
  }, limit);

  test("scrolls to its end, drawing the rows in view and few others", limit, async () => {
    let view = await viewWhere((v) => v.tokens[0] === 1, "the newest row at the top");
    assertConsecutive(view.tokens);
    assert.ok(view.drawn < 100, `${view.drawn} rows drawn of ${COUNT}`);

    await scrollDown(2000);
    view = await viewWhere((v) => v.tokens[0] > 40, "the rows in view after a scroll");
    assertConsecutive(view.tokens);

    // Far past the end: the list stops at its oldest row.
    await scrollDown(100000);
    view = await viewWhere((v) => v.atEnd && v.tokens.at(-1) === COUNT, "the end of the list");
    assertConsecutive(view.tokens);
    assert.ok(view.drawn < 100, `${view.drawn} rows drawn of ${COUNT}`);

    // The oldest row, drawn after the scroll, opens its session.
    await app.driver.findElement(inColumn(`//button[contains(., "${COUNT} tok")]`)).click();
    await app.driver.wait(until.elementLocated(buttonNamed("Back")), 10000);
  });
});

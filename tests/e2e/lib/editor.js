// Helpers for driving the composition editor: a fake model service on 127.0.0.1, the editor's
// controls by their texts and titles, and waiting for what the database and data folder hold.
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { By, until } from "selenium-webdriver";
import { launchApp } from "./app.js";
import { query } from "./system.js";

// The models endpoint answers `count` models (ids "vendor/model-<i>", names "Model <i>"), or 503
// while `failModels` is set; the completions endpoint answers a short final answer, or never
// while `holdCompletions` is set.
export async function startModelService({ count = 120 } = {}) {
  const state = { failModels: false, holdCompletions: false, abandoned: 0, modelRequests: 0, completions: [] };
  const models = Array.from({ length: count }, (_, i) => ({
    id: `vendor/model-${String(i).padStart(3, "0")}`,
    name: `Model ${String(i).padStart(3, "0")}`,
    created: 1764926476,
    context_length: 8192,
    pricing: { prompt: "0", completion: "0", request: "0", image: "0" },
  }));
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      response.setHeader("Content-Type", "application/json");
      if (request.method === "GET" && request.url.startsWith("/api/v1/models")) {
        state.modelRequests++;
        if (state.failModels) {
          response.statusCode = 503;
          response.end(JSON.stringify({ error: { code: 503, message: "No provider available" } }));
          return;
        }
        response.end(JSON.stringify({ data: models }));
        return;
      }
      if (request.method === "POST" && request.url.startsWith("/api/v1/chat/completions")) {
        state.completions.push(JSON.parse(body || "{}"));
        // Held: the answer never comes; the test sees when the client gives up on it.
        if (state.holdCompletions) {
          response.on("close", () => state.abandoned++);
          return;
        }
        response.end(
          JSON.stringify({
            id: "gen-1",
            choices: [{ index: 0, finish_reason: "stop", message: { role: "assistant", content: "Hello back" } }],
            usage: { prompt_tokens: 3, completion_tokens: 2, total_tokens: 5 },
          }),
        );
        return;
      }
      response.statusCode = 404;
      response.end("{}");
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return { url, state, models, close: () => new Promise((resolve) => server.close(resolve)) };
}

export async function launchEditor(service, options = {}) {
  const app = await launchApp({
    ...options,
    env: { KORVELLA_OPENROUTER_BASE_URL: service.url, ...(options.env ?? {}) },
  });
  await app.waitForLayout();
  return app;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `check` (sync or async) until it gives a truthy value; gives that value.
export async function eventually(check, { timeout = 8000, message = "condition not met" } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`${message} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    await sleep(100);
  }
}

const literal = (text) => (text.includes('"') ? `'${text}'` : `"${text}"`);
export const EDITOR = '//section[@aria-label="Composition editor"]';
// A button by its text (or title), inside the top-most open dialog when one is open.
export const button = (text, scope = EDITOR) =>
  By.xpath(`${scope}//button[normalize-space()=${literal(text)} or @title=${literal(text)}]`);
export const dialogButton = (text) =>
  By.xpath(`(//dialog[@open])[last()]//button[normalize-space()=${literal(text)} or @title=${literal(text)}]`);

export async function click(app, locator) {
  const element = await app.driver.wait(until.elementLocated(locator), 8000, `no element ${locator}`);
  await app.driver.wait(until.elementIsEnabled(element), 8000);
  await element.click();
  return element;
}

export async function openDialogTitle(app) {
  return app.run(`const d = [...document.querySelectorAll("dialog[open]")].at(-1); return d ? (d.querySelector("h3")?.textContent ?? d.textContent).trim() : null;`);
}

export const rows = (app, sql) => query(app.folders.database, sql);

export const compositionFile = (app, name) => path.join(app.folders.dataFolder, "compositions", `${name}.md`);
export const readIfThere = (file) => (existsSync(file) ? readFileSync(file, "utf8") : null);

// The composition list as the page shows it: option labels, and the chosen one's label.
export const selector = (app) =>
  app.run(`
    const list = document.querySelector('select[aria-label="Composition"]');
    return { options: [...list.options].map((o) => o.textContent.trim()), chosen: list.selectedOptions[0]?.textContent.trim() ?? null };`);

// Chooses a composition in the list by its name.
export async function choose(app, name) {
  const list = await app.waitFor('select[aria-label="Composition"]');
  await list.findElement(By.xpath(`.//option[normalize-space()=${literal(name)}]`)).click();
}

// Records the page's bridge calls from now on: window.e2eCalls holds {cmd, args} in order.
export const recordCalls = (app) =>
  app.run(`
    window.e2eCalls = [];
    if (!window.e2eRecording) {
      window.e2eRecording = true;
      window.addEventListener("korvella-invoke", (event) => {
        const message = JSON.parse(event.detail);
        window.e2eCalls.push({ cmd: message.cmd.replace("plugin:core|", ""), args: message.args });
      });
    }`);
export const recordedCalls = (app, cmd) => app.run(`return window.e2eCalls.filter((c) => c.cmd === arguments[0])`, cmd);

export const toasts = (app) => app.run(`return [...document.querySelectorAll(".toast .alert, [data-testid=toast]")].map((t) => t.textContent.trim())`);

// The cards as shown: role and, per part, the preview's text.
export const cards = (app) =>
  app.run(`
    return [...document.querySelectorAll("[data-testid=message-card]")].map((card) => ({
      role: card.dataset.role,
      parts: [...card.querySelectorAll("[data-testid=content-part]")].map((p) => p.querySelector("[data-testid=text-preview]")?.textContent.trim() ?? "image"),
    }));`);

// Hovers a part row, then clicks one of its buttons (they show only under the pointer).
export async function partButton(app, cardIndex, partIndex, title) {
  const parts = await app.driver.findElements(By.css("[data-testid=message-card]"));
  const row = (await parts[cardIndex].findElements(By.css("[data-testid=content-part]")))[partIndex];
  await app.driver.actions().move({ origin: row }).perform();
  await row.findElement(By.css(`button[title="${title}"]`)).click();
}

// The text of the first element that matches, as the document holds it (no layout needed).
export const textOf = (app, selector) =>
  app.run(`return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, " ").trim() ?? null`, selector);

// The host with the real page: the window, the page scheme and its policy, the bridge and its
// refusals, host-to-page events, navigation and the opener's scope. Calls go through the bridge's
// own message protocol, beside the page's calls.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { launchApp } from "../lib/app.js";

// A WebDriver command that never answers must fail its test, not hang the run.
const limit = { timeout: 30000 };

describe("the host with its page", () => {
  let app;
  before(async () => {
    app = await launchApp();
    await app.waitForLayout();
  }, limit);
  after(async () => app?.quit(), limit);

  test("the window opens at 1400 x 900 with the page of the app origin", limit, async () => {
    assert.equal(await app.driver.getTitle(), "Korvella");
    assert.equal(await app.driver.getCurrentUrl(), "korvella://app/index.html");
    const rect = await app.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [1400, 900]);
    assert.deepEqual(await app.run("return [innerWidth, innerHeight]"), [1400, 900]);
    app.screenshotDisplay("host-ready");
  });

  test("the content-security policy blocks inline script and eval, the page's own files load", limit, async () => {
    const blocked = await app.run(`
      const violations = [];
      const record = (event) => violations.push(event.violatedDirective);
      document.addEventListener("securitypolicyviolation", record);
      const script = document.createElement("script");
      script.textContent = "window.inlineScriptRan = true";
      document.head.append(script);
      script.remove();
      let evalError = null;
      try { eval("1"); } catch (e) { evalError = e.name; }
      return new Promise((resolve) => setTimeout(() => {
        document.removeEventListener("securitypolicyviolation", record);
        resolve({ ran: window.inlineScriptRan === true, evalError, violations });
      }, 100));`);
    assert.deepEqual(blocked, { ran: false, evalError: "EvalError", violations: ["script-src-elem", "script-src"] });

    const policy = await app.run(`return fetch("/index.html").then(r => r.headers.get("content-security-policy"))`);
    assert.match(policy, /script-src 'self'/);
    assert.doesNotMatch(policy, /unsafe-eval/);
    assert.match(policy, /; base-uri 'none'; form-action 'none'; frame-ancestors 'none'$/);

    // An injected <base> and a form posted anywhere are refused too; the page stays where it is.
    const closed = await app.run(`
      const violations = [];
      const record = (event) => violations.push(event.violatedDirective);
      document.addEventListener("securitypolicyviolation", record);
      const base = document.createElement("base");
      base.href = "https://example.invalid/";
      document.head.append(base);
      const resolved = new URL("x", document.baseURI).origin;
      base.remove();
      const form = document.createElement("form");
      form.method = "post";
      form.action = "/index.html";
      document.body.append(form);
      form.submit();
      form.remove();
      return new Promise((resolve) => setTimeout(() => {
        document.removeEventListener("securitypolicyviolation", record);
        resolve({ resolved, violations });
      }, 200));`);
    assert.deepEqual(closed, { resolved: "korvella://app", violations: ["base-uri", "form-action"] });
    assert.equal(await app.driver.getCurrentUrl(), "korvella://app/index.html");
    // The page's global rules come from its own stylesheet.
    assert.deepEqual(await app.run("const s = getComputedStyle(document.body); return [s.margin, s.overflow]"), ["0px", "hidden"]);
    const favicon = await app.run(`return fetch("/favicon.ico").then(r => [r.status, r.headers.get("content-type")])`);
    assert.deepEqual(favicon, [200, "image/x-icon"]);
    assert.equal(await app.run(`return fetch("/assets/missing.js").then(r => r.status)`), 404);
  });

  test("a command outside the granted table is refused with its text", limit, async () => {
    assert.deepEqual(await app.invoke("plugin:fs|read_text_file", { path: "/etc/passwd" }), {
      ok: false,
      error: "Command not allowed: plugin:fs|read_text_file",
    });
    assert.deepEqual(await app.invoke("plugin:core|noSuchCommand", {}), {
      ok: false,
      error: "Unknown command: plugin:core|noSuchCommand",
    });
    assert.deepEqual(await app.invoke("plugin:credentials|get", [1]), {
      ok: false,
      error: 'Invalid bridge message: "args" must be an object of named arguments',
    });
    // A BigInt cannot cross WebDriver; the call is made inside the page.
    const notJson = await app.withBridge(
      `bridgeCall("plugin:credentials|get", { key: 1n }).then(arguments[arguments.length - 1]);`,
    );
    assert.deepEqual(notJson, { ok: false, error: "Invalid bridge message: the arguments are not JSON" });
  });

  test("every character of a text crosses the bridge both ways unchanged", limit, async () => {
    const [created, read] = await app.withBridge(`
      const done = arguments[arguments.length - 1];
      let content = "";
      for (let c = 0; c < 128; c++) content += String.fromCharCode(c);
      content += "\\u2028\\u2029 é € 😀 " + '{"ok":true,"value":1}';
      bridgeCall("plugin:core|createBlock", { name: "every-character", content }).then((created) =>
        bridgeCall("plugin:core|getBlocks", {}).then((blocks) => {
          const block = blocks.ok ? blocks.value.find((b) => b.name === "every-character") : null;
          done([created.ok || created.error, block ? block.content === content || JSON.stringify(block.content) : blocks.error]);
        }));`);
    assert.equal(created, true);
    assert.equal(read, true);
  });

  test("the service key is stored, read back and deleted through the bridge", limit, async () => {
    const key = { key: "openrouter_api_key" };
    assert.deepEqual(await app.invoke("plugin:credentials|get", key), { ok: true, value: null });
    assert.deepEqual(await app.invoke("plugin:credentials|set", { ...key, value: "sk-or-e2e" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("plugin:credentials|get", key), { ok: true, value: "sk-or-e2e" });
    assert.deepEqual(await app.invoke("plugin:credentials|set", { ...key, value: "" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("plugin:credentials|get", key), { ok: true, value: null });
    const other = await app.invoke("plugin:credentials|get", { key: "github_token" });
    assert.equal(other.ok, false);
    assert.match(other.error, /"github_token"/);
  });

  test("a host event reaches the page: a refused call shows in the page console", limit, async () => {
    // The page writes the host's "console" events to its console; the test listens there.
    await app.run(`
      window.e2eWarnings = [];
      const warn = console.warn;
      console.warn = (...args) => { window.e2eWarnings.push(args.join(" ")); warn.apply(console, args); };`);
    await app.invoke("plugin:tray|new", {});
    const expected = "[Korvella] bridge refused plugin:tray|new: Command not allowed: plugin:tray|new";
    await app.driver.wait(async () => (await app.run("return window.e2eWarnings")).includes(expected), 5000);
  });

  test("the opener refuses what lies outside its scope and opens nothing", limit, async () => {
    const { home, dataFolder } = app.folders;
    const refusals = [
      ["plugin:opener|open_url", { url: "file:///etc/passwd" }, /only http, https, mailto and tel URLs/],
      ["plugin:opener|open_url", { url: "javascript:alert(1)" }, /only http, https, mailto and tel URLs/],
      ["plugin:opener|open_path", { path: dataFolder }, /only folders and files inside/],
      ["plugin:opener|open_path", { path: `${dataFolder}/blocks/../..` }, /only folders and files inside/],
      ["plugin:opener|open_path", { path: home }, /only folders and files inside/],
      ["plugin:opener|open_url", {}, /Missing argument "url"/],
    ];
    for (const [command, args, error] of refusals) {
      const answer = await app.invoke(command, args);
      assert.equal(answer.ok, false, JSON.stringify(args));
      assert.match(answer.error, error);
    }
  });

  test("window commands answer without a pressed button", limit, async () => {
    assert.deepEqual(await app.invoke("plugin:window|start_dragging"), { ok: true, value: null });
  });

  test("the page cannot leave the app origin nor open windows", limit, async () => {
    await app.run(`window.open("korvella://app/index.html?second"); location.href = "http://127.0.0.1:9/";`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await app.driver.getCurrentUrl(), "korvella://app/index.html");
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    // Still the same page, with its layout.
    assert.equal(await app.run(`return document.querySelector("header").textContent.includes("Korvella")`), true);
  });

  test("links that would open a window go to the system's handler, other clicks stay with the page", limit, async () => {
    // Each case clicks a fresh link with the pointer, the keys held; the page's own postMessage
    // is replaced meanwhile, so nothing reaches the host, and a last listener stops every default
    // action after the link script had its say.
    await app.run(`
      window.e2eSent = [];
      window.e2ePost = window.postMessage;
      window.postMessage = (message) => window.e2eSent.push(message);
      window.e2eLast = (event) => { window.e2ePrevented = event.defaultPrevented; event.preventDefault(); };
      window.addEventListener("click", window.e2eLast);`);
    const place = (href, target, preventFirst) =>
      app.run(
        `const [href, target, preventFirst] = arguments;
         const link = document.createElement("a");
         link.id = "e2e-link";
         link.href = href;
         if (target) link.target = target;
         link.style.cssText = "position:fixed;left:40px;top:40px;z-index:2147483647;padding:8px;background:#ff0";
         link.appendChild(document.createElement("span")).textContent = "link";
         document.body.append(link);
         if (preventFirst) link.addEventListener("click", (event) => event.preventDefault());
         window.e2eSent.length = 0;
         window.e2ePrevented = null;`,
        href,
        target,
        preventFirst,
      );
    const outcome = () =>
      app.run(`
        document.getElementById("e2e-link").remove();
        const sent = window.e2eSent;
        return { intercepted: window.e2ePrevented && sent.length === 1, sent: sent.map((m) => [m.cmd, m.args, m.id < 0]) };`);
    const results = [];
    try {
      for (const [href, target, keys, preventFirst = false] of [
        ["https://127.0.0.1:9/docs", "", [Key.CONTROL]],
        ["https://127.0.0.1:9/docs", "", [Key.SHIFT]],
        ["http://127.0.0.1:9/a", "_blank", []],
        ["mailto:someone@example.com", "_blank", []],
        ["https://127.0.0.1:9/docs", "", []],
        ["https://127.0.0.1:9/docs", "", [Key.CONTROL, Key.ALT]],
        ["https://127.0.0.1:9/docs", "", [Key.CONTROL, Key.META]],
        [null],
        ["file:///etc/passwd", "_blank", []],
        ["https://127.0.0.1:9/docs", "_blank", [], true],
      ]) {
        if (href === null) {
          // A pointer's middle button makes an auxclick, not a click, and the web view may act on
          // it itself; that the link script leaves a click of that button alone is checked with
          // a click event made in the page.
          await place("https://127.0.0.1:9/docs", "_blank", false);
          await app.run(`document.querySelector("#e2e-link span").dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, button: 1 }))`);
          results.push(await outcome());
          continue;
        }
        await place(href, target, preventFirst);
        const link = await app.driver.findElement(By.css("#e2e-link span"));
        let actions = app.driver.actions();
        for (const key of keys) actions = actions.keyDown(key);
        actions = actions.move({ origin: link }).click();
        for (const key of [...keys].reverse()) actions = actions.keyUp(key);
        await actions.perform();
        results.push(await outcome());
      }
    } finally {
      await app.run(`
        window.removeEventListener("click", window.e2eLast);
        window.postMessage = window.e2ePost;`);
    }
    const open = (url) => ({ intercepted: true, sent: [["plugin:opener|open_url", { url }, true]] });
    const leftAlone = { intercepted: false, sent: [] };
    assert.deepEqual(results, [
      open("https://127.0.0.1:9/docs"),
      open("https://127.0.0.1:9/docs"),
      open("http://127.0.0.1:9/a"),
      open("mailto:someone@example.com"),
      leftAlone,
      leftAlone,
      leftAlone,
      leftAlone,
      leftAlone,
      leftAlone,
    ]);
  });
});

// The host under hostile input: files that cannot be read, texts nested deep enough to overflow a
// recursive reader or writer, and floods of calls with large replies. Each case shows that the
// application keeps running and answers the next call.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchApp } from "../lib/app.js";
import { peakMemoryMiB, processTreeMemory } from "../lib/system.js";

const limit = { timeout: 120000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const block = (body) => `---\ncreated: 2024-01-01T00:00:00.000Z\nupdated: 2024-01-01T00:00:00.000Z\n---\n${body}\n`;

async function answersTheNextCall(app) {
  const answer = await app.invoke("plugin:core|getBlocks", {});
  assert.equal(answer.ok, true, JSON.stringify(answer).slice(0, 200));
  return answer.value;
}

describe("headers with cyclic aliases", () => {
  let app;
  before(async () => {
    app = await launchApp({
      files: {
        ".korvella/blocks/selfref.md": "---\na: &x [*x]\n---\nx\n",
        ".korvella/blocks/fine.md": block("fine"),
        ".korvella/compositions/cyclic.md": "---\ntools: &x {a: *x}\n---\n",
        ".korvella/compositions/merged.md": "---\na: &x {<<: *x}\n---\n",
        ".korvella/blocks/huge.md": block("x".repeat(33 << 20)),
      },
    });
    await app.waitForLayout();
  }, limit);
  after(async () => app?.quit(), limit);

  test("are read failures of their files at start-up and while watching; the rest loads", limit, async () => {
    const sync = await app.invoke("plugin:core|syncAll", {});
    assert.equal(sync.ok, true);
    assert.ok(
      sync.value.errors.some((error) => error.startsWith("blocks/huge.md: ") && error.endsWith("it is larger than 32 MB")),
      JSON.stringify(sync.value.errors),
    );
    for (const name of ["blocks/selfref.md", "compositions/cyclic.md", "compositions/merged.md"]) {
      assert.ok(
        sync.value.errors.some((error) => error.startsWith(`${name}: `) && error.includes("alias")),
        `${name} in ${JSON.stringify(sync.value.errors)}`,
      );
    }
    assert.deepEqual(
      (await answersTheNextCall(app)).map((b) => b.name),
      ["fine"],
    );

    // Dropped in while the application watches: it died 2.5 s later.
    writeFileSync(path.join(app.folders.dataFolder, "blocks", "dropped.md"), "---\nb: &y {c: [*y]}\n---\nx\n");
    writeFileSync(path.join(app.folders.dataFolder, "blocks", "later.md"), block("later"));
    await app.driver.wait(
      async () => (await answersTheNextCall(app)).some((b) => b.name === "later"),
      15000,
      "the watcher did not bring in blocks/later.md",
    );
    await sleep(1000);
    assert.deepEqual((await answersTheNextCall(app)).map((b) => b.name).sort(), ["fine", "later"]);
  });

  test("a NUL in a path to open and a document of an unknown space are refused with a text", limit, async () => {
    const opened = await app.invoke("plugin:opener|open_path", {
      path: `${app.folders.dataFolder}/blocks\u0000/../..`,
    });
    assert.equal(opened.ok, false);
    assert.match(opened.error, /: the path holds a NUL character$/);
    const document = await app.invoke("plugin:core|createRagDocument", {
      spaceId: "no-such-space",
      name: "doc",
      content: "text",
      chunked: false,
      chunks: ["text"],
    });
    assert.deepEqual(document, { ok: false, error: "RAG space not found: no-such-space" });
    await answersTheNextCall(app);
  });
});

describe("deep JSON and floods of large replies", () => {
  const blockCount = 7000;
  let app;
  before(async () => {
    const files = {};
    const body = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(6);
    for (let i = 0; i < blockCount; i++) files[`.korvella/blocks/block-${i}.md`] = block(`${i} ${body}`);
    app = await launchApp({ files });
    await app.waitForLayout(60000);
    // The floods below are bounded by each case's own limit; WebDriver's 30 s for a script would
    // cut them first on a busy machine.
    await app.driver.manage().setTimeouts({ script: 110000 });
  }, limit);
  after(async () => app?.quit(), limit);

  test("the UI process keeps no copy of the large replies it has answered", limit, async () => {
    // The UI process's own heap, not its web process's.
    const uiAnonymousMib = () => processTreeMemory(app.pid()).processes[0].anonymousMib;
    await sleep(1500);
    const before = uiAnonymousMib();
    // Four replies of about 3 MB each, one after the other: too little for a collection of
    // their own in a JavaScript heap, where a reply made as a JavaScript string would stay.
    const lengths = await app.withBridge(`
      const done = arguments[arguments.length - 1];
      const lengths = [];
      const next = () => lengths.length === 4
        ? done(lengths)
        : bridgeCall("plugin:core|getBlocks", {}).then((a) => { lengths.push(a.ok ? a.value.length : a.error); next(); });
      next();`);
    assert.ok(lengths.every((length) => length === blockCount), JSON.stringify(lengths.slice(0, 3)));
    // Past the trim that follows a pause of the calls.
    await sleep(2500);
    const grown = uiAnonymousMib() - before;
    assert.ok(grown < 2, `the UI process holds ${grown.toFixed(1)} MiB more after the replies`);
  });

  test("texts and arguments nested past 1,000 levels are refused at once", limit, async () => {
    const started = Date.now();
    const answers = await app.withBridge(`
      const done = arguments[arguments.length - 1];
      const deepText = "[".repeat(100000) + "]".repeat(100000);
      let member = [];
      for (let i = 0; i < 8000; i++) member = [member];
      const composition = {
        id: "c1", name: "deep", model: "m", temperature: 1, max_tokens: null, top_p: 1, response_format: null,
      };
      Promise.all([
        bridgeCall("plugin:core|unwrapSchemaEnvelope", { text: deepText }),
        bridgeCall("plugin:core|unwrapSchemaEnvelope", { text: "[".repeat(10000) + "]".repeat(10000) }),
        bridgeCall("plugin:core|exportComposition", {
          composition,
          messages: [{ role: "user", content: [{ type: "text", text: "x", deep: member }] }],
          variables: [],
          toolLinks: [],
        }),
      ]).then(done);`);
    const tookMs = Date.now() - started;
    const [hundredThousand, tenThousand, exported] = answers;
    for (const answer of [hundredThousand, tenThousand]) {
      assert.deepEqual(answer, { ok: false, error: "Invalid JSON: nested more than 1000 levels deep" });
    }
    assert.deepEqual(exported, {
      ok: false,
      error: "Invalid bridge message: the arguments are nested more than 1000 levels deep",
    });
    assert.ok(tookMs < 10000, `the refusals took ${tookMs} ms`);
    assert.equal((await answersTheNextCall(app)).length, blockCount);
  });

  test("300 concurrent getBlocks of megabytes each, then 2,020 calls at once, are all answered", limit, async () => {
    const pid = app.pid();
    const before = peakMemoryMiB(pid);
    const started = Date.now();
    const large = await app.withBridge(`
      const done = arguments[arguments.length - 1];
      const calls = [];
      for (let i = 0; i < 300; i++) {
        calls.push(bridgeCall("plugin:core|getBlocks", {}).then((a) => a.ok ? a.value.length : a.error));
      }
      Promise.all(calls).then((lengths) => done(lengths));`);
    const largeMs = Date.now() - started;
    assert.equal(large.length, 300);
    assert.ok(
      large.every((length) => length === blockCount),
      JSON.stringify(large.filter((l) => l !== blockCount).slice(0, 3)),
    );

    const many = await app.withBridge(`
      const done = arguments[arguments.length - 1];
      const calls = [];
      for (let i = 0; i < 2020; i++) {
        const cmd = i % 2 ? "plugin:core|getSendState" : "plugin:core|getResponseFormats";
        calls.push(bridgeCall(cmd, {}).then((a) => a.ok));
      }
      Promise.all(calls).then((oks) => done(oks.filter(Boolean).length));`);
    assert.equal(many, 2020);
    const peak = peakMemoryMiB(pid);
    console.log(
      `300 getBlocks of ${blockCount} blocks: ${largeMs} ms; UI process peak ${Math.round(before)} MiB before, ${Math.round(peak)} MiB after`,
    );
    assert.ok(peak < 1200, `the UI process peaked at ${Math.round(peak)} MiB`);
    assert.equal((await answersTheNextCall(app)).length, blockCount);
  });

  test("a text above 32 MB and a message above 64 MB are refused, and nothing is stored", limit, async () => {
    const answers = await app.withBridge(`
      const done = arguments[arguments.length - 1];
      const create = (name, size) => bridgeCall("plugin:core|createBlock", { name, content: "x".repeat(size) });
      create("large", 40 << 20).then((large) => create("larger", 100 << 20).then((larger) => done([large, larger])));`);
    assert.equal(answers[0].ok, false);
    assert.match(answers[0].error, /large\.md.*it is larger than 32 MB/);
    assert.deepEqual(answers[1], { ok: false, error: "Invalid bridge message: larger than 64 MB" });
    const names = (await answersTheNextCall(app)).map((b) => b.name);
    assert.equal(names.length, blockCount);
    assert.ok(!names.includes("large") && !names.includes("larger"));
  });
});

// RAG dialog benchmark: from the click on a RAG chip to the painted chunk list, for a space of
// 10,000 chunks beside a space of one chunk (the floor), measured in the real page. Not a test:
// it prints figures.
//
//   KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/rag-dialog.js
//
// KORVELLA_BENCH_RUNS sets the runs per space (default 7); the median and the slowest are printed.
import { launchApp } from "../lib/app.js";

const runs = Number(process.env.KORVELLA_BENCH_RUNS || 7);
const chunks = 10_000;

// One paragraph per chunk: with chunk_size 20, no two of them fit into one chunk.
const paragraphs = Array.from({ length: chunks }, (_, i) => `Fact number ${String(i).padStart(5, "0")}`);
const files = {
  ".korvella/rag/big/facts.md": `---\nchunk_size: 20\n---\n${paragraphs.join("\n\n")}\n`,
  ".korvella/rag/one/only.md": "---\nchunk_size: 20\n---\nOnly chunk.\n",
  ".korvella/compositions/bench.md": "---\nmodel: vendor/model\n---\n<!-- role: user -->\n\n{{big}} {{one}}\n",
};

// Clicks the chip, then waits for the dialog's list with its first row and one painted frame.
const openScript = `
  const [name, done] = arguments;
  const chip = [...document.querySelectorAll('[data-chip="rag"]')].find((c) => c.textContent.trim() === name);
  if (!chip) return done(-1);
  const ready = () => {
    const dialog = [...document.querySelectorAll("dialog[open]")].at(-1);
    return dialog && dialog.querySelector("[role=listitem]") &&
      [...dialog.querySelectorAll("span")].some((s) => / included$/.test(s.textContent.trim()));
  };
  const start = performance.now();
  const observer = new MutationObserver(() => {
    if (!ready()) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  chip.click();`;
const closeScript = `
  const done = arguments[0];
  document.querySelector("dialog[open]")?.close();
  const wait = () => (document.querySelector("dialog[open]") ? requestAnimationFrame(wait) : done());
  wait();`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const app = await launchApp({ files });
try {
  await app.waitForLayout(60000);
  await app.driver.wait(
    () => app.run(`return document.querySelectorAll('[data-chip="rag"]').length === 2`),
    20000,
    "no RAG chips",
  );
  await app.driver.manage().setTimeouts({ script: 30000 });
  const times = { big: [], one: [] };
  // A first opening of each warms the page's code paths; it is not counted.
  for (let run = 0; run <= runs; run++) {
    for (const name of ["one", "big"]) {
      const ms = await app.driver.executeAsyncScript(openScript, name);
      if (ms < 0) throw new Error(`no chip ${name}`);
      if (run > 0) times[name].push(ms);
      await app.driver.executeAsyncScript(closeScript);
    }
  }
  const line = (label, values) =>
    `${label.padEnd(28)} median ${median(values).toFixed(1).padStart(7)} ms   slowest ${Math.max(...values).toFixed(1).padStart(7)} ms`;
  console.log(`RAG dialog, click to painted list (${runs} runs each)`);
  console.log(line("space of 1 chunk (floor)", times.one));
  console.log(line(`space of ${chunks.toLocaleString("en")} chunks`, times.big));
} finally {
  await app.quit();
}

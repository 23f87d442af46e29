// A library of resources for the benchmarks that start the application on one: size gives the
// number of blocks, tools, response formats and compositions.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

const stamp = "'2025-03-01T10:00:00.000Z'";
const pad = (i) => String(i).padStart(4, "0");
const words = "the quick brown fox jumps over the lazy dog while the model reads every line ".repeat(6);

// The start-up benchmark's library of 10,000 resources: 6,000 blocks, 1,500 tools, 1,500 response
// formats and 1,000 compositions, each composition naming a format, a tool and two blocks.
export function writeLibrary(home, size) {
  const write = (relative, text) => {
    const file = path.join(home, ".korvella", relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  };
  mkdirSync(path.join(home, ".korvella"), { recursive: true });
  for (let i = 0; i < size.blocks; i++) {
    write(`blocks/block-${pad(i)}.md`, `---\ncreated: ${stamp}\nupdated: ${stamp}\n---\nBlock ${i}: ${words}\n`);
  }
  for (let i = 0; i < size.tools; i++) {
    const parameters = { type: "object", properties: { key: { type: "string", description: "the key" } }, required: ["key"] };
    write(`tools/tool-${pad(i)}.json`, JSON.stringify({ description: `Looks up record ${i} by its key`, parameters }, null, 2) + "\n");
  }
  for (let i = 0; i < size.formats; i++) {
    const schema = { name: `record_${i}`, strict: true, schema: { type: "object", properties: { answer: { type: "string" } } } };
    write(`response-formats/format-${pad(i)}.json`, JSON.stringify({ content: schema }, null, 2) + "\n");
  }
  for (let i = 0; i < size.compositions; i++) {
    const text = [
      "---",
      "model: 'openai/gpt-4o'",
      `response_format: format-${pad(i % size.formats)}`,
      "tools:",
      `  tool-${pad(i % size.tools)}: true`,
      "variables:",
      "  topic: foxes",
      `created: ${stamp}`,
      `updated: ${stamp}`,
      "---",
      "",
      "<!-- role: system -->",
      "",
      `You answer briefly. {{block-${pad(i % size.blocks)}}}`,
      "<!-- role: user -->",
      "",
      `Tell me about [[topic]] and {{block-${pad((i + 100) % size.blocks)}}}.`,
      "",
      "<!-- part -->",
      "",
      words,
      "<!-- role: assistant -->",
      "",
      "Foxes are quick.",
      "",
    ];
    write(`compositions/composition-${pad(i)}.md`, text.join("\n"));
  }
}


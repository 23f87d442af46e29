/*
 * Checks how the placeholders of a composition's messages turn into the text that is sent:
 * {{name}} for blocks, response formats, RAG spaces and CSV tables, [[name]] for variables. Most
 * tests store resources through the fixture, run resolveComposition to its end on the loop and
 * compare the text or the failure's message word for word. A second, deliberately simple resolver
 * serves as the reference for the one that reuses blocks. Others hold the size limit, the time
 * large inputs may take, and the list of missing variables that validateVariables gives for the
 * same input.
 */
#include "core/resolution/resolution.hpp"

#include "core/app/commands.hpp"
#include "core/context/command_registry.hpp"
#include "core/export/export_composition.hpp"
#include "core/files/image_file.hpp"
#include "core/resolution/find_resource.hpp"
#include "core/resolution/placeholders.hpp"
#include "core/sends/send_request.hpp"
#include "core/storage/settings.hpp"
#include "core/util/base64.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/case_table.hpp"
#include "tests/core/support/send_fixture.hpp"

#include <gtest/gtest.h>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>

namespace korvella {
namespace {

class ResolutionTest : public test::SendFixture {
 protected:
  // Wraps the text as the only part of a single user message in the fixture's composition, which
  // is why resolve() can read just the first part of the first message.
  ResolveInput input(const std::string& text, std::vector<VariableValue> variables = {}) {
    return ResolveInput{Json::array({textMessage("user", text)}), std::move(variables), compositionId};
  }
  std::string resolve(const std::string& text, std::vector<VariableValue> variables = {}) {
    auto in = input(text, std::move(variables));
    auto messages = await(resolveComposition(*core, in));
    return messages.at(0).content.at(0)["text"].get<std::string>();
  }
  std::string failure(ResolveInput in) { return failureOf(resolveComposition(*core, in)); }
  std::string failure(const std::string& text) { return failure(input(text)); }
  // The text, or the failure's message.
  std::string outcome(const std::string& text, const std::vector<VariableValue>& variables) {
    try {
      return resolve(text, variables);
    } catch (const std::exception& error) {
      return std::string("failure: ") + error.what();
    }
  }

  // Every placeholder resolved where it stands, each time it stands there: the rules read
  // plainly, with no reuse. What resolution must give, failures included (blocks and response
  // formats only).
  std::string plainResolve(const std::string& text, const std::vector<VariableValue>& variables,
                           int level = 0, const std::vector<std::string>& path = {}) {
    // Every placeholder of a text is checked before the first one is opened, so a missing name
    // further on wins over a failure inside an earlier block. For each name the order is depth,
    // then cycle, then lookup, and this decides which message is given when several would fit.
    auto matches = findResourcePlaceholders(text);
    std::vector<ResourceRef> refs;
    for (const auto& match : matches) {
      if (level > MAX_DEPTH) throw Error(nestingLimitMessage(match.name));
      if (std::count(path.begin(), path.end(), match.name)) throw Error(circularReferenceMessage(match.name));
      auto ref = findResource(db(), match.name);
      if (!ref) throw Error(unresolvedResourceMessage(match.name));
      refs.push_back(*ref);
    }
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < matches.size(); ++i) {
      std::string content = refs[i].resource["content"];
      // What is not a block goes in as it stands: a {{name}} inside a response format is never
      // opened, though its variables are replaced below with those of the surrounding text.
      if (refs[i].type != "block") {
        pieces.push_back(content);
        continue;
      }
      // Each block gets its own copy of the path, so only the blocks around it count as a cycle.
      // With one shared path, {{a}}{{a}} would fail at the second a.
      auto branch = path;
      branch.push_back(matches[i].name);
      pieces.push_back(plainResolve(content, variables, level + 1, branch));
    }
    std::string joined = replaceMatches(text, matches, pieces);
    // Variables are looked for after the blocks are joined in, so text from an inner block is
    // searched again at each level on the way out. At the outermost level nothing follows, and a
    // value that holds a placeholder stays literal.
    auto uses = findVariablePlaceholders(joined);
    std::vector<std::string> values;
    for (const auto& use : uses) values.push_back(resolveVariable(use.name, variables));
    return replaceMatches(joined, uses, values);
  }
  std::string plainOutcome(const std::string& text, const std::vector<VariableValue>& variables) {
    try {
      return plainResolve(text, variables);
    } catch (const std::exception& error) {
      return std::string("failure: ") + error.what();
    }
  }

  // Blocks b1 to b4, each holding the next times times; b4 holds a line with a variable.
  void repeatingChain(int times) {
    // The text grows with the cube of times while the blocks stay small: 2 gives 8 lines of b4,
    // and 300 gives 27 million.
    for (int k = 1; k <= 3; ++k) {
      std::string content;
      for (int i = 0; i < times; ++i) content += "{{b" + std::to_string(k + 1) + "}}\n";
      block("b" + std::to_string(k), content);
    }
    block("b4", "A line for [[who]].");
  }
};

using Clock = std::chrono::steady_clock;

// Takes a steady clock's time, so a change of the system clock during a test cannot shift the
// result.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct TextCase {
  const char* text;
  const char* expected;
};

TEST_F(ResolutionTest, BlocksNestAndRepeatWithoutBeingCycles) {
  block("a", "A");
  block("b", "B({{a}})");
  block("b1", "1{{b2}}");
  block("b2", "2{{ b3 }}");
  block("b3", "3{{b4}}");
  block("b4", "4");
  block("greet", "Hello [[name]]");
  block("wrap", "<[[v]]>");
  responseFormat("answer", R"({"type":"object","x":"[[name]]","y":"{{a}}"})");
  TextCase cases[] = {
      {"{{a}}{{a}} {{ a }}", "AA A"},
      {"{{a}} {{b}}", "A B(A)"},
      {"{{b}}{{b}}", "B(A)B(A)"},
      {"{{b1}}", "1234"},
      {"{{greet}}, [[name]]!", "Hello Ann, Ann!"},
      {"[[missing]]|[[empty]]", "|"},
      {"[[code]]", "{{a}}"},
      // A value is inserted literally, but each enclosing block's text is searched once more.
      {"{{wrap}}", "<Ann>"},
      {"{{answer}}", R"({"type":"object","x":"Ann","y":"{{a}}"})"},
      {"{a}} {{a} [[name]", "{a}} {{a} [[name]"},
  };
  // For a repeated name the first entry wins, so [[name]] gives "Ann" and never "second". The
  // value of code looks like a placeholder but stays as it is, because blocks are opened before
  // variables are filled in.
  std::vector<VariableValue> variables = {
      {"name", "Ann"}, {"empty", ""}, {"code", "{{a}}"}, {"v", "[[name]]"}, {"name", "second"}};
  for (const auto& c : cases) EXPECT_EQ(resolve(c.text, variables), c.expected) << c.text;
}

TEST_F(ResolutionTest, FailuresNameThePlaceholder) {
  block("self", "x{{self}}");
  block("ping", "{{pong}}");
  block("pong", "{{ping}}");
  // c1 stands in the message at level 0, c2 at level 1, c3 at 2 and c4 at 3, the deepest level
  // allowed. The fifth name would be at level 4, so c5 is refused although the block exists.
  block("c1", "{{c2}}");
  block("c2", "{{c3}}");
  block("c3", "{{c4}}");
  block("c4", "{{c5}}");
  block("c5", "five");
  block("d1", "{{d2}}");
  block("d2", "{{d3}}");
  block("d3", "{{d4}}");
  block("d4", "{{nothing-carries-this}}");
  block("deep-missing", "{{absent}}");
  // Names are trimmed, so "{{ }}" is reported with an empty name, and they are matched with their
  // case, so "Self" does not find "self".
  TextCase cases[] = {
      {"{{self}}", R"(Circular reference detected: "{{self}}")"},
      {"{{ping}}", R"(Circular reference detected: "{{ping}}")"},
      {"{{c1}}", R"(Nesting limit exceeded (3 levels) for resource "{{c5}}")"},
      // Depth is tested before the lookup.
      {"{{d1}}", R"(Nesting limit exceeded (3 levels) for resource "{{nothing-carries-this}}")"},
      {"{{ }}",
       R"(Unresolved resource: "{{}}". No block, response format, RAG space, or CSV with that name.)"},
      {"{{Self}}",
       R"(Unresolved resource: "{{Self}}". No block, response format, RAG space, or CSV with that name.)"},
      // Siblings are looked up before an earlier block is opened.
      {"{{deep-missing}} {{gone}}",
       R"(Unresolved resource: "{{gone}}". No block, response format, RAG space, or CSV with that name.)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.expected) << c.text;
}

// Each block is resolved once per resolution; where it stands again it gives the same text, and
// where it may not stand (too deep, on its own path) the same failure as before.
TEST_F(ResolutionTest, RepeatedBlocksKeepTheirTextsAndFailures) {
  block("a", "A[[v]]");
  block("twice", "{{a}}-{{a}}");
  block("outer", "{{twice}}{{twice}}|{{a}}");
  block("c", "{{d}}");
  block("d", "{{c}}");
  // The first {{a}} is fine; then c opens d, and d names c, which is still on the path. The
  // failure names the placeholder that closes the circle, not loops, where the walk began.
  block("loops", "{{a}}{{c}}{{c}}");
  // x resolves under m1 at level 1, then is met again at level 3, where its {{y}} is too deep.
  block("m1", "{{x}} {{m2}}");
  block("m2", "{{m3}}");
  block("m3", "{{x}}");
  block("x", "{{y}}");
  block("y", "Y");
  block("wrap", "<[[w]]>");
  block("wraps", "{{wrap}}{{wrap}}");
  TextCase cases[] = {
      {"{{a}}{{twice}}{{a}}", "AW;AW;-AW;AW;"},
      {"{{outer}} {{twice}} {{outer}}", "AW;-AW;AW;-AW;|AW; AW;-AW; AW;-AW;AW;-AW;|AW;"},
      {"{{a}} {{loops}}", R"(failure: Circular reference detected: "{{c}}")"},
      {"{{m1}}", R"(failure: Nesting limit exceeded (3 levels) for resource "{{y}}")"},
      // Met deep first, then nearer the top: the text it gave is the text it gives.
      {"{{m2}} {{x}} {{m3}}", "Y Y Y"},
      {"{{twice}} {{twice}} {{gone}}",
       R"(failure: Unresolved resource: "{{gone}}". No block, response format, RAG space, or CSV with that name.)"},
      // A value is inserted once, then searched again by each enclosing text.
      {"{{wraps}}|{{wrap}}", "<W;><W;>|<W;>"},
  };
  // The value of v is itself a variable. Block a turns "A[[v]]" into "A[[w]]", and the text around
  // it turns that into "AW;". A reused block must therefore be kept as it was after its own
  // replacement only, with the rest left to each place it is put in.
  const std::vector<VariableValue> variables = {{"v", "[[w]]"}, {"w", "W;"}};
  for (const auto& c : cases) {
    // Both resolvers are held to the written text, so the plain one is itself tested before the
    // random test below relies on it.
    EXPECT_EQ(outcome(c.text, variables), c.expected) << c.text;
    EXPECT_EQ(plainOutcome(c.text, variables), c.expected) << c.text;
  }
}

// Random libraries of a few blocks that name each other (cycles, chains too deep, names nothing
// carries, variables whose values hold variables), each resolved with reuse and plainly. In most
// libraries a block names only blocks after it, which gives long chains rather than cycles.
TEST_F(ResolutionTest, ReuseGivesWhatPlainResolutionGivesOnRandomBlocks) {
  // The format names a block and a variable on purpose: {{a}} has to stay literal wherever fmt is
  // used, while [[v]] is replaced.
  responseFormat("fmt", "{\"x\": \"[[v]] {{a}}\"}");
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
  const std::vector<std::string> others = {"{{fmt}}", "[[v]]", "[[w]]", "t", " "};
  const std::vector<VariableValue> variables = {{"v", "<[[w]]>"}, {"w", "W"}};
  // The fixed seed repeats the same libraries on each run with one standard library. How the
  // distributions draw from the generator is left to the implementation, so another library may
  // give other rounds.
  std::mt19937 random(17);
  // Gives a number from 0 to n - 1. n must not be 0, since n - 1 would wrap around to the largest
  // value.
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  // Up to most pieces; blocks named are those from index first on.
  auto text = [&](int most, std::size_t first, bool gone) {
    std::string out;
    const int count = std::uniform_int_distribution<int>(0, most)(random);
    for (int i = 0; i < count; ++i) {
      const std::size_t pick = below(4);
      // Half of the picks name a block, and one of the two names it twice, with and without
      // spaces, to provoke reuse. When first is past the last name, as for "f" in a forward
      // library, these picks fall through to the other pieces.
      if (pick < 2 && first < names.size()) {
        const std::string& name = names[first + below(names.size() - first)];
        out += pick == 0 ? "{{" + name + "}}" : "{{ " + name + " }}{{" + name + "}}";
      } else if (pick == 2 && gone && below(8) == 0) {
        out += "{{gone}}";
      } else {
        out += others[below(others.size())];
      }
    }
    return out;
  };
  std::map<std::string, int> outcomes;  // by the first word of the failure, or "text"
  for (int round = 0; round < 300; ++round) {
    // Three libraries in four are forward, where block k names only those from k + 1 on and so
    // cannot form a cycle. The rest may name any block, themselves included.
    const bool forward = below(4) != 0;
    const bool gone = below(3) == 0;
    // The old blocks go and the new ones come in a single transaction, which spares 300 rounds a
    // commit for each block.
    db().execute("BEGIN");
    db().execute("DELETE FROM block");
    for (std::size_t k = 0; k < names.size(); ++k) {
      // About one block in sixteen is left out, so a name can also be unresolved without {{gone}}.
      if (below(16) != 0) block(names[k], text(5, forward ? k + 1 : 0, gone));
    }
    db().execute("COMMIT");
    const std::string message = text(5, 0, gone);
    const std::string expected = plainOutcome(message, variables);
    // Stops at the first difference, with the message and the round that gave it; later rounds
    // would add little.
    ASSERT_EQ(outcome(message, variables), expected) << message << " (round " << round << ")";
    const bool failed = expected.rfind("failure: ", 0) == 0;
    // "failure: " is nine characters long, so the word from position 9 up to the next space is the
    // kind: "failure: Circular reference detected" counts as "Circular".
    ++outcomes[failed ? expected.substr(9, expected.find(' ', 9) - 9) : "text"];
  }
  // Every outcome is well represented, so the comparison means something.
  for (const char* kind : {"text", "Circular", "Nesting", "Unresolved"})
    EXPECT_GE(outcomes[kind], 10) << kind;
}

TEST_F(ResolutionTest, AResolutionLargerThanTheLimitIsRefusedUnlessItFails) {
  repeatingChain(300);  // 300^3 lines of b4: about 500 MB
  block("self", "{{self}}");
  db().execute("BEGIN");
  // One use of kb is 4 MiB plus nine bytes: the default separator takes five and "last" four. Two
  // uses fit easily, but eight come to 32 MiB and 72 bytes, just over the limit.
  ragDocument(ragSpace("kb"), now(), {std::string(4u << 20, 'c'), "last"});
  // As JSON each of 300 one-cell rows repeats 500 headers: 150 KB a row, 45 MB for a table of
  // 150 KB as CSV.
  CsvRecord headers;
  for (int i = 0; i < 500; ++i) headers.push_back("header " + std::to_string(i) + std::string(290, '-'));
  const auto wide = csvTable("wide", headers, std::vector<CsvRecord>(300, CsvRecord{"x"}));
  setCompositionCsvFormat(db(), compositionId, wide[0], "json");
  csvTable("narrow", headers, std::vector<CsvRecord>(300, CsvRecord{"x"}));
  db().execute("COMMIT");
  const std::string refusal = "The resolved text would be larger than 32 MiB (the limit).";
  // The wording is fixed here once, so that the cases below can compare with a plain string.
  ASSERT_EQ(resolvedTextTooLargeMessage(), refusal);
  // Five uses of this 8 MiB value make 40 MiB, whether in one message or split three and two over
  // a pair of messages, so the limit must count all messages together. A single use next to
  // {{b2}}, with its 90,000 short lines, stays far below.
  const std::string big(8u << 20, 'x');
  struct Case {
    Json messages;
    std::vector<VariableValue> variables;
    std::string expected;
  };
  // Wide and narrow hold the same cells and differ only in the format chosen for the composition,
  // so the size must be counted on the rendered text and not on the stored table. The cases with
  // two faults show that a failure is reported even when the text before it is already too large.
  const Case cases[] = {
      {Json::array({textMessage("user", "{{b1}}")}), {{"who", "you"}}, refusal},
      // A failure anywhere, even in a later message, is what it always was.
      {Json::array({textMessage("user", "{{b1}} {{self}}")}),
       {},
       R"(Circular reference detected: "{{self}}")"},
      {Json::array({textMessage("user", "{{b1}}"), textMessage("user", "{{absent}}")}),
       {},
       R"(Unresolved resource: "{{absent}}". No block, response format, RAG space, or CSV with that name.)"},
      // A variable repeated many times, and message texts that are only too large together.
      {Json::array({textMessage("user", "[[big]][[big]][[big]][[big]][[big]]")}), {{"big", big}}, refusal},
      {Json::array({textMessage("user", "[[big]][[big]][[big]]"), textMessage("user", "[[big]][[big]]")}),
       {{"big", big}},
       refusal},
      {Json::array({textMessage("user", "[[big]]"), textMessage("user", "{{b2}}")}),
       {{"big", big}},
       "(resolved)"},
      // A RAG space repeated until it is too large, and a CSV table that is as JSON.
      {Json::array({textMessage("user", "{{kb}}" + std::string(40, ' ') + "{{kb}}")}), {}, "(resolved)"},
      {Json::array(
           {textMessage("user", std::string(9, ' ') + "{{kb}}{{kb}}{{kb}}{{kb}}{{kb}}{{kb}}{{kb}}{{kb}}")}),
       {},
       refusal},
      {Json::array({textMessage("user", "{{wide}}")}), {}, refusal},
      {Json::array({textMessage("user", "{{narrow}}")}), {}, "(resolved)"},
  };
  for (const auto& c : cases) {
    const ResolveInput in{c.messages, c.variables, compositionId};
    std::string result;
    try {
      await(resolveComposition(*core, in));
      result = "(resolved)";
    } catch (const std::exception& error) {
      result = error.what();
    }
    // The messages are cut to 200 characters to keep the output of a failed case readable.
    EXPECT_EQ(result, c.expected) << c.messages.dump().substr(0, 200);
  }
}

TEST_F(ResolutionTest, SendPreviewAndExportAllGiveTheRefusal) {
  repeatingChain(300);
  const auto active = composition(Json::array({textMessage("user", "Hello {{b1}}")}), {{"who", "you"}});
  const std::string refusal = resolvedTextTooLargeMessage();
  auto start = Clock::now();
  // The three ways to the same text report differently: resolving and exporting fail with the
  // message, while planSend succeeds and carries it as the refusal of its plan.
  EXPECT_EQ(failure(resolveInputOf(active)), refusal);
  EXPECT_EQ(await(planSend(*core, active)).refusal.value_or("(none)"), refusal);
  EXPECT_EQ(failureOf(exportComposition(*core, active)), refusal);
  // The send also looks for missing variables through the same blocks.
  EXPECT_EQ(validateVariables(db(), resolveInputOf(active)), std::vector<std::string>{});
  // One second covers all four calls together, so none of them may go through the 27 million lines
  // one at a time.
  EXPECT_LT(secondsSince(start), 1.0);
}

// The core answers one call at a time: a resolution must not keep a save waiting.
TEST_F(ResolutionTest, ASaveIssuedDuringAHugeResolutionAnswersAtOnce) {
  repeatingChain(300);
  CommandRegistry registry;
  registerCoreCommands(registry, *core);
  // The block is created beforehand, since the save that is timed later needs its id.
  const Json saved = await(registry.call("plugin:core|createBlock", Json{{"name", "notes"}}));
  Json resolveArgs = {{"messages", Json::array({textMessage("user", "{{b1}}")})},
                      {"variables", Json::array()},
                      {"compositionId", compositionId}};
  std::optional<std::string> resolution;
  std::optional<double> savedAfter;
  const auto start = Clock::now();
  // The resolution is started first and the save second on the same loop, so the save has to wait
  // for whatever time the resolution holds the loop.
  asio::co_spawn(loop, registry.call("plugin:core|resolveComposition", resolveArgs),
                 [&](std::exception_ptr error, Json) {
                   try {
                     if (error) std::rethrow_exception(error);
                     resolution = "(resolved)";
                   } catch (const std::exception& e) {
                     resolution = e.what();
                   }
                 });
  asio::co_spawn(loop,
                 registry.call("plugin:core|updateBlock", Json{{"id", saved["id"]}, {"content", "kept"}}),
                 [&](std::exception_ptr error, Json) {
                   EXPECT_FALSE(error);
                   savedAfter = secondsSince(start);
                 });
  // The two handlers write to locals of this test, so the loop runs until both have reported.
  ASSERT_TRUE(runUntil([&] { return resolution && savedAfter; }));
  EXPECT_EQ(*resolution, resolvedTextTooLargeMessage());
  // The time counts from before the resolution was started and so includes the save's whole wait
  // behind it.
  EXPECT_LT(*savedAfter, 1.0);
  EXPECT_EQ(getBlockByName(db(), "notes").value()["content"], "kept");
}

// Reading each resource once per resolution is exact only because a resolution never gives the
// loop to other work before it ends (nothing could change what it reads in between).
TEST_F(ResolutionTest, AResolutionRunsToItsEndWithoutGivingUpTheLoop) {
  repeatingChain(2);
  auto space = ragSpace("kb");
  ragDocument(space, now(), {"chunk"});
  csvTable("t", {"a"}, {{"1"}});
  saveImage("cat.png", "\x89PNG-bytes");
  // The messages use a RAG space, a CSV table, nested blocks and a library image, so the reading
  // of each kind is held to the rule, and {{kb}} comes back in a later message.
  Json messages = Json::array(
      {textMessage("user", "{{kb}} {{t}} {{b1}} {{kb}}"),
       Json{{"role", "user"},
            {"content",
             Json::array({Json{{"type", "image_url"}, {"image_url", {{"url", "korvella-image:cat.png"}}}},
                          Json{{"type", "text"}, {"text", "{{kb}}"}}})}}});
  bool otherWorkRan = false;
  std::optional<bool> ranAlone;
  auto resolution = [&]() -> asio::awaitable<void> {
    const ResolveInput in{messages, {}, compositionId};
    // This work is queued just before the resolution begins. If the resolution gave up the loop
    // even once, the handler could run and set the flag before the next line reads it.
    asio::post(loop, [&] { otherWorkRan = true; });
    co_await resolveComposition(*core, in);
    ranAlone = !otherWorkRan;
  };
  asio::co_spawn(loop, resolution(), asio::detached);
  ASSERT_TRUE(runUntil([&] { return ranAlone.has_value(); }));
  EXPECT_TRUE(*ranAlone);
}

TEST_F(ResolutionTest, FindResourceLooksInItsOrderByExactName) {
  block("shared", "block");
  responseFormat("format", "{}");
  ragSpace("space");
  csvTable("table", {"a"}, {});
  // Spaces around the name are ignored, but its case is not, and an empty name finds nothing
  // instead of failing.
  EXPECT_EQ(findResource(db(), " shared ")->type, "block");
  EXPECT_EQ(findResource(db(), "format")->type, "response-format");
  EXPECT_EQ(findResource(db(), "space")->type, "rag");
  EXPECT_EQ(findResource(db(), "table")->type, "csv");
  EXPECT_EQ(findResource(db(), "table")->resource["name"], "table");
  EXPECT_FALSE(findResource(db(), "Shared"));
  EXPECT_FALSE(findResource(db(), ""));
}

TEST_F(ResolutionTest, RagTakesTheSelectionInDocumentAndPositionOrder) {
  auto space = ragSpace("kb");
  auto old = ragDocument(space, "2024-01-01T00:00:00.000Z", {"old-0", "old-1"});
  auto recent = ragDocument(space, "2024-02-01T00:00:00.000Z", {"new-0", "new-1"});
  ragSpace("empty");
  // The newer document comes first although it was added second, and inside a document the chunks
  // keep their positions. Without a stored selection every chunk is taken.
  EXPECT_EQ(resolve("{{kb}}"), "new-0\n---\nnew-1\n---\nold-0\n---\nold-1");
  EXPECT_EQ(resolve("{{empty}}"), "(no chunks available)");

  // The selection is given with the old chunk first, yet the text below starts with the recent
  // one: a selection says which chunks are used, not their order.
  setCompositionRagSelections(db(), compositionId, space, {old[1], recent[0]});
  EXPECT_EQ(resolve("{{kb}}|{{kb}}"), "new-0\n---\nold-1|new-0\n---\nold-1");

  // The separator is read at each use; a stored empty text joins the chunks directly.
  await(setSetting(*core, "chunk_separator", " / "));
  EXPECT_EQ(resolve("{{kb}}"), "new-0 / old-1");
  await(setSetting(*core, "chunk_separator", ""));
  EXPECT_EQ(resolve("{{kb}}"), "new-0old-1");
}

TEST_F(ResolutionTest, VariablesInsideChunksAreReplacedButPlaceholdersStay) {
  auto space = ragSpace("kb");
  ragDocument(space, now(), {"for [[who]] see {{kb}}"});
  // The chunk names its own space, which is no cycle, because placeholders in chunks are never
  // opened. [[who]] is replaced because the surrounding text is searched for variables after the
  // chunk is in it.
  EXPECT_EQ(resolve("{{kb}}", {{"who", "Bo"}}), "for Bo see {{kb}}");
}

TEST_F(ResolutionTest, CsvRendersItsSelectionInTheChosenFormat) {
  // The returned list holds the table's id first and then the ids of its rows, so table[1] is the
  // row "1,2". The second row is one cell short on purpose.
  auto table = csvTable("t", {"a", "b"}, {{"1", "2"}, {"3"}, {"x,y", "z"}});
  csvTable("empty", {"a"}, {});
  struct Case {
    const char* format;
    std::vector<std::string> selection;  // ids of table rows; none selects every row
    const char* expected;
  };
  // CSV joins records with CRLF, puts none after the last, and quotes the cell that holds a comma.
  // The short row stays short in CSV and Markdown but gets an empty "b" in JSON. Selecting rows 2
  // and 1 still gives them in table order, and an unknown format is rendered as CSV.
  const Case cases[] = {
      {"csv", {}, "a,b\r\n1,2\r\n3\r\n\"x,y\",z"},
      {"markdown", {table[1], table[2]}, "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 |"},
      {"json",
       {table[2], table[1]},
       "[\n  {\n    \"a\": \"1\",\n    \"b\": \"2\"\n  },\n  {\n    \"a\": \"3\",\n    \"b\": \"\"\n  }\n]"},
      {"unknown", {table[3]}, "a,b\r\n\"x,y\",z"},
  };
  for (const auto& c : cases) {
    setCompositionCsvFormat(db(), compositionId, table[0], c.format);
    setCompositionCsvSelections(db(), compositionId, table[0], c.selection);
    EXPECT_EQ(resolve("{{t}}"), c.expected) << c.format;
    EXPECT_EQ(resolve("{{empty}}"), "(no rows available)") << c.format;
  }
}

TEST_F(ResolutionTest, CsvJsonKeepsJavaScriptObjectRules) {
  // A repeated header keeps its first place and the later value; index-like keys come first.
  EXPECT_EQ(renderCsvRows({"k", "2", "k", "1"}, {{"a", "b", "c", "d", "dropped"}}, "json"),
            "[\n  {\n    \"1\": \"d\",\n    \"2\": \"b\",\n    \"k\": \"c\"\n  }\n]");
  // With no headers Markdown still gives its header and separator lines, both empty, and the cell
  // is kept.
  EXPECT_EQ(renderCsvRows({}, {{"a"}}, "markdown"), "|  |\n|  |\n| a |");
}

TEST_F(ResolutionTest, RagAndCsvNeedAComposition) {
  ragSpace("kb");
  csvTable("t", {"a"}, {{"1"}});
  auto noComposition = [&](const std::string& text) {
    auto in = input(text);
    // An empty id stands for no composition. Spaces and tables need one because their selection,
    // and a table's format, are stored for each composition.
    in.compositionId = "";
    return failure(in);
  };
  EXPECT_EQ(noComposition("{{kb}}"), "No active composition for RAG resolution");
  EXPECT_EQ(noComposition("{{t}}"), "No active composition for CSV resolution");
}

TEST_F(ResolutionTest, ImagePartsBecomeSendableUrls) {
  saveImage("cat.png", "\x89PNG-bytes");
  const std::string catUri = "data:image/png;base64," + encodeBase64("\x89PNG-bytes");
  struct Case {
    std::string url;
    std::string expected;  // the URL sent, or the failure
  };
  // Schemes are matched without regard to case, and accepted URLs go out exactly as written. A
  // library name that climbs out with ".." is answered like a missing image, even though it names
  // another kind of file.
  const Case cases[] = {
      {"korvella-image:cat.png", catUri},
      {"HTTPS://example.com/a.png", "HTTPS://example.com/a.png"},
      {"http://example.com/a.png", "http://example.com/a.png"},
      {"DATA:image/gif;base64,R0lG", "DATA:image/gif;base64,R0lG"},
      {"korvella-image:gone.png", R"(Image not found: "gone.png". It may have been deleted.)"},
      {"korvella-image:../korvella.db", R"(Image not found: "../korvella.db". It may have been deleted.)"},
      {"ftp://example.com/a.png",
       R"(Invalid image URL: "ftp://example.com/a.png". Must be an http/https URL, a data URI, or a library image.)"},
      {"", R"(Invalid image URL: "". Must be an http/https URL, a data URI, or a library image.)"},
      {"file:///etc/passwd",
       R"(Invalid image URL: "file:///etc/passwd". Must be an http/https URL, a data URI, or a library image.)"},
  };
  for (const auto& c : cases) {
    Json part = {{"type", "image_url"}, {"image_url", {{"url", c.url}, {"detail", "low"}}}};
    ResolveInput in{
        Json::array({Json{{"role", "user"}, {"content", Json::array({part})}}}), {}, compositionId};
    // expected serves both ways: as the URL when the call succeeds and as the message when it
    // throws. A case that takes the wrong way fails too, since the two texts never match.
    try {
      auto messages = await(resolveComposition(*core, in));
      // The part is rebuilt with the new URL, and its other member, detail, must come through
      // unchanged.
      Json expected = {{"type", "image_url"}, {"image_url", {{"url", c.expected}, {"detail", "low"}}}};
      EXPECT_EQ(messages[0].content[0], expected) << c.url;
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), c.expected) << c.url;
    }
  }
}

TEST_F(ResolutionTest, MessagesKeepTheirRolesPartsAndOrder) {
  block("a", "A");
  // A part of a type that resolution does not handle passes through as it is, and a message
  // without parts stays in place with an empty list.
  Json messages = Json::array({
      textMessage("system", "{{a}}"),
      Json{{"role", "user"},
           {"content", Json::array({Json{{"type", "text"}, {"text", "[[x]]"}},
                                    Json{{"type", "image_url"}, {"image_url", {{"url", "https://e/x.png"}}}},
                                    Json{{"type", "input_audio"}, {"input_audio", {{"data", "..."}}}}})}},
      Json{{"role", "assistant"}, {"content", Json::array()}},
  });
  ResolveInput in{messages, {{"x", "1"}}, compositionId};
  auto resolved = toJson(await(resolveComposition(*core, in)));
  EXPECT_EQ(resolved, Json::parse(R"([
    {"role": "system", "content": [{"type": "text", "text": "A"}]},
    {"role": "user", "content": [{"type": "text", "text": "1"},
                                 {"type": "image_url", "image_url": {"url": "https://e/x.png"}},
                                 {"type": "input_audio", "input_audio": {"data": "..."}}]},
    {"role": "assistant", "content": []}
  ])"));
}

TEST_F(ResolutionTest, ValidateVariablesListsDirectNamesFirstThenThroughBlocks) {
  block("blk", "[[c]] [[a]] {{inner}}");
  block("inner", "[[d]] {{blk}}");
  block("v1", "[[n1]]{{v2}}");
  block("v2", "[[n2]]{{v3}}");
  block("v3", "[[n3]]{{v4}}");
  block("v4", "[[n4]]{{v5}}");
  block("v5", "[[n5]]");
  responseFormat("fmt", "[[only-in-format]]");
  auto space = ragSpace("kb");
  ragDocument(space, now(), {"[[only-in-chunk]]"});
  Json messages = Json::array({textMessage("system", "[[b]] {{blk}} {{fmt}} {{kb}}"),
                               textMessage("user", "[[ a ]] [[e]] [[b]] {{v1}} {{nothing}}")});
  // An empty value and a missing one both count as not set, so e and n2 are listed, while a is set
  // and is not.
  ResolveInput in{messages, {{"a", "1"}, {"e", ""}, {"n2", std::nullopt}}, compositionId};
  // The direct names of all messages come first, each once: b and e. Then the blocks are walked in
  // order, and the circle between blk and inner simply ends. n5 is absent because v5 would be at
  // level 4; unknown names, formats and chunks add nothing.
  EXPECT_EQ(validateVariables(db(), in),
            (std::vector<std::string>{"b", "e", "c", "d", "n1", "n2", "n3", "n4"}));
}

// The page lists the same names in its variables dialog: both follow one case table.
TEST_F(ResolutionTest, ValidateVariablesWalksBlocksAsTheSharedCaseTableSays) {
  Json table = test::loadCaseTable("variable_walk.json");
  // An empty table would let the loop pass without checking anything.
  ASSERT_FALSE(table["cases"].empty());
  for (const Json& c : table["cases"]) {
    // Each case starts without blocks, so those of the case before cannot add names.
    db().execute("DELETE FROM block");
    for (const auto& [name, content] : c["blocks"].items()) block(name, content.get<std::string>());
    Json messages = Json::array();
    for (const Json& text : c["messages"]) messages.push_back(textMessage("user", text.get<std::string>()));
    EXPECT_EQ(Json(validateVariables(db(), ResolveInput{messages, {}, compositionId})), c["expected"])
        << c["note"];
  }
}

TEST_F(ResolutionTest, ValidateVariablesWalksRepeatedPlaceholdersOnce) {
  repeatingChain(300);
  std::string many;  // 20,000 variables, every one a name of its own
  // {{gone}} names nothing and is skipped here, where resolving would fail. Block b3 is named
  // 20,000 times but has to be walked only once.
  for (int i = 0; i < 20000; ++i) many += "[[v" + std::to_string(i) + "]] {{b3}} {{gone}}";
  block("many", many);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "{{many}} {{b1}} [[who]] ";
  const auto start = Clock::now();
  const auto missing = validateVariables(db(), input(text, {{"who", "set"}, {"v7", "set"}}));
  EXPECT_LT(secondsSince(start), 1.0);
  // Setting v7 takes one name off the 20,000, and the names after it move up by one: index 7 holds
  // v8. who is set and is not listed, although the message and b4 both use it.
  ASSERT_EQ(missing.size(), 19999u);
  EXPECT_EQ(missing[0], "v0");
  EXPECT_EQ(missing[7], "v8");
  EXPECT_EQ(missing.back(), "v19999");
}

TEST_F(ResolutionTest, CommandsReadTheirArgumentsFirst) {
  block("a", "A [[x]]");
  CommandRegistry registry;
  registerCoreCommands(registry, *core);
  Json args = {{"messages", Json::array({textMessage("user", "{{a}}")})},
               {"variables", Json::array({Json{{"name", "x"}, {"value", ""}}})},
               {"compositionId", compositionId}};
  // An empty value is accepted by both commands but read differently: resolving inserts nothing,
  // leaving "A ", while the check below lists x as missing.
  EXPECT_EQ(await(registry.call("plugin:core|resolveComposition", args)),
            Json::parse(R"([{"role": "user", "content": [{"type": "text", "text": "A "}]}])"));
  EXPECT_EQ(await(registry.call("plugin:core|validateVariables", args)), Json::array({"x"}));
  // With a null id the variable check still works, as it does not need a composition to search
  // blocks.
  args["compositionId"] = nullptr;
  EXPECT_EQ(await(registry.call("plugin:core|validateVariables", args)), Json::array({"x"}));

  const std::pair<const char*, Json> malformed[] = {
      {"messages", Json("text")},
      {"messages", Json::array({Json{{"role", "user"}, {"content", "not a list"}}})},
      {"variables", Json::array({Json{{"name", 3}}})},
  };
  for (const auto& [member, value] : malformed) {
    // Only one member is replaced in a copy of arguments that are otherwise well formed, so the
    // failure can be traced to that member.
    Json bad = args;
    bad[member] = value;
    // rfind with position 0 tests for a prefix: the message must begin with these words, whatever
    // it says after them.
    EXPECT_EQ(failureOf(registry.call("plugin:core|resolveComposition", bad)).rfind("Invalid argument \"", 0),
              0u)
        << value.dump();
  }
}

}  // namespace
}  // namespace korvella

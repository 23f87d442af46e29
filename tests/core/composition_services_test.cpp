// The composition services against a real data folder and database, with the writer's timers
// running on the test's loop: creation writes the file first, every other change reaches the file
// one delay after the composition's last change, deletion cancels a pending write for good, and a
// flush writes every pending file at once.

#include "core/compositions/composition_services.hpp"
#include "core/compositions/composition_writer.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/file_io.hpp"
#include "core/resources/text_resource_services.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "tests/core/support/services_fixture.hpp"

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>

#include <thread>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Builds a single text part. Message content is a list of parts, so callers wrap the result in
// Json::array.
Json text(const std::string& value) { return Json{{"type", "text"}, {"text", value}}; }

class CompositionServicesTest : public test::ServicesTest {
 protected:
  // A short delay keeps the tests that wait for a real timer quick; tests that need other timing
  // set their own before making changes.
  CompositionServicesTest() { writer().setDelay(kDelay); }

  static constexpr milliseconds kDelay{60};

  CompositionWriter& writer() { return core.compositionWriter(); }
  // Expects the stored name, so a composition typed as "with model" is found under "with-model".
  fs::path fileOf(const std::string& name) { return dir(ResourceKind::Composition) / (name + ".md"); }
  CompositionFile read(const std::string& name) { return readCompositionFile(fileOf(name)); }
  // Runs the loop until no write is pending, then marks are those of the writes done.
  void settle() {
    // In a helper, ASSERT_TRUE returns only from the helper: if the wait fails the test is marked
    // failed, but the caller's later checks still run.
    ASSERT_TRUE(runUntil([&] { return writer().pendingCount() == 0; }));
  }
};

TEST_F(CompositionServicesTest, CreateNormalisesTheNameAndWritesTheFileFirst) {
  // Each run of spaces becomes one dash, also at the ends, so nothing is trimmed. A name with no
  // usable characters falls back to "untitled".
  const std::pair<const char*, const char*> names[] = {{"  My Test  ", "-my-test-"}, {"!!!", "untitled"}};
  for (const auto& [typed, stored] : names) {
    Json composition = createComposition(core, typed);
    EXPECT_EQ(composition["name"], stored);
    std::string t = composition["created_at"];
    // The expected times come from the returned row, so this also shows that row and file carry
    // the same timestamp. Without a model or messages, the header holds nothing but the two times.
    EXPECT_EQ(files::readTextFile(fileOf(stored)),
              "---\ncreated: '" + t + "'\nupdated: '" + t + "'\n---\n\n\n");
    EXPECT_TRUE(marksAre({fileOf(stored)}));
    EXPECT_TRUE(read(stored).parsed.messages.empty());
  }
  Json composition = createComposition(core, "with model", "openai/gpt-4o");
  // Checks that the object handed back by creation agrees with what was stored, column by column.
  Json row = *getCompositionById(db(), id(composition));
  for (const char* column :
       {"name", "model", "temperature", "max_tokens", "top_p", "response_format", "created_at"}) {
    EXPECT_EQ(row[column], composition[column]) << column;
  }
  CompositionSettings settings = read("with-model").parsed.settings;
  EXPECT_EQ(settings.model, "openai/gpt-4o");
  EXPECT_EQ(settings.temperature, 1);
  EXPECT_TRUE(settings.max_tokens.is_null() && settings.response_format.is_null() && settings.tools.empty());
  // Creation writes its file directly and leaves nothing for the timer.
  EXPECT_EQ(writer().pendingCount(), 0u);
}

TEST_F(CompositionServicesTest, ATakenNameIsRefusedBeforeTheOtherFileIsTouched) {
  Json first = createComposition(core, "draft");
  createCompositionMessage(core, id(first), "user", Json::array({text("keep me")}));
  // Flushing puts the message into the file, so an overwrite by the refused creation would lose
  // visible content.
  flushCompositionWrites(core);
  std::string before = files::readTextFile(fileOf("draft"));
  core.ignoreMarks().clearIgnoreSet();
  // "Draft" normalises to "draft" and so collides. As creation writes the file before the row, the
  // name has to be checked before either step.
  EXPECT_EQ(failure([&] { createComposition(core, "Draft"); }), "Name already in use");
  EXPECT_EQ(files::readTextFile(fileOf("draft")), before);
  EXPECT_EQ(getCompositions(db()).size(), 1u);
  // Compositions have a name space of their own.
  createBlock(core, "notes");
  // A block called "notes" does not stop a composition from taking that name.
  EXPECT_EQ(createComposition(core, "notes")["name"], "notes");
}

TEST_F(CompositionServicesTest, AFileWithoutARowHoldsItsName) {
  // One the scan could not read, or one the watch has not reported yet.
  test::writeBytes(fileOf("draft"), "---\nmodel: [unclosed\n---\n<!-- role: user -->\n\nmine\n");
  // No row holds the name here, so the check must look at the folder as well as the database. The
  // file's unreadable header does not matter: its presence is enough, and its bytes stay as they
  // were.
  EXPECT_EQ(failure([&] { createComposition(core, "draft"); }), "Name already in use");
  EXPECT_EQ(test::readBytes(fileOf("draft")), "---\nmodel: [unclosed\n---\n<!-- role: user -->\n\nmine\n");
  EXPECT_TRUE(getCompositions(db()).empty());
  EXPECT_TRUE(marksAre({}));
}

TEST_F(CompositionServicesTest, AFailingFileWriteCreatesNoRow) {
  // Without the folder the write fails, and because it comes before the insert, neither a row nor
  // a mark is left behind.
  fs::remove_all(dir(ResourceKind::Composition));
  EXPECT_NE(failure([&] { createComposition(core, "draft"); }), "no failure");
  EXPECT_TRUE(getCompositions(db()).empty());
  EXPECT_TRUE(marksAre({}));
}

TEST_F(CompositionServicesTest, UpdateWithoutKeysDoesNothingAndASettingReachesTheHeader) {
  Json composition = createComposition(core, "c");
  core.ignoreMarks().clearIgnoreSet();
  // Lets the clock move on, so that a new timestamp must differ from the creation time. The strict
  // comparison below depends on it, and so does the check that an empty update stamps nothing.
  std::this_thread::sleep_for(milliseconds(3));
  updateComposition(core, id(composition), Json::object());
  EXPECT_EQ((*getCompositionById(db(), id(composition)))["updated_at"], composition["updated_at"]);
  EXPECT_EQ(writer().pendingCount(), 0u);

  updateComposition(core, id(composition), {{"temperature", 0.4}});
  Json row = *getCompositionById(db(), id(composition));
  EXPECT_EQ(row["temperature"], 0.4);
  // The timestamps are compared as text, so their format has to sort in time order.
  EXPECT_GT(row["updated_at"].get<std::string>(), composition["updated_at"].get<std::string>());
  // The row has changed already, while the file waits for the timer.
  EXPECT_TRUE(writer().hasPendingWrite(id(composition)));
  settle();
  CompositionSettings settings = read("c").parsed.settings;
  EXPECT_EQ(settings.temperature, 0.4);
  // The header repeats the row's updated time, not the moment at which the file was written.
  EXPECT_EQ(settings.updated, row["updated_at"]);
  EXPECT_EQ(settings.created, composition["created_at"]);
  EXPECT_TRUE(marksAre({fileOf("c")}));
}

TEST_F(CompositionServicesTest, ChangesThatDoNotFitAreRefusedAndChangeNothing) {
  Json composition = createComposition(core, "c");
  Json before = *getCompositionById(db(), id(composition));
  // The third case pairs a valid model with a null temperature: the whole change is refused, and
  // the row comparison below would reveal a model stored on its own. The token limit must be a
  // whole number, so 1.5 fails, and a response format must be text or null, so 3 fails.
  const std::pair<Json, const char*> cases[] = {
      {{{"name", "renamed"}}, "A composition's name cannot be changed"},
      {{{"colour", "red"}}, "Unknown composition setting \"colour\""},
      {{{"model", "m"}, {"temperature", nullptr}},
       "Invalid value for the composition setting \"temperature\""},
      {{{"max_tokens", 1.5}}, "Invalid value for the composition setting \"max_tokens\""},
      {{{"response_format", 3}}, "Invalid value for the composition setting \"response_format\""},
  };
  for (const auto& [changes, expected] : cases) {
    EXPECT_EQ(failure([&] { updateComposition(core, id(composition), changes); }), expected)
        << changes.dump();
  }
  EXPECT_EQ(*getCompositionById(db(), id(composition)), before);
  EXPECT_EQ(writer().pendingCount(), 0u);
}

TEST_F(CompositionServicesTest, ThreeToolLinkChangesInOneDelayGiveOneWriteAfterTheLast) {
  // The two sleeps take 200 ms together, which has to fit inside one delay; the fixture's 60 ms
  // would be too short.
  constexpr milliseconds delay{250};
  writer().setDelay(delay);
  Json composition = createComposition(core, "c");
  Json a = createTool(core, "a", "", "{}");
  Json b = createTool(core, "b", "", "{}");
  // Creation has left a mark. It must go, or the wait below would end on it instead of on the
  // delayed write.
  core.ignoreMarks().clearIgnoreSet();
  // The loop does not run between the changes, so a slow machine cannot let a delay pass there;
  // a first timer that was not restarted would still have expired by the third change + 50 ms.
  setToolLink(core, id(composition), id(a), true);
  std::this_thread::sleep_for(milliseconds(100));
  setToolLink(core, id(composition), id(b), false);
  std::this_thread::sleep_for(milliseconds(100));
  setToolLink(core, id(composition), id(a), false);
  auto third = std::chrono::steady_clock::now();
  // Pending writes are counted per composition, not per change.
  EXPECT_EQ(writer().pendingCount(), 1u);
  // With changes at about 0, 100 and 200 ms, the restarted timer is due at about 450 ms, where the
  // first one would have ended at 250 ms.
  ASSERT_TRUE(runUntil([&] { return core.ignoreMarks().size() > 0; }));
  EXPECT_GE(std::chrono::steady_clock::now() - third, delay);
  Json tools = read("c").parsed.settings.tools;  // links come in no defined order
  EXPECT_EQ(tools.size(), 2u);
  // Tool "a" was switched on and then off; the single write carries the last value.
  EXPECT_EQ(tools["a"], false);
  EXPECT_EQ(tools["b"], false);
  EXPECT_TRUE(marksAre({fileOf("c")}));
  // Two further delays give a leftover timer from an earlier change time to fire.
  runFor(delay * 2);
  EXPECT_TRUE(marksAre({}));  // no second write
}

TEST_F(CompositionServicesTest, MessagePositionsAreNotClosedUpAndTheFileKeepsTheirOrder) {
  Json composition = createComposition(core, "c");
  // Without given parts, a message starts with one empty text part rather than an empty list.
  Json first = createCompositionMessage(core, id(composition), "system");
  EXPECT_EQ(first["content"], Json::array({text("")}));
  Json second = createCompositionMessage(core, id(composition), "user", Json::array({text("two")}));
  createCompositionMessage(core, id(composition), "assistant", Json::array({text("three")}));
  // Removes position 1. The next message gets 3, one above the highest remaining position 2, and
  // the gap stays.
  deleteCompositionMessage(core, id(second));
  Json fourth = createCompositionMessage(core, id(composition), "user", Json::array({text("four")}));
  updateCompositionMessage(core, id(first), Json::array({text("one"), text("more")}));
  Json messages = getCompositionMessages(db(), id(composition));
  // An assertion rather than an expectation, because the lines below index into the list.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["position"], 0);
  EXPECT_EQ(messages[1]["position"], 2);
  EXPECT_EQ(messages[2]["position"], 3);
  EXPECT_EQ(fourth["position"], 3);
  // Six message changes have been made by now, and they share one pending write.
  EXPECT_EQ(writer().pendingCount(), 1u);
  settle();
  CompositionFile file = read("c");
  ASSERT_EQ(file.parsed.messages.size(), 3u);
  EXPECT_EQ(file.parsed.messages[0].content, Json::array({text("one"), text("more")}));
  EXPECT_EQ(file.parsed.messages[1].content, Json::array({text("three")}));
  EXPECT_EQ(file.parsed.messages[2].role, "user");
  // Message changes leave the composition's updated time, in the row and in the header.
  EXPECT_EQ(file.parsed.settings.updated, composition["updated_at"]);
}

TEST_F(CompositionServicesTest, ChangesToAMessageThatIsGoneScheduleNothing) {
  // An edit of a message that is gone is refused, so that its editor keeps the text; a delete of
  // one that is gone has nothing left to do.
  EXPECT_EQ(failure([&] { updateCompositionMessage(core, "missing", Json::array({text("kept")})); }),
            "Message not found");
  deleteCompositionMessage(core, "missing");
  // Neither the refused edit nor the empty delete leads to a file write.
  EXPECT_EQ(writer().pendingCount(), 0u);
}

TEST_F(CompositionServicesTest, VariablesAndLinkedToolsReachTheHeader) {
  Json composition = createComposition(core, "c");
  Json tool = createTool(core, "search", "", "{}");
  Json gone = createTool(core, "gone", "", "{}");
  setToolLink(core, id(composition), id(tool), true);
  setToolLink(core, id(composition), id(gone), true);
  Json variable = upsertVariable(core, id(composition), "name", "Ada");
  // The second upsert keeps the first id and replaces the value, so the header shows "Grace" once.
  Json again = upsertVariable(core, id(composition), "name", "Grace");
  upsertVariable(core, id(composition), "B", "first by byte order");
  EXPECT_EQ(again["id"], variable["id"]);
  EXPECT_EQ(again["value"], "Grace");
  // The tool goes while the write is still waiting, and its link goes with it, so the header lists
  // only "search".
  deleteTool(core, id(gone));
  settle();
  CompositionSettings settings = read("c").parsed.settings;
  // The header identifies tools by name, not by id, with the enabled flag as the value.
  EXPECT_EQ(settings.tools, (Json{{"search", true}}));
  EXPECT_EQ(settings.variables, (Json{{"B", "first by byte order"}, {"name", "Grace"}}));
}

TEST_F(CompositionServicesTest, CompositionsKeepTheirOwnTimers) {
  Json one = createComposition(core, "one");
  Json two = createComposition(core, "two");
  // Drops the marks from creation, so the marks checked at the end belong to the delayed writes.
  core.ignoreMarks().clearIgnoreSet();
  upsertVariable(core, id(one), "x", "1");
  upsertVariable(core, id(two), "y", "2");
  // Two entries show that a change to one composition does not replace or postpone the other's
  // write.
  EXPECT_EQ(writer().pendingCount(), 2u);
  settle();
  EXPECT_TRUE(marksAre({fileOf("one"), fileOf("two")}));
}

TEST_F(CompositionServicesTest, DeleteCancelsThePendingWriteAndTheFileNeverComesBack) {
  Json composition = createComposition(core, "c");
  // Leaves a write waiting for the delete to cancel.
  upsertVariable(core, id(composition), "x", "1");
  core.ignoreMarks().clearIgnoreSet();
  deleteComposition(core, id(composition));
  EXPECT_EQ(writer().pendingCount(), 0u);
  EXPECT_FALSE(fs::exists(fileOf("c")));
  // Removing the file marks its path, just as writing it does.
  EXPECT_TRUE(marksAre({fileOf("c")}));
  EXPECT_FALSE(getCompositionById(db(), id(composition)));
  // Waits well past the delay: a timer that survived the delete would have fired by now and
  // created the file again.
  runFor(kDelay * 3);
  EXPECT_FALSE(fs::exists(fileOf("c")));
  EXPECT_TRUE(marksAre({}));
}

TEST_F(CompositionServicesTest, ATimerThatHadAlreadyFiredWhenTheDeleteRanWritesNothing) {
  Json composition = createComposition(core, "c");
  // A timer that expires before the write's: when the loop runs, both completions are queued at
  // once, the delete runs first, and the write's completion is already on its way.
  asio::steady_timer deleter(loop, milliseconds(1));
  deleter.async_wait([&](const std::error_code&) { deleteComposition(core, id(composition)); });
  // 5 ms is later than the deleter's 1 ms, which fixes the order in which the two timers expire.
  writer().setDelay(milliseconds(5));
  upsertVariable(core, id(composition), "x", "1");
  // Sleeping without running the loop lets both timers expire before either completion is handled.
  std::this_thread::sleep_for(milliseconds(30));
  runFor(milliseconds(50));
  // Cancelling a timer cannot recall a completion that is already queued, and such a completion
  // reports no error. The write must therefore find out for itself that it is no longer wanted.
  EXPECT_FALSE(fs::exists(fileOf("c")));
  EXPECT_EQ(writer().pendingCount(), 0u);
}

TEST_F(CompositionServicesTest, FlushWritesEveryPendingFileNowAndOnlyOnce) {
  // With 30 seconds to go, no timer can write during the test, so the files' new content must come
  // from the flush.
  writer().setDelay(std::chrono::seconds(30));
  Json one = createComposition(core, "one");
  Json two = createComposition(core, "two");
  createCompositionMessage(core, id(one), "user", Json::array({text("last words")}));
  updateComposition(core, id(two), {{"model", "m"}, {"max_tokens", 64}});
  // Both creations marked these same two files, and without clearing those marks would hide a
  // flush that wrote nothing.
  core.ignoreMarks().clearIgnoreSet();
  flushCompositionWrites(core);
  EXPECT_EQ(writer().pendingCount(), 0u);
  EXPECT_TRUE(marksAre({fileOf("one"), fileOf("two")}));
  EXPECT_EQ(read("one").parsed.messages.at(0).content, Json::array({text("last words")}));
  EXPECT_EQ(read("two").parsed.settings.max_tokens, 64);
  // Gives any timer completions left on the loop a chance to run; they must not write the files
  // again.
  runFor(milliseconds(20));
  EXPECT_TRUE(marksAre({}));
}

TEST_F(CompositionServicesTest, ACoreThatEndsWithAPendingWriteStillWritesIt) {
  // A separate context, so the test can decide when it ends. It shares the loop and folders with
  // the fixture, which is why read() finds its file.
  auto ending = std::make_unique<CoreContext>(loop, CoreConfig{folder / "home", folder / "config"}, console,
                                              credentials);
  initDb(*ending);
  ending->compositionWriter().setDelay(std::chrono::seconds(30));
  Json composition = createComposition(*ending, "late");
  upsertVariable(*ending, id(composition), "x", "1");
  // The timer is far from due and the loop is not running, so the write has to happen during
  // destruction itself.
  ending.reset();
  EXPECT_EQ(read("late").parsed.settings.variables, (Json{{"x", "1"}}));
  runFor(milliseconds(10));  // the cancelled timer's completion finds its writer gone
}

TEST_F(CompositionServicesTest, AFailedWriteIsOnlyAConsoleWarning) {
  Json composition = createComposition(core, "c");
  upsertVariable(core, id(composition), "x", "1");
  // Removing the folder after the change is stored makes only the delayed write fail.
  fs::remove_all(dir(ResourceKind::Composition));
  core.ignoreMarks().clearIgnoreSet();
  // The pending count reaches zero although the write failed, so a failure does not stay queued.
  settle();
  ASSERT_EQ(console.leveledConsoleLines().size(), 1u);
  // rfind with position 0 tests for a prefix; the rest of the line depends on the error.
  EXPECT_EQ(console.leveledConsoleLines()[0].rfind("warn: Failed to persist composition to file: ", 0), 0u)
      << console.leveledConsoleLines()[0];
  EXPECT_TRUE(marksAre({}));
  // The variable stays in the database even though the file could not be written.
  EXPECT_EQ(getVariables(db(), id(composition)).size(), 1u);
}

TEST_F(CompositionServicesTest, PartsThatAreNoContentPartsAreRefusedBeforeTheyAreStored) {
  Json composition = createComposition(core, "c");
  Json message = createCompositionMessage(core, id(composition), "user");
  // In order: an object in place of a list, a text part without text, an image given as a bare
  // string instead of an object, a detail that is not text, and an unknown type.
  const Json bad[] = {
      Json::object(),
      Json::array({Json{{"type", "text"}}}),
      Json::array({Json{{"type", "image_url"}, {"image_url", "korvella-image:a.png"}}}),
      Json::array({Json{{"type", "image_url"}, {"image_url", {{"url", "u"}, {"detail", 1}}}}}),
      Json::array({Json{{"type", "audio"}}}),
  };
  // Each bad value goes through both edit and creation, as either could store it.
  for (const Json& parts : bad) {
    EXPECT_NE(failure([&] { updateCompositionMessage(core, id(message), parts); }), "no failure")
        << parts.dump();
    EXPECT_NE(failure([&] { createCompositionMessage(core, id(composition), "user", parts); }), "no failure");
  }
  Json messages = getCompositionMessages(db(), id(composition));
  // Only the first message is there, still with its empty text part: the refused creations added
  // no row and the refused edits changed nothing.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["content"], Json::array({text("")}));
}

}  // namespace
}  // namespace korvella

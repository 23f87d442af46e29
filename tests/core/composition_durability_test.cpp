// Acknowledged composition edits against crashes and outside edits: an edit commits with its
// unwritten mark, the writer writes at least once per maximum wait, the next start writes what
// a crash left unwritten before it reconciles, and a file changed outside in the meantime is kept
// with the rows' version saved beside it. The last test kills a real editing process at random.

#include "core/compositions/composition_services.hpp"
#include "core/compositions/composition_writer.hpp"
#include "core/files/file_io.hpp"
#include "core/files/path_state.hpp"
#include "core/resources/text_resource_services.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/composition_file_state.hpp"
#include "core/sync/live_watch.hpp"
#include "tests/core/support/services_fixture.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <random>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

Json parts(const std::string& text) { return Json::array({Json{{"type", "text"}, {"text", text}}}); }

// A core of its own over the same home and database, as the next start of the application.
struct NextStart {
  explicit NextStart(const fs::path& root)
      : core(loop, CoreConfig{root / "home", root / "config"}, console, credentials) {
    initDb(core);
    core.dataFolder().ensureDirectories();
    registerCoreCommands(registry, core);
    test::runAwaitable(loop, registry.call("plugin:core|syncAll", Json::object()));
  }
  // The first message's text; "-1" when there is none.
  std::string text(const std::string& name) {
    Json row = *getCompositionByName(core.db(), name);
    Json messages = getCompositionMessages(core.db(), row["id"]);
    return messages.empty() ? "-1" : messages[0]["content"][0]["text"].get<std::string>();
  }

  asio::io_context loop;
  test::RecordingEventSink console;
  test::MemoryCredentialStore credentials;
  CoreContext core;
  CommandRegistry registry;
};

class CompositionDurabilityTest : public test::ServicesTest {
 protected:
  CompositionDurabilityTest() {
    writer().setDelay(milliseconds(60));
    composition = createComposition(core, "c")["id"];
    message = createCompositionMessage(core, composition, "user", parts("first"))["id"];
    settle();
    core.ignoreMarks().clearIgnoreSet();
  }

  CompositionWriter& writer() { return core.compositionWriter(); }
  fs::path file() { return dir(ResourceKind::Composition) / "c.md"; }
  std::string fileText() { return readCompositionFile(file()).parsed.messages.at(0).content[0]["text"]; }
  std::string rowText() { return getCompositionMessages(db(), composition)[0]["content"][0]["text"]; }
  bool unwritten() { return getCompositionFileState(db(), composition).value().unwritten; }
  void settle() {
    ASSERT_TRUE(runUntil([&] { return writer().pendingCount() == 0; }));
  }
  // The crash: the pending write never runs.
  void crash() { writer().clearCompositionTimer(composition); }
  void editOutside(const std::string& text) {
    CompositionSettings settings;
    settings.created = settings.updated = "2025-01-01T00:00:00.000Z";
    files::writeFileAtomic(file(), serializeCompositionFile(settings, {{"user", parts(text)}}),
                           core.dataFolder().tempDir());
  }
  std::string conflictCopyText() {
    return readCompositionFile(dir(ResourceKind::Composition) / "c-conflict.md")
        .parsed.messages.at(0)
        .content[0]["text"];
  }

  std::string composition;
  std::string message;
};

TEST_F(CompositionDurabilityTest, AnEditCommitsWithItsMarkAndTheWriteClearsIt) {
  EXPECT_FALSE(unwritten());
  updateCompositionMessage(core, message, parts("second"));
  EXPECT_TRUE(unwritten());
  // The mark keeps what the file held when the rows last matched it, through further edits.
  std::string before = pathStateOf(file());
  upsertVariable(core, composition, "x", "1");
  EXPECT_EQ(getCompositionFileState(db(), composition)->file, before);
  settle();
  EXPECT_FALSE(unwritten());
  EXPECT_EQ(getCompositionFileState(db(), composition)->file, pathStateOf(file()));
  EXPECT_EQ(fileText(), "second");
  // A failing edit leaves no mark behind.
  EXPECT_ANY_THROW(updateCompositionMessage(core, message, Json::array({Json::object()})));
  EXPECT_FALSE(unwritten());
}

TEST_F(CompositionDurabilityTest, ACompositionEditedWithoutPauseIsWrittenAtLeastOncePerMaximumWait) {
  writer().setDelay(milliseconds(150));
  writer().setMaxWait(milliseconds(400));
  auto start = std::chrono::steady_clock::now();
  std::vector<std::chrono::steady_clock::duration> writes;
  std::string seen = fileText();
  for (int n = 0; std::chrono::steady_clock::now() - start < milliseconds(1300); ++n) {
    updateCompositionMessage(core, message, parts("edit " + std::to_string(n)));
    runFor(milliseconds(40));
    if (fileText() != seen) {
      seen = fileText();
      writes.push_back(std::chrono::steady_clock::now() - start);
    }
  }
  // Edits 40 ms apart never let a 150 ms delay pass: only the maximum wait writes.
  ASSERT_GE(writes.size(), 2u);
  EXPECT_LT(writes[0], milliseconds(400 + 150));
  for (std::size_t i = 1; i < writes.size(); ++i)
    EXPECT_LT(writes[i] - writes[i - 1], milliseconds(400 + 150));
}

TEST_F(CompositionDurabilityTest, TheNextStartWritesWhatACrashLeftUnwrittenBeforeItReconciles) {
  updateCompositionMessage(core, message, parts("acknowledged"));
  upsertVariable(core, composition, "x", "kept");
  crash();
  EXPECT_EQ(fileText(), "first");
  NextStart next(folder.path());
  EXPECT_EQ(next.text("c"), "acknowledged");
  EXPECT_EQ(fileText(), "acknowledged");
  EXPECT_EQ(readCompositionFile(file()).parsed.settings.variables["x"], "kept");
  EXPECT_TRUE(getUnwrittenCompositionIds(next.core.db()).empty());
  EXPECT_TRUE(next.console.leveledConsoleLines().empty());
}

TEST_F(CompositionDurabilityTest, AWriteThatLandedJustBeforeTheCrashIsNoConflict) {
  updateCompositionMessage(core, message, parts("acknowledged"));
  // The file was written but the mark not yet cleared.
  StoredComposition stored = loadStoredComposition(db(), composition).value();
  core.dataFolder().writeFile(file(), stored.text());
  crash();
  NextStart next(folder.path());
  EXPECT_EQ(next.text("c"), "acknowledged");
  EXPECT_FALSE(fs::exists(dir(ResourceKind::Composition) / "c-conflict.md"));
  EXPECT_TRUE(next.console.leveledConsoleLines().empty());
}

TEST_F(CompositionDurabilityTest, AFileChangedOutsideBeforeTheNextStartIsKeptAndTheEditSavedBeside) {
  updateCompositionMessage(core, message, parts("acknowledged"));
  crash();
  editOutside("from outside");
  NextStart next(folder.path());
  EXPECT_EQ(next.text("c"), "from outside");
  EXPECT_EQ(fileText(), "from outside");
  EXPECT_EQ(next.text("c-conflict"), "acknowledged");
  ASSERT_EQ(next.console.leveledConsoleLines().size(), 1u);
  EXPECT_EQ(next.console.leveledConsoleLines()[0],
            "warn: compositions/c.md was changed outside the application before its latest changes here were "
            "written: the file was kept, and those changes were saved as compositions/c-conflict.md");
}

// A name near the longest leaves no room for "-conflict": the copy's name is cut to fit, so the
// edit is still saved.
TEST_F(CompositionDurabilityTest, TheConflictCopyOfALongNameIsCutToFit) {
  std::string name(252, 'l');
  std::string id = createComposition(core, name)["id"];
  std::string first = createCompositionMessage(core, id, "user", parts("first"))["id"];
  settle();
  updateCompositionMessage(core, first, parts("acknowledged"));
  writer().clearCompositionTimer(id);
  CompositionSettings settings;
  settings.created = settings.updated = "2025-01-01T00:00:00.000Z";
  files::writeFileAtomic(dir(ResourceKind::Composition) / (name + ".md"),
                         serializeCompositionFile(settings, {{"user", parts("from outside")}}),
                         core.dataFolder().tempDir());
  NextStart next(folder.path());
  EXPECT_EQ(next.text(name), "from outside");
  std::string copy = std::string(243, 'l') + "-conflict";
  ASSERT_TRUE(getCompositionByName(next.core.db(), copy).has_value())
      << ::testing::PrintToString(next.console.leveledConsoleLines());
  EXPECT_EQ(next.text(copy), "acknowledged");
}

// An outside edit that lands while an in-app change waits for its write: the write must not
// overwrite it. The file is kept (and read in at once), the in-app version saved beside it.
TEST_F(CompositionDurabilityTest, AnOutsideEditBeforeThePendingWriteIsNotOverwritten) {
  updateCompositionMessage(core, message, parts("in-app"));
  editOutside("from outside");
  settle();
  EXPECT_EQ(fileText(), "from outside");
  EXPECT_EQ(rowText(), "from outside");
  EXPECT_FALSE(unwritten());
  EXPECT_EQ(conflictCopyText(), "in-app");
  EXPECT_TRUE(core.ignoreMarks().size() == 0);  // the watch must report the outside edit and the copy
  ASSERT_EQ(console.leveledConsoleLines().size(), 1u);
  // A second conflict takes the next free name.
  updateCompositionMessage(core, message, parts("in-app again"));
  editOutside("from outside again");
  settle();
  EXPECT_EQ(readCompositionFile(dir(ResourceKind::Composition) / "c-conflict-2.md")
                .parsed.messages[0]
                .content[0]["text"],
            "in-app again");
}

// The watch handles the file while newer edits wait for their write: a file still as the rows
// last matched it is an earlier state, and must not take the rows back; one changed outside wins,
// the rows' version saved beside it.
TEST_F(CompositionDurabilityTest, TheWatchNeitherRevertsWaitingEditsNorLosesThem) {
  fs::path root = folder.path();
  core.fileWatcherFactory = nullptr;
  updateCompositionMessage(core, message, parts("waiting"));
  handleWatchEvent(core, WatchEvent{"modify", {normalizePath(file().string())}});
  runFor(milliseconds(DEBOUNCE_MS.count() + 100));
  settle();
  EXPECT_EQ(rowText(), "waiting");
  EXPECT_EQ(fileText(), "waiting");

  writer().setDelay(milliseconds(5000));
  updateCompositionMessage(core, message, parts("waiting again"));
  editOutside("from outside");
  handleWatchEvent(core, WatchEvent{"modify", {normalizePath(file().string())}});
  runFor(milliseconds(DEBOUNCE_MS.count() + 100));
  EXPECT_EQ(rowText(), "from outside");
  EXPECT_FALSE(unwritten());
  EXPECT_EQ(conflictCopyText(), "waiting again");
  flushCompositionWrites(core);
  EXPECT_EQ(fileText(), "from outside");
}

// A tool file that reappears links the compositions that name it again, without taking back an
// edit of theirs that still waits for its write.
TEST_F(CompositionDurabilityTest, AToolThatReappearsKeepsTheEditsThatWaitForTheirWrite) {
  Json tool = createTool(core, "weather", "", "{}");
  setToolLink(core, composition, tool["id"], true);
  settle();
  fs::path toolFile = dir(ResourceKind::Tool) / "weather.json";
  std::string toolText = files::readTextFile(toolFile);
  // Deleted outside and written again: the watch sees the removal, then the new file.
  fs::remove(toolFile);
  handleWatchEvent(core, WatchEvent{"remove", {normalizePath(toolFile.string())}});
  runFor(milliseconds(DEBOUNCE_MS.count() + 100));
  EXPECT_TRUE(getCompositionToolLinks(db(), composition).empty());
  writer().setDelay(milliseconds(5000));
  updateCompositionMessage(core, message, parts("waiting"));
  files::writeFileAtomic(toolFile, toolText, core.dataFolder().tempDir());
  handleWatchEvent(core, WatchEvent{"create", {normalizePath(toolFile.string())}});
  runFor(milliseconds(DEBOUNCE_MS.count() + 100));
  EXPECT_EQ(rowText(), "waiting");
  ASSERT_EQ(getCompositionToolLinks(db(), composition).size(), 1u);
  EXPECT_EQ(getCompositionToolLinks(db(), composition)[0]["enabled"], 1);
  flushCompositionWrites(core);
  EXPECT_EQ(fileText(), "waiting");
  EXPECT_EQ(readCompositionFile(file()).parsed.settings.tools, (Json{{"weather", true}}));
}

// One editing process killed at random, then a start: every edit the process had acknowledged
// (reported after its service call returned) is in the database and in the file.
[[noreturn]] void editUntilKilled(const fs::path& root, int acknowledgements, int first) {
  try {
    asio::io_context loop;
    test::RecordingEventSink console;
    test::MemoryCredentialStore credentials;
    CoreContext core(loop, CoreConfig{root / "home", root / "config"}, console, credentials);
    initDb(core);
    core.dataFolder().ensureDirectories();
    CommandRegistry registry;
    registerCoreCommands(registry, core);
    test::runAwaitable(loop, registry.call("plugin:core|syncAll", Json::object()));
    std::string composition;
    if (auto row = getCompositionByName(core.db(), "loop")) {
      composition = (*row)["id"];
    } else {
      composition = createComposition(core, "loop")["id"];
      createCompositionMessage(core, composition, "user", parts("0"));
    }
    std::string message = getCompositionMessages(core.db(), composition)[0]["id"];
    std::minstd_rand random(static_cast<unsigned>(first));
    for (int n = first;; ++n) {
      updateCompositionMessage(core, message, parts(std::to_string(n)));
      if (n % 3 == 0) upsertVariable(core, composition, "n", std::to_string(n));
      std::string line = std::to_string(n) + "\n";
      if (write(acknowledgements, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(2);
      loop.restart();
      loop.run_for(milliseconds(random() % 40));
    }
  } catch (...) {
    _exit(3);
  }
}

TEST(CompositionCrash, KillingAnEditingProcessAtRandomLosesNoAcknowledgedEdit) {
  test::TempFolder folder;
  std::minstd_rand random(std::random_device{}());
  constexpr int kRuns = 20;
  int lost = 0;
  for (int run = 0; run < kRuns; ++run) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int first = (run + 1) * 100000;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      editUntilKilled(folder.path(), fds[1], first);
    }
    close(fds[1]);
    // The random moment of the kill is counted from the first acknowledged edit, so that a slow
    // creation of the database on a busy machine is not taken for a lost edit.
    std::string acknowledged;
    char buffer[4096];
    pollfd readable{fds[0], POLLIN, 0};
    while (acknowledged.find('\n') == std::string::npos && poll(&readable, 1, 20000) > 0) {
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      acknowledged.append(buffer, n);
    }
    std::this_thread::sleep_for(milliseconds(150 + random() % 1200));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the editing process ended by itself, status " << status;
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) acknowledged.append(buffer, n);
    close(fds[0]);
    std::size_t end = acknowledged.rfind('\n');
    ASSERT_NE(end, std::string::npos) << "run " << run << ": nothing acknowledged";
    std::size_t start = acknowledged.rfind('\n', end - 1);
    int last = std::stoi(acknowledged.substr(start == std::string::npos ? 0 : start + 1));

    NextStart next(folder.path());
    int stored = std::stoi(next.text("loop"));
    fs::path file = next.core.dataFolder().getResourceDir(ResourceKind::Composition) / "loop.md";
    auto messages = readCompositionFile(file).parsed.messages;
    int inFile = messages.empty() ? -1 : std::stoi(messages[0].content[0]["text"].get<std::string>());
    EXPECT_GE(stored, last) << "run " << run;
    EXPECT_EQ(inFile, stored) << "run " << run;
    EXPECT_TRUE(next.console.leveledConsoleLines().empty())
        << "run " << run << ": " << next.console.leveledConsoleLines()[0];
    EXPECT_FALSE(getCompositionByName(next.core.db(), "loop-conflict").has_value()) << "run " << run;
    lost += stored < last;
  }
  EXPECT_EQ(lost, 0) << "of " << kRuns << " runs";
}

}  // namespace
}  // namespace korvella

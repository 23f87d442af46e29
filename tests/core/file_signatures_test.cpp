// Steady starts that leave files unread: whatever changed since the last start, through a file or
// through a row, the reconciliation gives what it gives when it reads every file (the same lists,
// the same rows), and it reads only the files that need it.

#include "core/sync/file_signatures.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/startup_sync.hpp"
#include "tests/core/support/sync_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <thread>

namespace korvella {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Everything the rows say about the files, without the ids.
Json mirrorOf(Database& db) {
  // Each query sorts by names or positions and joins to names instead of ids, so two databases
  // that numbered their rows differently still give equal dumps.
  Json dump;
  dump["blocks"] = db.select("SELECT name, content, created_at, updated_at FROM block ORDER BY name");
  dump["tools"] = db.select("SELECT name, description, parameters, created_at FROM tool ORDER BY name");
  dump["formats"] = db.select("SELECT name, content FROM response_format ORDER BY name");
  // The LEFT JOIN keeps a CSV that has no rows, as a single line with null position and cells; an
  // inner join would hide it.
  dump["csvs"] = db.select(
      "SELECT c.name, c.headers, r.position, r.cells FROM csv c LEFT JOIN csv_row r ON r.csv_id = c.id "
      "ORDER BY c.name, r.position");
  dump["docs"] = db.select(
      "SELECT s.name AS space, d.name, d.original_content, d.chunk_size, d.is_chunked,"
      " (SELECT COUNT(*) FROM rag_chunk k WHERE k.document_id = d.id) AS chunks "
      "FROM rag_document d JOIN rag_space s ON s.id = d.space_id ORDER BY s.name, d.name");
  // The file of "bare" has no updated time, so each read stamps its own. Two syncs would differ
  // there, and a fixed text takes its place.
  dump["compositions"] = db.select(
      "SELECT name, model, temperature, top_p, max_tokens, response_format, created_at,"
      " CASE name WHEN 'bare' THEN 'the time of the read' ELSE updated_at END "
      "FROM composition ORDER BY name");
  dump["messages"] = db.select(
      "SELECT c.name, m.position, m.role, m.content FROM composition_message m "
      "JOIN composition c ON c.id = m.composition_id ORDER BY c.name, m.position");
  dump["variables"] = db.select(
      "SELECT c.name, v.name AS variable, v.value FROM composition_variable v "
      "JOIN composition c ON c.id = v.composition_id ORDER BY c.name, v.name");
  dump["links"] = db.select(
      "SELECT c.name, t.name AS tool, l.enabled FROM composition_tool_link l "
      "JOIN composition c ON c.id = l.composition_id JOIN tool t ON t.id = l.tool_id ORDER BY c.name, "
      "t.name");
  return dump;
}

// Holds a small data folder with files of each kind, plus helpers to sync it and to compare the
// outcome with a full read. The first group of methods is public because the lambdas in kChanges
// stand outside the class and call them.
class FileSignaturesTest : public test::SyncTest {
 public:
  // What a case may do to the folder and the rows.
  void write(const std::string& relative, const std::string& bytes) { put(relative, bytes); }
  void remove(const std::string& relative) { removeEntry(relative); }
  void sql(const std::string& statement) { db().execute(statement); }
  fs::path base() { return data().getBasePath(); }
  static std::string blockFile(const std::string& body) { return block(body); }
  static std::string toolFile(const std::string& description) { return tool(description); }

 protected:
  // Only writes the files; the rows and signatures appear once a test runs a sync.
  FileSignaturesTest() {
    put("blocks/intro.md", block("Hello"));
    put("blocks/outro.md", block("Bye"));
    put("tools/weather.json", tool("Weather"));
    put("response-formats/answer.json", R"({"content": {"type": "object"}})");
    put("csvs/people.csv", "name,age\r\nAda,36\r\nAlan,41");
    put("rag/docs/guide.md", "---\nchunk_size: 10\n---\nFirst paragraph.\n\nSecond paragraph.");
    put("rag/docs/short.md", "short");
    // Asks for a tool "clock" that has no file yet. A case below adds that file, which changes
    // what this composition can link to.
    put("compositions/chat.md",
        "---\nmodel: m1\ncreated: '2025-01-01T00:00:00.000Z'\nupdated: '2025-01-02T00:00:00.000Z'\ntools:\n  "
        "weather: true\n  clock: true\nvariables:\n  city: Paris\n---\n"
        "<!-- role: system -->\n\nBe brief\n<!-- role: user -->\n\nHi [[city]]\n");
    // Links no tool at all, yet the cases below expect it to be read again whenever a tool file is
    // added or removed.
    put("compositions/other.md",
        "---\nmodel: m2\nupdated: '2025-01-02T00:00:00.000Z'\n---\n<!-- role: user -->\n\nHello\n");
    // Without an updated time, which each read takes from the clock: read at every start.
    put("compositions/bare.md", "---\nmodel: m3\n---\n<!-- role: user -->\n\nHey\n");
  }

  // A start that trusts every file that did not change since it was read.
  SyncResult steadySync(Database& database) { return syncAll(database, data(), 0ns); }

  // The files a scan would leave unread now, as "kind:name".
  std::vector<std::string> unreadFiles() {
    // Only scans and stores nothing, so it can be asked between a change and the next sync without
    // altering what that sync will find.
    KnownSignatures known = loadFileSignatures(db());
    // With no settle time, files written a moment ago by the constructor already count as settled;
    // otherwise none of them would be left unread.
    known.settleTime = 0ns;
    ScanResult scan = scanAllResources(data(), &known);
    std::vector<std::string> names;
    for (const auto& [kind, kindNames] : scan.unchanged)
      for (const std::string& name : kindNames)
        names.push_back(std::string(resourceKindText(kind)) + ":" + name);
    // Documents are reported per space instead of in the general list, so their names carry the
    // space, as in rag-doc:docs/guide.
    for (const RagSpaceScan& space : scan.ragSpaces)
      for (const std::string& name : space.unchangedDocuments)
        names.push_back("rag-doc:" + space.name + "/" + name);
    return names;
  }

  // Runs the start on the database and on a copy without signatures (which reads every file),
  // and expects the same lists and the same rows.
  void expectSameAsReadingEverything() {
    // VACUUM INTO refuses a target that already has content, so with this fixed name the helper
    // can run only once in a test.
    fs::path copyPath = folder.path() / "copy.db";
    // The copy has to be taken before the steady sync below, which may change rows and signatures.
    // Both syncs then start from the same rows and the same folder.
    db().execute("VACUUM INTO $1", Json::array({copyPath.string()}));
    std::unique_ptr<Database> copy = Database::open(copyPath);
    // With no signature on record, no file can count as unchanged, so this sync reads them all and
    // serves as the reference.
    copy->execute("DELETE FROM korvella_file_signature");
    SyncResult full = syncAll(*copy, data(), 0ns);
    SyncResult steady = steadySync(db());
    // Compares what the two syncs report; the next line compares what they left in the rows.
    EXPECT_EQ(toJson(steady), toJson(full));
    EXPECT_EQ(mirrorOf(db()), mirrorOf(*copy));
  }

  // Lets the clock move on, so that a file written next has other times than the last read saw.
  static void nextTick() { std::this_thread::sleep_for(20ms); }
};

TEST_F(FileSignaturesTest, ASteadyStartReadsNothingAndReportsWhatAFullReadReports) {
  steadySync(db());
  // The list holds all files but compositions/bare.md, which is read at each start because it has
  // no updated time.
  EXPECT_THAT(unreadFiles(),
              UnorderedElementsAre("block:intro", "block:outro", "tool:weather", "response-format:answer",
                                   "csv:people", "composition:chat", "composition:other",
                                   "rag-doc:docs/guide", "rag-doc:docs/short"));
  expectSameAsReadingEverything();
}

TEST_F(FileSignaturesTest, AFileJustWrittenIsReadAgainAtTheNextStart) {
  // Uses the default settle time, unlike steadySync. The files are too fresh to be trusted, so no
  // signature is stored and the count below is 0.
  syncAll(db(), data());  // within the settle time of every file
  EXPECT_THAT(unreadFiles(), IsEmpty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM korvella_file_signature"), 0);
}

// One change made between two starts, with its effect on what the second start reads.
struct Change {
  // Also supplies the name of the test, so two cases must still differ once spaces and punctuation
  // are dropped.
  const char* what;
  std::function<void(FileSignaturesTest&)> apply;
  std::vector<std::string> read;  // the files the next start reads again
};

// The lists name only files that the first sync already knew: the new tools/clock.json is read as
// well but does not appear. Editing a row brings back just the file behind it, whereas adding or
// removing a tool file brings back both compositions, since their links depend on which tools
// exist. The first case swaps "Hello" for "Hallo", so the size stays the same and cannot give the
// change away.
const Change kChanges[] = {
    {"a block file rewritten to the same size",
     [](FileSignaturesTest& t) { t.write("blocks/intro.md", FileSignaturesTest::blockFile("Hallo")); },
     {"block:intro"}},
    {"a block row edited",
     [](FileSignaturesTest& t) { t.sql("UPDATE block SET content = 'x' WHERE name = 'intro'"); },
     {"block:intro"}},
    {"a block row deleted",
     [](FileSignaturesTest& t) { t.sql("DELETE FROM block WHERE name = 'outro'"); },
     {"block:outro"}},
    {"a tool row edited",
     [](FileSignaturesTest& t) { t.sql("UPDATE tool SET parameters = '{}'"); },
     {"tool:weather"}},
    {"a new tool file",
     [](FileSignaturesTest& t) { t.write("tools/clock.json", FileSignaturesTest::toolFile("Clock")); },
     {"composition:chat", "composition:other"}},
    {"a tool file removed",
     [](FileSignaturesTest& t) { t.remove("tools/weather.json"); },
     {"tool:weather", "composition:chat", "composition:other"}},
    {"a response format row edited",
     [](FileSignaturesTest& t) { t.sql("UPDATE response_format SET content = '{}'"); },
     {"response-format:answer"}},
    {"a CSV row edited",
     [](FileSignaturesTest& t) { t.sql("UPDATE csv_row SET cells = 'Eve,1' WHERE position = 1"); },
     {"csv:people"}},
    {"a CSV row deleted",
     [](FileSignaturesTest& t) { t.sql("DELETE FROM csv_row WHERE position = 0"); },
     {"csv:people"}},
    {"a composition message edited",
     [](FileSignaturesTest& t) { t.sql("UPDATE composition_message SET content = '[]' WHERE position = 1"); },
     {"composition:chat"}},
    {"a composition variable removed",
     [](FileSignaturesTest& t) { t.sql("DELETE FROM composition_variable"); },
     {"composition:chat"}},
    {"a composition's tool link changed",
     [](FileSignaturesTest& t) { t.sql("UPDATE composition_tool_link SET enabled = 0"); },
     {"composition:chat"}},
    {"a composition's settings changed",
     [](FileSignaturesTest& t) { t.sql("UPDATE composition SET model = 'x' WHERE name = 'other'"); },
     {"composition:other"}},
    {"a composition file rewritten",
     [](FileSignaturesTest& t) {
       // Moves the updated time on to January 3rd along with the model, so the file is newer than
       // the row it was read into.
       t.write("compositions/other.md",
               "---\nmodel: m3\nupdated: '2025-01-03T00:00:00.000Z'\n---\n<!-- role: user -->\n\nHello\n");
     },
     {"composition:other"}},
    {"a RAG document row edited",
     [](FileSignaturesTest& t) {
       t.sql("UPDATE rag_document SET original_content = 'x' WHERE name = 'short'");
     },
     {"rag-doc:docs/short"}},
    {"a RAG document file rewritten",
     [](FileSignaturesTest& t) { t.write("rag/docs/short.md", "shorter"); },
     {"rag-doc:docs/short"}},
    {"a RAG space row renamed",
     [](FileSignaturesTest& t) { t.sql("UPDATE rag_space SET name = 'old'"); },
     {"rag-doc:docs/guide", "rag-doc:docs/short"}},
    {"the mode of a file changed",
     [](FileSignaturesTest& t) {
       // Leaves the content and the modification time alone; a mode change moves only the change
       // time, and even that must cause a fresh read.
       fs::permissions(t.base() / "blocks/outro.md", fs::perms::owner_exec, fs::perm_options::add);
     },
     {"block:outro"}},
};

// Joins the fixture to the parameter, so that each case runs on a folder and database of its own.
class FileSignatureChangeTest : public FileSignaturesTest, public ::testing::WithParamInterface<Change> {};

TEST_P(FileSignatureChangeTest, HasTheFileReadAgainAndGivesWhatAFullReadGives) {
  const Change& change = GetParam();
  // The files that a steady start can leave unread. bare is not among them, because it is read
  // again with or without a change.
  const std::vector<std::string> all = {
      "block:intro",      "block:outro",       "tool:weather",       "response-format:answer", "csv:people",
      "composition:chat", "composition:other", "rag-doc:docs/guide", "rag-doc:docs/short"};
  // The first sync stores the signatures that the change is then measured against.
  steadySync(db());
  // Without the pause a rewritten file could get the same times as before, and a rewrite to the
  // same size might then go unseen.
  nextTick();
  change.apply(*this);
  // Has to be asked before the comparison at the end, whose sync would bring the signatures up to
  // date.
  std::vector<std::string> unread = unreadFiles();
  for (const std::string& file : all) {
    // A file counts as read again when it is not in the unread list. A removed file is missing
    // there too, which is why the removal case names tool:weather.
    bool readAgain = std::find(unread.begin(), unread.end(), file) == unread.end();
    bool expected = std::find(change.read.begin(), change.read.end(), file) != change.read.end();
    // Fails in both directions: when a changed file is left unread, and when an untouched one is
    // read for nothing.
    EXPECT_EQ(readAgain, expected) << file;
  }
  expectSameAsReadingEverything();
}

INSTANTIATE_TEST_SUITE_P(Changes, FileSignatureChangeTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           // GoogleTest takes no spaces or punctuation in these names, so only
                           // letters and digits are kept: "a block row edited" becomes
                           // "ablockrowedited".
                           std::string name;
                           // The cast inside the loop matters because isalnum is undefined for
                           // negative values, which a plain char can hold.
                           for (const char* c = info.param.what; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
}  // namespace korvella

// The services of CSV tables against a real data folder and a real migrated database: the file,
// the table and its rows; rows that keep their ids and selections through an update; and many
// rows (with a RAG document's many chunks, stored the same way) in one transaction each, which a
// failure part way leaves with nothing half-stored.

#include "core/resources/csv_services.hpp"
#include "core/files/csv_file.hpp"
#include "core/resources/rag_services.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "core/text/csv_record.hpp"
#include "tests/core/support/resource_services_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace korvella {
namespace {

namespace fs = std::filesystem;

using CsvServicesTest = test::ResourceServicesTest;

// A trigger refuses one row deep inside the call: every row of the call goes back, and the file
// is not written (or keeps its earlier bytes).
TEST_F(CsvServicesTest, AFailurePartWayThroughManyRowsLeavesNothingHalfStored) {
  Json space = createRagSpace(core, "kb");
  std::vector<std::string> chunks;
  for (int i = 0; i < 10000; ++i) chunks.push_back("chunk" + std::to_string(i));
  // The refusal comes in the middle on purpose: positions count from 0, so 5000 of the 10,000
  // chunks come before the refused one. ABORT undoes only its own statement, so what earlier
  // statements stored disappears only if the call rolls back its whole transaction.
  db().execute(
      "CREATE TRIGGER refuse_chunk BEFORE INSERT ON rag_chunk WHEN NEW.position = 5000 "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  // 1811 is SQLite's extended result code for a constraint raised by a trigger; the trigger's own
  // text follows it.
  EXPECT_EQ(failure([&] { createRagDocument(core, id(space), "big", "many chunks", true, chunks, 10); }),
            "error returned from database: (code: 1811) injected");
  // The document's own row has to go too, not just its chunks.
  EXPECT_TRUE(getRagDocuments(db(), id(space)).empty());
  EXPECT_EQ(db().select("SELECT COUNT(*) AS n FROM rag_chunk")[0]["n"], 0);
  EXPECT_FALSE(fs::exists(dir(ResourceKind::Rag) / "kb" / "big.md"));

  // These rows serve twice: for the create that fails here and for the update that fails further
  // down.
  std::vector<CsvRecord> rows;
  for (int i = 0; i < 100000; ++i) rows.push_back({std::to_string(i)});
  db().execute(
      "CREATE TRIGGER refuse_row BEFORE INSERT ON csv_row WHEN NEW.position = 50000 "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  EXPECT_NE(failure([&] { createCsv(core, "big", {"n"}, rows); }), "no failure");
  EXPECT_TRUE(getCsvs(db()).empty());
  EXPECT_EQ(db().select("SELECT COUNT(*) AS n FROM csv_row")[0]["n"], 0);
  EXPECT_FALSE(fs::exists(dir(ResourceKind::Csv) / "big.csv"));

  // Two rows never reach position 50000, so this create succeeds while the trigger is still in
  // place.
  Json table = createCsv(core, "small", {"n"}, {{"a"}, {"b"}});
  std::string bytes = test::readBytes(dir(ResourceKind::Csv) / "small.csv");
  Json before = getCsvRows(db(), id(table));
  // The table has two rows, so position 50000 can only be a new row and meets the insert trigger.
  // By then the call may have changed the header and the first two rows; the checks below want the
  // old rows, header and file bytes back.
  EXPECT_NE(failure([&] { updateCsv(core, id(table), {"m"}, rows); }), "no failure");
  EXPECT_EQ(getCsvRows(db(), id(table)), before);
  EXPECT_EQ((*getCsvById(db(), id(table)))["headers"], "n");
  EXPECT_EQ(test::readBytes(dir(ResourceKind::Csv) / "small.csv"), bytes);
}

TEST_F(CsvServicesTest, TenThousandChunksAndAHundredThousandRowsAreOneCommitEach) {
  Json space = createRagSpace(core, "kb");
  std::vector<std::string> chunks;
  for (int i = 0; i < 10000; ++i) chunks.push_back("chunk " + std::to_string(i) + std::string(80, 'x'));
  std::vector<CsvRecord> rows;
  for (int i = 0; i < 100000; ++i) rows.push_back({std::to_string(i), "cell " + std::to_string(i)});
  // Gives the wall time of one call in milliseconds, the unit of the bounds at the end.
  auto timed = [](const std::function<void()>& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  double import = timed([&] { createRagDocument(core, id(space), "big", "text", true, chunks, 100); });
  Json table;
  double create = timed([&] { table = createCsv(core, "big", {"n", "text"}, rows); });
  // Deleting the second row moves each row after it up by one position, so this save has to
  // renumber nearly the whole table.
  rows.erase(rows.begin() + 1);
  Json before = getCsvRows(db(), id(table));
  CsvRowIds ids;
  // Ids run parallel to the rows: leaving out index 1 here matches the erased row, which gives
  // 99,999 of each. Were the two lists out of step, the cells would be saved under the ids of
  // their neighbours.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i != 1) ids.emplace_back(id(before[i]));
  }
  double save = timed([&] { updateCsv(core, id(table), {"n", "text"}, rows, ids); });
  // The same ids still fit, because the save before kept them; only one cell differs this time.
  rows[0][1] = "edited";
  double edit = timed([&] { updateCsv(core, id(table), {"n", "text"}, rows, ids); });
  std::printf(
      "10,000 chunks imported in %.0f ms; 100,000 rows created in %.0f ms, saved with the second row "
      "deleted in %.0f ms, with one cell edited in %.0f ms\n",
      import, create, save, edit);
  EXPECT_EQ(getRagChunks(db(), getRagDocuments(db(), id(space))[0]["id"]).size(), 10000u);
  EXPECT_EQ(getCsvRows(db(), id(table)).size(), 99999u);
  // Generous bounds: one commit per row took about 30 s and several minutes.
  EXPECT_LT(import, 2000);
  // The time of the first create is printed but has no bound.
  EXPECT_LT(save, 5000);
  EXPECT_LT(edit, 5000);
}

TEST_F(CsvServicesTest, CreateCsvWritesTheFileTheTableAndItsRows) {
  Json table = createCsv(core, "people", {"name", "note"}, {{"Ada", "says \"hi\", twice"}, {"Bob", ""}});
  EXPECT_EQ(table["headers"], "name,note");
  // What the call returns must equal what is stored, so a caller need not read the table again.
  EXPECT_EQ(*getCsvById(db(), id(table)), table);
  Json rows = getCsvRows(db(), id(table));
  ASSERT_EQ(rows.size(), 2u);
  // A row's cells are stored as one CSV record in a single text: the quotes in the note are
  // doubled and the whole field is quoted.
  EXPECT_EQ(rows[0]["cells"], "Ada,\"says \"\"hi\"\", twice\"");
  // The comma at the end keeps the empty second field; without it the row would read back with one
  // field.
  EXPECT_EQ(rows[1]["cells"], "Bob,");
  fs::path path = dir(ResourceKind::Csv) / "people.csv";
  CsvFile file = readCsvFile(core.dataFolder(), path);
  EXPECT_EQ(file.headers, (CsvRecord{"name", "note"}));
  EXPECT_EQ(file.rows[0][1], "says \"hi\", twice");
  EXPECT_TRUE(marksAre({path}));
}

TEST_F(CsvServicesTest, UpdateCsvRewritesRowsByPositionKeepingIdsAndSelections) {
  Json table = createCsv(core, "t", {"n"}, {{"0"}, {"1"}, {"2"}});
  Json before = getCsvRows(db(), id(table));
  // The selections need a composition to belong to, so a bare one is inserted directly.
  db().execute("INSERT INTO composition (id, name, created_at, updated_at) VALUES ('k', 'k', 't', 't')");
  setCompositionCsvSelections(db(), "k", id(table), {id(before[1]), id(before[2])});

  // Without ids, rows are matched by position: "zero" and "one" take over the ids of "0" and "1",
  // and the third row is deleted.
  updateCsv(core, id(table), {"number"}, {{"zero"}, {"one"}});
  Json two = getCsvRows(db(), id(table));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(id(two[0]), id(before[0]));
  EXPECT_EQ(id(two[1]), id(before[1]));
  EXPECT_EQ(two[1]["cells"], "one");
  // Rows 1 and 2 were selected. The selection of row 2 went with its row; that of row 1 survived
  // the change of its text.
  Json selected = getCompositionCsvSelections(db(), "k", id(table));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]["row_id"], id(before[1]));
  EXPECT_EQ((*getCsvById(db(), id(table)))["headers"], "number");

  updateCsv(core, id(table), {"number"}, {{"zero"}, {"one"}, {"two"}});
  Json three = getCsvRows(db(), id(table));
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(id(three[0]), id(before[0]));
  EXPECT_EQ(id(three[1]), id(before[1]));
  // A row that returns to an old position is a new row. It gets a fresh id, so the deleted row's
  // selection does not come back either.
  EXPECT_NE(id(three[2]), id(before[2]));
  EXPECT_EQ(three[2]["position"], 2);
  EXPECT_EQ(getCompositionCsvSelections(db(), "k", id(table)).size(), 1u);
  CsvFile file = readCsvFile(core.dataFolder(), dir(ResourceKind::Csv) / "t.csv");
  EXPECT_EQ(file.rows, (std::vector<CsvRecord>{{"zero"}, {"one"}, {"two"}}));
}

TEST_F(CsvServicesTest, RowsKeepTheirIdsAndSelectionsWhenARowAboveThemIsDeleted) {
  Json table = createCsv(core, "t", {"n"}, {{"A"}, {"B"}, {"C"}, {"D"}});
  Json before = getCsvRows(db(), id(table));
  db().execute("INSERT INTO composition (id, name, created_at, updated_at) VALUES ('k', 'k', 't', 't')");
  setCompositionCsvSelections(db(), "k", id(table), {id(before[1]), id(before[2])});

  // B deleted, C edited, a new row at the end, and an id the table does not have.
  updateCsv(core, id(table), {"n"}, {{"A"}, {"C!"}, {"D"}, {"E"}, {"F"}},
            CsvRowIds{id(before[0]), id(before[2]), id(before[3]), std::nullopt, std::string("gone")});
  // With ids given, identity follows the id and not the place: C moves from position 2 to 1, takes
  // its new text and is still the same row.
  Json after = getCsvRows(db(), id(table));
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(id(after[0]), id(before[0]));
  EXPECT_EQ(id(after[1]), id(before[2]));
  EXPECT_EQ(after[1]["cells"], "C!");
  EXPECT_EQ(after[1]["position"], 1);
  EXPECT_EQ(id(after[2]), id(before[3]));
  // E came with no id and F with an unknown one. Both get new ids, and neither reuses an old one,
  // not even that of the deleted B.
  for (int i : {3, 4}) {
    for (const Json& old : before) EXPECT_NE(id(after[i]), id(old));
  }
  // B and C were selected. Matching by position would have left the selection on the wrong rows;
  // here only C's remains.
  Json selected = getCompositionCsvSelections(db(), "k", id(table));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]["row_id"], id(before[2]));

  // The same id twice: the second becomes a new row.
  updateCsv(core, id(table), {"n"}, {{"x"}, {"y"}}, CsvRowIds{id(before[0]), id(before[0])});
  Json twice = getCsvRows(db(), id(table));
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(id(twice[0]), id(before[0]));
  EXPECT_NE(id(twice[1]), id(before[0]));
  // An empty list of ids is not the same as leaving the list out: one row with no entry for it is
  // refused instead of falling back to positions.
  EXPECT_EQ(failure([&] { updateCsv(core, id(table), {"n"}, {{"x"}}, CsvRowIds{}); }),
            "Each row needs its id, or null for a new row");
}

TEST_F(CsvServicesTest, UpdateCsvOfATableThatIsGoneIsRefusedAndWritesNothing) {
  EXPECT_EQ(failure([&] { updateCsv(core, "missing", {"a"}, {{"1"}}); }), "This CSV table no longer exists");
  // The refusal has to come without leaving a file behind for a table that the database does not
  // know.
  EXPECT_EQ(entries(ResourceKind::Csv), 0u);
  EXPECT_TRUE(marksAre({}));
}

}  // namespace
}  // namespace korvella

// syncAll of a data folder of 10,000 files of every kind into an empty database, against the
// limit measured in the same run: reading the same files' bytes and inserting the same rows
// (values worked out beforehand) in one transaction with the plain insert queries.
//
// A steady start over the same folder, whose rows already mirror it, is timed against reading
// the same files' bytes.
//
// The folder: 4,000 blocks, 800 tools, 800 response formats, 20 RAG spaces of 100 documents
// (half of them chunked), 400 images, 500 CSV tables of 20 rows, 1,500 compositions (4
// messages, 2 variables, a tool, a response format). The scan alone is timed too, without a
// reference, to show how the time splits between reading the files and the database.

#include "core/files/block_file.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/csv_file.hpp"
#include "core/files/image_file.hpp"
#include "core/files/rag_doc_file.hpp"
#include "core/files/rag_space_dir.hpp"
#include "core/files/response_format_file.hpp"
#include "core/files/tool_file.hpp"
#include "core/storage/database.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/migrations.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/file_signatures.hpp"
#include "core/sync/startup_sync.hpp"
#include "core/sync/sync_rows.hpp"
#include "core/text/chunk_text.hpp"
#include "core/text/csv_record.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace korvella;

// The files add up to 4,000 + 800 + 800 + 20 x 100 + 400 + 500 + 1,500 = 10,000. The insert
// functions loop to these constants and index the vectors that the write functions filled, so both
// sides have to run to the same ones.
constexpr int kBlocks = 4000;
constexpr int kTools = 800;
constexpr int kFormats = 800;
constexpr int kSpaces = 20;
constexpr int kDocsPerSpace = 100;
constexpr int kImages = 400;
constexpr int kCsvs = 500;
constexpr int kCsvRows = 20;
constexpr int kCompositions = 1500;

const char* kCreated = "2025-03-01T00:00:00.000Z";
const char* kUpdated = "2025-03-02T00:00:00.000Z";

std::string n(int i) { return std::to_string(i); }

// Reads in pieces of up to 8 KB until read gives 0 at the end of the file, appending only the
// bytes each call returned, which may be fewer than the buffer holds. A file that can't be opened
// aborts the run.
std::string readRaw(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::string bytes;
  char buffer[8192];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

// The rows a reconciliation of the folder gives, in the order it inserts them.
struct DocRows {
  std::string name, content;
  // Empty for a document kept whole, 200 for the odd-numbered ones.
  std::optional<std::int64_t> chunkSize;
  // Without a chunk size this holds the whole text as its one element, so such a document still
  // gives one chunk row.
  std::vector<std::string> chunks;
};
struct CompositionRows {
  std::string name;
  CompositionRowSettings settings;
  std::vector<std::pair<std::string, std::string>> messages;  // role, content JSON text
};
struct ExpectedRows {
  std::vector<std::pair<std::string, std::string>> blocks;  // name, content
  // Tools and formats carry no name here: the one at index 7 is tool7 or format7, a name the
  // insert functions build again from the index.
  std::vector<ToolFileData> tools;
  std::vector<ResponseFormatFileData> formats;
  std::vector<std::vector<DocRows>> spaces;
  std::vector<std::pair<std::string, std::string>> images;  // file name, hash
  std::vector<std::vector<CsvRecord>> csvRows;
  CsvRecord csvHeaders;
  std::vector<CompositionRows> compositions;
  // Each write function appends the path it gets back. The size, 10,000, is the item count of
  // every benchmark here, so their rates are files per second.
  std::vector<fs::path> files;  // every file, for the raw reads
};

std::string blockText(int i) {
  return "Block " + n(i) + ": you are a careful assistant. Answer about {{topic}} in a " +
         "{{tone}} voice, cite the sources given below and keep to three short paragraphs.";
}

std::string toolParameters(int i) {
  return R"({"type":"object","properties":{"query":{"type":"string","description":"What to look up )" + n(i) +
         R"("},"limit":{"type":"integer","minimum":1,"maximum":50}},"required":["query"]})";
}

std::string formatSchema(int i) {
  return R"({"name":"answer)" + n(i) +
         R"(","strict":true,"schema":{"type":"object","properties":{"title":{"type":"string"},)"
         R"("points":{"type":"array","items":{"type":"string"}}},"required":["title","points"]}})";
}

// Eight sentences of 87 to 89 characters each, so 696 to 712 in all, well above the chunk size of
// 200 that half the documents get.
std::string documentText(int space, int doc) {
  std::string text;
  for (int s = 0; s < 8; ++s) {
    text += "Section " + n(s) + " of document " + n(doc) + " in space " + n(space) +
            " describes one step of the procedure in plain words. ";
  }
  return text;
}

// The eight-byte PNG signature and 2,048 patterned bytes make 2,056, the size
// insertRagAndImageRows passes as a literal. The pattern comes round again when i grows by 256, so
// image256 has the same bytes and hash as image0.
std::string imageBytes(int i) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  for (int b = 0; b < 2048; ++b) bytes.push_back(static_cast<char>((b * 31 + i * 7) & 0xff));
  return bytes;
}

// One system message that names a block, then user, assistant, user. Composition 7 names block7;
// the modulo only matters if there are ever more compositions than blocks.
std::vector<ParsedMessage> compositionMessages(int i) {
  std::vector<ParsedMessage> messages;
  messages.push_back(
      {"system", Json::array({{{"type", "text"}, {"text", "{{block" + n(i % kBlocks) + "}}"}}})});
  for (int m = 0; m < 3; ++m) {
    std::string text = "Question " + n(m) + " of composition " + n(i) + " about [[topic]], please.";
    messages.push_back({m % 2 ? "assistant" : "user", Json::array({{{"type", "text"}, {"text", text}}})});
  }
  return messages;
}

// Like the two write functions after it, this writes each file and keeps the row values that
// belong to it in the same pass. The values come from the same inputs, not from reading the file
// back, so the reference has nothing to parse.
void writeFlatKinds(const DataFolder& folder, ExpectedRows& rows) {
  for (int i = 0; i < kBlocks; ++i) {
    rows.files.push_back(writeBlockFile(folder, "block" + n(i), {blockText(i), kCreated, kUpdated}));
    rows.blocks.emplace_back("block" + n(i), blockText(i));
  }
  for (int i = 0; i < kTools; ++i) {
    ToolFileData tool{"Looks up item " + n(i) + " in the catalogue.", toolParameters(i), kCreated, kUpdated};
    rows.files.push_back(writeToolFile(folder, "tool" + n(i), tool));
    rows.tools.push_back(tool);
  }
  for (int i = 0; i < kFormats; ++i) {
    ResponseFormatFileData format{formatSchema(i), kCreated, kUpdated};
    rows.files.push_back(writeResponseFormatFile(folder, "format" + n(i), format));
    rows.formats.push_back(format);
  }
}

void writeRagAndImages(const DataFolder& folder, ExpectedRows& rows) {
  for (int s = 0; s < kSpaces; ++s) {
    // The space's folder is made before documents are written into it, and the empty entry in
    // rows.spaces must come before them too, as they are added to back().
    createRagSpaceDir(folder, "space" + n(s));
    rows.spaces.emplace_back();
    for (int d = 0; d < kDocsPerSpace; ++d) {
      std::optional<std::int64_t> size;
      // Odd documents get a size and even ones none: doc0 keeps its text as a single chunk, while
      // doc1 holds what chunkText gives for 200. The chunking is done here, so the reference
      // doesn't pay for it.
      if (d % 2) size = 200;
      std::string text = documentText(s, d);
      rows.files.push_back(writeRagDocFile(folder, "space" + n(s), "doc" + n(d), {text, kCreated, size}));
      rows.spaces.back().push_back(
          {"doc" + n(d), text, size, size ? chunkText(text, *size) : std::vector{text}});
    }
  }
  for (int i = 0; i < kImages; ++i) {
    std::string bytes = imageBytes(i);
    rows.files.push_back(saveImageBytes(folder, "image" + n(i) + ".png", bytes));
    rows.images.emplace_back("image" + n(i) + ".png", computeImageHash(bytes));
  }
}

void writeCsvsAndCompositions(const DataFolder& folder, ExpectedRows& rows) {
  rows.csvHeaders = {"id", "name", "city", "note", "created"};
  for (int t = 0; t < kCsvs; ++t) {
    std::vector<CsvRecord> records;
    for (int r = 0; r < kCsvRows; ++r)
      records.push_back({n(r), "person " + n(r), "Lyon", "likes \"tea\", not coffee", kCreated});
    rows.files.push_back(writeCsvFile(folder, "table" + n(t), rows.csvHeaders, records));
    rows.csvRows.push_back(records);
  }
  for (int i = 0; i < kCompositions; ++i) {
    CompositionSettings settings;
    settings.model = "openai/gpt-4o-mini";
    settings.temperature = 0.7;
    settings.max_tokens = 1000;
    // Compositions outnumber formats and tools, so these names wrap round: composition900 uses
    // format100 and tool100. insertCsvAndCompositionRows works out the tool's name again with the
    // same modulo.
    settings.response_format = "format" + n(i % kFormats);
    settings.tools = {{"tool" + n(i % kTools), true}};
    // insertCsvAndCompositionRows repeats these two variables as literals, so a change here has to
    // be made there too, or the reference inserts other rows.
    settings.variables = {{"topic", "cats"}, {"tone", "dry"}};
    settings.created = kCreated;
    settings.updated = kUpdated;
    auto messages = compositionMessages(i);
    rows.files.push_back(writeCompositionFile(folder, "composition" + n(i), settings, messages));
    CompositionRows expected{"composition" + n(i), rowSettingsFromFile(settings), {}};
    for (const auto& message : messages)
      expected.messages.emplace_back(message.role, stringifyJs(message.content));
    rows.compositions.push_back(std::move(expected));
  }
}

// The data folder in a temporary home and an empty, migrated database beside it; removed at exit.
struct SyncAllBench {
  // folder takes its path from home, which is why home is declared before it. The database gets
  // its tables but no rows, the state from which syncAllFolder and readAndInsertRaw start each
  // iteration.
  SyncAllBench() : folder(home.path()) {
    folder.ensureDirectories();
    database = Database::open(home / "korvella.db");
    applyMigrations(*database);
    writeFlatKinds(folder, rows);
    writeRagAndImages(folder, rows);
    writeCsvsAndCompositions(folder, rows);
  }
  // Deletes the rows but keeps the tables, so the migrations needn't run again. Rows that refer to
  // others go first: tool links before compositions and tools, chunks before documents, documents
  // before spaces, CSV rows before their tables.
  void empty() {
    for (const char* table :
         {"composition_tool_link", "composition_variable", "composition_message", "composition", "rag_chunk",
          "rag_document", "rag_space", "csv_row", "csv", "image", "block", "tool", "response_format"})
      database->execute(std::string("DELETE FROM ") + table);
  }

  test::TempFolder home;  // first, so it goes last
  DataFolder folder;
  std::unique_ptr<Database> database;
  ExpectedRows rows;
};

// Built at first use and then shared by the five benchmarks. Each calls it ahead of its loop, so
// writing the files isn't timed, and those that fill the database empty it again for the next one.
SyncAllBench& bench() {
  static SyncAllBench* made = new SyncAllBench;
  return *made;
}

// Fills toolIds with the new id of each tool by name. The composition links need those ids, so
// this has to run before insertCsvAndCompositionRows.
void insertFlatRows(Database& db, const ExpectedRows& rows, std::map<std::string, std::string>& toolIds) {
  for (const auto& [name, content] : rows.blocks) insertBlock(db, uuid(), name, content, kCreated, kUpdated);
  for (int i = 0; i < kTools; ++i) {
    const ToolFileData& tool = rows.tools[i];
    std::string id = uuid();
    insertTool(db, id, "tool" + n(i), tool.description, tool.parameters, tool.created, tool.updated);
    toolIds["tool" + n(i)] = id;
  }
  for (int i = 0; i < kFormats; ++i)
    insertResponseFormat(db, uuid(), "format" + n(i), rows.formats[i].content, kCreated, kUpdated);
}

void insertRagAndImageRows(Database& db, const ExpectedRows& rows) {
  for (int s = 0; s < kSpaces; ++s) {
    std::string spaceId = uuid();
    insertRagSpace(db, spaceId, "space" + n(s), now());
    for (const DocRows& doc : rows.spaces[s]) {
      std::string docId = uuid();
      // The flag is true only for more than one chunk. A whole document passes false and an empty
      // size, yet still gets its one chunk row below.
      insertRagDocument(db, docId, spaceId, doc.name, doc.content, doc.chunks.size() > 1, doc.chunkSize,
                        now());
      for (std::size_t c = 0; c < doc.chunks.size(); ++c)
        insertRagChunk(db, uuid(), docId, static_cast<std::int64_t>(c), doc.chunks[c]);
    }
  }
  for (const auto& [fileName, hash] : rows.images)
    insertImage(db, uuid(), imageNameOfFile(fileName), fileName, hash, "image/png", 2056, now());
}

void insertCsvAndCompositionRows(Database& db, const ExpectedRows& rows,
                                 const std::map<std::string, std::string>& toolIds) {
  std::string headers = headersToString(rows.csvHeaders);
  for (int t = 0; t < kCsvs; ++t) {
    std::string id = uuid();
    std::string time = now();
    insertCsv(db, id, "table" + n(t), headers, time, time);
    for (std::size_t r = 0; r < rows.csvRows[t].size(); ++r)
      insertCsvRow(db, uuid(), id, static_cast<std::int64_t>(r), rowToString(rows.csvRows[t][r]));
  }
  for (int i = 0; i < kCompositions; ++i) {
    const CompositionRows& composition = rows.compositions[i];
    std::string id = uuid();
    insertComposition(db, id, composition.name, composition.settings, kCreated, kUpdated);
    for (std::size_t m = 0; m < composition.messages.size(); ++m) {
      insertCompositionMessage(db, uuid(), id, static_cast<std::int64_t>(m), composition.messages[m].first,
                               composition.messages[m].second);
    }
    insertVariable(db, uuid(), id, "topic", "cats");
    insertVariable(db, uuid(), id, "tone", "dry");
    // at throws if the tool's name isn't in the map, so a mismatch with insertFlatRows stops the
    // run at once.
    insertToolLink(db, id, toolIds.at("tool" + n(i % kTools)), true);
  }
}

void syncAllFolder(benchmark::State& state) {
  SyncAllBench& sync = bench();
  for (auto _ : state) {
    SyncResult result = syncAll(*sync.database, sync.folder);
    // The folder holds 10,000 files, so fewer than 8,000 created means that much of the work was
    // not done, and the time would say little.
    if (!result.errors.empty() || result.created.size() < 8000) std::abort();
    state.PauseTiming();
    // The next iteration needs an empty database, or its sync would find the rows in place and
    // abort above. The pause keeps these deletes out of the time.
    sync.empty();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sync.rows.files.size()));
}

void readAndInsertRaw(benchmark::State& state) {
  SyncAllBench& sync = bench();
  Database& db = *sync.database;
  for (auto _ : state) {
    // The bytes are read and dropped; the rows inserted below come from ExpectedRows.
    for (const fs::path& file : sync.rows.files) benchmark::DoNotOptimize(readRaw(file));
    // Without a surrounding transaction SQLite would commit each insert by itself, and the
    // reference would measure those commits too.
    db.execute("BEGIN");
    std::map<std::string, std::string> toolIds;
    insertFlatRows(db, sync.rows, toolIds);
    insertRagAndImageRows(db, sync.rows);
    insertCsvAndCompositionRows(db, sync.rows, toolIds);
    db.execute("COMMIT");
    state.PauseTiming();
    sync.empty();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sync.rows.files.size()));
  state.SetLabel("read the same files, insert the same rows in one transaction");
}

// The scan alone (reading and parsing every file, no database), to tell the two steps apart.
void scanFolder(benchmark::State& state) {
  SyncAllBench& sync = bench();
  for (auto _ : state) benchmark::DoNotOptimize(scanAllResources(sync.folder));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sync.rows.files.size()));
}

// A steady start: the database already mirrors the folder, whose files have settled since they
// were last read, against reading the same files' bytes.
void steadySyncAll(benchmark::State& state) {
  SyncAllBench& sync = bench();
  // Files younger than the settle time are read at every start; let them age once.
  std::this_thread::sleep_for(kFileSettleTime + std::chrono::milliseconds(100));
  // This first sync fills the database from files that have already settled, so the timed ones
  // should find nothing to change. It stands before the loop, where the clock hasn't started.
  sync.empty();
  syncAll(*sync.database, sync.folder);
  for (auto _ : state) {
    SyncResult result = syncAll(*sync.database, sync.folder);
    // A start that creates or deletes anything is not a steady one, so it ends the run.
    if (!result.errors.empty() || !result.created.empty() || !result.deleted.empty()) std::abort();
  }
  sync.empty();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sync.rows.files.size()));
}

void readFilesRaw(benchmark::State& state) {
  SyncAllBench& sync = bench();
  for (auto _ : state) {
    for (const fs::path& file : sync.rows.files) benchmark::DoNotOptimize(readRaw(file));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sync.rows.files.size()));
  state.SetLabel("read the same files");
}

BENCHMARK(syncAllFolder)->Name("syncAll/10000files")->Unit(benchmark::kMillisecond);
BENCHMARK(readAndInsertRaw)->Name("syncAll/10000files/reference")->Unit(benchmark::kMillisecond);
// No name with /reference is registered for this one, so FigureReporter's closing table leaves it
// out; its time shows only in the ordinary output.
BENCHMARK(scanFolder)->Name("scanAllResources/10000files")->Unit(benchmark::kMillisecond);
BENCHMARK(steadySyncAll)->Name("syncAll/10000files/steady")->Unit(benchmark::kMillisecond);
BENCHMARK(readFilesRaw)->Name("syncAll/10000files/steady/reference")->Unit(benchmark::kMillisecond);

}  // namespace

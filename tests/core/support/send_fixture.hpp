#pragma once
// A core for resolution, send and export tests: a real, migrated database and a real data folder
// under a temporary home, the fake model service as the model service, an in-memory credential
// store, an event sink that records, and helpers that insert resources and build the composition
// the page would pass.
//
// The loop is driven by runUntil, never by io_context::run: a send that waits for tool results
// keeps work on the loop, and a test must still be able to step in and answer.

#include "core/app/init_db.hpp"
#include "core/context/core_context.hpp"
#include "core/files/data_folder.hpp"
#include "core/resolution/resolve_input.hpp"
#include "core/storage/database.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/text/csv_record.hpp"
#include "tests/core/support/fake_model_service.hpp"
#include "tests/core/support/memory_credential_store.hpp"
#include "tests/core/support/recording_event_sink.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvella::test {

inline constexpr const char* kTestServiceKey = "sk-or-v1-test-secret-4f2a9c";

class SendFixture : public ::testing::Test {
 protected:
  SendFixture() { open(service.baseUrl()); }

  // Points the core at another model-service address; the database file and folders stay.
  void open(const std::string& baseUrl) {
    core.reset();
    core = std::make_unique<CoreContext>(loop, CoreConfig{folder / "home", folder / "config", baseUrl}, sink,
                                         credentials);
    initDb(*core);
    DataFolder(core->config.homeDir).ensureDirectories();
    if (compositionId.empty()) {
      compositionId = uuid();
      insertComposition(db(), compositionId, "comp", CompositionRowSettings{}, now(), now());
    }
  }

  Database& db() { return core->db(); }
  DataFolder dataFolder() const { return DataFolder(core->config.homeDir); }

  // Steps the loop until done() holds; false when the time ran out first.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto work = asio::make_work_guard(loop);
    loop.restart();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.run_one_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Runs a coroutine of the core to its end (other work on the loop goes on meanwhile).
  template <typename T>
  T await(asio::awaitable<T> task) {
    std::optional<T> value;
    std::exception_ptr failure;
    bool finished = false;
    asio::co_spawn(loop, std::move(task), [&](std::exception_ptr error, T result) {
      failure = error;
      if (!error) value.emplace(std::move(result));
      finished = true;
    });
    if (!runUntil([&] { return finished; })) throw std::runtime_error("the coroutine did not finish");
    if (failure) std::rethrow_exception(failure);
    return std::move(*value);
  }
  void await(asio::awaitable<void> task) {
    std::exception_ptr failure;
    bool finished = false;
    asio::co_spawn(loop, std::move(task), [&](std::exception_ptr error) {
      failure = error;
      finished = true;
    });
    if (!runUntil([&] { return finished; })) throw std::runtime_error("the coroutine did not finish");
    if (failure) std::rethrow_exception(failure);
  }
  template <typename T>
  std::string failureOf(asio::awaitable<T> task) {
    try {
      await(std::move(task));
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no failure)";
  }

  // Resources, inserted as the reconciliation would.
  std::string block(const std::string& name, const std::string& content) {
    auto id = uuid();
    insertBlock(db(), id, name, content, now(), now());
    return id;
  }
  std::string responseFormat(const std::string& name, const std::string& content) {
    auto id = uuid();
    insertResponseFormat(db(), id, name, content, now(), now());
    return id;
  }
  std::string tool(const std::string& name, const std::string& description, const std::string& parameters) {
    auto id = uuid();
    insertTool(db(), id, name, description, parameters, now(), now());
    return id;
  }
  std::string ragSpace(const std::string& name) {
    auto id = uuid();
    insertRagSpace(db(), id, name, now());
    return id;
  }
  // The chunks' ids, in position order.
  std::vector<std::string> ragDocument(const std::string& spaceId, const std::string& createdAt,
                                       const std::vector<std::string>& chunks) {
    auto documentId = uuid();
    insertRagDocument(db(), documentId, spaceId, "doc", "", true, 500, createdAt);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      ids.push_back(uuid());
      insertRagChunk(db(), ids.back(), documentId, static_cast<std::int64_t>(i), chunks[i]);
    }
    return ids;
  }
  // The table's id, then its rows' ids.
  std::vector<std::string> csvTable(const std::string& name, const CsvRecord& headers,
                                    const std::vector<CsvRecord>& rows) {
    std::vector<std::string> ids{uuid()};
    insertCsv(db(), ids[0], name, headersToString(headers), now(), now());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ids.push_back(uuid());
      insertCsvRow(db(), ids.back(), ids[0], static_cast<std::int64_t>(i), rowToString(rows[i]));
    }
    return ids;
  }
  void saveImage(const std::string& fileName, const std::string& bytes) {
    writeBytes(dataFolder().getResourceDir(ResourceKind::Image) / fileName, bytes);
  }

  // The composition the page would pass: one user message per text, with a model chosen.
  static Json textMessage(const std::string& role, const std::string& text) {
    return Json{
        {"id", uuid()}, {"role", role}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
  }
  ActiveComposition composition(Json messages, std::vector<VariableValue> variables = {},
                                std::vector<ToolLinkChoice> toolLinks = {}) const {
    ActiveComposition active;
    active.id = compositionId;
    active.name = "comp";
    active.settings.model = "openai/gpt-4o-mini";
    active.messages = std::move(messages);
    active.variables = std::move(variables);
    active.toolLinks = std::move(toolLinks);
    return active;
  }

  Json allRows(const std::string& table) { return db().select("SELECT * FROM " + table); }

  TempFolder folder;
  FakeModelService service;
  asio::io_context loop;
  RecordingEventSink sink;
  MemoryCredentialStore credentials;
  std::unique_ptr<CoreContext> core;
  std::string compositionId;
};

}  // namespace korvella::test

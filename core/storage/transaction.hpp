#pragma once
// One transaction around work that stores many rows or must store them together (a RAG
// document's chunks, a CSV table's rows, a composition edit with its unwritten mark, the mirror's
// work in sync/): one commit instead of one per row (10,000 rows: milliseconds instead of
// seconds), and a failure part-way takes back every row of the call, so nothing is left
// half-stored. It is a savepoint, so it nests inside a caller's transaction.
//
// Core loop only. Nothing may co_await while one is open: another task's statements would join
// it and go with its rollback.

#include <string>

namespace korvella {

class Database;

class Transaction {
 public:
  // savepoint names it in the statements; each kind of work keeps a name of its own.
  explicit Transaction(Database& database, std::string savepoint = "korvella_service");
  ~Transaction();  // rolls back unless committed
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Database& database_;
  std::string savepoint_;
  bool open_ = true;
};

}  // namespace korvella

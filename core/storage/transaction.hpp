#pragma once
// One transaction around a service that stores many rows (a RAG document's chunks, a CSV table's
// rows): one commit instead of one per row (10,000 rows: milliseconds instead of seconds), and a
// failure part-way takes back every row of the call, so nothing is left half-stored. It is a
// savepoint, so it nests inside a caller's transaction.
//
// Core loop only. Nothing may co_await while one is open: another task's statements would join
// it and go with its rollback.

namespace korvella {

class Database;

class Transaction {
 public:
  explicit Transaction(Database& database);
  ~Transaction();  // rolls back unless committed
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Database& database_;
  bool open_ = true;
};

}  // namespace korvella

#pragma once
// A transaction for the work that mirrors the data folder into the database (reconciliation, a
// watcher handler). The database is a mirror that the next start rebuilds from the files, so
// rolling such work back on a failure loses nothing, and one transaction instead of one commit
// per row makes it fast (10,000 rows: about 6 ms instead of 1.5 s). It is a savepoint, so it
// nests: a watcher handler that reconciles a whole folder runs each entry in one of its own.
//
// Core loop only. Nothing may co_await while one is open: another task's statements would join
// it and go with its rollback.

#include "core/storage/transaction.hpp"

namespace korvella {

class MirrorTransaction : public Transaction {
 public:
  explicit MirrorTransaction(Database& database) : Transaction(database, "korvella_mirror") {}
};

}  // namespace korvella

#include "core/storage/transaction.hpp"

#include "core/storage/database.hpp"

#include <utility>

namespace korvella {

Transaction::Transaction(Database& database, std::string savepoint)
    : database_(database), savepoint_(std::move(savepoint)) {
  database_.execute("SAVEPOINT " + savepoint_);
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    database_.execute("ROLLBACK TO " + savepoint_);
    database_.execute("RELEASE " + savepoint_);
  } catch (...) {
    // The failure that brought us here is the one to report; SQLite has then usually rolled the
    // transaction back itself.
  }
}

void Transaction::commit() {
  database_.execute("RELEASE " + savepoint_);
  open_ = false;
}

}  // namespace korvella

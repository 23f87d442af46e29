#include "core/storage/transaction.hpp"

#include "core/storage/database.hpp"

namespace korvella {

Transaction::Transaction(Database& database) : database_(database) {
  database_.execute("SAVEPOINT korvella_service");
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    database_.execute("ROLLBACK TO korvella_service");
    database_.execute("RELEASE korvella_service");
  } catch (...) {
    // The failure that brought us here is the one to report.
  }
}

void Transaction::commit() {
  database_.execute("RELEASE korvella_service");
  open_ = false;
}

}  // namespace korvella

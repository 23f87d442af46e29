#include "core/sync/mirror_transaction.hpp"

#include "core/storage/database.hpp"

namespace korvella {

MirrorTransaction::MirrorTransaction(Database& database) : database_(database) {
  database_.execute("SAVEPOINT korvella_mirror");
}

MirrorTransaction::~MirrorTransaction() {
  if (!open_) return;
  try {
    database_.execute("ROLLBACK TO korvella_mirror");
    database_.execute("RELEASE korvella_mirror");
  } catch (...) {
    // The failure that brought us here is the one to report; SQLite has then usually rolled
    // the transaction back itself.
  }
}

void MirrorTransaction::commit() {
  database_.execute("RELEASE korvella_mirror");
  open_ = false;
}

}  // namespace korvella

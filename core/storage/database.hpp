#pragma once
// Placeholder until the storage layer lands: the SQLite handle of the application database.

namespace korvella {

class Database {
 public:
  virtual ~Database() = default;
};

}  // namespace korvella

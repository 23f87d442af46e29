/*
 * Hands openDatabase the setup steps of chat history and composition sync as one ordered list.
 */
#include "core/app/init_db.hpp"

#include "core/history/chat_history.hpp"
#include "core/storage/open_database.hpp"
#include "core/sync/composition_file_state.hpp"

namespace korvella {

void initDb(CoreContext& core) {
  openDatabase(core, {ensureChatSessionListIndex, ensureCompositionFileStateTable});
}

}  // namespace korvella

/*
 * Holds the SQL that builds the database schema, as a fixed list of numbered and named steps.
 * migrations() hands out the list, and initDb has the pending steps applied after Database::open
 * and before the core gets the handle. The steps stand in ascending version order and lean on one
 * another: step 3 renames the table schema_def that step 1 creates and the column response_schema
 * that step 2 adds, so it fails on a database without them. The ON DELETE CASCADE clauses act only
 * on a connection with foreign keys switched on, as Database::open does.
 */
#include "core/storage/migrations.hpp"

// The five schema migrations. Every byte counts: the migration record stores a SHA-384 checksum
// of each text, so a database made by an earlier build opens only if these texts stay exactly as
// they are (indentation, blank lines and the eight spaces after the last line feed included).

namespace korvella {

// The references in these texts decide what a delete takes along. Deleting a composition removes
// its messages, variables, tool links, rag and CSV selections, CSV formats and chat sessions, and
// through the sessions their chat messages. Deleting a tool removes its links, but a chat session
// keeps its own tools_sent text. No table here refers to image, so deleting an image neither fails
// because of a reference nor clears a mention of it elsewhere. The position columns are not
// declared unique, so distinct positions are up to the code that writes the rows.
const std::vector<Migration>& migrations() {
  // Built on the first call and kept until the program ends; C++ runs this initialization once
  // even when several threads arrive together. Each raw string starts with the line feed after its
  // opening parenthesis, and the SQL comments inside, such as "-- Resources", belong to the
  // checksummed text. Notes for maintainers therefore go outside the strings, and a schema change
  // goes into a new entry with version 6 after the last one, because editing an old entry changes
  // its checksum.
  static const std::vector<Migration> list = {
      {1, "initial_schema", R"sql(
            -- Resources
            CREATE TABLE block (
                id TEXT PRIMARY KEY,
                name TEXT UNIQUE NOT NULL,
                content TEXT NOT NULL DEFAULT '',
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );

            CREATE TABLE tool (
                id TEXT PRIMARY KEY,
                name TEXT UNIQUE NOT NULL,
                description TEXT NOT NULL DEFAULT '',
                parameters TEXT NOT NULL DEFAULT '{}',
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );

            CREATE TABLE schema_def (
                id TEXT PRIMARY KEY,
                name TEXT UNIQUE NOT NULL,
                content TEXT NOT NULL DEFAULT '{}',
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );

            CREATE TABLE rag_space (
                id TEXT PRIMARY KEY,
                name TEXT UNIQUE NOT NULL,
                created_at TEXT NOT NULL
            );

            CREATE TABLE rag_document (
                id TEXT PRIMARY KEY,
                space_id TEXT NOT NULL REFERENCES rag_space(id) ON DELETE CASCADE,
                name TEXT NOT NULL,
                original_content TEXT NOT NULL,
                is_chunked INTEGER NOT NULL DEFAULT 0,
                chunk_size INTEGER,
                created_at TEXT NOT NULL
            );

            CREATE TABLE rag_chunk (
                id TEXT PRIMARY KEY,
                document_id TEXT NOT NULL REFERENCES rag_document(id) ON DELETE CASCADE,
                position INTEGER NOT NULL,
                content TEXT NOT NULL
            );

            -- Compositions
            CREATE TABLE composition (
                id TEXT PRIMARY KEY,
                name TEXT UNIQUE NOT NULL,
                model TEXT NOT NULL DEFAULT '',
                temperature REAL NOT NULL DEFAULT 1.0,
                max_tokens INTEGER,
                top_p REAL NOT NULL DEFAULT 1.0,
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );

            CREATE TABLE composition_message (
                id TEXT PRIMARY KEY,
                composition_id TEXT NOT NULL REFERENCES composition(id) ON DELETE CASCADE,
                position INTEGER NOT NULL,
                role TEXT NOT NULL CHECK (role IN ('system', 'user', 'assistant')),
                content TEXT NOT NULL DEFAULT '[]'
            );

            CREATE TABLE composition_tool_link (
                composition_id TEXT NOT NULL REFERENCES composition(id) ON DELETE CASCADE,
                tool_id TEXT NOT NULL REFERENCES tool(id) ON DELETE CASCADE,
                enabled INTEGER NOT NULL DEFAULT 1,
                PRIMARY KEY (composition_id, tool_id)
            );

            CREATE TABLE composition_variable (
                id TEXT PRIMARY KEY,
                composition_id TEXT NOT NULL REFERENCES composition(id) ON DELETE CASCADE,
                name TEXT NOT NULL,
                value TEXT NOT NULL DEFAULT '',
                UNIQUE (composition_id, name)
            );

            CREATE TABLE composition_rag_selection (
                composition_id TEXT NOT NULL REFERENCES composition(id) ON DELETE CASCADE,
                rag_space_id TEXT NOT NULL REFERENCES rag_space(id) ON DELETE CASCADE,
                chunk_id TEXT NOT NULL REFERENCES rag_chunk(id) ON DELETE CASCADE,
                position INTEGER NOT NULL DEFAULT 0,
                PRIMARY KEY (composition_id, rag_space_id, chunk_id)
            );

            -- Chat history
            CREATE TABLE chat_session (
                id TEXT PRIMARY KEY,
                composition_id TEXT NOT NULL REFERENCES composition(id) ON DELETE CASCADE,
                model TEXT NOT NULL,
                resolved_messages TEXT NOT NULL,
                tools_sent TEXT,
                temperature REAL NOT NULL,
                max_tokens INTEGER,
                started_at TEXT NOT NULL,
                completed_at TEXT,
                total_prompt_tokens INTEGER,
                total_completion_tokens INTEGER
            );

            CREATE TABLE chat_message (
                id TEXT PRIMARY KEY,
                session_id TEXT NOT NULL REFERENCES chat_session(id) ON DELETE CASCADE,
                position INTEGER NOT NULL,
                role TEXT NOT NULL CHECK (role IN ('assistant', 'tool')),
                content TEXT,
                tool_call_id TEXT,
                tool_name TEXT,
                tool_arguments TEXT,
                is_tool_call INTEGER NOT NULL DEFAULT 0,
                created_at TEXT NOT NULL
            );

            -- Settings
            CREATE TABLE app_settings (
                key TEXT PRIMARY KEY,
                value TEXT
            );

            -- Indexes
            CREATE INDEX idx_rag_document_space ON rag_document(space_id);
            CREATE INDEX idx_rag_chunk_document ON rag_chunk(document_id);
            CREATE INDEX idx_composition_message_composition ON composition_message(composition_id);
            CREATE INDEX idx_chat_session_composition ON chat_session(composition_id);
            CREATE INDEX idx_chat_message_session ON chat_message(session_id);
        )sql"},
      {2, "add_response_schema", R"sql(
            ALTER TABLE composition ADD COLUMN response_schema TEXT;
            ALTER TABLE chat_session ADD COLUMN response_format_sent TEXT;
        )sql"},
      {3, "rename_schema_to_response_format", R"sql(
            ALTER TABLE schema_def RENAME TO response_format;
            ALTER TABLE composition RENAME COLUMN response_schema TO response_format;
        )sql"},
      {4, "add_image_table", R"sql(
            CREATE TABLE image (
                id TEXT PRIMARY KEY,
                name TEXT NOT NULL,
                filename TEXT UNIQUE NOT NULL,
                content_hash TEXT NOT NULL,
                mime_type TEXT NOT NULL,
                size_bytes INTEGER NOT NULL,
                created_at TEXT NOT NULL
            );
            CREATE INDEX idx_image_content_hash ON image(content_hash);
        )sql"},
      {5, "add_csv_tables", R"sql(
            CREATE TABLE csv (
                id TEXT PRIMARY KEY,
                name TEXT UNIQUE NOT NULL,
                headers TEXT NOT NULL DEFAULT '',
                created_at TEXT NOT NULL,
                updated_at TEXT NOT NULL
            );

            CREATE TABLE csv_row (
                id TEXT PRIMARY KEY,
                csv_id TEXT NOT NULL REFERENCES csv(id) ON DELETE CASCADE,
                position INTEGER NOT NULL,
                cells TEXT NOT NULL DEFAULT ''
            );
            CREATE INDEX idx_csv_row_csv ON csv_row(csv_id);

            CREATE TABLE composition_csv_selection (
                composition_id TEXT NOT NULL REFERENCES composition(id) ON DELETE CASCADE,
                csv_id TEXT NOT NULL REFERENCES csv(id) ON DELETE CASCADE,
                row_id TEXT NOT NULL REFERENCES csv_row(id) ON DELETE CASCADE,
                PRIMARY KEY (composition_id, csv_id, row_id)
            );

            CREATE TABLE composition_csv_format (
                composition_id TEXT NOT NULL REFERENCES composition(id) ON DELETE CASCADE,
                csv_id TEXT NOT NULL REFERENCES csv(id) ON DELETE CASCADE,
                format TEXT NOT NULL DEFAULT 'csv',
                PRIMARY KEY (composition_id, csv_id)
            );
        )sql"},
  };
  // Once the whole list has run, some names differ from the earlier texts: schema_def is now
  // response_format and composition.response_schema is composition.response_format, while
  // chat_session.response_format_sent keeps the name step 2 gave it. New queries and migrations
  // must use the later names. The composite primary keys allow a composition one link per tool,
  // one format per CSV table and one selection of a given row in a table; a second plain insert of
  // the same key is refused. Callers share this one list through a const reference.
  return list;
}

}  // namespace korvella

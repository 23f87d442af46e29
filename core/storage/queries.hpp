#pragma once
// Every query of the resource, composition, selection and CSV-format tables: free functions
// over the open Database, one statement or a short fixed sequence each, no transaction, no ids
// or times of their own (callers pass uuid() and now() values). Run them on the core loop.

#include "core/storage/block_queries.hpp"
#include "core/storage/composition_child_queries.hpp"
#include "core/storage/composition_queries.hpp"
#include "core/storage/csv_queries.hpp"
#include "core/storage/image_queries.hpp"
#include "core/storage/name_queries.hpp"
#include "core/storage/rag_queries.hpp"
#include "core/storage/response_format_queries.hpp"
#include "core/storage/selection_queries.hpp"
#include "core/storage/tool_queries.hpp"

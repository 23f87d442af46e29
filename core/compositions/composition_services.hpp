#pragma once
// The composition services of the composition editor. Creating a composition writes its file
// first and deleting one removes its file first (after cancelling its pending write); every
// other change is stored in the database at once and reaches the file through the
// CompositionWriter, 300 ms after the composition's last change. Each service returns once its
// database statements are done. Run them on the core loop.
//
// Records come back as rows keyed by column name. A failing database or file call throws its
// Error; nothing is retried.

#include "core/util/json.hpp"

#include <string>

namespace korvella {

class CoreContext;

// One text part with the empty text.
Json defaultMessageParts();

// The stored name is normalizeName(name), or "untitled" when that is empty. Refuses a name that
// a composition holds already ("Name already in use") before anything is written, so no other
// composition's file is overwritten.
Json createComposition(CoreContext& core, const std::string& name, const std::string& model = "");
// changes holds any of model, temperature, max_tokens, top_p and response_format (a name is
// refused: it is fixed once created). No key: nothing runs and no write is scheduled.
void updateComposition(CoreContext& core, const std::string& compositionId, const Json& changes);
void deleteComposition(CoreContext& core, const std::string& compositionId);

// parts is a list of ContentPart; the message goes after the highest position in use.
Json createCompositionMessage(CoreContext& core, const std::string& compositionId, const std::string& role,
                              const Json& parts = defaultMessageParts());
void updateCompositionMessage(CoreContext& core, const std::string& messageId, const Json& parts);
void deleteCompositionMessage(CoreContext& core, const std::string& messageId);

void setToolLink(CoreContext& core, const std::string& compositionId, const std::string& toolId,
                 bool enabled);
// The Variable as stored: an existing name keeps its id and takes the new value.
Json upsertVariable(CoreContext& core, const std::string& compositionId, const std::string& name,
                    const std::string& value);

// Throws Error unless parts is a list of text parts {type "text", text} and image parts
// {type "image_url", image_url {url, detail?}} with texts where texts belong.
void checkContentParts(const Json& parts);
// Throws Error unless changes is an object of known settings with values of their columns' types.
void checkCompositionChanges(const Json& changes);

}  // namespace korvella

#include "core/context/core_context.hpp"
#include "core/resolution/placeholders.hpp"
#include "core/resolution/resolution.hpp"
#include "core/resolution/text_resolver.hpp"
#include "core/util/error.hpp"
#include "core/util/js_text.hpp"

#include <algorithm>
#include <utility>

namespace korvella {
namespace {

// "{{a}}" and "[[a]]": no text holds more placeholders than its length divided by this.
constexpr std::size_t kShortestPlaceholder = 5;

std::string quotedPlaceholder(std::string_view name) { return "\"{{" + std::string(name) + "}}\""; }

const std::string& contentOf(const ResourceRef& ref) {
  return ref.resource.at("content").get_ref<const std::string&>();
}

}  // namespace

std::string nestingLimitMessage(std::string_view name) {
  return "Nesting limit exceeded (" + std::to_string(MAX_DEPTH) + " levels) for resource " +
         quotedPlaceholder(name);
}

std::string circularReferenceMessage(std::string_view name) {
  return "Circular reference detected: " + quotedPlaceholder(name);
}

std::string unresolvedResourceMessage(std::string_view name) {
  return "Unresolved resource: " + quotedPlaceholder(name) +
         ". No block, response format, RAG space, or CSV with that name.";
}

std::string resolvedTextTooLargeMessage() {
  return "The resolved text would be larger than " + std::to_string(MAX_RESOLVED_TEXT_BYTES >> 20) +
         " MiB (the limit).";
}

std::string resolveVariable(std::string_view name, const std::vector<VariableValue>& variables) {
  const std::string trimmed = trimJs(name);
  for (const auto& variable : variables) {
    if (variable.name == trimmed) return variable.value.value_or("");
  }
  return "";
}

TextResolver::TextResolver(CoreContext& core, std::string compositionId,
                           const std::vector<VariableValue>& variables)
    : core_(core), compositionId_(std::move(compositionId)) {
  for (const auto& variable : variables)
    values_.try_emplace(variable.name, variable.value ? &*variable.value : nullptr);
}

asio::awaitable<std::optional<std::string>> TextResolver::resolveMessageText(std::string_view text) {
  Resolved resolved = co_await resolveText(text, 0, {}, MAX_RESOLVED_TEXT_BYTES - messageBytes_);
  if (resolved.text) messageBytes_ += resolved.text->size();
  co_return std::move(resolved.text);
}

// Resolving one text: the names of its resource placeholders checked in order, the text of each
// distinct one read in order of first appearance, the sizes added up, and only then the text put
// together and its variables replaced.
asio::awaitable<TextResolver::Resolved> TextResolver::resolveText(std::string_view text, int level,
                                                                  const std::vector<std::string>& path,
                                                                  std::size_t limit) {
  const std::uint64_t stamp = ++texts_;
  std::vector<Entry*> slots;                          // one per placeholder
  std::vector<Entry*> distinct;                       // one per name
  slots.reserve(text.size() / kShortestPlaceholder);  // only the pages used are ever touched
  std::size_t placeholderBytes = 0;
  forEachPlaceholder(text, PlaceholderKind::Resource, [&](const PlaceholderSpan& span) {
    Entry& entry = checked(span.groupIn(text), level, path);
    slots.push_back(&entry);
    placeholderBytes += span.end - span.begin;
    if (entry.listedIn != stamp) {
      entry.listedIn = stamp;
      distinct.push_back(&entry);
    }
  });

  Resolved resolved;
  for (Entry* entry : distinct) {
    co_await read(*entry, level, path);
    resolved.reach = std::max(resolved.reach, 1 + (entry->ref->type == "block" ? entry->reach : 0));
  }

  std::string joined;
  if (!slots.empty()) {
    std::size_t size = text.size() - placeholderBytes;
    bool whole = true;
    for (const Entry* entry : slots) {
      if (!entry->piece || (size += entry->piece->size()) > MAX_RESOLVED_TEXT_BYTES) {
        whole = false;
        break;
      }
    }
    if (!whole || !mayBuild(size, MAX_RESOLVED_TEXT_BYTES)) {
      tooLarge_ = true;
      co_return resolved;
    }
    joined.reserve(size);
    std::size_t at = 0, next = 0;
    forEachPlaceholder(text, PlaceholderKind::Resource, [&](const PlaceholderSpan& span) {
      joined.append(text.substr(at, span.begin - at));
      joined.append(*slots[next++]->piece);
      at = span.end;
    });
    joined.append(text.substr(at));
  }
  resolved.text =
      slots.empty() ? replaceVariables(text, nullptr, limit) : replaceVariables(joined, &joined, limit);
  co_return resolved;
}

// The checks a resource placeholder passes before anything is read, in this order.
TextResolver::Entry& TextResolver::checked(std::string_view group, int level,
                                           const std::vector<std::string>& path) {
  std::string name = trimJs(group);
  if (level > MAX_DEPTH) throw Error(nestingLimitMessage(name));
  if (std::find(path.begin(), path.end(), name) != path.end()) throw Error(circularReferenceMessage(name));
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    auto ref = findResource(core_.db(), name);
    it = entries_.try_emplace(std::move(name)).first;
    it->second.name = &it->first;
    it->second.ref = std::move(ref);
  }
  if (!it->second.ref) throw Error(unresolvedResourceMessage(*it->second.name));
  return it->second;
}

// A block resolved once is resolved everywhere its placeholders stand no deeper than that
// allows. A cycle cannot stand in the way: a block that once succeeded holds none of the blocks
// that enclose it now, for each of those holds it in turn and it would have met itself.
bool TextResolver::reusable(const Entry& block, int level) { return level + block.reach <= MAX_DEPTH; }

asio::awaitable<void> TextResolver::read(Entry& entry, int level, const std::vector<std::string>& path) {
  const ResourceRef& ref = *entry.ref;
  if (ref.type == "block") {
    if (entry.resolved && reusable(entry, level)) co_return;
    std::vector<std::string> branch = path;
    branch.push_back(*entry.name);
    Resolved inner = co_await resolveText(contentOf(ref), level + 1, branch, MAX_RESOLVED_TEXT_BYTES);
    if (entry.resolved) co_return;  // the same text as before
    entry.text = std::move(inner.text);
    entry.reach = inner.reach;
  } else if (entry.resolved) {
    co_return;
  } else if (ref.type == "response-format") {
    entry.piece = &contentOf(ref);
  } else if (ref.type == "rag") {
    entry.text = co_await resolveRagSpace(core_, ref.resource, compositionId_, room());
  } else {
    entry.text = resolveCsvTable(core_.db(), ref.resource, compositionId_, room());
  }
  entry.resolved = true;
  if (ref.type != "response-format") {
    if (entry.text && ref.type != "block") builtBytes_ += entry.text->size();
    if (!entry.text) tooLarge_ = true;
    entry.piece = entry.text ? &*entry.text : nullptr;
  }
}

// Step 3: every variable placeholder replaced by its value, inserted literally. owned is the
// text itself when it may be taken over.
std::optional<std::string> TextResolver::replaceVariables(std::string_view text, std::string* owned,
                                                          std::size_t limit) {
  if (tooLarge_) return std::nullopt;
  std::vector<const std::string*> values;
  values.reserve(text.size() / kShortestPlaceholder);
  std::size_t placeholderBytes = 0, valueBytes = 0;
  forEachPlaceholder(text, PlaceholderKind::Variable, [&](const PlaceholderSpan& span) {
    auto it = values_.find(trimJs(span.groupIn(text)));
    const std::string* value = it == values_.end() ? nullptr : it->second;
    values.push_back(value);
    placeholderBytes += span.end - span.begin;
    if (value) valueBytes += value->size();
  });
  const std::size_t size = text.size() - placeholderBytes + valueBytes;
  if (values.empty() && owned) {
    if (size <= limit) return std::move(*owned);
    tooLarge_ = true;
    return std::nullopt;
  }
  if (!mayBuild(size, limit)) return std::nullopt;
  std::string out;
  out.reserve(size);
  std::size_t at = 0, next = 0;
  forEachPlaceholder(text, PlaceholderKind::Variable, [&](const PlaceholderSpan& span) {
    out.append(text.substr(at, span.begin - at));
    if (const std::string* value = values[next++]) out.append(*value);
    at = span.end;
  });
  out.append(text.substr(at));
  return out;
}

std::size_t TextResolver::room() const {
  if (tooLarge_) return 0;
  return std::min(MAX_RESOLVED_TEXT_BYTES, MAX_RESOLUTION_WORK_BYTES - builtBytes_);
}

bool TextResolver::mayBuild(std::size_t size, std::size_t limit) {
  if (tooLarge_ || size > limit || size > MAX_RESOLUTION_WORK_BYTES - builtBytes_) {
    tooLarge_ = true;
    return false;
  }
  builtBytes_ += size;
  return true;
}

}  // namespace korvella

#pragma once
// The text parts of one resolution: every "{{resource}}" and "[[variable]]" replaced, each
// resource read and each block resolved once however often it stands in the messages.
//
// Why a block is resolved once: a block's resolved text does not depend on where it stands, only
// whether it fails there does (too deep, or on its own nesting path). So the first success is
// kept with how deep its placeholders reach, and reused wherever that is not too deep (a cycle
// cannot arise there: see reusable); anywhere else the block is resolved again, which then fails
// exactly as it always would. Side-by-side placeholders keep their order: the names of one text
// are checked first, then the distinct ones read in order of first appearance (a later one of
// the same name would give the same text or have failed first).
//
// Every other read (a name's resource, a RAG space's text with the "chunk_separator" setting, a
// CSV table's text) is also made once per resolution. That cannot be seen from outside: the
// resolution never gives up the core loop while it runs (none of its reads suspends), so nothing
// can change what it reads between two placeholders.
//
// No text is built past MAX_RESOLVED_TEXT_BYTES: sizes are added up first. A text that would be
// larger is not built, and neither is anything that holds it; the walk still goes on, so that a
// failure anywhere wins over the refusal, as it would once the text had been built.

#include "core/resolution/find_resource.hpp"
#include "core/resolution/resolve_input.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvella {

class CoreContext;

class TextResolver {
 public:
  TextResolver(CoreContext& core, std::string compositionId, const std::vector<VariableValue>& variables);

  // A message's text resolved at level 0; nullopt when it was not built because the resolution
  // is too large (tooLarge() then holds).
  asio::awaitable<std::optional<std::string>> resolveMessageText(std::string_view text);

  // Whether some text of this resolution would be larger than MAX_RESOLVED_TEXT_BYTES (the
  // message texts counted together), or all texts it put together larger than its work bound.
  bool tooLarge() const { return tooLarge_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  template <typename Value>
  using ByName = std::unordered_map<std::string, Value, Hash, std::equal_to<>>;

  // A name as this resolution met it: its resource and, once read, the text it stands for.
  struct Entry {
    const std::string* name = nullptr;  // the map's key
    std::optional<ResourceRef> ref;
    bool resolved = false;
    std::optional<std::string> text;     // a block's, RAG space's or CSV table's; nullopt: not built
    const std::string* piece = nullptr;  // what replaces the placeholder; nullptr: not built
    int reach = 0;                       // a block's: how many levels below its own placeholders reach
    std::uint64_t listedIn = 0;          // the last text whose names listed it
  };
  // A resolved text, and how many levels below its own level its placeholders reach (0: it has
  // none; 1: only its own; 2: also those of a block it holds; and so on).
  struct Resolved {
    std::optional<std::string> text;
    int reach = 0;
  };

  asio::awaitable<Resolved> resolveText(std::string_view text, int level,
                                        const std::vector<std::string>& path, std::size_t limit);
  Entry& checked(std::string_view group, int level, const std::vector<std::string>& path);
  asio::awaitable<void> read(Entry& entry, int level, const std::vector<std::string>& path);
  static bool reusable(const Entry& block, int level);
  std::optional<std::string> replaceVariables(std::string_view text, std::string* owned, std::size_t limit);
  // What a RAG or CSV text may still take.
  std::size_t room() const;
  // Room for a text of that size: false (and the resolution marked too large) when there is none.
  bool mayBuild(std::size_t size, std::size_t limit);

  CoreContext& core_;
  std::string compositionId_;
  ByName<const std::string*> values_;  // the first variable of each name; nullptr: no value
  ByName<Entry> entries_;
  std::uint64_t texts_ = 0;
  std::size_t messageBytes_ = 0;
  std::size_t builtBytes_ = 0;
  bool tooLarge_ = false;
};

}  // namespace korvella

#include "core/files/yaml_reader.hpp"

#include "core/files/file_io.hpp"
#include "core/files/json_file.hpp"
#include "core/files/yaml_scalar.hpp"
#include "core/util/error.hpp"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <set>
#include <string>
#include <vector>

namespace korvella {
namespace {

// Aliases share nodes in yaml-cpp but are copied out into Json; this bounds what a small
// hostile header ("billion laughs") can make us build.
constexpr std::size_t kMaxNodes = 200000;

// An alias may name a collection that contains it ("a: &x [*x]"): converted naively that
// recursion never ends. Nesting is bounded as JSON's is, and a cycle is told apart from a
// merely deep header when the bound is hit.
constexpr std::size_t kMaxDepth = files::MAX_JSON_DEPTH;

constexpr std::string_view kStandardTagPrefix = "tag:yaml.org,2002:";

// yaml-cpp 0.7 decodes the escapes "\N" and "\_" to the single bytes 0x85 and 0xA0 instead
// of their UTF-8 forms. The input is valid UTF-8, so a byte that starts no valid sequence can
// only come from those two escapes; it is encoded properly here.
std::string repairEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    if (byte == 0x85 || byte == 0xA0) out += '\xC2';
    out += text[i++];
  }
  return out;
}

class Converter {
 public:
  explicit Converter(int firstLine) : firstLine_(firstLine) {}

  Json convert(const YAML::Node& node) {
    if (++nodes_ > kMaxNodes) fail("the header holds too many values (aliases expand too far)", node.Mark());
    if (!node.IsSequence() && !node.IsMap()) return convertLeaf(node);
    if (path_.size() >= kMaxDepth) {
      for (const auto& outer : path_) {
        if (outer.is(node)) fail("an alias refers to a value that contains it", node.Mark());
      }
      fail("the values are nested more than " + std::to_string(kMaxDepth) + " levels deep", node.Mark());
    }
    path_.push_back(node);
    Json value = node.IsSequence() ? convertSequence(node) : convertMap(node);
    path_.pop_back();
    return value;
  }

  Json convertLeaf(const YAML::Node& node) {
    switch (node.Type()) {
      case YAML::NodeType::Null:
        return convertNull(node);
      case YAML::NodeType::Scalar:
        return convertScalar(node);
      default:
        break;
    }
    return nullptr;
  }

  [[noreturn]] void fail(const std::string& what, const YAML::Mark& mark) const {
    throw Error(describe(what, mark));
  }

  std::string describe(const std::string& what, const YAML::Mark& mark) const {
    if (mark.is_null()) return "Invalid YAML: " + what;
    return "Invalid YAML at line " + std::to_string(mark.line + firstLine_) + ", column " +
           std::to_string(mark.column + 1) + ": " + what;
  }

 private:
  // A standard tag's short name ("str" for "tag:yaml.org,2002:str"); "" for "?" and "!".
  std::string tagName(const YAML::Node& node) const {
    const std::string& tag = node.Tag();
    if (tag.empty() || tag == "?" || tag == "!") return "";
    if (tag.compare(0, kStandardTagPrefix.size(), kStandardTagPrefix) == 0)
      return tag.substr(kStandardTagPrefix.size());
    fail("unknown tag " + tag, node.Mark());
  }

  Json convertNull(const YAML::Node& node) {
    std::string tag = tagName(node);
    if (tag == "str") return "";
    if (tag == "map") return Json::object();
    if (tag == "seq") return Json::array();
    if (tag.empty() || tag == "null") return nullptr;
    fail("an empty value cannot have the tag !!" + tag, node.Mark());
  }

  Json convertScalar(const YAML::Node& node) {
    // Plain scalars hold no escapes.
    if (node.Tag() == "?") return yaml::resolvePlainScalar(node.Scalar());
    std::string text = repairEscapes(node.Scalar());
    std::string tag = tagName(node);
    if (tag.empty()) return text;
    if (tag == "str") return text;
    static const std::pair<const char*, yaml::PlainType> typed[] = {
        {"null", yaml::PlainType::Null},           {"bool", yaml::PlainType::Boolean},
        {"int", yaml::PlainType::Integer},         {"float", yaml::PlainType::Float},
        {"timestamp", yaml::PlainType::Timestamp},
    };
    for (const auto& [name, type] : typed) {
      if (tag != name) continue;
      yaml::PlainType found = yaml::classifyPlainScalar(text);
      bool fits = found == type || (type == yaml::PlainType::Float && found == yaml::PlainType::Integer);
      if (!fits) fail("\"" + text + "\" is not a valid !!" + tag, node.Mark());
      return yaml::resolveAs(type, text);
    }
    fail("a scalar cannot have the tag !!" + tag, node.Mark());
  }

  Json convertSequence(const YAML::Node& node) {
    std::string tag = tagName(node);
    if (!tag.empty() && tag != "seq") fail("a list cannot have the tag !!" + tag, node.Mark());
    Json list = Json::array();
    for (const auto& item : node) list.push_back(convert(item));
    return list;
  }

  std::string keyText(const YAML::Node& key) const {
    if (key.IsNull()) return "null";
    if (!key.IsScalar()) fail("a mapping key must be a single value", key.Mark());
    return key.Tag() == "?" ? key.Scalar() : repairEscapes(key.Scalar());
  }

  bool isMergeKey(const YAML::Node& key) const {
    return key.IsScalar() && key.Tag() == "?" && key.Scalar() == "<<";
  }

  Json convertMap(const YAML::Node& node) {
    std::string tag = tagName(node);
    if (!tag.empty() && tag != "map") fail("a mapping cannot have the tag !!" + tag, node.Mark());
    Json mapping = Json::object();
    std::set<std::string> merged;  // keys a merge brought in, which later keys may replace
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (isMergeKey(it->first)) {
        merge(mapping, merged, it->second);
        continue;
      }
      std::string key = keyText(it->first);
      if (mapping.contains(key) && !merged.erase(key))
        fail("duplicated mapping key \"" + key + "\"", it->first.Mark());
      mapping[key] = convert(it->second);
    }
    return mapping;
  }

  void merge(Json& mapping, std::set<std::string>& merged, const YAML::Node& source) {
    if (source.IsSequence()) {
      for (const auto& item : source) {
        if (!item.IsMap()) fail("a merge key (<<) needs a mapping or a list of mappings", item.Mark());
        mergeMapping(mapping, merged, item);
      }
      return;
    }
    if (!source.IsMap()) fail("a merge key (<<) needs a mapping or a list of mappings", source.Mark());
    mergeMapping(mapping, merged, source);
  }

  void mergeMapping(Json& mapping, std::set<std::string>& merged, const YAML::Node& source) {
    Json values = convert(source);
    for (auto& [key, value] : values.items()) {
      if (mapping.contains(key)) continue;
      mapping[key] = value;
      merged.insert(key);
    }
  }

  int firstLine_;
  std::size_t nodes_ = 0;
  std::vector<YAML::Node> path_;  // the collections being converted, outermost first
};

}  // namespace

Json parseYaml(std::string_view text, int firstLine) {
  Converter converter(firstLine);
  try {
    std::vector<YAML::Node> documents = YAML::LoadAll(files::sanitizeUtf8(text));
    if (documents.empty()) return nullptr;
    if (documents.size() > 1) converter.fail("the header holds more than one document", documents[1].Mark());
    return converter.convert(documents[0]);
  } catch (const Error&) {
    throw;
  } catch (const YAML::DeepRecursion& e) {
    throw Error(converter.describe("the values are nested too deeply", e.mark));
  } catch (const YAML::Exception& e) {
    throw Error(converter.describe(e.msg, e.mark));
  } catch (const std::exception& e) {
    throw Error(std::string("Invalid YAML: ") + e.what());
  }
}

}  // namespace korvella

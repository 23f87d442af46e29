#include "core/resources/resource_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/context/service_command.hpp"
#include "core/files/image_file.hpp"
#include "core/files/image_signature.hpp"
#include "core/resources/csv_services.hpp"
#include "core/resources/image_services.hpp"
#include "core/resources/rag_services.hpp"
#include "core/resources/text_resource_services.hpp"
#include "core/text/chunk_text.hpp"
#include "core/util/base64.hpp"
#include "core/util/error.hpp"

#include <utility>
#include <vector>

namespace korvella {
namespace {

Error invalid(const char* name, const char* expected) {
  return Error(std::string("Invalid argument \"") + name + "\": expected " + expected);
}

CsvRecord textsOf(const Json& list, const char* name) {
  CsvRecord texts;
  for (const Json& item : list) {
    if (!item.is_string()) throw invalid(name, "a list of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// Reads the JSON text of a list, one level of lists deep for records, straight into its texts:
// a table of 100,000 rows is not first built as a JSON value. The refusal is that of the first
// entry of the wrong kind, in order, and a text that is not JSON at all is refused as a whole.
class ListTextReader {
 public:
  // With records, a list of lists of texts; else a list of texts and nulls.
  explicit ListTextReader(bool records) : records_(records) {}

  bool null() { return scalar(Kind::Null, nullptr); }
  bool boolean(bool) { return scalar(Kind::Other, nullptr); }
  bool number_integer(Json::number_integer_t) { return scalar(Kind::Other, nullptr); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(Kind::Other, nullptr); }
  bool number_float(Json::number_float_t, const std::string&) { return scalar(Kind::Other, nullptr); }
  bool string(std::string& text) { return scalar(Kind::Text, &text); }
  bool binary(Json::binary_t&) { return scalar(Kind::Other, nullptr); }
  bool start_object(std::size_t) { return open(false); }
  bool key(std::string&) { return true; }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  // Where the first entry of the wrong kind stands, if any.
  enum class Fault { None, NotAList, Entry, Text };
  Fault fault() const { return fault_; }
  std::vector<CsvRecord>& records() { return recordList_; }
  CsvRowIds& ids() { return ids_; }

 private:
  enum class Kind { Null, Text, Other };

  // Once an entry of the wrong kind is seen nothing more is read: only the first one counts, and
  // the rest of the text is parsed only to tell whether it is JSON at all.
  bool scalar(Kind kind, std::string* text) {
    if (fault_ != Fault::None) return true;
    if (depth_ == 0) {
      wrong(Fault::NotAList);
    } else if (depth_ == 1) {
      if (records_ || kind == Kind::Other) {
        wrong(Fault::Entry);
      } else if (kind == Kind::Text) {
        ids_.emplace_back(std::move(*text));
      } else {
        ids_.emplace_back();
      }
    } else if (kind != Kind::Text) {
      wrong(Fault::Text);
    } else {
      recordList_.back().push_back(std::move(*text));
    }
    return true;
  }

  bool open(bool list) {
    if (fault_ == Fault::None) {
      if (depth_ == 0) {
        if (!list) wrong(Fault::NotAList);
      } else if (depth_ == 1) {
        if (records_ && list) {
          recordList_.emplace_back();
        } else {
          wrong(Fault::Entry);
        }
      } else {
        wrong(Fault::Text);
      }
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  void wrong(Fault fault) {
    if (fault_ == Fault::None) fault_ = fault;
  }

  bool records_;
  std::size_t depth_ = 0;
  Fault fault_ = Fault::None;
  std::vector<CsvRecord> recordList_;
  CsvRowIds ids_;
};

// Parses text with the reader; false when it is not JSON.
bool readListText(const std::string& text, ListTextReader& reader) {
  return Json::sax_parse(text, &reader, Json::input_format_t::json, true);
}

// The rows as a list of lists of texts, or as the JSON text of one ("rowsJson"): a table of
// 100,000 rows crosses the bridge's relay in a tenth of the time as one text.
std::vector<CsvRecord> recordsOf(const CommandArgs& args, const char* name) {
  if (args.has("rowsJson")) {
    ListTextReader reader(true);
    bool json = readListText(args.text("rowsJson"), reader);
    if (!json || reader.fault() == ListTextReader::Fault::NotAList) {
      throw invalid("rowsJson", "the JSON text of a list of lists of texts");
    }
    if (reader.fault() == ListTextReader::Fault::Entry) throw invalid(name, "a list of lists of texts");
    if (reader.fault() == ListTextReader::Fault::Text) throw invalid(name, "a list of texts");
    return std::move(reader.records());
  }
  const Json& list = args.array(name);
  std::vector<CsvRecord> records;
  records.reserve(list.size());
  for (const Json& item : list) {
    if (!item.is_array()) throw invalid(name, "a list of lists of texts");
    records.push_back(textsOf(item, name));
  }
  return records;
}

// Each row's id as the editor loaded it, or null for a new row; absent: rows go by position. As a
// list ("rowIds") or, like the rows, as the JSON text of one ("rowIdsJson").
std::optional<CsvRowIds> rowIdsOf(const CommandArgs& args) {
  if (args.has("rowIdsJson")) {
    ListTextReader reader(false);
    bool json = readListText(args.text("rowIdsJson"), reader);
    if (!json || reader.fault() == ListTextReader::Fault::NotAList) {
      throw invalid("rowIdsJson", "the JSON text of a list of texts or nulls");
    }
    if (reader.fault() != ListTextReader::Fault::None) throw invalid("rowIds", "a list of texts or nulls");
    return std::move(reader.ids());
  }
  if (!args.has("rowIds")) return std::nullopt;
  const Json& list = args.array("rowIds");
  CsvRowIds ids;
  ids.reserve(list.size());
  for (const Json& item : list) {
    if (item.is_null()) {
      ids.emplace_back();
    } else if (item.is_string()) {
      ids.emplace_back(item.get<std::string>());
    } else {
      throw invalid("rowIds", "a list of texts or nulls");
    }
  }
  return ids;
}

// {name, type, bytesBase64}: the picked file, its bytes in standard Base64.
PickedImage pickedImageOf(const CommandArgs& args) {
  CommandArgs file(args.object("file"));
  PickedImage image{file.text("name"), file.optionalText("type").value_or(""), ""};
  const std::string& base64 = file.text("bytesBase64");
  // Refused before decoding: the Base64 text of the largest image the library takes.
  if (base64.size() > 4 * ((MAX_IMAGE_BYTES + 2) / 3)) {
    throw Error("\"" + image.name + "\" is over the 20 MB limit for images");
  }
  std::optional<std::string> bytes = decodeBase64(base64);
  if (!bytes) throw invalid("bytesBase64", "the file's bytes as padded standard Base64");
  image.bytes = std::move(*bytes);
  return image;
}

void addBlockToolAndFormatServices(CommandRegistry& registry, CoreContext& core) {
  addService(registry, core, "createBlock", [](CoreContext& core, const CommandArgs& args) {
    std::string name = args.text("name");
    return createBlock(core, name, args.optionalText("content").value_or(""));
  });
  addService(registry, core, "updateBlock", [](CoreContext& core, const CommandArgs& args) {
    std::string id = args.text("id");
    updateBlock(core, id, args.text("content"));
    return Json(nullptr);
  });
  addService(registry, core, "createTool", [](CoreContext& core, const CommandArgs& args) {
    std::string name = args.text("name");
    std::string description = args.text("description");
    return createTool(core, name, description, args.text("parameters"));
  });
  addService(registry, core, "updateTool", [](CoreContext& core, const CommandArgs& args) {
    std::string id = args.text("id");
    std::string description = args.text("description");
    updateTool(core, id, description, args.text("parameters"));
    return Json(nullptr);
  });
  addService(registry, core, "createResponseFormat", [](CoreContext& core, const CommandArgs& args) {
    std::string name = args.text("name");
    return createResponseFormat(core, name, args.text("content"));
  });
  addService(registry, core, "updateResponseFormat", [](CoreContext& core, const CommandArgs& args) {
    std::string id = args.text("id");
    updateResponseFormat(core, id, args.text("content"));
    return Json(nullptr);
  });
}

void addRagServices(CommandRegistry& registry, CoreContext& core) {
  addService(registry, core, "createRagSpace", [](CoreContext& core, const CommandArgs& args) {
    return createRagSpace(core, args.text("name"));
  });
  addService(registry, core, "createRagDocument", [](CoreContext& core, const CommandArgs& args) {
    std::string spaceId = args.text("spaceId");
    std::string name = args.text("name");
    std::string content = args.text("content");
    bool chunked = args.boolean("chunked");
    std::vector<std::string> chunks = textsOf(args.array("chunks"), "chunks");
    std::optional<std::int64_t> chunkSize = args.optionalInteger("chunkSize");
    return createRagDocument(core, spaceId, name, content, chunked, chunks, chunkSize);
  });
  // The import dialog's preview and the chunks it stores both come from here.
  addService(registry, core, "chunkText", [](CoreContext&, const CommandArgs& args) {
    std::string text = args.text("text");
    return Json(chunkText(text, args.optionalInteger("size").value_or(DEFAULT_CHUNK_SIZE)));
  });
}

void addImageAndCsvServices(CommandRegistry& registry, CoreContext& core) {
  addService(registry, core, "addImage", [](CoreContext& core, const CommandArgs& args) {
    return toJson(addImage(core, pickedImageOf(args)));
  });
  addService(registry, core, "createCsv", [](CoreContext& core, const CommandArgs& args) {
    std::string name = args.text("name");
    CsvRecord headers = textsOf(args.array("headers"), "headers");
    return createCsv(core, name, headers, recordsOf(args, "rows"));
  });
  addService(registry, core, "updateCsv", [](CoreContext& core, const CommandArgs& args) {
    std::string id = args.text("id");
    CsvRecord headers = textsOf(args.array("headers"), "headers");
    std::vector<CsvRecord> rows = recordsOf(args, "rows");
    updateCsv(core, id, headers, rows, rowIdsOf(args));
    return Json(nullptr);
  });
}

void addDeleteServices(CommandRegistry& registry, CoreContext& core) {
  using Delete = void (*)(CoreContext&, const std::string&);
  const std::vector<std::pair<const char*, Delete>> deletes = {
      {"deleteBlock", deleteBlock},
      {"deleteTool", deleteTool},
      {"deleteResponseFormat", deleteResponseFormat},
      {"deleteRagSpace", deleteRagSpace},
      {"deleteRagDocument", deleteRagDocument},
      {"deleteImage", deleteImage},
      {"deleteCsv", deleteCsv},
  };
  for (const auto& [name, remove] : deletes) {
    addService(registry, core, name, [remove = remove](CoreContext& core, const CommandArgs& args) {
      remove(core, args.text("id"));
      return Json(nullptr);
    });
  }
}

void addDataFolderCommands(CommandRegistry& registry, CoreContext& core) {
  addService(registry, core, "ensureDirectories", [](CoreContext& core, const CommandArgs&) {
    core.dataFolder().ensureDirectories();
    return Json(nullptr);
  });
  addService(registry, core, "getResourceDir", [](CoreContext& core, const CommandArgs& args) {
    std::string kindText = args.text("kind");
    std::optional<ResourceKind> kind = parseResourceKind(kindText);
    if (!kind) throw Error("Unknown resource kind \"" + kindText + "\"");
    return Json(core.dataFolder().getResourceDir(*kind).string());
  });
  addService(registry, core, "resolveImageUrl", [](CoreContext& core, const CommandArgs& args) {
    return Json(resolveImageUrl(core.dataFolder(), args.text("url")));
  });
}

}  // namespace

void registerResourceCommands(CommandRegistry& registry, CoreContext& core) {
  addBlockToolAndFormatServices(registry, core);
  addRagServices(registry, core);
  addImageAndCsvServices(registry, core);
  addDeleteServices(registry, core);
  addDataFolderCommands(registry, core);
}

}  // namespace korvella

/*
 * Reads the model service's JSON answer into Model values, writes a Model back as JSON, and sorts
 * models by name with ICU collation. modelsFromAnswer filters the entries first, which lets
 * modelFromEntry take the id without a check of its own.
 */
#include "core/model/model_list.hpp"

#include "core/util/error.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace korvella {
namespace {

Model modelFromEntry(const Json& entry) {
  Model model;
  model.id = entry["id"].get<std::string>();
  auto name = entry.find("name");
  // A name that is missing, null or not text falls back to the id; an empty text is kept as it is.
  model.name = name != entry.end() && name->is_string() ? name->get<std::string>() : model.id;
  // A member that is present but null is stored as a JSON null, so toJson writes it out again;
  // only a missing one leaves the optional empty.
  if (auto pricing = entry.find("pricing"); pricing != entry.end()) model.pricing = *pricing;
  if (auto length = entry.find("context_length"); length != entry.end()) model.contextLength = *length;
  return model;
}

}  // namespace

Json toJson(const Model& model) {
  Json out = {{"id", model.id}, {"name", model.name}};
  if (model.pricing) out["pricing"] = *model.pricing;
  if (model.contextLength) out["context_length"] = *model.contextLength;
  return out;
}

std::vector<Model> modelsFromAnswer(const Json& answer) {
  std::vector<Model> models;
  if (!answer.is_object()) return models;
  auto data = answer.find("data");
  if (data == answer.end() || !data->is_array()) return models;
  for (const auto& entry : *data) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
    models.push_back(modelFromEntry(entry));
  }
  return models;
}

std::string userCollationLocale() {
  // ICU takes the default from the environment (LC_ALL, LC_MESSAGES, LANG). The C and POSIX
  // locales become "en_US_POSIX", whose collation is byte order; a page sorts those as English.
  const icu::Locale& locale = icu::Locale::getDefault();
  if (locale.isBogus() || std::string_view(locale.getVariant()) == "POSIX") return "";
  return locale.getName();
}

void sortModelsByName(std::vector<Model>& models, const std::string& localeId) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = localeId.empty() ? icu::Locale::getRoot() : icu::Locale(localeId.c_str());
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  // Thrown before the sort starts, so the list is unchanged on failure.
  if (U_FAILURE(status) || !collator) throw Error("Text comparison is not available");
  std::stable_sort(models.begin(), models.end(), [&](const Model& a, const Model& b) {
    // Each comparison starts with a fresh status, because ICU calls do no work once they are
    // handed a failed one.
    UErrorCode compareStatus = U_ZERO_ERROR;
    return collator->compareUTF8(a.name, b.name, compareStatus) == UCOL_LESS;
  });
}

}  // namespace korvella

/*
 * Conversions at both ends of resolution: an active composition is copied down to the three
 * members resolution reads, and resolved messages become JSON in their order.
 */
#include "core/resolution/resolve_input.hpp"

namespace korvella {

Json toJson(const ResolvedMessage& message) {
  return Json{{"role", message.role}, {"content", message.content}};
}

Json toJson(const std::vector<ResolvedMessage>& messages) {
  Json list = Json::array();
  for (const auto& message : messages) list.push_back(toJson(message));
  return list;
}

ResolveInput resolveInputOf(const ActiveComposition& composition) {
  return ResolveInput{composition.messages, composition.variables, composition.id};
}

}  // namespace korvella

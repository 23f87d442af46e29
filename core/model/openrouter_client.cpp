#include "core/model/openrouter_client.hpp"

#include "core/context/core_context.hpp"
#include "core/context/event_sink.hpp"
#include "core/files/file_io.hpp"
#include "core/model/http_client.hpp"
#include "core/model/model_list.hpp"
#include "core/model/url_origin.hpp"
#include "core/util/error.hpp"
#include "core/util/js_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace korvella {
namespace {

// A chat request has no time limit: a model may think for a very long time before it answers,
// and the user ends a send that takes too long with its abort (a dead connection is found by TCP
// keep-alive). The model list is small and comes at once.
constexpr std::chrono::minutes kModelListTimeout{2};

bool isSuccess(long status) { return status >= 200 && status <= 299; }

// The body as a page reads it as text: a leading byte-order mark dropped, invalid UTF-8 as U+FFFD.
std::string decodeBodyText(const std::string& bytes) {
  std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return files::sanitizeUtf8(view);
}

std::string withoutSecret(std::string text, const std::string& secret) {
  static const std::string kHidden = "[hidden]";
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kHidden.size())) {
    text.replace(at, secret.size(), kHidden);
  }
  return text;
}

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that would act on the text around them in a notification: controls, and those that
// turn the direction of what follows.
bool actsOnText(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

// The first characters of a text on one line: white space runs as one space (none at the end),
// the characters above as \uXXXX, the text cut after `limit` characters with "…".
std::string excerpt(std::string_view text, std::size_t limit) {
  // Every character takes at most four bytes, so this much holds more than `limit` of them
  // whenever the text goes on beyond it.
  auto head = decodeUtf8(text.substr(0, 4 * (limit + 1)));
  std::string out;
  bool inBlank = false;
  for (std::size_t i = 0; i < head.size() && i < limit; ++i) {
    char32_t c = head[i];
    bool blank = isJsWhitespace(c);
    if (blank) {
      if (!inBlank) out += ' ';
    } else if (actsOnText(c)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else {
      appendUtf8(out, c);
    }
    inBlank = blank;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (head.size() > limit) out += "…";
  return out;
}

// The answer's JSON, or a failure that says in plain words what came instead. The secret (empty
// when the request carried none) never shows in that text, not even in part.
Json parseAnswer(const std::string& text, const std::string& secret) {
  Json answer = tryParseJson(text);
  if (!answer.is_discarded()) return answer;
  if (nestedDeeperThan(text)) throw Error("The model service's answer is " + tooDeepText());
  std::string_view rest(text);
  while (!rest.empty() && isJsonBlank(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) throw Error("The model service's answer is empty; JSON was expected.");
  // Hidden before it is cut, on enough of the text that even one made only of secrets, each
  // shortened to "[hidden]", still reaches past the cut: no piece of one is left at the end.
  std::size_t enough =
      4 * (kNotJsonExcerptChars + 1) * std::max<std::size_t>(1, secret.size()) + secret.size();
  std::string start(rest.substr(0, enough));
  if (!secret.empty()) start = withoutSecret(std::move(start), secret);
  throw Error("The model service's answer is not JSON; it begins with: " +
              excerpt(start, kNotJsonExcerptChars));
}

std::string textOf(const Json& value) {
  return value.is_string() ? value.get<std::string>() : stringifyJs(value);
}

// An error the service reports inside a successful answer: {"error": {code, message}} at the top
// (it can fail after the answer has begun) or in the first choice.
std::optional<std::string> reportedError(const Json& answer, long status) {
  const Json* error = nullptr;
  if (answer.is_object() && answer.contains("error") && !answer["error"].is_null()) {
    error = &answer["error"];
  } else if (answer.is_object() && answer.contains("choices") && answer["choices"].is_array() &&
             !answer["choices"].empty() && answer["choices"][0].is_object() &&
             answer["choices"][0].contains("error") && !answer["choices"][0]["error"].is_null()) {
    error = &answer["choices"][0]["error"];
  }
  if (!error) return std::nullopt;
  std::string code = std::to_string(status);
  std::string message = textOf(*error);
  if (error->is_object()) {
    if (error->contains("code") && !(*error)["code"].is_null()) code = textOf((*error)["code"]);
    if (error->contains("message") && !(*error)["message"].is_null()) message = textOf((*error)["message"]);
  }
  return "OpenRouter error (" + code + "): " + message;
}

Json chatRequestBody(Json messages, std::string model, const OpenRouterOptions& options) {
  Json body = Json::object();
  body["model"] = std::move(model);
  body["messages"] = std::move(messages);
  if (options.temperature) body["temperature"] = *options.temperature;
  if (options.maxTokens) body["max_tokens"] = *options.maxTokens;
  if (options.topP) body["top_p"] = *options.topP;
  if (options.tools.is_array() && !options.tools.empty()) body["tools"] = options.tools;
  if (options.responseFormat) body["response_format"] = *options.responseFormat;
  return body;
}

HttpRequest chatRequest(const std::string& baseUrl, std::string body, const std::string& key) {
  HttpRequest request;
  request.method = "POST";
  request.url = joinUrl(baseUrl, "/api/v1/chat/completions");
  request.headers = {{"Authorization", "Bearer " + key},
                     {"Content-Type", "application/json"},
                     {"HTTP-Referer", kOpenRouterSiteUrl},
                     {"X-Title", kOpenRouterTitle}};
  request.body = std::move(body);
  request.maxBodyBytes = kChatAnswerLimit;
  return request;
}

}  // namespace

OpenRouterClient::OpenRouterClient(HttpClient& http, std::string baseUrl, EventSink& events,
                                   ServiceKeyProvider serviceKey)
    : http_(http), baseUrl_(std::move(baseUrl)), events_(events), serviceKey_(std::move(serviceKey)) {}

asio::awaitable<std::vector<Model>> OpenRouterClient::fetchModels(CancelToken cancel) const {
  HttpRequest request;
  request.url = joinUrl(baseUrl_, "/api/v1/models");
  request.timeout = kModelListTimeout;
  request.maxBodyBytes = kModelListLimit;
  auto response = co_await http_.request(std::move(request), std::move(cancel));
  if (!isSuccess(response.status))
    throw Error("Failed to fetch models (" + std::to_string(response.status) + ")");
  auto models = modelsFromAnswer(parseAnswer(decodeBodyText(response.body), ""));
  sortModelsByName(models);
  co_return models;
}

asio::awaitable<Json> OpenRouterClient::sendToOpenRouter(Json messages, std::string model,
                                                         OpenRouterOptions options) const {
  // An aborted send must not even read the key: that may ask the user to unlock the keyring.
  if (options.signal.cancelled()) throw AbortError("Request cancelled");
  std::optional<std::string> key;
  if (serviceKey_) key = co_await serviceKey_();
  if (!key || key->empty()) throw Error(kServiceKeyMissing);
  const std::string secret = *key;
  auto hide = [&secret](std::string text) { return withoutSecret(std::move(text), secret); };

  auto body = chatRequestBody(std::move(messages), std::move(model), options);
  events_.console("log", hide("[Korvella] API request body: " + stringifyJs(body, 2)));
  HttpResponse response;
  try {
    response = co_await http_.request(chatRequest(baseUrl_, stringifyJs(body), secret), options.signal);
  } catch (const AbortError&) {
    throw;
  } catch (const std::exception& error) {
    throw Error(hide(error.what()));
  }

  co_return readChatAnswer(response, secret);
}

// The answer as the caller gets it, or the failure that tells what the service said.
Json OpenRouterClient::readChatAnswer(const HttpResponse& response, const std::string& secret) const {
  auto hide = [&secret](std::string text) { return withoutSecret(std::move(text), secret); };
  auto text = decodeBodyText(response.body);
  auto status = std::to_string(response.status);
  if (!isSuccess(response.status)) {
    events_.console("error", hide("[Korvella] API error response: " + status + " " + text));
    throw Error(hide("OpenRouter error (" + status + "): " + text));
  }
  Json answer = parseAnswer(text, secret);
  if (auto failure = reportedError(answer, response.status)) {
    events_.console("error", hide("[Korvella] API error response: " + status + " " + text));
    throw Error(hide(*failure));
  }
  events_.console("log", hide("[Korvella] API response: " + stringifyJs(answer, 2)));
  return answer;
}

OpenRouterClient openRouterClient(CoreContext& core, ServiceKeyProvider serviceKey) {
  return OpenRouterClient(core.http(), core.config.modelServiceBaseUrl, core.events, std::move(serviceKey));
}

}  // namespace korvella

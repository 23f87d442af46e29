#include "core/model/openrouter_client.hpp"

#include "core/context/core_context.hpp"
#include "core/context/event_sink.hpp"
#include "core/files/file_io.hpp"
#include "core/model/http_client.hpp"
#include "core/model/model_list.hpp"
#include "core/model/url_origin.hpp"
#include "core/util/error.hpp"

#include <chrono>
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
  auto response = co_await http_.request(std::move(request), std::move(cancel));
  if (!isSuccess(response.status))
    throw Error("Failed to fetch models (" + std::to_string(response.status) + ")");
  auto models = modelsFromAnswer(parseJson(decodeBodyText(response.body)));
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
  Json answer;
  try {
    answer = parseJson(text);
  } catch (const std::exception& error) {
    throw Error(hide(error.what()));
  }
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

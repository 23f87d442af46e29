#pragma once
// The client of the model service (OpenRouter): the list of models it offers, and one
// chat-completions request per call (no streaming, no retry). The service key is read through
// the injected provider at every call, so a key saved in the settings applies to the next
// request; it goes only into the Authorization header, never into a console line or an error
// text (any echo of it in the service's answers is blanked there too).
//
// Owned by the core loop: calls are made and resumed there; the HTTP client does the waiting.
// The client holds only references and must outlive the calls it makes.

#include "core/model/cancel_token.hpp"
#include "core/util/json.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvella {

class CoreContext;
class EventSink;
class HttpClient;
struct HttpResponse;

// One entry of the model list. pricing and context_length are the service's values unchanged;
// absent when the service gave none.
struct Model {
  std::string id;
  std::string name;  // the id when the service gives no name
  std::optional<Json> pricing;
  std::optional<Json> contextLength;
};

// {id, name, pricing, context_length}, leaving out what is absent.
Json toJson(const Model& model);

// Options of one chat request; each is sent only when given.
struct OpenRouterOptions {
  std::optional<double> temperature;      // "temperature"
  std::optional<std::int64_t> maxTokens;  // "max_tokens"
  std::optional<double> topP;             // "top_p"
  Json tools = Json::array();             // "tools", when it is a list that is not empty
  std::optional<Json> responseFormat;     // "response_format"
  CancelToken signal;                     // the send's cancellation handle
};

// Gives the stored service key, or nullopt when there is none.
using ServiceKeyProvider = std::function<asio::awaitable<std::optional<std::string>>()>;

// The most of an answer the client takes from the service (its body as decoded); a larger one
// fails the call at once, with nothing of it kept. A chat answer is stored and shown whole, and
// no real model answer comes near 16 MiB. The model list (about a megabyte today, every model
// with its description) gets the same room to grow; its page-side copy is smaller still.
inline constexpr std::size_t kChatAnswerLimit = 16u << 20;
inline constexpr std::size_t kModelListLimit = 16u << 20;

// How many characters of an answer that is not JSON its failure shows.
inline constexpr std::size_t kNotJsonExcerptChars = 200;

inline constexpr const char* kServiceKeyMissing = "OpenRouter API key not configured. Go to Settings.";
// Sent as HTTP-Referer and X-Title, so the service can tell which application calls it.
inline constexpr const char* kOpenRouterSiteUrl = "https://korvella.app";
inline constexpr const char* kOpenRouterTitle = "Korvella";

class OpenRouterClient {
 public:
  // baseUrl: the service's address ("https://openrouter.ai"); the endpoints' paths follow it.
  // An empty serviceKey provider means no key is stored.
  OpenRouterClient(HttpClient& http, std::string baseUrl, EventSink& events, ServiceKeyProvider serviceKey);

  // GET /api/v1/models without credentials; the models sorted by name as the user's language
  // sorts text. Fails with "Failed to fetch models (<status>)", the HTTP client's failure (an
  // answer above kModelListLimit among them), or a text saying that the answer is not JSON.
  asio::awaitable<std::vector<Model>> fetchModels(CancelToken cancel = {}) const;

  // POST /api/v1/chat/completions; gives the parsed answer unchanged. Fails with
  // kServiceKeyMissing, "OpenRouter error (<status>): <body>", "OpenRouter error (<code>):
  // <message>" for an error the service reports inside a successful answer, the HTTP client's
  // failure (an answer above kChatAnswerLimit among them), a text saying that the answer is not
  // JSON (with its first characters), or AbortError when options.signal is triggered.
  asio::awaitable<Json> sendToOpenRouter(Json messages, std::string model, OpenRouterOptions options) const;

 private:
  Json readChatAnswer(const HttpResponse& response, const std::string& secret) const;

  HttpClient& http_;
  std::string baseUrl_;
  EventSink& events_;
  ServiceKeyProvider serviceKey_;
};

// The client over the core's HTTP client, configured base URL and event sink.
OpenRouterClient openRouterClient(CoreContext& core, ServiceKeyProvider serviceKey = {});

}  // namespace korvella

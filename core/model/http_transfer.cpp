#include "core/model/http_transfer.hpp"

#include "core/util/error.hpp"

#include <utility>

namespace korvella {
namespace {

std::string trimmed(std::string text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

HttpTransfer::HttpTransfer(std::uint64_t id, HttpRequest request, std::string origin, CancelToken cancel,
                           Completion<HttpResponse> done)
    : id_(id),
      request_(std::move(request)),
      origin_(std::move(origin)),
      cancel_(std::move(cancel)),
      done_(std::move(done)),
      curl_(curlLibrary()) {}

HttpTransfer::~HttpTransfer() {
  if (done_) fail(std::make_exception_ptr(AbortError("Request cancelled")));
  if (easy_) curl_.easy_cleanup(easy_);
  if (headerList_) curl_.slist_free_all(headerList_);
}

CURL* HttpTransfer::prepare(const HttpClientOptions& options) {
  easy_ = curl_.easy_init();
  if (!easy_) throw Error("Request to " + origin_ + " failed: could not start a transfer");
  setOptions(options);
  addHeaders();
  return easy_;
}

void HttpTransfer::setOptions(const HttpClientOptions& options) {
  curl_.easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl_.easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
  curl_.easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_.easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_.easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_.easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
  curl_.easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_.easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_.easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  curl_.easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout.count()));
  curl_.easy_setopt(easy_, CURLOPT_USERAGENT, "Korvella");
  curl_.easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_.easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
  curl_.easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
  curl_.easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  if (request_.method == "GET" && !request_.body) {
    curl_.easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (request_.method == "HEAD") {
    curl_.easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else {
    if (!request_.body) request_.body.emplace();
    curl_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
    curl_.easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body->data());
    curl_.easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    // libcurl sends a request again on a new connection when a reused one closes before any
    // answer; the service may already have read it (and billed it). On a connection of its own
    // that never happens, and closing it afterwards keeps it out of later requests' way.
    curl_.easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
    curl_.easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  }
}

void HttpTransfer::addHeaders() {
  for (const auto& [name, value] : request_.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    auto line = value.empty() ? name + ";" : name + ": " + value;
    headerList_ = curl_.slist_append(headerList_, line.c_str());
  }
  // A large body would otherwise wait for "100 Continue", which not every server sends.
  headerList_ = curl_.slist_append(headerList_, "Expect:");
  curl_.easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

// A callback that does not take every byte it is given makes libcurl end the transfer at once.
size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
  return static_cast<HttpTransfer*>(self)->takeHeaderLine(std::string(data, size * count)) ? size * count : 0;
}

size_t HttpTransfer::onBody(char* data, size_t size, size_t count, void* self) {
  return static_cast<HttpTransfer*>(self)->takeBody(data, size * count) ? size * count : 0;
}

// Every answer's head arrives here line by line; an interim answer (1xx) is followed by the
// real one, so a status line starts the collection afresh.
bool HttpTransfer::takeHeaderLine(std::string line) {
  if (line.rfind("HTTP/", 0) == 0) {
    response_.headers.clear();
    return true;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;
    headReceived_ = true;
    // An announced length counts only for a body that is not encoded: a compressed one may
    // decode to anything, so it is judged by what it decodes to.
    curl_off_t length = -1;
    curl_.easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (request_.maxBodyBytes > 0 && length > static_cast<curl_off_t>(request_.maxBodyBytes) &&
        !response_.header("Content-Encoding")) {
      tooLarge_ = true;
    }
    return !tooLarge_;
  }
  auto colon = line.find(':');
  if (colon == std::string::npos) return true;
  response_.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  return true;
}

bool HttpTransfer::takeBody(const char* data, size_t length) {
  if (request_.maxBodyBytes > 0 && length > request_.maxBodyBytes - response_.body.size()) {
    tooLarge_ = true;
    return false;
  }
  response_.body.append(data, length);
  return true;
}

void HttpTransfer::finish(CURLcode result) {
  if (!done_) return;
  if (tooLarge_) {
    fail(std::make_exception_ptr(Error(answerTooLargeText(request_.maxBodyBytes))));
    return;
  }
  if (result != CURLE_OK) {
    fail(std::make_exception_ptr(Error(transportErrorText(result))));
    return;
  }
  curl_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response_.status);
  char* url = nullptr;
  curl_.easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
  response_.url = url ? url : request_.url;
  std::exchange(done_, nullptr)(nullptr, std::move(response_));
}

void HttpTransfer::fail(std::exception_ptr error) {
  if (!done_) return;
  std::exchange(done_, nullptr)(error, HttpResponse{});
}

std::string HttpTransfer::transportErrorText(CURLcode result) const {
  // The buffer has the particulars; the code's text says what kind of failure they belong to.
  std::string kind = curl_.easy_strerror(result);
  std::string particulars = trimmed(errorBuffer_);
  std::string detail = particulars.empty()                           ? kind
                       : particulars.find(kind) != std::string::npos ? particulars
                                                                     : kind + ": " + particulars;
  if (result == CURLE_GOT_NOTHING && request_.method != "GET" && request_.method != "HEAD") {
    detail += " (the connection closed after the request went out; it was not sent again)";
  }
  return "Request to " + origin_ + " failed: " + detail;
}

}  // namespace korvella

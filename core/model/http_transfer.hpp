#pragma once
// One request of the HTTP client as its thread runs it: the libcurl easy handle, what the answer
// has brought so far, and the completion that reports it. Internal to http_client.cpp; owned and
// touched by the HTTP thread only, from the moment it is queued there.

#include "core/model/curl_library.hpp"
#include "core/model/http_client.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace korvella {

class HttpTransfer {
 public:
  HttpTransfer(std::uint64_t id, HttpRequest request, std::string origin, CancelToken cancel,
               Completion<HttpResponse> done);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Builds the easy handle; throws Error when libcurl refuses the request's options.
  CURL* prepare(const HttpClientOptions& options);

  std::uint64_t id() const { return id_; }
  CURL* easy() const { return easy_; }
  const CancelToken& cancelToken() const { return cancel_; }
  bool headReceived() const { return headReceived_; }
  void keepSubscription(CancelToken::Subscription subscription) { subscription_ = std::move(subscription); }

  // Each reports the outcome once; later calls do nothing.
  void finish(CURLcode result);
  void fail(std::exception_ptr error);

 private:
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onBody(char* data, size_t size, size_t count, void* self);
  void setOptions(const HttpClientOptions& options);
  void addHeaders();
  // Each false when the answer goes past the request's maxBodyBytes: the transfer stops there.
  bool takeHeaderLine(std::string line);
  bool takeBody(const char* data, size_t length);
  std::string transportErrorText(CURLcode result) const;

  std::uint64_t id_;
  HttpRequest request_;
  std::string origin_;
  CancelToken cancel_;
  CancelToken::Subscription subscription_;
  Completion<HttpResponse> done_;
  const CurlLibrary& curl_;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  HttpResponse response_;
  bool headReceived_ = false;
  bool tooLarge_ = false;
};

}  // namespace korvella

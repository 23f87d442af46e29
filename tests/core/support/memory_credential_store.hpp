#pragma once
// A credential store in memory, for tests that must not need a Secret Service. Each completion
// runs on a thread of its own, as the real store's do, so the coroutine bridge is exercised.
// failWith makes every later call fail with that text.

#include "core/context/credential_store.hpp"
#include "core/util/error.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korvella::test {

class MemoryCredentialStore : public CredentialStore {
 public:
  void get(const std::string& key, Completion<OptionalText> done) override {
    std::lock_guard lock(mutex_);
    auto failure = failure_;
    OptionalText value = entries_.count(key) ? OptionalText(entries_.at(key)) : std::nullopt;
    complete([done, failure, value] { done(failure, failure ? std::nullopt : value); });
  }

  void set(const std::string& key, const OptionalText& value, VoidCompletion done) override {
    std::lock_guard lock(mutex_);
    auto failure = failure_;
    if (!failure) {
      if (value && !value->empty()) {
        entries_[key] = *value;
      } else {
        entries_.erase(key);
      }
    }
    complete([done, failure] { done(failure); });
  }

  OptionalText entry(const std::string& key) {
    std::lock_guard lock(mutex_);
    return entries_.count(key) ? OptionalText(entries_.at(key)) : std::nullopt;
  }
  void put(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    entries_[key] = value;
  }
  void failWith(const std::string& message) {
    std::lock_guard lock(mutex_);
    failure_ = std::make_exception_ptr(Error(message));
  }

 private:
  template <typename F>
  static void complete(F callback) {
    std::thread(std::move(callback)).detach();
  }

  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  std::exception_ptr failure_;
};

}  // namespace korvella::test

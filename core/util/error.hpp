#pragma once
// The one error type of the core. Its text is what the user reads: the bridge's dispatcher turns
// it (and any other std::exception) into the rejection text of the page's call, and background
// tasks log it as a warning.

#include <exception>
#include <stdexcept>
#include <string>

namespace korvella {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// An operation that the user cancelled (an aborted send). Callers that must stay silent about a
// cancellation test for this type.
class AbortError : public Error {
 public:
  AbortError() : Error("The operation was aborted") {}
  explicit AbortError(const std::string& message) : Error(message) {}
};

// The text a failure shows: what() of a std::exception, else "Unknown error".
std::string errorText(std::exception_ptr error);

}  // namespace korvella

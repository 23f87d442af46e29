/*
 * Rethrows the held exception to learn its type; error must not be null.
 */
#include "core/util/error.hpp"

namespace korvella {

std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace korvella

#pragma once
// The opener: hands a URL or a data-folder path to the system's default handler, within the
// scope of opener_scope.hpp. GTK thread only; done is called there, once.

#include "core/files/data_folder.hpp"

#include <exception>
#include <functional>
#include <string>

namespace korvella {

using OpenerDone = std::function<void(std::exception_ptr error)>;

class Opener {
 public:
  explicit Opener(DataFolder dataFolder) : dataFolder_(std::move(dataFolder)) {}

  // Refusals throw Error before anything is launched; a launch failure reaches done.
  void openUrl(const std::string& url, OpenerDone done) const;
  void openPath(const std::string& path, OpenerDone done) const;

 private:
  DataFolder dataFolder_;
};

}  // namespace korvella

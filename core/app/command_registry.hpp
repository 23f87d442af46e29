#pragma once
// The table of core commands that the page calls over the bridge ("plugin:core|createBlock",
// "plugin:credentials|get", ...). Owned by the core loop: add, dispatch and call run there only.
// dispatch is the one place where a command's failure becomes the plain rejection text.

#include "core/app/command_args.hpp"
#include "core/util/json.hpp"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <functional>
#include <map>
#include <string>

namespace korvella {

using CommandHandler = std::function<asio::awaitable<Json>(CommandArgs args)>;
// ok, and then the result value or the rejection text.
using CommandReply = std::function<void(bool ok, Json valueOrError)>;

class CommandRegistry {
 public:
  void add(const std::string& command, CommandHandler handler);
  bool contains(const std::string& command) const;

  // Starts the command on loop; reply is called once, on the loop, never with an exception.
  void dispatch(asio::io_context& loop, const std::string& command, Json args, CommandReply reply) const;

  // Runs a command and gives its value or throws its failure: for tests and in-core callers.
  asio::awaitable<Json> call(const std::string& command, Json args) const;

 private:
  std::map<std::string, CommandHandler> handlers_;
};

}  // namespace korvella

#pragma once
// The table of core commands that the page calls over the bridge ("plugin:core|createBlock",
// "plugin:credentials|get", ...). Owned by the core loop: add, dispatch and call run there only.
// dispatch is the one place where a command's failure becomes the plain rejection text.

#include "core/context/command_args.hpp"
#include "core/util/json.hpp"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace korvella {

using CommandHandler = std::function<asio::awaitable<Json>(CommandArgs args)>;
// A command's value written as JSON text (stringifyJs's bytes) by the command itself.
using CommandTextHandler = std::function<asio::awaitable<std::string>(CommandArgs args)>;
// ok, and then the result value or the rejection text.
using CommandReply = std::function<void(bool ok, Json valueOrError)>;
// Like CommandReply; valueText is set instead of the value when the command wrote it as text.
using CommandTextReply =
    std::function<void(bool ok, Json valueOrError, std::optional<std::string> valueText)>;

class CommandRegistry {
 public:
  void add(const std::string& command, CommandHandler handler);
  // A command that can also write its value as JSON text straight from its source (a long list
  // read from the database), for dispatchForText; call and dispatch still use handler. Both must
  // give the same value.
  void addWithText(const std::string& command, CommandHandler handler, CommandTextHandler textHandler);
  bool contains(const std::string& command) const;

  // Starts the command on loop; reply is called once, on the loop, never with an exception.
  void dispatch(asio::io_context& loop, const std::string& command, Json args, CommandReply reply) const;
  // Like dispatch, for a caller that sends the value on as text: a command added with a text
  // handler gives its value as text, without a Json value ever being built.
  void dispatchForText(asio::io_context& loop, const std::string& command, Json args,
                       CommandTextReply reply) const;

  // Runs a command and gives its value or throws its failure: for tests and in-core callers. The
  // name is a copy: the coroutine may run after the caller's text is gone (dispatch from another
  // thread).
  asio::awaitable<Json> call(std::string command, Json args) const;

 private:
  std::map<std::string, CommandHandler> handlers_;
  std::map<std::string, CommandTextHandler> textHandlers_;
};

}  // namespace korvella

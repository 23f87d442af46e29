/*
 * Turns a plain function into a coroutine handler that completes without suspending; core is
 * captured by reference and must outlive the registered command.
 */
#include "core/context/service_command.hpp"

#include "core/context/command_registry.hpp"

#include <utility>

namespace korvella {

void addService(CommandRegistry& registry, CoreContext& core, const std::string& name, CoreService service) {
  registry.add("plugin:core|" + name,
               [&core, service = std::move(service)](CommandArgs args) -> asio::awaitable<Json> {
                 co_return service(core, args);
               });
}

}  // namespace korvella

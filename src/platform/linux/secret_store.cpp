/*
 * Turns each get or set into a heap-allocated Call that travels through the store's GMainContext:
 * submit queues it, startCall begins the matching libsecret operation, and that operation's finish
 * callback answers the caller and passes the Call to endCall. pending_ counts operations begun but
 * not yet finished, and together with stopping_ it decides when the loop may quit. Keys that are
 * not served are refused at once on the calling thread and never reach the loop.
 */
#include "src/platform/linux/secret_store.hpp"

#include "core/util/error.hpp"

#include <libsecret/secret.h>

#include <exception>

namespace korvella {

namespace {

const SecretSchema* credentialSchema() {
  // Static, because the asynchronous operations still use the schema after this function has
  // returned. The attribute names must match the ones startCall passes, and the null entry ends
  // the list.
  static const SecretSchema schema = {
      "app.korvella.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

bool isServedKey(const std::string& key) { return key == kServiceKeySetting; }

// No Secret Service to talk to: no session bus, or nobody owns (or can be started for) the name.
bool isServiceMissing(const GError* error) {
  // Every I/O error except a time-out counts as a missing service, cancellation included, so
  // callers have to sort out cancellation beforehand.
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_TIMED_OUT;  // could not connect
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

std::exception_ptr storeError(const char* action, const GError* error) {
  // Tested before isServiceMissing, which would otherwise report a cancelled call as an absent
  // service, since both use the G_IO_ERROR domain.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return std::make_exception_ptr(Error(std::string(action) + ": the credential store is closing"));
  }
  if (isServiceMissing(error)) {
    return std::make_exception_ptr(Error(std::string(action) +
                                         ": no Secret Service (such as GNOME Keyring or KWallet) is "
                                         "available on the session bus (" +
                                         error->message + ")"));
  }
  return std::make_exception_ptr(Error(std::string(action) + ": " + error->message));
}

}  // namespace

enum class CallKind { Get, Store, Delete };

// One request on its way through the loop. get fills onGet and set fills onSet, and fail tells the
// two apart by whether onGet holds a function. It is freed once, by endCall if its operation was
// started, or by startCall if it was turned away.
struct SecretServiceStore::Call {
  SecretServiceStore* store;
  CallKind kind;
  std::string key;
  std::string secret;  // for Store only
  Completion<OptionalText> onGet;
  VoidCompletion onSet;

  void fail(std::exception_ptr error) const {
    if (onGet)
      onGet(error, std::nullopt);
    else
      onSet(error);
  }
};

SecretServiceStore::SecretServiceStore()
    : context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      cancellable_(g_cancellable_new()) {
  // Started in the body, once the context, loop and cancellable exist, because the thread uses the
  // first two immediately.
  thread_ = std::thread([this] {
    // GIO delivers an asynchronous result to the context that was the thread default when the
    // operation began, so this makes the finish callbacks run in this loop.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

SecretServiceStore::~SecretServiceStore() {
  // Queued rather than called directly, so it also works if the thread has not entered its loop
  // yet: a quit issued before g_main_loop_run would be lost.
  g_main_context_invoke(context_, &SecretServiceStore::beginShutdown, this);
  // Returns only after the loop has quit, so the objects released below are no longer in use by
  // the thread.
  thread_.join();
  g_object_unref(cancellable_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

int SecretServiceStore::beginShutdown(void* data) {
  auto* store = static_cast<SecretServiceStore*>(data);
  store->stopping_ = true;
  g_cancellable_cancel(store->cancellable_);
  // With nothing pending no endCall will follow, so the loop is quit here. With two calls pending,
  // their cancelled completions take the count from 2 to 1 to 0, and the second one quits the
  // loop.
  if (store->pending_ == 0) g_main_loop_quit(store->loop_);
  return G_SOURCE_REMOVE;
}

void SecretServiceStore::get(const std::string& key, Completion<OptionalText> done) {
  if (!isServedKey(key)) {
    done(std::make_exception_ptr(Error("The credential store serves no entry for the key \"" + key + "\"")),
         std::nullopt);
    return;
  }
  submit(new Call{this, CallKind::Get, key, {}, std::move(done), {}});
}

void SecretServiceStore::set(const std::string& key, const OptionalText& value, VoidCompletion done) {
  if (!isServedKey(key)) {
    done(std::make_exception_ptr(Error("The credential store serves no entry for the key \"" + key + "\"")));
    return;
  }
  // An empty string is treated like no value: both delete the entry, so a stored secret is never
  // empty through this path.
  bool store = value && !value->empty();
  submit(new Call{
      this, store ? CallKind::Store : CallKind::Delete, key, store ? *value : "", {}, std::move(done)});
}

void SecretServiceStore::submit(Call* call) {
  g_main_context_invoke(context_, &SecretServiceStore::startCall, call);
}

void SecretServiceStore::endCall(Call* call) {
  // Read before the delete, as the count below still needs the store.
  SecretServiceStore* store = call->store;
  delete call;
  if (--store->pending_ == 0 && store->stopping_) g_main_loop_quit(store->loop_);
}

int SecretServiceStore::startCall(void* data) {
  auto* call = static_cast<Call*>(data);
  SecretServiceStore* store = call->store;
  // This call was never counted in pending_, so it is deleted directly; endCall would lower the
  // count for an operation that was not begun.
  if (store->stopping_) {
    call->fail(std::make_exception_ptr(Error("The credential store is closing")));
    delete call;
    return G_SOURCE_REMOVE;
  }
  ++store->pending_;
  const char* key = call->key.c_str();
  // From here the operation holds call as its user data until the finish callback runs. Attributes
  // are passed as name and value pairs closed by a null pointer.
  switch (call->kind) {
    case CallKind::Get:
      secret_password_lookup(credentialSchema(), store->cancellable_, &SecretServiceStore::lookupDone, call,
                             "target", kServiceKeyTarget, "user", key, nullptr);
      break;
    case CallKind::Store:
      secret_password_store(credentialSchema(), SECRET_COLLECTION_DEFAULT, "Korvella: OpenRouter API key",
                            call->secret.c_str(), store->cancellable_, &SecretServiceStore::storeDone, call,
                            "target", kServiceKeyTarget, "user", key, nullptr);
      break;
    case CallKind::Delete:
      secret_password_clear(credentialSchema(), store->cancellable_, &SecretServiceStore::clearDone, call,
                            "target", kServiceKeyTarget, "user", key, nullptr);
      break;
  }
  return G_SOURCE_REMOVE;
}

void SecretServiceStore::lookupDone(GObject*, GAsyncResult* result, void* data) {
  auto* call = static_cast<Call*>(data);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_finish(result, &error);
  if (error) {
    call->onGet(storeError("Could not read the service key from the credential store", error), std::nullopt);
    g_error_free(error);
  } else if (!value) {
    // No error and no value means that no entry is stored, which the caller receives as an empty
    // optional rather than a failure.
    call->onGet(nullptr, std::nullopt);
  } else {
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The value is read as bytes with an explicit length and checked before it becomes text, so
    // other data under the same attributes yields an error instead of malformed text.
    if (g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
      call->onGet(nullptr, std::string(bytes, length));
    } else {
      call->onGet(std::make_exception_ptr(Error("The stored service key is not valid UTF-8 text")),
                  std::nullopt);
    }
    // bytes points into value, so the reference is dropped only after the text has been copied
    // out.
    secret_value_unref(value);
  }
  endCall(call);
}

void SecretServiceStore::storeDone(GObject*, GAsyncResult* result, void* data) {
  auto* call = static_cast<Call*>(data);
  GError* error = nullptr;
  secret_password_store_finish(result, &error);
  // The copy of the secret goes as soon as it is stored.
  call->secret.assign(call->secret.size(), '\0');
  if (error) {
    call->onSet(storeError("Could not save the service key in the credential store", error));
    g_error_free(error);
  } else {
    call->onSet(nullptr);
  }
  endCall(call);
}

void SecretServiceStore::clearDone(GObject*, GAsyncResult* result, void* data) {
  auto* call = static_cast<Call*>(data);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete, which is success.
  secret_password_clear_finish(result, &error);
  if (error) {
    call->onSet(storeError("Could not delete the service key from the credential store", error));
    g_error_free(error);
  } else {
    call->onSet(nullptr);
  }
  endCall(call);
}

}  // namespace korvella

#pragma once
// The credential store over the Secret Service (GNOME Keyring, KWallet) through libsecret.
//
// Threads: get and set may be called from any thread (the core loop calls them); every libsecret
// call runs on the store's own thread, which runs its own GMainContext, so a locked keyring that
// opens the desktop's unlock prompt blocks neither the core loop nor the window, and the store
// works without GTK. Completions run on the store's thread. The destructor cancels what is still
// pending (each such call completes with an error) and joins the thread.
//
// Served keys: "openrouter_api_key" only, kept under the attributes target
// "korvella/openrouter_api_key" and user "openrouter_api_key". The secret never appears in an
// error text or a log line.

#include "core/context/credential_store.hpp"

#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace korvella {

class SecretServiceStore : public CredentialStore {
 public:
  SecretServiceStore();
  ~SecretServiceStore() override;
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  void get(const std::string& key, Completion<OptionalText> done) override;
  void set(const std::string& key, const OptionalText& value, VoidCompletion done) override;

 private:
  struct Call;
  // Hands call to the store's thread, which starts it there (the store's thread owns it then).
  void submit(Call* call);
  static int startCall(void* call);
  static void lookupDone(GObject* source, GAsyncResult* result, void* call);
  static void storeDone(GObject* source, GAsyncResult* result, void* call);
  static void clearDone(GObject* source, GAsyncResult* result, void* call);
  static void endCall(Call* call);
  static int beginShutdown(void* store);

  GMainContext* context_;
  GMainLoop* loop_;
  GCancellable* cancellable_;
  // Touched only on the store's thread.
  int pending_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korvella

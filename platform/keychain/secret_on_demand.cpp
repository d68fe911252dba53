// The Secret Service's client library (with GIO and the libraries it brings) is opened when the
// keychain is first asked, not at start: the program's functions below forward to it. Only the
// forms taking their attributes as a table are forwarded; the variadic ones cannot be.
#include <libsecret/secret.h>

#include "platform/media/on_demand_library.h"

namespace {

orvane::OnDemandLibrary& secret() {
    static orvane::OnDemandLibrary library("libsecret-1.so.0", "the keychain (Secret Service)");
    return library;
}

}  // namespace

ORVANE_FORWARD(secret(), gchar*, secret_password_lookupv_sync,
               (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable,
                GError** error),
               (schema, attributes, cancellable, error))
ORVANE_FORWARD_OR(secret(), FALSE, gboolean, secret_password_storev_sync,
                  (const SecretSchema* schema, GHashTable* attributes, const gchar* collection,
                   const gchar* label, const gchar* password, GCancellable* cancellable, GError** error),
                  (schema, attributes, collection, label, password, cancellable, error))
ORVANE_FORWARD_OR(secret(), FALSE, gboolean, secret_password_clearv_sync,
                  (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable,
                   GError** error),
                  (schema, attributes, cancellable, error))
ORVANE_FORWARD(secret(), void, secret_password_free, (gchar * password), (password))

namespace orvane {

// GIO's cancellation, which the library brings with it, looked up under names of our own: a
// forwarder under GIO's own names would stand in for GIO's functions for every library.
GCancellable* keychainCancellable() {
    using New = GCancellable* (*)();
    static const auto make = reinterpret_cast<New>(secret().symbol("g_cancellable_new"));
    return make ? make() : nullptr;
}

void cancelKeychainQuestions(GCancellable* cancellable) {
    using Cancel = void (*)(GCancellable*);
    static const auto cancel = reinterpret_cast<Cancel>(secret().symbol("g_cancellable_cancel"));
    if (cancel && cancellable) cancel(cancellable);
}

}  // namespace orvane

#include <libsecret/secret.h>

#include <mutex>
#include <string>

#include "platform/keychain/keychain.h"

namespace orvane {

GCancellable* keychainCancellable();
void cancelKeychainQuestions(GCancellable* cancellable);

namespace {

// A generic password: one item per service and account, as other programs' keyrings hold them.
const SecretSchema* schema() {
    static const SecretSchema s = {"app.orvane.Password",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// The attributes of one item, as the table the library's non-variadic calls take.
class Attributes {
public:
    Attributes(const std::string& service, const std::string& account)
        : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table() const { return table_; }

private:
    GHashTable* table_;
};

class SecretServiceKeychain : public Keychain {
public:
    void stopAsking() override {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        cancelKeychainQuestions(cancellable_);
    }

    std::optional<std::string> read(std::string_view service, std::string_view account) override {
        GCancellable* cancellable = asking();
        if (!cancellable) return std::nullopt;
        const std::string s(service), a(account);
        GError* error = nullptr;
        gchar* secret = secret_password_lookupv_sync(schema(), Attributes(s, a).table(), cancellable, &error);
        if (error) g_error_free(error);
        if (!secret) return std::nullopt;
        std::string data(secret);
        secret_password_free(secret);
        return data;
    }

    int add(std::string_view service, std::string_view account, std::string_view data) override {
        const std::string s(service), a(account), d(data);
        // The password is a C string: data with a NUL in it cannot be stored whole.
        if (d.find('\0') != std::string::npos) return -1;
        GCancellable* cancellable = asking();
        if (!cancellable) return -1;
        const std::string label = "Orvane: " + s;
        GError* error = nullptr;
        const gboolean stored =
            secret_password_storev_sync(schema(), Attributes(s, a).table(), SECRET_COLLECTION_DEFAULT,
                                        label.c_str(), d.c_str(), cancellable, &error);
        int status = 0;
        if (error) {
            status = error->code != 0 ? error->code : -1;
            g_error_free(error);
        } else if (!stored) {
            status = -1;
        }
        return status;
    }

    void remove(std::string_view service, std::string_view account) override {
        GCancellable* cancellable = asking();
        if (!cancellable) return;
        const std::string s(service), a(account);
        GError* error = nullptr;
        secret_password_clearv_sync(schema(), Attributes(s, a).table(), cancellable, &error);
        if (error) g_error_free(error);
    }

private:
    // What a question waits under; none once the asking has stopped (or without the library).
    GCancellable* asking() {
        std::lock_guard lock(mutex_);
        if (stopped_) return nullptr;
        if (!cancellable_) cancellable_ = keychainCancellable();
        return cancellable_;
    }

    std::mutex mutex_;
    bool stopped_ = false;
    // One for the whole store, made at the first question and kept for the process: cancelled
    // once, at the quit, and never renewed.
    GCancellable* cancellable_ = nullptr;
};

}  // namespace

std::shared_ptr<Keychain> Keychain::system() {
    static const auto shared = std::make_shared<SecretServiceKeychain>();
    return shared;
}

}  // namespace orvane

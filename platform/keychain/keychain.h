#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane {

// Secrets kept for the user by the desktop (a generic password per service and account).
// The data never goes to a log line or a plain file.
class Keychain {
public:
    virtual ~Keychain() = default;

    // The item's data; none when there is none or the store cannot be asked.
    virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
    // Stores a new item; 0 on success, else the store's status code.
    virtual int add(std::string_view service, std::string_view account, std::string_view data) = 0;
    // Deletes the item; a missing item or a failure is not reported.
    virtual void remove(std::string_view service, std::string_view account) = 0;
    // Ends every question still waiting for the store, and answers every later one at once as
    // the store's failure would: a quit never waits on a store that does not answer. From any
    // thread.
    virtual void stopAsking() {}

    // The Secret Service through libsecret.
    static std::shared_ptr<Keychain> system();
};

// An in-memory store for tests; `addStatus` set makes every add fail with it.
class FakeKeychain : public Keychain {
public:
    std::optional<std::string> read(std::string_view service, std::string_view account) override;
    int add(std::string_view service, std::string_view account, std::string_view data) override;
    void remove(std::string_view service, std::string_view account) override;

    void setAddStatus(std::optional<int> status);

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    std::optional<int> addStatus_;
};

}  // namespace orvane

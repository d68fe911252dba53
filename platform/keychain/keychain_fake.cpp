/*
 * Holds the items in a map keyed by service and account, and locks one mutex in each method so
 * that threads can share the store.
 */
#include "platform/keychain/keychain.h"

namespace orvane {

std::optional<std::string> FakeKeychain::read(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    const auto found = items_.find({std::string(service), std::string(account)});
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

int FakeKeychain::add(std::string_view service, std::string_view account, std::string_view data) {
    std::lock_guard lock(mutex_);
    // Returned before the map is touched, so an earlier item under the same key survives a failing
    // add.
    if (addStatus_) return *addStatus_;
    // Adding under a key in use replaces its data.
    items_[{std::string(service), std::string(account)}] = std::string(data);
    return 0;
}

void FakeKeychain::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    items_.erase({std::string(service), std::string(account)});
}

void FakeKeychain::setAddStatus(std::optional<int> status) {
    std::lock_guard lock(mutex_);
    addStatus_ = status;
}

}  // namespace orvane

#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "platform/net/http.h"

namespace orvane::testing {

// While it lives, requests look for the network module as if the program were in `folder` (or, with
// none, beside the running program); then again where the build puts it.
class NetworkModuleLookedForIn {
public:
    explicit NetworkModuleLookedForIn(std::optional<std::filesystem::path> folder) {
        Http::lookAsIfIn(std::move(folder));
    }
    ~NetworkModuleLookedForIn() { Http::lookAsIfIn(std::filesystem::path(ORVANE_BINARY_DIR)); }
    NetworkModuleLookedForIn(const NetworkModuleLookedForIn&) = delete;
    NetworkModuleLookedForIn& operator=(const NetworkModuleLookedForIn&) = delete;
};

}  // namespace orvane::testing

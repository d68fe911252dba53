/*
 * Opens a shared library at the first call that needs it and looks up its functions by name. Both
 * symbol() and error() go through open(), so the handle and the error text are read only after the
 * one attempt has ended.
 */
#include "platform/media/on_demand_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

#include "platform/log/log.h"

namespace orvane {

OnDemandLibrary::OnDemandLibrary(std::string soname, std::string feature,
                                 std::function<void(void* handle)> onOpened)
    : soname_(std::move(soname)), feature_(std::move(feature)), onOpened_(std::move(onOpened)) {}

bool OnDemandLibrary::open() {
    // A failed load returns normally and so completes the flag too: it is neither tried nor
    // reported again.
    std::call_once(once_, [this] {
        void* handle = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            error_ = feature_ + " unavailable: cannot load " + soname_ + ": " + (why ? why : "unknown error");
            std::fprintf(stderr, "%s\n", error_.c_str());
            if (Log::enabled()) Log::print(error_);
            return;
        }
        // Runs inside call_once, so the callback must not call open() or symbol() on this same
        // library.
        if (onOpened_) onOpened_(handle);
        handle_ = handle;
    });
    return handle_ != nullptr;
}

void* OnDemandLibrary::symbol(const char* name) {
    if (!open()) return nullptr;
    return ::dlsym(handle_, name);
}

std::string OnDemandLibrary::error() {
    open();
    return error_;
}

}  // namespace orvane

#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <type_traits>

namespace orvane {

// A shared library opened at its first use instead of at start: the program starts without
// loading it and everything it depends on (FFmpeg alone brings some seventy libraries). The
// functions of such a library are defined by us as forwarders (see ORVANE_FORWARD), so callers
// use the library's own header and names. Safe from any thread.
class OnDemandLibrary {
public:
    // `feature` says in the error what the library is for; `onOpened` runs once the library is
    // open, before its first function is handed out.
    OnDemandLibrary(std::string soname, std::string feature,
                    std::function<void(void* handle)> onOpened = nullptr);
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    // Opens the library on the first call; false when it cannot be opened (said once).
    bool open();

    // The named function, or null when the library or the function is missing.
    void* symbol(const char* name);

    // The error of the failed open ("<feature> unavailable: cannot load <soname>: <why>").
    std::string error();

private:
    std::string soname_;
    std::string feature_;
    std::function<void(void*)> onOpened_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::string error_;
};

namespace on_demand {

// What a forwarder gives back when its library is missing: null, an error code (FFmpeg's are
// negative errno values) or nothing.
template <class R>
R unavailable() {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        return static_cast<R>(-38);  // -ENOSYS
    }
}

}  // namespace on_demand

}  // namespace orvane

// Defines the C function `name` of `library` (an OnDemandLibrary) as a forwarder to the real one;
// without the library it gives back `failed`.
#define ORVANE_FORWARD_OR(library, failed, R, name, parameters, arguments)                \
    extern "C" R name parameters {                                                        \
        using Function = R(*) parameters;                                                 \
        static const Function real = reinterpret_cast<Function>((library).symbol(#name)); \
        if (!real) return failed;                                                         \
        return real arguments;                                                            \
    }

// The same, giving back `on_demand::unavailable<R>()` without the library.
#define ORVANE_FORWARD(library, R, name, parameters, arguments) \
    ORVANE_FORWARD_OR(library, ::orvane::on_demand::unavailable<R>(), R, name, parameters, arguments)

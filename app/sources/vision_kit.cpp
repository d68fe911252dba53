#include "app/sources/vision_kit.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

ShippedFileLookup& lookup() {
    static ShippedFileLookup instance;
    return instance;
}

// The table once `open` has opened the module.
std::atomic<VisionKit*> openedKit{nullptr};

std::string unavailable(const std::string& why) { return "vision unavailable: " + why; }

const VisionHost host{
    [] { return Log::enabled(); },
    [](const char* line, std::size_t size) { Log::print(std::string_view(line, size)); },
};

}  // namespace

std::optional<fs::path> VisionKit::moduleFor(const fs::path& programFolder) {
    return shippedFile(programFolder, moduleName);
}

void VisionKit::lookAsIfIn(std::optional<fs::path> programFolder) {
    lookup().lookAsIfIn(std::move(programFolder));
}

Result<VisionKit*, std::string> VisionKit::openIn(const fs::path& programFolder) {
    const auto module = moduleFor(programFolder);
    if (!module)
        return fail(
            unavailable(std::string(moduleName) + " is not beside the program in " + programFolder.string()));
    // Never closed: the landmark model is read on a thread of the module's own, and OpenCV keeps
    // threads and caches.
    void* handle = ::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return fail(unavailable("cannot load " + module->string() + ": " + (why ? why : "unknown error")));
    }
    const auto open = reinterpret_cast<OpenVisionKit>(::dlsym(handle, openVisionKitSymbol));
    if (!open) return fail(unavailable(module->string() + " has no " + openVisionKitSymbol));
    VisionKit* kit = open(&host);
    if (!kit) return fail(unavailable(module->string() + " gave no table"));
    return kit;
}

Result<VisionKit*, std::string> VisionKit::open() {
    static std::once_flag once;
    static Result<VisionKit*, std::string>* opened = nullptr;
    std::call_once(once, [] {
        const auto folder = lookup().programFolder();
        // Never destroyed: workers may still analyse while the process ends.
        opened = new Result<VisionKit*, std::string>(
            folder ? openIn(*folder)
                   : Result<VisionKit*, std::string>(
                         fail(unavailable("cannot tell the program's folder: " + folder.error()))));
        if (!*opened) {
            std::fprintf(stderr, "%s\n", opened->error().c_str());
            if (Log::enabled()) Log::print(opened->error());
        } else {
            openedKit.store(opened->value(), std::memory_order_release);
        }
    });
    return *opened;
}

VisionKit* VisionKit::openedInBackground() {
    if (VisionKit* kit = openedKit.load(std::memory_order_acquire)) return kit;
    // Joined at exit: a quit in the program's first moments waits the opening out rather than
    // unload libraries under it.
    static std::once_flag started;
    static std::jthread opening;
    std::call_once(started, [] { opening = std::jthread([] { (void)open(); }); });
    return nullptr;
}

}  // namespace orvane

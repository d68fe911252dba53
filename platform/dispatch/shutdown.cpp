/*
 * Runs the quit steps, held as replaceable hooks, in a fixed order, skipping one that is not set,
 * and then flushes the output.
 */
#include "platform/dispatch/shutdown.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

namespace orvane {

Shutdown& Shutdown::shared() {
    static Shutdown* instance = [] {
        auto* s = new Shutdown;
        s->synchronizeDefaults = [] { UserDefaults::standard()->synchronize(); };
        return s;
    }();
    return *instance;
}

void Shutdown::prepare() {
    if (done_) return;
    // Set before the hooks run, so a hook that calls `prepare` again returns at once.
    done_ = true;
    begin();
    // The take goes first, while its sources still deliver, so the movie ends cleanly.
    if (finishTake) finishTake(takeWait);
    if (stopSources) stopSources();
    workersEnded_ = !closeWorkers || closeWorkers(workerWait);
    if (!workersEnded_ && Log::enabled()) Log::print("quit: a worker was still busy");
    if (synchronizeDefaults) synchronizeDefaults();
    if (releaseInstance) releaseInstance();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

void Shutdown::prepareAndExit(int status) {
    prepare();
    // `_Exit` runs no destructors or `atexit` handlers and need not flush C streams, so every open
    // one is flushed first.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace orvane

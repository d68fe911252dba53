/*
 * Asks Linux and glibc about processors and heap memory; the core count falls back to the standard
 * library's, where 0 (unknown) becomes 1.
 */
#include "platform/dispatch/machine.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <thread>

namespace orvane {

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void limitHeapArenas() { ::mallopt(M_ARENA_MAX, 2); }

void releaseFreeMemory() { ::malloc_trim(0); }

}  // namespace orvane

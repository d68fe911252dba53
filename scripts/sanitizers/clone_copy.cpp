// Linked into every program of a thread-sanitizer build (see cmake/OrvaneSanitize.cmake).
//
// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's memory until
// it execs. GCC 12's thread sanitizer does a forked child's bookkeeping in the child's memory, which
// here is the parent's: the parent's thread is left ignoring its own locks, atomics and accesses, and
// the process is marked as forked. From then on the sanitizer reports races across orders the program
// does make and misses real ones. A clone that shares memory is made as a copy instead, like fork: the
// bookkeeping stays in the child, which only execs.

#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list more;
    va_start(more, arg);
    void* parentTid = va_arg(more, void*);
    void* tls = va_arg(more, void*);
    void* childTid = va_arg(more, void*);
    va_end(more);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The sanitizer's clone, which calls the C library's.
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && !(flags & CLONE_THREAD)) flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}

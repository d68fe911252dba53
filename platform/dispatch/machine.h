#pragma once

namespace orvane {

// The processors this process may run on: fewer than the machine has when it is pinned to some
// (taskset, a container's cpuset). At least one.
int usableCores();

// Caps the heap's arenas, before the program starts its threads. By default every busy thread
// may get an arena of its own, and a take's encoders and queues leave theirs holding a hundred
// megabytes or more after the take.
void limitHeapArenas();

// Hands the heap's free pages back to the system. After a take its frames (some hundreds of
// megabytes) are free but stay with the process until something asks for them again.
void releaseFreeMemory();

}  // namespace orvane

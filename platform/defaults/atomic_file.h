#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orvane {

// Replaces `path` with `bytes` so that a crash at any moment leaves either the old file or
// the new one, never a mix: the bytes go to a fresh temporary file beside it (mode 0600), are
// flushed with fsync, renamed over `path`, and the folder is synced. Missing parent folders
// are created. On failure the temporary file is removed and `path` is untouched; the error
// names the step that failed. `beforeRename` runs between the sync and the rename (tests use
// it to interrupt a write).
Result<Unit, std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                              const std::function<void()>& beforeRename = {});

// Removes the temporary files of writes that were killed before their rename: regular files
// in `folder` named "<target>.tmp-" and six letters or digits, for a `target` that `ours`
// accepts. Only files last written at least `minimumAge` ago count as left over, so a write
// in progress in another running copy of the program keeps its file. Gives how many were
// removed; a folder that cannot be listed removes nothing.
int removeStaleTemporaryFiles(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view target)>& ours,
                              std::chrono::seconds minimumAge = std::chrono::seconds(60));

}  // namespace orvane

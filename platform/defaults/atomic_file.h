#pragma once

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

}  // namespace orvane

#include "app/collage/sticker_pack_folder.h"

#include <system_error>

#include "app/collage/sticker_replies.h"
#include "platform/defaults/atomic_file.h"

namespace orvane {

namespace fs = std::filesystem;

Result<fs::path, StickerError> StickerPackFolder::create(const fs::path& packs, const std::string& name) {
    const fs::path folder = packs / name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(StickerError{PlatformFailure{"папка пака не создаётся: " + ec.message()}});
    return folder;
}

bool StickerPackFolder::has(const fs::path& folder, const std::string& fileName) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / fileName, ec));
}

Result<Unit, StickerError> StickerPackFolder::write(const fs::path& folder, const std::string& fileName,
                                                    std::string_view bytes) {
    auto written = writeFileAtomically(folder / fileName, bytes);
    if (!written) return fail(StickerError{PlatformFailure{"файл не записался: " + written.error()}});
    return Unit{};
}

Result<Unit, StickerError> StickerPackFolder::finish(const fs::path& folder, const std::string& name,
                                                     const std::string& title) {
    const auto text = PackFile{name, title}.encode();
    if (!text) return fail(StickerError{PlatformFailure{"название пака не записывается"}});
    return write(folder, std::string(PackFile::fileName), *text);
}

}  // namespace orvane

/*
 * Puts one sticker pack on disk through static steps that share no state, so the caller carries
 * the folder path between them. The path comes from creating the folder, and the sticker writes
 * and the closing pack file then use it. Both kinds of write go through one atomic write, but
 * sticker bytes must first pass a check of their own framing. File system errors come back as
 * PlatformFailure values with a text for the user.
 */
#include "app/collage/sticker_pack_folder.h"

#include <cstdint>
#include <system_error>

#include "app/collage/sticker_frames.h"
#include "app/collage/sticker_replies.h"
#include "app/collage/webm_reader.h"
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

// The link itself is examined, not its target, so a dangling link also counts as present. A status
// that cannot be read counts as absent.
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

namespace {

bool isWhole(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    if (bytes.starts_with("RIFF") && bytes.size() >= 8) {
        // The size is little-endian and leaves out the 8 bytes before its end: told 100 needs 108
        // bytes, told 101 takes 109 or 110. The top byte is widened first, as a shift by 24 could
        // reach an int's sign bit.
        const std::uint64_t told =
            byte(4) | (byte(5) << 8) | (byte(6) << 16) | (std::uint64_t(byte(7)) << 24);
        // An odd chunk is followed by one byte of padding.
        return bytes.size() == told + 8 || (told % 2 == 1 && bytes.size() == told + 9);
    }
    // The stream is unpacked only to learn whether that succeeds; the unpacked data is dropped.
    if (bytes.size() >= 2 && byte(0) == 0x1f && byte(1) == 0x8b)
        return StickerFrames::gunzip({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
            .has_value();
    if (bytes.starts_with("\x1a\x45\xdf\xa3"))
        return WebM::isWhole({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return true;
}

}  // namespace

Result<Unit, StickerError> StickerPackFolder::writeSticker(const fs::path& folder,
                                                           const std::string& fileName,
                                                           std::string_view bytes) {
    // Checked before writing, so a cut body leaves no file that has() would later report as
    // present.
    if (!isWhole(bytes))
        return fail(StickerError{PlatformFailure{"сервер оборвал ответ", PlatformFailure::Cause::cutOff}});
    return write(folder, fileName, bytes);
}

Result<Unit, StickerError> StickerPackFolder::finish(const fs::path& folder, const std::string& name,
                                                     const std::string& title) {
    const auto text = PackFile{name, title}.encode();
    if (!text) return fail(StickerError{PlatformFailure{"название пака не записывается"}});
    return write(folder, std::string(PackFile::fileName), *text);
}

}  // namespace orvane

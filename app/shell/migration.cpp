#include "app/shell/migration.h"

#include <system_error>

#include "app/model/look_store.h"
#include "app/shell/app_info.h"
#include "core/base/json.h"
#include "platform/defaults/regular_file.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace {

std::optional<std::string> logged(std::string line) {
    Log::print(line);
    return line;
}

// A settings file is a few kilobytes; anything this large is not one.
constexpr std::size_t kMaxFileBytes = 64u << 20;

std::optional<DefaultsValue::Dictionary> readEarlierDefaults(const std::filesystem::path& file) {
    const RegularFileRead read = readRegularFile(file, kMaxFileBytes);
    if (read.state != RegularFileRead::State::read) return std::nullopt;
    auto json = parseJson(read.bytes);
    if (!json) return std::nullopt;
    auto values = decodeDefaultsDocument(*json);
    if (!values) return std::nullopt;
    return std::move(values).value();
}

}  // namespace

void Migration::run() {
    const auto& paths = Paths::shared();
    moveSupportFolder(paths.applicationSupport);
    copyDefaults(*UserDefaults::standard(), earlierDefaultsPath(paths.config));
}

std::optional<std::string> Migration::moveSupportFolder(const std::filesystem::path& applicationSupport) {
    const auto earlier = applicationSupport / earlierFolder;
    const auto current = applicationSupport / kAppName;
    std::error_code ec;
    // symlink_status: anything at the current path, even a dangling link, means the user
    // already has a folder there, and a move must never replace it.
    if (!std::filesystem::exists(std::filesystem::symlink_status(earlier, ec))) return std::nullopt;
    if (std::filesystem::exists(std::filesystem::symlink_status(current, ec))) return std::nullopt;
    std::filesystem::rename(earlier, current, ec);
    if (ec) return logged("migration: could not move Application Support/pellum-view: " + ec.message());
    return logged("migration: moved Application Support/pellum-view to Orvane");
}

std::optional<std::string> Migration::copyDefaults(UserDefaults& defaults,
                                                   const std::filesystem::path& earlierFile) {
    if (defaults.getBool(doneKey).value_or(false) || defaults.getData(LookStore::key)) return std::nullopt;
    const auto earlier = readEarlierDefaults(earlierFile);
    if (!earlier || earlier->empty()) return std::nullopt;
    for (const auto& [key, value] : *earlier) {
        if (key.starts_with("NS") || key.starts_with("Apple")) continue;
        defaults.set(key, value);
    }
    // Until the look is first saved nothing else shows the copy was made, and a second one
    // would overwrite what the user changed since.
    defaults.set(doneKey, true);
    return logged("migration: copied " + std::to_string(earlier->size()) + " settings from " +
                  std::string(earlierIdentifier));
}

std::filesystem::path Migration::earlierDefaultsPath(const std::filesystem::path& configFolder) {
    return configFolder / earlierFolder / "defaults.json";
}

}  // namespace orvane

#include "app/shell/migration.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "app/model/look_store.h"
#include "app/shell/app_info.h"
#include "core/base/json.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace {

std::optional<std::string> logged(std::string line) {
    Log::print(line);
    return line;
}

std::optional<DefaultsValue::Dictionary> readEarlierDefaults(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    auto json = parseJson(text);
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
    if (defaults.getData(LookStore::key)) return std::nullopt;
    const auto earlier = readEarlierDefaults(earlierFile);
    if (!earlier) return std::nullopt;
    for (const auto& [key, value] : *earlier) {
        if (key.starts_with("NS") || key.starts_with("Apple")) continue;
        defaults.set(key, value);
    }
    if (earlier->empty()) return std::nullopt;
    return logged("migration: copied " + std::to_string(earlier->size()) + " settings from " +
                  std::string(earlierIdentifier));
}

std::filesystem::path Migration::earlierDefaultsPath(const std::filesystem::path& configFolder) {
    return configFolder / earlierFolder / "defaults.json";
}

}  // namespace orvane

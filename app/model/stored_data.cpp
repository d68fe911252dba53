/*
 * Moves JSON values in and out of user defaults as bytes of text, folding each failure into an
 * empty result or false.
 */
#include "app/model/stored_data.h"

#include "core/base/json.h"

namespace orvane {

std::optional<Json> loadJsonData(const UserDefaults& defaults, std::string_view key) {
    auto bytes = defaults.getData(key);
    if (!bytes) return std::nullopt;
    // The parser gets a view over `bytes`, not a copy, so `bytes` has to stay alive during the
    // call.
    auto parsed = parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

bool saveJsonData(UserDefaults& defaults, std::string_view key, const Json& value) {
    auto text = serializeJson(value);
    if (!text) return false;
    return defaults.set(key, DefaultsValue::Bytes(text->begin(), text->end()));
}

}  // namespace orvane

#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "app/model/app_model.h"
#include "platform/defaults/in_memory_defaults.h"

namespace orvane::testing {

// A model whose settings live in `defaults` (in memory unless given) and whose presets go to
// "presets" in `folder`, so nothing of the user's is read or written.
inline std::unique_ptr<AppModel> scratchModel(const QTemporaryDir& folder,
                                              std::shared_ptr<UserDefaults> defaults = nullptr) {
    AppModel::Environment env;
    env.defaults = defaults ? std::move(defaults) : std::make_shared<InMemoryDefaults>();
    env.presetFolder = std::filesystem::path(folder.path().toStdString()) / "presets";
    return std::make_unique<AppModel>(std::move(env));
}

}  // namespace orvane::testing

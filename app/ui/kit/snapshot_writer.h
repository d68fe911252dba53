#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app_model.h"

class QTemporaryDir;

namespace orvane {

// Where every picture export of the interface writes: the folder is made with its parents,
// each picture replaces a file of the same name, and at the end every promised picture must
// be there. Scratch state (settings, presets) lives in a private folder that `finish` removes,
// so an export never touches the user's settings nor leaves anything in the shared temporary
// folder. Main thread only.
class SnapshotWriter {
public:
    // `complain` receives each problem as one line; standard error when unset.
    explicit SnapshotWriter(std::filesystem::path folder,
                            std::function<void(std::string_view)> complain = {});
    ~SnapshotWriter();
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // The path of picture `name` ("setup-cards" gives ".../setup-cards.png").
    std::filesystem::path file(std::string_view name) const;

    // A picture the export will write; `finish` checks it is there.
    void promise(std::string name);
    // Writes `image` as PNG under `name`, replacing an older file; false (and a complaint)
    // when it could not.
    bool write(std::string_view name, const QImage& image);

    // A folder of this export only, made on first use and removed by `finish`.
    std::filesystem::path scratchFolder();
    // A model environment that keeps its settings in memory and its presets in the scratch
    // folder.
    AppModel::Environment scratchModel();

    // Removes the scratch folder and checks the promised pictures: 0 when all are there,
    // else 1 after one complaint naming each missing file.
    [[nodiscard]] int finish();

    // Finishes every writer not finished yet, for a run told to quit before its exports ended:
    // the worst status among them, none when no export was under way.
    [[nodiscard]] static std::optional<int> finishUnfinished();

private:
    void complain(const std::string& line) const;

    std::filesystem::path folder_;
    std::function<void(std::string_view)> complain_;
    std::vector<std::string> promised_;
    std::unique_ptr<QTemporaryDir> scratch_;
    bool folderFailed_ = false;
    bool finished_ = false;
};

}  // namespace orvane

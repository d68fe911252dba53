#pragma once

// The running program on a private X screen, its takes starting without a countdown and
// landing in its scratch folder's videos.
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/model/record_settings.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/program_on_x.h"

namespace orvane::testing {

class TakeRunOnXTest : public RunningProgramOnXTest {
protected:
    using RunningProgramOnXTest::RunningProgramOnXTest;

    void SetUp() override {
        RunningProgramOnXTest::SetUp();
        if (IsSkipped()) return;
        std::ofstream(scratch_.dir / "config" / "user-dirs.dirs")
            << "XDG_VIDEOS_DIR=\"" << (scratch_.dir / "videos").string() << "\"\n";
        JsonFileDefaults defaults(defaultsFile());
        RecordSettings settings;
        settings.countdown = 0;
        settings.save(defaults);
        defaults.synchronize();
    }

    // The movies the takes left in the videos folder.
    std::vector<std::filesystem::path> movies() const {
        std::vector<std::filesystem::path> found;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(scratch_.dir / "videos" / "Orvane", ignored))
            found.push_back(entry.path());
        return found;
    }
};

}  // namespace orvane::testing

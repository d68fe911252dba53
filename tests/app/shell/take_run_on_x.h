#pragma once

// The running program on a private X screen, its takes starting without a countdown and
// landing in its scratch folder's videos.
#include <fstream>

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
};

}  // namespace orvane::testing

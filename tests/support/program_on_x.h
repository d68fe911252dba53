#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/support/app_process.h"
#include "tests/support/display_server.h"

namespace orvane::testing {

// A test that starts the built program on a private Xvfb screen of `width` × `height`; skipped
// when the program is not built or no Xvfb starts.
class ProgramOnXTest : public ::testing::Test {
protected:
    explicit ProgramOnXTest(int width = 1920, int height = 1080) : width_(width), height_(height) {}

    void SetUp() override {
        if (!std::filesystem::exists(orvaneBinary()))
            GTEST_SKIP() << "build the orvane target first: " << orvaneBinary();
        server_ = std::make_unique<XvfbServer>(width_, height_);
        if (!server_->ok()) GTEST_SKIP() << "no Xvfb: " << server_->error();
    }

    std::unique_ptr<XvfbServer> server_;

private:
    int width_;
    int height_;
};

}  // namespace orvane::testing

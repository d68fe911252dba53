#pragma once

#include <mutex>
#include <optional>

#include "app/sources/person_masker.h"

namespace orvane {

// Gives the coverage it holds, or nothing while it holds none; the test changes it under `lock`.
class FixedSegmentation final : public PersonSegmentation {
public:
    FixedSegmentation(std::optional<Coverage>& coverage, std::mutex& lock) : coverage_(coverage), lock_(lock) {}
    std::optional<Coverage> segment(const PixelBuffer&) override {
        std::lock_guard hold(lock_);
        return coverage_;
    }
    void unload() override {}

private:
    std::optional<Coverage>& coverage_;
    std::mutex& lock_;
};

}  // namespace orvane

/*
 * Keeps one LabConfig for the process, which install() replaces whole and current() hands out by
 * reference.
 */
#include "app/lab/lab_config.h"

#include <utility>

namespace orvane {

namespace {

LabConfig& installed() {
    static LabConfig config;
    return config;
}

}  // namespace

const LabConfig& LabConfig::current() { return installed(); }

void LabConfig::install(LabConfig config) { installed() = std::move(config); }

}  // namespace orvane

#pragma once

#include <memory>

#include "app/sources/vision_kit.h"
#include "app/sources/vision_services.h"

namespace orvane {

// A model loaded on first need on its owner's queue. While the model is not installed every
// `get` asks again; once installed it is loaded (through the vision module) and kept; a load
// that fails, or a missing module, is logged once ("<model> model unavailable: <reason>") and
// not tried again in this process.
class LazyVisionNet {
public:
    LazyVisionNet(VisionModel model, VisionModelLocator locator);

    // The loaded network, or null.
    VisionNetwork* get();
    // Lets go of the network; the next `get` loads it again (unless a load failed before).
    void unload() { net_.reset(); }
    bool loaded() const { return net_ != nullptr; }
    bool failed() const { return failed_; }

private:
    VisionModel model_;
    VisionModelLocator locator_;
    std::unique_ptr<VisionNetwork> net_;
    bool failed_ = false;
};

}  // namespace orvane

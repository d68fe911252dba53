/*
 * Finds, loads and keeps one network: the locator names the files, the vision module builds the
 * network, and `net_` owns it. Callers borrow a raw pointer that ends with `unload` or this
 * object.
 */
#include "app/sources/vision_net.h"

#include <string>
#include <utility>

#include "platform/log/log.h"

namespace orvane {

LazyVisionNet::LazyVisionNet(VisionModel model, VisionModelLocator locator)
    : model_(model), locator_(std::move(locator)) {}

VisionNetwork* LazyVisionNet::get() {
    if (net_) return net_.get();
    if (failed_ || !locator_) return nullptr;
    const auto files = locator_(model_);
    if (!files) return nullptr;
    const auto kit = VisionKit::open();
    // A module that does not open becomes a failed load, so both causes share the branch below.
    auto loaded = kit ? (*kit)->loadNetwork(*files, model_)
                      : Result<std::unique_ptr<VisionNetwork>, std::string>(fail(kit.error()));
    if (!loaded) {
        failed_ = true;
        if (Log::enabled())
            Log::print(std::string(toString(model_)) + " model unavailable: " + loaded.error());
        return nullptr;
    }
    net_ = std::move(loaded).value();
    if (Log::enabled()) Log::print(std::string(toString(model_)) + " model loaded");
    return net_.get();
}

}  // namespace orvane

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/shell/main_menu.h"
#include "platform/camera/camera_device.h"
#include "platform/defaults/defaults_value.h"
#include "platform/gpu/gpu_context.h"

namespace orvane {
namespace {

// `words` are the names of the enum's cases in declaration order: every case must have its
// word (log lines, and the menu's calls into text widgets, use them) and read back from it.
template <ChoiceEnum E>
void expectNames(const std::vector<std::string_view>& words) {
    ASSERT_EQ(Choice<E>::cases.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto e = static_cast<E>(i);
        EXPECT_EQ(toString(e), words[i]);
        EXPECT_EQ(parseChoice<E>(words[i]), e) << words[i];
    }
}

TEST(EnumNames, EveryCaseKeepsItsWordAndReadsBack) {
    expectNames<MainMenu::Action>(
        {"showAbout", "openSettings", "quit", "undo", "redo", "cut", "copy", "paste", "selectAll"});
    expectNames<GpuError::Kind>({"noDisplay", "noOpenGlApi", "noSurfacelessContext", "noConfig", "noOpenGl43",
                                 "makeCurrentFailed"});
    expectNames<DefaultsValue::Type>({"boolean", "integer", "real", "string", "data", "array", "dictionary"});
    expectNames<CameraPixelFormat>({"mjpeg", "yuyv"});
}

}  // namespace
}  // namespace orvane

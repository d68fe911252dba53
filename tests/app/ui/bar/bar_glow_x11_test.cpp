// The hover glow's repaints on a real X window. A flying glow repaints only where it was and where
// it is, and a control that turns lit only itself; the window must still hold, frame after frame,
// what one whole repaint of the bar draws. Runs in a child on a private X server, as Qt picks its
// platform once per process.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QBackingStore>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "app/model/app_model.h"
#include "app/model/model_config.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/control_bar_actions.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"
#include "tests/support/x_application.h"

extern char** environ;

namespace orvane {
namespace {

constexpr const char* kGlowChildVariable = "ORVANE_BAR_GLOW_X_CHILD";

TEST(BarGlowX, TheWindowRepaintedInPartsHoldsWhatAWholeRepaintDraws) {
    if (std::getenv(kGlowChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    testing::XvfbServer x(1920, 720);
    ASSERT_TRUE(x.ok()) << x.error();
    // Under a compositing manager, where the window is translucent and every repaint starts from
    // a clear picture; without one its plate is opaque and cut to shape.
    pid_t compositor = -1;
    char name[] = "xcompmgr";
    char* argv[] = {name, nullptr};
    if (posix_spawnp(&compositor, name, nullptr, nullptr, argv, environ) != 0)
        GTEST_SKIP() << "no xcompmgr to composite";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [status, output] = testing::runTestChild("BarGlowXChild.Scenario", kGlowChildVariable);
    ::kill(compositor, SIGTERM);
    ::waitpid(compositor, nullptr, 0);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(BarGlowXChild, Scenario) {
    if (!std::getenv(kGlowChildVariable)) GTEST_SKIP() << "started by BarGlowX";
    testing::xApplication();
    ModelConfig::install({});
    auto defaults = std::make_shared<InMemoryDefaults>();
    UserDefaults::setStandard(defaults);
    QTemporaryDir folder;
    const auto model = testing::scratchModel(folder, defaults);

    ControlBar bar(*model, ControlBar::Actions{});
    bar.setScreenWidth(4000);
    bar.fit(true);
    bar.show();
    QWidget& window = *bar.panel();
    ASSERT_TRUE(testing::eventually(
        [&] {
            testing::settle();
            return window.isVisible() && !bar.state().barFrame().isEmpty();
        },
        std::chrono::seconds(20)));
    std::vector<QPointF> centres;
    for (const auto& [control, frame] : bar.state().frames)
        if (frame.intersects(bar.state().barFrame())) centres.push_back(frame.center());
    std::sort(centres.begin(), centres.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
    ASSERT_GE(centres.size(), 4u);

    ASSERT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground)) << "composited";

    // What the window holds: its backing store, painted only where something asked.
    const auto held = [&] {
        const auto* image = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
        return image ? image->copy() : QImage();
    };
    // From the first control to the last and back through the middle, as a pointer sweeps.
    const std::size_t stops[] = {0, centres.size() - 1, centres.size() / 2, 1, centres.size() - 2};
    int frame = 0;
    for (const std::size_t stop : stops) {
        bar.state().pointer(centres[stop]);
        for (int i = 0; i < 24; ++i, ++frame) {
            bar.state().step(1.0 / 60);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            if (i % 6 != 5) continue;
            const QImage inParts = held();
            ASSERT_FALSE(inParts.isNull());
            window.repaint();
            EXPECT_EQ(inParts, held()) << "frame " << frame;
        }
    }
    EXPECT_GT(bar.state().drawn().opacity, 0) << "the glow showed";
}

}  // namespace
}  // namespace orvane

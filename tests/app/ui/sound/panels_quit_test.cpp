// Quitting closes every shown window; the panels stay stored as shown, so a termination signal
// does not undo the user's choice. Only the user's close stores them as closed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/model/app_model.h"
#include "app/sound/sound_listener.h"
#include "app/ui/sound/sound_panel_window.h"
#include "app/ui/sound/who_plays_window.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

TEST(PanelsQuitTest, QuittingLeavesBothPanelsStoredAsShownAndAUserCloseStillCounts) {
    offscreenApplication();
    QTemporaryDir folder;
    AppModel::Environment env;
    env.defaults = std::make_shared<InMemoryDefaults>();
    env.presetFolder = folder.path().toStdString();
    AppModel model(std::move(env));
    auto defaults = std::make_shared<InMemoryDefaults>();
    SoundListener listener;
    SoundPanelWindow sound(listener, defaults);
    WhoPlaysWindow whoPlays(model, defaults);
    sound.show();
    whoPlays.show();
    ASSERT_TRUE(sound.visible() && whoPlays.isVisible());

    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(sound.panel()->isVisible()) << "the quit closed the windows";
    EXPECT_EQ(defaults->getBool(SoundPanelWindow::kVisibleKey), true);
    EXPECT_EQ(defaults->getBool(WhoPlaysWindow::kVisibleKey), true);

    // The event loop runs on (as after a quit a window refused): a close is the user's again.
    QCoreApplication::processEvents();
    sound.show();
    whoPlays.show();
    sound.panel()->close();
    whoPlays.panel()->close();
    EXPECT_EQ(defaults->getBool(SoundPanelWindow::kVisibleKey), false);
    EXPECT_EQ(defaults->getBool(WhoPlaysWindow::kVisibleKey), false);
}

}  // namespace
}  // namespace orvane

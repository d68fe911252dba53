/*
 * Checks the settings window from its first placing to the pictures taken of it. Static functions
 * work out sizes, saved frames and the list of shots, and are tested with plain numbers. The
 * window tests run on one fake screen and share the fixture's defaults, through which a second
 * SettingsWindow finds the frame and page left by the first. Frames given to those functions count
 * y from the bottom of the screen, while Qt positions count from the top.
 */
#include "app/ui/settings/settings_window.h"

#include <QCoreApplication>
#include <QImage>
#include <filesystem>

#include "app/model/app_screen.h"
#include "app/ui/settings/settings_view.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/ui/settings/settings_testing.h"
#include "tests/support/eventually.h"

namespace orvane::testing {
namespace {

using settings::SettingsPage;
using settings::SettingsWindow;
using P = SettingsPage;

class SettingsWindowTest : public SettingsTest {
protected:
    // The visible frame is 900 high on a screen of 1080, so a mix-up of the two heights shows in
    // the expected positions.
    SettingsWindowTest() {
        ScreenInfo screen;
        screen.frame = Rect(0, 0, 1920, 1080);
        screen.visibleFrame = Rect(0, 0, 1920, 900);
        screen.name = "one";
        fake.screens = {screen};
        fake.layout.primary = Rect(0, 0, 1920, 1080);
        // The shared pointer leads to a member of this fixture. AppScreen is reset after the
        // exchange, here and in the destructor, so nothing it held from other screens carries
        // over.
        Screens::setShared(&fake);
        AppScreen::reset();
    }
    // Runs before fake is destroyed, so the shared pointer is cleared while its target still
    // exists.
    ~SettingsWindowTest() override {
        Screens::setShared(nullptr);
        AppScreen::reset();
    }
    // Each call gives a separate window over the same defaults, which is how a later start is
    // played through.
    SettingsWindow make() { return SettingsWindow(*model, actions, language, defaults); }

    FakeScreens fake;
};

TEST(SettingsWindowPlace, FirstSizeAndSavedFrame) {
    EXPECT_EQ(SettingsWindow::firstSize(900), Size(820, 620));
    EXPECT_EQ(SettingsWindow::firstSize(600), Size(820, 540));
    EXPECT_EQ(SettingsWindow::firstSize(std::nullopt), Size(820, 540));
    // Half of the space left on each side: (1920 - 820) / 2 = 550 and (900 - 620) / 2 = 140.
    EXPECT_EQ(SettingsWindow::centred(Size(820, 620), Rect(0, 0, 1920, 900)), Rect(550, 140, 820, 620));

    const std::vector<Rect> screens{Rect(0, 0, 1920, 1080)};
    using Array = DefaultsValue::Array;
    struct Case {
        DefaultsValue value;
        std::optional<Rect> frame;
    };
    // A saved frame is four numbers, whole or fractional. One that is too short, has no width, or
    // holds a number that is not finite or a truth value is dropped as a whole, not repaired.
    const Case cases[] = {
        {Array{100.0, 200.0, 820.0, 600.0}, Rect(100, 200, 820, 600)},
        {Array{std::int64_t(10), std::int64_t(20), std::int64_t(800), std::int64_t(560)},
         Rect(10, 20, 800, 560)},
        {Array{5000.0, 200.0, 820.0, 600.0}, std::nullopt},  // meets no screen
        {Array{100.0, 200.0, 0.0, 600.0}, std::nullopt},
        {Array{100.0, 200.0, 820.0}, std::nullopt},
        {Array{100.0, std::nan(""), 820.0, 600.0}, std::nullopt},
        {Array{true, 200.0, 820.0, 600.0}, std::nullopt},
        {DefaultsValue(std::string("100 200 820 600")), std::nullopt},
    };
    for (const Case& c : cases) {
        InMemoryDefaults d;
        d.set(SettingsWindow::kFrameKey, c.value);
        EXPECT_EQ(SettingsWindow::savedFrame(d, screens), c.frame);
    }
}

TEST_F(SettingsWindowTest, MadeOnFirstShowCentredThenKeptAndRemembered) {
    SettingsWindow window = make();
    // Nothing is made until the first show.
    EXPECT_EQ(window.window(), nullptr);
    barOnScreen = false;
    window.show();
    settings::SettingsView* first = window.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(820, 620));
    // Centred on the visible frame: 900 points high, from the bottom of a 1080-point screen.
    EXPECT_EQ(first->frameGeometry().topLeft(), QPoint(550, 180 + 140));
    // The state takes the bar's visibility from the shell on show, hence the false set above.
    EXPECT_FALSE(window.state().barVisible());
    EXPECT_EQ(window.state().page(), P::general);

    window.show();
    // Showing again keeps the same view and, without a page given, the page it was on.
    EXPECT_EQ(window.window(), first);
    EXPECT_EQ(window.state().page(), P::general);
    window.show(P::camera);
    EXPECT_EQ(window.state().page(), P::camera);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Камера и экран"));

    first->move(300, 250);
    // Read before the window is hidden: the move alone must have stored the frame.
    const auto stored = SettingsWindow::savedFrame(*defaults, {Rect(0, 0, 1920, 1080)});
    ASSERT_TRUE(stored);
    first->hide();

    // A later process takes the remembered frame and the stored page.
    SettingsWindow again = make();
    again.show();
    EXPECT_EQ(again.window()->frameGeometry().topLeft(), QPoint(300, 250));
    // Compared with the first window, which is hidden but still exists.
    EXPECT_EQ(again.window()->size(), first->size());
    EXPECT_EQ(again.state().page(), P::camera);
    again.window()->hide();
}

TEST(SettingsSnapshots, ShotsInOrderWithTheirNames) {
    const auto shots = SettingsWindow::shots(1020);
    // Nine pages, light and dark, small and tall, make 36; the two searches bring it to 38.
    ASSERT_EQ(shots.size(), 38u);
    EXPECT_EQ(shots[0].name, "01-general-light");
    EXPECT_EQ(shots[8].name, "09-about-light");
    EXPECT_EQ(shots[9].name, "01-general-dark");
    // The small pictures fill indexes 0 to 17, so the tall ones start at 18 and end at 35.
    EXPECT_EQ(shots[18].name, "01-general-light-tall");
    EXPECT_EQ(shots[18].height, 1020);
    EXPECT_EQ(shots[35].name, "09-about-dark-tall");
    EXPECT_EQ(shots[36].name, "search-1");
    EXPECT_EQ(shots[36].search, QStringLiteral("микро"));
    EXPECT_EQ(shots[37].search, QStringLiteral("zzz"));
    EXPECT_EQ(shots[37].page, P::recording);
    // A short screen's tall pictures are the small ones, under the same names.
    EXPECT_EQ(SettingsWindow::tallHeight(600), 540);
    // At 540 a tall picture is no taller than the small one, so it loses the tall ending of its
    // name.
    EXPECT_EQ(SettingsWindow::shots(SettingsWindow::tallHeight(600))[18].name, "01-general-light");
    // The height grows with the screen only up to 1380; with no screen height known it is 1020.
    EXPECT_EQ(SettingsWindow::tallHeight(4000), 1380);
    EXPECT_EQ(SettingsWindow::tallHeight(std::nullopt), 1020);
}

TEST_F(SettingsWindowTest, SnapshotWritesEveryPictureAndLeavesThePage) {
    // Stored before the window is made, so that it starts on a page other than the default.
    defaults->set(settings::SettingsState::kPageKey, std::string("camera"));
    SettingsWindow window = make();
    const std::filesystem::path out = std::filesystem::path(folder.path().toStdString()) / "shots";
    std::optional<int> status;
    window.snapshot(out, [&](int s) { status = s; });
    ASSERT_TRUE(eventually(
        [&] {
            // The result arrives through the callback while events run, so the wait has to keep
            // processing them.
            QCoreApplication::processEvents();
            return status.has_value();
        },
        std::chrono::seconds(120)));
    EXPECT_EQ(*status, 0);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        files += entry.path().extension() == ".png";
    // The count holds because this screen leaves room for tall pictures; otherwise those would
    // share names with the small ones and there would be fewer files.
    EXPECT_EQ(files, 38u);
    const QImage small(QString::fromStdString((out / "04-performance-light.png").string()));
    EXPECT_EQ(small.size(), QSize(760, 540));
    EXPECT_EQ(QImage(QString::fromStdString((out / "04-performance-light-tall.png").string())).size(),
              QSize(820, 840));
    // Adds up the grey value of every fourth pixel in both directions. The sums can be compared
    // only because both pictures have the same size; one that fails to load gives 0.
    auto brightness = [&](const std::string& name) {
        const QImage image(QString::fromStdString((out / name).string()));
        double sum = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) sum += qGray(image.pixel(x, y));
        return sum;
    };
    EXPECT_GT(brightness("01-general-light.png"), brightness("01-general-dark.png"));
    // The pictures go through all the pages, yet neither the window's page nor the stored one may
    // change.
    EXPECT_EQ(window.state().page(), P::camera);
    EXPECT_EQ(defaults->getString(settings::SettingsState::kPageKey), "camera");
}

}  // namespace
}  // namespace orvane::testing

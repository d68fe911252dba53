/*
 * Drives StatusMenu with a fake shell and checks three things: the rows and face computed as plain
 * values, the live menu's behaviour, and the pictures drawn for the tray item. In the live tests
 * data runs both ways: the menu reads the state through FakeShell's closures, and a triggered row
 * or a click goes back through them, or out as a signal where no closure is set. The menu picks up
 * outside changes at set moments, such as aboutToShow, so a test that alters the fake directly
 * must cause one before it looks. Pictures are judged by sampled or counted pixels, and the last
 * test also saves four of them.
 */
#include "app/ui/bar/status_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <cmath>
#include <limits>

#include "app/ui/bar/bar_menus.h"
#include "app/ui/kit/chrome.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

using Row = StatusMenu::Row;
using Take = StatusMenu::Take;
using Face = StatusMenu::Face;

TEST(StatusMenuRowsTest, NineRowsInOrderWithTheStateOfPauseAndBar) {
    testing::widgetApplication();
    struct Case {
        bool paused;
        bool barVisible;
        const char* status;
    };
    // All four combinations, because the two flags must not leak into each other: the status text
    // depends on the pause alone, and the bar's check mark on its visibility alone.
    for (const Case& c :
         {Case{false, false, "Работает"}, Case{false, true, "Работает"},
          Case{true, false, "На паузе: камера выключена"}, Case{true, true, "На паузе: камера выключена"}}) {
        SCOPED_TRACE(::testing::Message() << "paused " << c.paused << ", bar " << c.barVisible);
        // The last field is an optional check mark: {} means the row has none, which differs from
        // false, a row that is merely unchecked. The effect row shows the opposite of the pause,
        // so paused = true gives false there. The status row is the one disabled row, being a
        // label and not a command.
        const std::vector<Row> expected = {
            {Row::Kind::status, QString::fromUtf8(c.status), {}, false, {}},
            {Row::Kind::separator, {}, {}, true, {}},
            {Row::Kind::running, "Показывать эффект", "Ctrl+Alt+P", true, !c.paused},
            {Row::Kind::bar, "Панель управления", {}, true, c.barVisible},
            {Row::Kind::resetBar, "Вернуть панель на место", {}, true, {}},
            {Row::Kind::timeMachine, "Машина времени…", {}, true, {}},
            {Row::Kind::settings, "Настройки…", "Ctrl+,", true, {}},
            {Row::Kind::separator, {}, {}, true, {}},
            {Row::Kind::quit, "Выйти из Orvane", "Ctrl+Alt+Q", true, {}},
        };
        EXPECT_EQ(StatusMenu::rows(c.paused, c.barVisible), expected);
    }
}

TEST(StatusMenuRowsTest, FaceFollowsTheTakeBeforeThePause) {
    testing::widgetApplication();
    struct Case {
        std::optional<Take> take;
        bool paused;
        Face face;
    };
    // The countdown case is paused on purpose: its face must still be the countdown, with a click
    // that cancels. The number in a face is the take's own seconds, 3 left or 75 recorded, and 0
    // without a take.
    const Case cases[] = {
        {std::nullopt, false, {Face::Icon::running, 0, "Orvane — работает", StatusMenu::Click::openMenu}},
        {std::nullopt, true, {Face::Icon::paused, 0, "Orvane — на паузе", StatusMenu::Click::openMenu}},
        {Take::countdown(3),
         true,
         {Face::Icon::countdown, 3, "Отменить запись", StatusMenu::Click::cancelCountdown}},
        {Take::recording(75),
         false,
         {Face::Icon::recording, 75, "Остановить запись (Ctrl+Alt+R)", StatusMenu::Click::stopRecording}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusMenu::face(c.take, c.paused), c.face) << c.face.tooltip.toStdString();
}

// The shell's side of the item, counted.
struct FakeShell {
    // The closures read these two fields at each call, so a test can change them directly to play
    // a change made outside the menu.
    bool paused = false;
    bool barVisible = true;
    // Each value passed is kept in order, so comparing with a one-element vector checks both the
    // value and that the call came exactly once.
    std::vector<bool> pauses;
    std::vector<bool> barShows;
    int stops = 0;
    int cancels = 0;
    int settings = 0;

    // The closures capture this, so the shell must outlive the menu; the tests declare it first
    // for that reason. With withBar false the two bar closures stay empty, which makes the menu
    // treat the bar as hidden and send its wish as a signal.
    StatusMenu::Actions actions(bool withBar = true) {
        StatusMenu::Actions a;
        a.isPaused = [this] { return paused; };
        a.setPaused = [this](bool p) {
            paused = p;
            pauses.push_back(p);
        };
        a.stopRecording = [this] { ++stops; };
        a.cancelCountdown = [this] { ++cancels; };
        a.openSettings = [this] { ++settings; };
        if (withBar) {
            a.isBarVisible = [this] { return barVisible; };
            a.setBarVisible = [this](bool v) {
                barVisible = v;
                barShows.push_back(v);
            };
        }
        return a;
    }
};

// Finds a row by its exact title, so a wording change in the menu fails here. The tests look a row
// up anew for each use and so do not rely on its action surviving a reopening.
QAction* row(StatusMenu& menu, const char* title) {
    for (QAction* a : menu.menu()->actions())
        if (a->text() == QString::fromUtf8(title)) return a;
    // A miss is recorded as a failure, yet a real action is returned: callers use the result at
    // once, and a null pointer would crash the whole binary instead of failing one test.
    ADD_FAILURE() << "no row " << title;
    static QAction none;
    return &none;
}

// The image's middle pixel, as drawn.
QColor middle(const StatusImage& image) {
    // Only the column is the middle one. Row 3 at scale 2 lies 1.5 points below the top edge, so
    // on a pill 22 points high it hits the fill above the text and gives the pill's colour.
    const QImage pixels = image.render(2);
    return pixels.pixelColor(pixels.width() / 2, 3);
}

TEST(StatusMenuTest, MenuRowsActOnTheShellAndTheNextOpeningShowsTheirEffect) {
    testing::widgetApplication();
    FakeShell shell;
    StatusMenu menu(shell.actions());
    EXPECT_TRUE(menu.menuAttached());
    EXPECT_EQ(menu.item()->toolTip(), "Orvane — работает");
    EXPECT_TRUE(row(menu, "Показывать эффект")->isChecked());
    EXPECT_TRUE(row(menu, "Панель управления")->isChecked());
    EXPECT_FALSE(row(menu, "Работает")->isEnabled());
    EXPECT_EQ(row(menu, "Показывать эффект")->shortcut(), QKeySequence("Ctrl+Alt+P"));
    // Quit shows the key that quits from anywhere, and the menu is drawn as the bar's menus are.
    EXPECT_EQ(row(menu, "Выйти из Orvane")->shortcut(), QKeySequence("Ctrl+Alt+Q"));
    // Built with no actions, since only its style and colour scheme serve for the comparison.
    const auto barMenu = buildBarMenu({});
    EXPECT_EQ(menu.menu()->style(), barMenu->style());
    EXPECT_EQ(schemeOf(menu.menu()), schemeOf(barMenu.get()));

    // Triggering a checkable row flips it: the effect was on, so the shell is asked to pause, and
    // the bar was visible, so it is asked to hide.
    row(menu, "Показывать эффект")->trigger();
    row(menu, "Панель управления")->trigger();
    row(menu, "Настройки…")->trigger();
    EXPECT_EQ(shell.pauses, std::vector<bool>{true});
    EXPECT_EQ(shell.barShows, std::vector<bool>{false});
    EXPECT_EQ(shell.settings, 1);
    // The face has followed the pause already, without the menu being opened again.
    EXPECT_EQ(menu.shownFace().icon, Face::Icon::paused);

    // A change made elsewhere shows when the menu next opens.
    shell.paused = false;
    // Emitting the signal by hand stands for opening the menu, without putting a popup on screen.
    emit menu.menu()->aboutToShow();
    EXPECT_EQ(menu.menu()->actions().front()->text(), "Работает");
    EXPECT_TRUE(row(menu, "Показывать эффект")->isChecked());
    shell.paused = true;
    emit menu.menu()->aboutToShow();
    EXPECT_EQ(menu.menu()->actions().front()->text(), "На паузе: камера выключена");
    EXPECT_FALSE(row(menu, "Показывать эффект")->isChecked());
    EXPECT_EQ(menu.item()->toolTip(), "Orvane — на паузе");
}

TEST(StatusMenuTest, RowsWithoutAClosureGoOutAsRequests) {
    testing::widgetApplication();
    FakeShell shell;
    // Without the bar closures the menu can neither ask whether the bar is visible nor set it, so
    // the row must still work through the signals connected below.
    StatusMenu menu(shell.actions(false));
    std::vector<bool> bar;
    int place = 0;
    int eras = 0;
    QObject::connect(&menu, &StatusMenu::barVisibleRequested, [&](bool v) { bar.push_back(v); });
    QObject::connect(&menu, &StatusMenu::barPlaceResetRequested, [&] { ++place; });
    QObject::connect(&menu, &StatusMenu::timeMachineRequested, [&] { ++eras; });
    // No bar yet: it counts as hidden, so the row asks for it to be shown.
    EXPECT_FALSE(row(menu, "Панель управления")->isChecked());
    row(menu, "Панель управления")->trigger();
    row(menu, "Вернуть панель на место")->trigger();
    row(menu, "Машина времени…")->trigger();
    EXPECT_EQ(bar, std::vector<bool>{true});
    EXPECT_EQ(place, 1);
    EXPECT_EQ(eras, 1);
}

TEST(StatusMenuTest, TakeTurnsTheItemIntoItsPillAndBack) {
    testing::widgetApplication();
    FakeShell shell;
    StatusMenu menu(shell.actions());

    // Nothing shown: none changes nothing, and a click opens the menu rather than acting.
    menu.show(std::nullopt);
    EXPECT_TRUE(menu.menuAttached());
    menu.click();
    EXPECT_EQ(shell.stops + shell.cancels, 0);
    // The click really opened the menu, so it is closed before the take begins.
    menu.menu()->hide();

    menu.show(Take::countdown(3));
    // While a take is shown the menu is detached, so a click acts on the take instead of opening
    // the rows.
    EXPECT_FALSE(menu.menuAttached());
    EXPECT_EQ(menu.item()->toolTip(), "Отменить запись");
    const QColor yellow = middle(menu.shownImage());
    EXPECT_GT(yellow.red(), 200);
    EXPECT_GT(yellow.green(), 150);
    EXPECT_LT(yellow.blue(), 60);
    menu.click();
    EXPECT_EQ(shell.cancels, 1);
    EXPECT_EQ(shell.stops, 0);

    // The same take again is no change; the pause does not reach the item during a take.
    const Face before = menu.shownFace();
    menu.show(Take::countdown(3));
    // Set behind the menu's back and followed by a refresh, the pause must leave the face alone.
    // It is only held back: once the take ends, the paused face appears.
    shell.paused = true;
    menu.refresh();
    EXPECT_EQ(menu.shownFace(), before);

    // The countdown passes straight into the recording, with no empty take between them.
    menu.show(Take::recording(0));
    const QColor red = middle(menu.shownImage());
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 90);
    EXPECT_EQ(menu.item()->toolTip(), "Остановить запись (Ctrl+Alt+R)");
    menu.show(Take::recording(1));
    EXPECT_EQ(menu.shownFace().seconds, 1);
    // The same click now stops instead of cancelling; the cancel count stays at the 1 from the
    // countdown.
    menu.click();
    EXPECT_EQ(shell.stops, 1);
    EXPECT_EQ(shell.cancels, 1);

    // After the take the menu, the paused mark and its tooltip are back.
    menu.show(std::nullopt);
    EXPECT_FALSE(menu.take().has_value());
    EXPECT_TRUE(menu.menuAttached());
    EXPECT_EQ(menu.shownFace().icon, Face::Icon::paused);
    EXPECT_EQ(menu.item()->toolTip(), "Orvane — на паузе");
    menu.click();
    EXPECT_EQ(shell.stops, 1);
    menu.menu()->hide();
}

// Minutes are not padded and do not roll over into hours: 75 is 1 minute and 15 seconds, 3600
// stays 60:00. A negative time reads as zero. Only text is made here, so no application object is
// needed.
TEST(StatusMenuPicturesTest, RecordingTimeIsMinutesAndSeconds) {
    const std::pair<int, const char*> cases[] = {
        {0, "0:00"}, {9, "0:09"}, {75, "1:15"}, {3600, "60:00"}, {-4, "0:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(StatusMenu::recordingText(seconds), text) << seconds;
}

TEST(StatusMenuPicturesTest, IconsAreFifteenPointsHighAndAsWideAsTheMark) {
    testing::widgetApplication();
    // The height is fixed and the width keeps the proportions: 30 by 20 gives 30 * 15 / 20 = 22.5,
    // which comes out as 23. A mark of zero height has no proportions to keep and gets the same
    // square as a missing one.
    const std::pair<std::optional<QSizeF>, QSizeF> cases[] = {
        {QSizeF(30, 20), QSizeF(23, 15)},
        {QSizeF(20, 15), QSizeF(20, 15)},
        {QSizeF(30, 0), QSizeF(15, 15)},
        {std::nullopt, QSizeF(15, 15)},
    };
    for (const auto& [mark, size] : cases) EXPECT_EQ(StatusMenu::iconSize(mark), size);

    StatusImage mark;
    mark.size = QSizeF(30, 20);
    mark.isTemplate = true;
    // A solid black fill makes the alpha the same all over, so one sampled pixel tells how far the
    // icon was faded.
    mark.draw = [](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::black); };
    EXPECT_EQ(StatusMenu::runningIcon(mark).size, QSizeF(23, 15));
    EXPECT_EQ(StatusMenu::pausedIcon(mark).size, QSizeF(23, 15));
    // The paused mark is the running one faded.
    const QImage running = StatusMenu::runningIcon(mark).render(1);
    const QImage paused = StatusMenu::pausedIcon(mark).render(1);
    EXPECT_EQ(running.pixelColor(10, 7).alpha(), 255);
    // 115 of 255 is an opacity of about 0.45; the tolerance leaves room for rounding.
    EXPECT_NEAR(paused.pixelColor(10, 7).alpha(), 115, 2);
    // Without a mark both are templates of the fallback symbols, and both draw something.
    for (const StatusImage& icon :
         {StatusMenu::runningIcon(std::nullopt), StatusMenu::pausedIcon(std::nullopt)}) {
        EXPECT_TRUE(icon.isTemplate);
        const QImage pixels = icon.render(2);
        // Counts pixels more than half opaque, so a faint smear does not pass for a symbol.
        int inked = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) inked += pixels.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(inked, 40);
    }
    EXPECT_TRUE(StatusMenu::mark().has_value());
}

// Columns of `image` holding the ink colour (near white), first and last.
std::pair<int, int> inkColumns(const QImage& image) {
    // These starting values leave first greater than last when no ink is found, which the caller's
    // ASSERT_LT turns into a failure.
    int first = image.width();
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // All three channels must be high, so neither the red fill nor the half-blended edges
            // of the glyphs count as ink.
            if (c.red() > 235 && c.green() > 235 && c.blue() > 235) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    return {first, last};
}

TEST(StatusMenuPicturesTest, PillIsAtLeastFortyFourWideWithItsContentCentred) {
    testing::widgetApplication();
    // A single dot needs far less room than the minimum, so the width of 44 comes from the lower
    // limit and not from the content.
    const StatusImage narrow = StatusMenu::pill(std::nullopt, ".", StatusMenu::systemRed(), Qt::white);
    const StatusImage wide = StatusMenu::recordingIcon(3600);
    EXPECT_EQ(narrow.size, QSizeF(44, 22));
    EXPECT_EQ(wide.size.height(), 22);
    EXPECT_GT(wide.size.width(), 44);
    EXPECT_FALSE(wide.isTemplate);
    EXPECT_EQ(wide.description, "Остановить запись");
    for (const StatusImage* pill : {&narrow, &wide}) {
        const QImage pixels = pill->render(4);
        // first equals the number of ink-free columns on the left, and width - 1 - last the number
        // on the right. At scale 4 the narrow pill is 176 pixels wide, so ink from 60 to 115 would
        // leave 60 on each side. The tolerance of 10 pixels is 2.5 points.
        const auto [first, last] = inkColumns(pixels);
        ASSERT_LT(first, last);
        // Stop sign on the left, text on the right: equal room on both sides, but for the text's
        // side bearing and the rounding of the width.
        EXPECT_NEAR(first, pixels.width() - 1 - last, 10) << pill->size.width();
        // The capsule's ends are clear, its middle filled.
        EXPECT_EQ(pixels.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(pixels.pixelColor(pixels.width() / 2, 4).alpha(), 255);
    }
    // A name the symbols do not know is drawn as the stop sign, the same as none.
    EXPECT_EQ(StatusMenu::pill(QStringLiteral("no.such.symbol"), "1", Qt::red, Qt::white).render(2),
              StatusMenu::pill(std::nullopt, "1", Qt::red, Qt::white).render(2));
    // The other side is the digit with the fallback stop sign; equal pictures would mean that the
    // countdown had lost its own symbol.
    EXPECT_NE(StatusMenu::countdownIcon(3).render(2),
              StatusMenu::pill(std::nullopt, "3", StatusMenu::systemYellow(), QColor::fromRgbF(0.1, 0.1, 0.1))
                  .render(2));
}

TEST(StatusMenuPicturesTest, SnapshotIsThePictureOnADarkBarAtItsScale) {
    testing::widgetApplication();
    const StatusImage pill = StatusMenu::recordingIcon(83);
    const auto shot = StatusMenu::snapshot(pill, 4);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->size(), (pill.size * 4).toSize());
    // The pixel size is four times the pill's while the logical size stays the same, so the image
    // must carry its scale as device pixel ratio.
    EXPECT_EQ(shot->deviceIndependentSize(), pill.size);
    // The corner lies outside the capsule and so shows the bar's own grey; the next sample, 2
    // points below the top edge, hits the fill.
    EXPECT_EQ(shot->pixelColor(0, 0), QColor(51, 51, 51));
    EXPECT_EQ(shot->pixelColor(shot->width() / 2, 8), StatusMenu::systemRed());

    // A template shows light on the dark bar, as the bar itself would show it.
    const auto mark = StatusMenu::snapshot(StatusMenu::runningIcon(), 4);
    ASSERT_TRUE(mark.has_value());
    int light = 0;
    for (int y = 0; y < mark->height(); ++y)
        for (int x = 0; x < mark->width(); ++x) light += mark->pixelColor(x, y).lightness() > 200;
    EXPECT_GT(light, 200);

    // A scale that gives no usable picture must yield an empty result. At 1e9 even a pill of the
    // minimum width, 44, would need 44 billion columns, more than a 32-bit int can hold.
    for (double scale : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e9})
        EXPECT_FALSE(StatusMenu::snapshot(StatusMenu::recordingIcon(83), scale).has_value()) << scale;

    // The four pictures of the status item, for looking at.
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    // QImage::save does not create folders, so the path has to exist first.
    QDir().mkpath(out);
    const std::pair<const char*, StatusImage> pictures[] = {
        {"menubar-paused", StatusMenu::pausedIcon()},
        {"menubar-running", StatusMenu::runningIcon()},
        {"menubar-recording", StatusMenu::recordingIcon(83)},
        {"menubar-countdown", StatusMenu::countdownIcon(3)},
    };
    for (const auto& [name, image] : pictures) {
        const auto picture = StatusMenu::snapshot(image, 4);
        // Checked before the picture is dereferenced; a failure ends the test, and the pictures
        // after it are not written.
        ASSERT_TRUE(picture.has_value()) << name;
        EXPECT_TRUE(picture->save(out + "/" + name + ".png")) << name;
    }
}

}  // namespace
}  // namespace orvane

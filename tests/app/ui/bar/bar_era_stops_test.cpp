/*
 * Checks the row of era stops in the control bar, from pure geometry up to real widgets. The
 * geometry tests call free functions with plain numbers, while the fixture gives each test its own
 * model and bar state. Two inputs meet in a stop: the model says which era is browsed and the bar
 * state says which control is active, and clicks travel back as model signals that the fixture
 * records. The last test writes a picture for looking at.
 */
#include "app/ui/bar/bar_era_stops.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <memory>

#include "app/model/app_model.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/ui_text.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;
using ID = DeskStyle::ID;

// The model keeps its defaults in memory and its presets in a temporary folder, so a test neither
// reads nor leaves settings on the machine. The two signal handlers only record, which lets a test
// tell a browse from a choice.
class BarEraStopsTest : public ::testing::Test {
protected:
    BarEraStopsTest() {
        testing::widgetApplication();
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        model = std::make_unique<AppModel>(std::move(env));
        QObject::connect(model.get(), &AppModel::onEraBrowse, [this](ID id) { browsed.push_back(id); });
        QObject::connect(model.get(), &AppModel::onEraChoose, [this] { ++chosen; });
    }

    // Members are destroyed in reverse order, so the folder outlives the model that was given its
    // path.
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    ControlBarState state;
    std::vector<ID> browsed;
    int chosen = 0;
};

TEST(EraStopGeometryTest, WidthIsTheWidestLinePlusTwentyEvenAndBounded) {
    // The sum is rounded up to an even number and then held between 72 and 112. So 70.3 gives 90.3
    // and then 92, 61 gives 81 and then 82, 40 gives 60 and is raised to 72, and 120 gives 140 and
    // is cut to 112.
    const std::pair<double, double> cases[] = {{70.3, 92}, {40, 72}, {120, 112}, {61, 82}, {0, 72}};
    for (auto [widest, width] : cases) EXPECT_EQ(eraStopWidth(widest), width) << widest;
    EXPECT_EQ(eraStopWidth(std::vector<DeskStyle>{}), 72);
}

TEST(EraStopGeometryTest, FourStopsGatherFromTheMiddleOuterOnesLast) {
    // The first number is the stop's distance from the middle, index minus 1.5 for four stops. The
    // second undoes half of that distance in widths: 1.5 * 92 / 2 = 69, with the sign turned
    // towards the middle. Stops equally far from the middle share the last two numbers.
    const EraStopMotion expected[] = {
        {-1.5, 69, 0.1, 0},
        {-0.5, 23, 0.07, 0.02},
        {0.5, -23, 0.07, 0.02},
        {1.5, -69, 0.1, 0},
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(eraStopMotion(i, 4, 92), expected[i]) << i;
}

TEST_F(BarEraStopsTest, TodaysStopSaysNowAndItsWidthCountsThatWord) {
    const DeskStyle& today = DeskStyle::named(ID::today);
    EXPECT_EQ(eraStopLook(today, 0, *model, state).mark, QString::fromUtf8("сейчас"));
    const double nowWidth = textWidth(kitFont(11), QString::fromUtf8("сейчас"));
    // At least, not exactly: another line of the same stop may be wider than the word.
    EXPECT_GE(eraStopWidth(std::vector<DeskStyle>{today}), eraStopWidth(nowWidth));
}

TEST_F(BarEraStopsTest, TheRowShowsTheBrowsedLineAndMarksTheEraOnScreen) {
    for (DeskStyle::Branch branch : {DeskStyle::Branch::taskbar, DeskStyle::Branch::menubar}) {
        model->setEraBranch(branch);
        EraStops row(*model, state);
        const std::vector<DeskStyle> line = DeskStyle::line(branch);
        ASSERT_EQ(row.stops().size(), line.size());
        // The second stop is preferred, so a row that simply marked its first stop would fail. A
        // line of one stop has to use index 0.
        const size_t shown = line.size() > 1 ? 1 : 0;
        // Set after the row was built, so the stops must follow the model and not just read it
        // once.
        model->setEraBrowsed(line[shown].id);
        state.setActive(Control::settings);  // the pointer's glow is elsewhere
        for (size_t i = 0; i < line.size(); ++i) {
            const EraStopLook look = row.stops()[i]->look();
            EXPECT_EQ(look.id, line[i].id);
            EXPECT_EQ(look.control, ControlBarState::era(static_cast<int>(i)));
            EXPECT_EQ(look.current, i == shown);
            EXPECT_EQ(look.lit, i == shown);
            EXPECT_EQ(look.tooltip, modelText(line[i].title));
            EXPECT_EQ(row.stops()[i]->sizeHint(), QSize(static_cast<int>(row.stopWidth()), 48));
        }
        // An active control lights its stop without making it current. The last stop is current
        // only when it is also the browsed one, as in a line of two, where shown is 1 and 1 + 1
        // equals the size.
        state.setActive(row.stops().back()->look().control);
        EXPECT_TRUE(row.stops().back()->look().lit);
        EXPECT_EQ(row.stops().back()->look().current, shown + 1 == line.size());
        state.setActive(std::nullopt);
    }
    // Stops past the eighth share the eighth's control.
    EXPECT_EQ(eraStopLook(DeskStyle::named(ID::today), 9, *model, state).control, Control::era7);
}

TEST_F(BarEraStopsTest, AClickBrowsesAndADoubleClickAlsoKeeps) {
    EraStops row(*model, state);
    EraStop& stop = *row.stops().back();
    const ID id = stop.look().id;
    testing::click(stop);
    EXPECT_EQ(browsed, std::vector<ID>{id});
    EXPECT_EQ(chosen, 0);

    const QPointF at(stop.width() / 2.0, stop.height() / 2.0);
    // Qt delivers a double click as press, release, double click, release. This click supplies the
    // first pair, and the two events below supply the rest, with the double click in place of a
    // second press.
    testing::click(stop);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, stop.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&stop, &twice);
    // A release names the left button as its cause but no longer lists it among the buttons held
    // down.
    QMouseEvent up(QEvent::MouseButtonRelease, at, stop.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(&stop, &up);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(browsed.back(), id);
}

TEST_F(BarEraStopsTest, ANewLineRebuildsTheRowAndItsFrames) {
    QWidget bar;
    markBarSpace(bar);
    auto* layout = new QHBoxLayout(&bar);
    // The layout hands the row to the bar, which deletes it, so the plain pointer needs no
    // cleanup.
    auto* row = new EraStops(*model, state);
    layout->addWidget(row);
    bar.show();
    const DeskStyle::Branch branches[] = {DeskStyle::Branch::menubar, DeskStyle::Branch::taskbar};
    // Going through the other branch first makes the second call a real change, whichever branch
    // the model started on.
    model->setEraBranch(branches[0]);
    model->setEraBranch(branches[1]);
    bar.adjustSize();
    const std::vector<DeskStyle> line = DeskStyle::line(branches[1]);
    ASSERT_EQ(row->stops().size(), line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const Control control = ControlBarState::era(static_cast<int>(i));
        // Looked up with count first, because the index operator below would insert an empty frame
        // for a missing control.
        ASSERT_TRUE(state.frames.count(control)) << i;
        EXPECT_EQ(state.frames[control].size(), QSizeF(row->stops()[i]->size()));
    }
    bar.hide();
}

TEST_F(BarEraStopsTest, PictureOfTheRow) {
    const std::vector<DeskStyle> line = DeskStyle::line(model->eraBranch());
    model->setEraBrowsed(line.front().id);
    QWidget bar;
    markBarSpace(bar);
    auto* layout = new QHBoxLayout(&bar);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(new EraStops(*model, state));
    const QImage picture = renderOffscreen(bar);
    ASSERT_FALSE(picture.isNull());
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    // Doubled in size for easier viewing. The result of mkpath is not looked at, so a folder that
    // could not be made shows up here as a failed save.
    EXPECT_TRUE(picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(out + "/bar-era-stops.png"));
}

}  // namespace
}  // namespace orvane

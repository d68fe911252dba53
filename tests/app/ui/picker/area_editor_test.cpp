/*
 * Sends synthetic mouse and key input to the area editor on a 1440 by 900 screen and checks the
 * live reports, the stored settings and the rendered pixels. A gesture runs as press, moves,
 * release: moves report a candidate rectangle through the callback, and the release withdraws it
 * with an empty report and stores an accepted area in the model. Stored areas are fractions of the
 * screen, while the editor's rectangles are in points. Layout that follows a change is brought to
 * rest with settle() before positions or pixels are read.
 */
#include "app/ui/picker/area_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>

#include "app/model/app_model.h"
#include "app/sources/test_pattern_source.h"
#include "app/ui/kit/segment.h"
#include "app/ui/picker/area_readout.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"

namespace orvane {
namespace {

using Frame = RecordSettings::Frame;

constexpr Size kScreen{1440, 900};

QString outputFolder() {
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    // Creates missing parents too, and succeeds when the folder is already there, so every caller
    // may ask for it.
    QDir().mkpath(out);
    return out;
}

// The moving test picture at the screen's size, as a desktop under the editor.
QImage desktop() {
    // Drawn once and kept for the whole run; later calls return cheap shared copies.
    static const QImage picture = [] {
        PixelBufferRef buffer = PixelBuffer::create(TestPatternSource::kWidth, TestPatternSource::kHeight);
        TestPatternSource::draw(*buffer, 40, false);
        // This image only wraps the buffer's memory. The scaled and converted picture has its own
        // pixels, which matters because the buffer is released when the lambda returns.
        const QImage bgra(buffer->data(), buffer->width(), buffer->height(),
                          static_cast<qsizetype>(buffer->bytesPerRow()), QImage::Format_ARGB32);
        return bgra
            .scaled(static_cast<int>(kScreen.width), static_cast<int>(kScreen.height), Qt::IgnoreAspectRatio,
                    Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }();
    return picture;
}

QImage rendered(AreaEditor& editor, const QImage& under) {
    // Finishes pending layout and animation first, so the picture shows the final state and not a
    // step on the way.
    editor.settle();
    // A deep copy, so one background can be used for several renders.
    QImage out = under.copy();
    // Draws the editor and its children but not the window background, which would cover the
    // picture underneath.
    editor.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

class AreaEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets need an application object, so it comes before anything that creates an editor.
        testing::widgetApplication();
        model_ = testing::scratchModel(dir_);
    }

    void setFrame(Frame f, std::optional<Rect> area) {
        RecordSettings s = model_->recordSettings();
        s.setFrame(f);
        // Assigned after the frame, so the area given by the test is the one that counts. An empty
        // area means the frame's own default place.
        s.area = area;
        model_->setRecordSettings(s);
    }

    std::unique_ptr<AreaEditor> editor(double scale = 2) {
        auto e = std::make_unique<AreaEditor>(*model_, kScreen, scale,
                                              [this](std::optional<Rect> r) { lives_.push_back(r); });
        // Each reading is one higher than the last, starting at 101. Time thus moves on without
        // waiting, and results do not depend on the machine's speed.
        e->setClock([this] { return now_ += 1; });
        return e;
    }

    static void send(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers keys = Qt::NoModifier) {
        // Qt names no button as the cause of a move; the ones held go in the separate `buttons`
        // argument. For a release that argument is the state afterwards, hence empty.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, w.mapToGlobal(at), button, buttons, keys);
        // Delivered synchronously, so the test can check the outcome on the next line.
        QApplication::sendEvent(&w, &e);
    }
    // Presses at `from`, moves through the steps to `to` and lets go there.
    static void drag(QWidget& w, QPointF from, QPointF to, int steps = 4,
                     Qt::KeyboardModifiers keys = Qt::NoModifier) {
        send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, keys);
        // Divides the way evenly, with the last move exactly at `to`. The default of four steps
        // from 0 to 100 gives 25, 50, 75 and 100.
        for (int i = 1; i <= steps; ++i)
            send(w, QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton, keys);
        send(w, QEvent::MouseButtonRelease, to, Qt::NoButton, keys);
    }

    // Declared before the model, so the folder is removed after the model that uses it has been
    // destroyed.
    QTemporaryDir dir_;
    std::unique_ptr<AppModel> model_;
    std::vector<std::optional<Rect>> lives_;
    double now_ = 100;
};

TEST_F(AreaEditorTest, GripDragReportsEveryChangeAndStoresOnceAtTheEnd) {
    setFrame(Frame::free, Rect(0.25, 0.25, 0.5, 0.5));
    auto e = editor();
    const Rect start = e->shownRect();
    // 0.25 of 1440 is 360 and 0.25 of 900 is 225; half of each side gives 720 by 450.
    ASSERT_EQ(start, Rect(360, 225, 720, 450));
    int writes = 0;
    // Connected after the starting area is stored, so the count covers only what the editor
    // writes.
    QObject::connect(model_.get(), &AppModel::recordSettingsChanged, [&] { ++writes; });

    drag(*e, {start.maxX(), start.maxY()}, {start.maxX() + 100, start.maxY() + 47});
    // Four moves plus the empty report at release. Entry 3 is the last move, where 720 + 100 = 820
    // and 450 + 47 = 497.
    ASSERT_EQ(lives_.size(), 5u);
    EXPECT_FALSE(lives_.back());
    ASSERT_TRUE(lives_[3]);
    EXPECT_EQ(*lives_[3], Rect(360, 225, 820, 497));
    EXPECT_EQ(writes, 1);
    const RecordSettings& s = model_->recordSettings();
    EXPECT_EQ(s.frame, Frame::free);
    ASSERT_TRUE(s.area);
    EXPECT_NEAR(s.area->size.width, 820.0 / 1440, 1e-9);
    EXPECT_NEAR(s.area->size.height, 497.0 / 900, 1e-9);
    EXPECT_FALSE(e->edit().editing());

    // Closed in the middle of a drag: the edited area is withdrawn, nothing is stored.
    const Rect now = e->shownRect();
    send(*e, QEvent::MouseButtonPress, {now.midX(), now.midY()}, Qt::LeftButton);
    send(*e, QEvent::MouseMove, {now.midX() + 30, now.midY()}, Qt::LeftButton);
    // Makes sure that a live area is out at this point, so the empty report after the reset really
    // is a withdrawal.
    ASSERT_TRUE(lives_.back());
    e.reset();
    EXPECT_FALSE(lives_.back());
    EXPECT_EQ(writes, 1);
}

TEST_F(AreaEditorTest, DrawingOnTheSurroundNeedsFourPointsAndASizeableArea) {
    setFrame(Frame::free, Rect(0.25, 0.25, 0.5, 0.5));
    auto e = editor();
    const RecordSettings before = model_->recordSettings();
    // This goes 3 across and 1 down, about 3.2 points, which is too short to count as drawing, so
    // not even a live report is sent.
    drag(*e, {100, 100}, {103, 101});
    EXPECT_TRUE(lives_.empty());
    drag(*e, {100, 100}, {216, 400});  // 116 wide: dropped
    // Unlike the short one, this drag was shown live; it is refused only at release, and the
    // settings must equal the copy taken before.
    EXPECT_FALSE(lives_.empty());
    EXPECT_EQ(model_->recordSettings(), before);
    // Starts left of the old area, which begins at x = 360, so it draws a new area instead of
    // moving the old one.
    drag(*e, {100, 100}, {400, 220});
    EXPECT_EQ(e->shownRect(), Rect(100, 100, 300, 120));
    EXPECT_EQ(model_->recordSettings().frame, Frame::free);
}

TEST_F(AreaEditorTest, ShiftDuringACornerDragFreesThePresetAtOnce) {
    setFrame(Frame::vertical, std::nullopt);
    auto e = editor();
    const Rect r = e->shownRect();
    const QPointF corner(r.maxX(), r.maxY());
    send(*e, QEvent::MouseButtonPress, corner, Qt::LeftButton);
    // Pulls right and up at once, which would break the proportions if both distances were
    // followed. The ratio 9 / 16 = 0.5625 has to be imposed by the editor.
    send(*e, QEvent::MouseMove, corner + QPointF(200, -300), Qt::LeftButton);
    EXPECT_NEAR(e->edit().moving()->width() / e->edit().moving()->height(), 0.5625, 1e-9);
    EXPECT_EQ(e->readout()->values().hint, QStringLiteral("свободно"));
    // Noted while the first hint is shown, to compare with the width once the other text has
    // replaced it.
    const int slotWidth = e->readout()->hintView()->width();

    const std::size_t reports = lives_.size();
    // Only the keys change and the pointer stays still, yet one new report is expected: the
    // rectangle is worked out again from the last position.
    e->keysChanged({.shift = true});
    EXPECT_EQ(lives_.size(), reports + 1);
    EXPECT_EQ(e->edit().shape(), Frame::free);
    EXPECT_NE(e->edit().moving()->width() / e->edit().moving()->height(), 0.5625);
    EXPECT_EQ(e->readout()->values().hint, QStringLiteral("пропорции"));
    EXPECT_TRUE(e->readout()->values().aspect);
    // The slot keeps its width whatever sits in it.
    EXPECT_EQ(e->readout()->hintView()->width(), slotWidth);
    // Letting go of Shift during the drag brings the ratio back, so the freed shape is temporary
    // and the release still stores the vertical frame.
    e->keysChanged({});
    EXPECT_NEAR(e->edit().moving()->width() / e->edit().moving()->height(), 0.5625, 1e-9);
    send(*e, QEvent::MouseButtonRelease, corner + QPointF(200, -300), Qt::NoButton);
    EXPECT_EQ(model_->recordSettings().frame, Frame::vertical);
    EXPECT_TRUE(e->readout()->values().hint.isEmpty());
}

TEST_F(AreaEditorTest, DoubleClickAndPresetsChangeTheStoredSettings) {
    setFrame(Frame::free, Rect(0.1, 0.1, 0.3, 0.3));
    auto e = editor();
    const Rect r = e->shownRect();
    const QPointF inside(r.midX(), r.midY());
    // The full order Qt uses for a double click: press, release, double click, release. The first
    // pair must not disturb the second.
    send(*e, QEvent::MouseButtonPress, inside, Qt::LeftButton);
    send(*e, QEvent::MouseButtonRelease, inside, Qt::NoButton);
    send(*e, QEvent::MouseButtonDblClick, inside, Qt::LeftButton);
    send(*e, QEvent::MouseButtonRelease, inside, Qt::NoButton);
    EXPECT_FALSE(model_->recordSettings().area);
    // With no stored area the free frame takes 60% of each side, centred: 864 by 540, with (1440 -
    // 864) / 2 = 288 and (900 - 540) / 2 = 180.
    EXPECT_EQ(e->shownRect(), Rect(288, 180, 864, 540));

    auto* segment = e->presets()->findChild<CapsuleSegment*>();
    ASSERT_TRUE(segment);
    const auto widths = segment->segmentWidths();
    // Aims at the middle of the second segment: a 2 point inset, the whole first segment, then
    // half of the second.
    testing::click(*segment, QPointF(2 + widths[0] + widths[1] / 2, segment->height() / 2.0));
    EXPECT_EQ(model_->recordSettings().frame, Frame::square);
    EXPECT_EQ(model_->recordSettings().areaFrame, Frame::square);

    // Gives the square an area again, so the centre button has something to clear. It must drop
    // the area and keep the frame.
    setFrame(Frame::square, Rect(0.1, 0.1, 0.3, 0.3));
    testing::click(*e->readout()->centreButton(), {});
    EXPECT_FALSE(model_->recordSettings().area);
    EXPECT_EQ(model_->recordSettings().frame, Frame::square);
}

TEST_F(AreaEditorTest, PresetsAndReadoutSitBesideTheAreaAndShrinkOnANarrowOne) {
    // Spans y from 18 to 873, leaving 18 points above and 27 below. Neither bar fits outside, so
    // both have to move inside the area.
    setFrame(Frame::free, Rect(0.4, 0.02, 0.5, 0.95));
    auto e = editor();
    e->settle();
    const Rect r = e->shownRect();
    const Point rp = readoutOrigin(r, e->readout()->width(), kScreen);
    const Point pp = presetsOrigin(r, e->presets()->width(), kScreen);
    // Widgets sit on whole points, so the computed origin is rounded in the same way before
    // comparing.
    EXPECT_EQ(e->readout()->pos(), QPoint(int(std::lround(rp.x)), int(std::lround(rp.y))));
    EXPECT_EQ(e->presets()->pos(), QPoint(int(std::lround(pp.x)), int(std::lround(pp.y))));
    EXPECT_LT(e->readout()->y(), r.maxY());  // inside the area's bottom edge
    EXPECT_GT(e->presets()->y(), r.minY());  // inside its top edge
    const int wide = e->presets()->width();

    // Changes the model under a live editor, which has to follow it. The area is now 0.2 * 1440 =
    // 288 wide, and the presets narrow to fit.
    setFrame(Frame::free, Rect(0.4, 0.2, 0.2, 0.5));
    e->settle();
    EXPECT_LT(e->presets()->width(), wide);
    EXPECT_EQ(e->presets()->findChild<CapsuleSegment*>()->segmentWidths()[0], 36);
}

TEST_F(AreaEditorTest, TheWholeScreenShowsOnlyItsOutlineAndTheReadout) {
    setFrame(Frame::full, std::nullopt);
    auto e = editor();
    e->settle();
    EXPECT_EQ(e->presets(), nullptr);
    EXPECT_EQ(e->readout()->y(), 900 - 180);
    // The tolerance of 1 allows for rounding to a whole point when the readout's width is odd.
    EXPECT_NEAR(e->readout()->x() + e->readout()->width() / 2.0, 720, 1);
    EXPECT_FALSE(e->readout()->values().slot);
    // A hover with no button held, near the corner of the screen: the whole screen offers no grip
    // there. The drag after it must not draw either.
    send(*e, QEvent::MouseMove, {5, 5}, Qt::NoButton);
    EXPECT_FALSE(e->edit().near());
    drag(*e, {100, 100}, {400, 400});
    EXPECT_TRUE(lives_.empty());

    const QImage under(1440, 900, QImage::Format_ARGB32_Premultiplied);
    QImage grey = under;
    grey.fill(QColor(100, 100, 100));
    const QImage out = rendered(*e, grey);
    // A point well inside the outline and above the readout, which starts at y = 720, so only
    // dimming could alter it.
    EXPECT_EQ(out.pixelColor(700, 300), QColor(100, 100, 100));  // nothing dimmed
}

// The surround dims outside the area and leaves it clear; with the fill light on it glows in
// the light's colour instead.
TEST_F(AreaEditorTest, SurroundIsDimmedOrLitAroundAClearArea) {
    setFrame(Frame::vertical, Rect(0.55, 0.1, 0.3, 0.8));
    QImage grey(1440, 900, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(200, 200, 200));
    {
        auto e = editor(2);
        const QImage out = rendered(*e, grey);
        const Rect r = e->shownRect();
        EXPECT_EQ(out.pixelColor(int(r.midX()), int(r.midY())), QColor(200, 200, 200));
        // The area starts at x = 0.55 * 1440 = 792, so x = 100 lies in the surround. At scale 2
        // the grey 200 becomes 110.
        EXPECT_NEAR(out.pixelColor(100, 450).red(), 200 * 0.55, 2);
        // The dimming depends on the screen scale: at scale 1 the factor is 0.5 and the result is
        // 100.
        auto e1 = editor(1);
        EXPECT_NEAR(rendered(*e1, grey).pixelColor(100, 450).red(), 200 * 0.5, 2);
    }
    LightSettings light = model_->light();
    light.on = true;
    light.shape = LightSettings::Shape::fill;
    // White light at full level, so the expected colour comes from the kelvin value alone.
    light.colour = false;
    light.whiteLevel = 1;
    model_->setLight(light);
    auto e = editor(2);
    const QImage out = rendered(*e, grey);
    const LightSettings::RGB c = LightSettings::rgb(light.kelvin);
    const QColor at = out.pixelColor(100, 450);
    EXPECT_NEAR(at.redF(), c.red, 0.02);
    EXPECT_NEAR(at.greenF(), c.green, 0.02);
    EXPECT_NEAR(at.blueF(), c.blue, 0.02);
    const Rect r = e->shownRect();
    EXPECT_EQ(out.pixelColor(int(r.midX()), int(r.midY())), QColor(200, 200, 200));
}

// Pictures of the editor over the test picture, for looking at: test-output/area-editor-*.png.
TEST_F(AreaEditorTest, Pictures) {
    struct Shot {
        const char* name;
        Frame frame;
        std::optional<Rect> area;
        bool light;
        LightSettings::Shape shape;
        RecordSettings::Stage stage;
    };
    const Shot shots[] = {
        {"vertical", Frame::vertical, Rect(0.55, 0.1, 0.3, 0.8), false, {}, RecordSettings::Stage::desktop},
        {"free", Frame::free, Rect(0.2, 0.25, 0.45, 0.4), false, {}, RecordSettings::Stage::desktop},
        {"full", Frame::full, std::nullopt, false, {}, RecordSettings::Stage::desktop},
        {"fill", Frame::vertical, Rect(0.55, 0.1, 0.3, 0.8), true, LightSettings::Shape::fill,
         RecordSettings::Stage::desktop},
        {"ring", Frame::square, Rect(0.02, 0.0, 0.3, 0.45), true, LightSettings::Shape::ring,
         RecordSettings::Stage::desktop},
        {"narrow", Frame::vertical, Rect(0.4, 0.2, 0.2, 0.5), false, {}, RecordSettings::Stage::desktop},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        RecordSettings rs = model_->recordSettings();
        rs.setFrame(s.frame);
        rs.area = s.area;
        rs.stage = s.stage;
        model_->setRecordSettings(rs);
        // Starts from defaults for each shot, so nothing of the previous light carries over. The
        // model itself is shared by all shots.
        LightSettings light;
        light.on = s.light;
        light.shape = s.shape;
        light.colour = true;
        light.look = "dusk";
        model_->setLight(light);
        auto e = editor(1);
        const QString file = outputFolder() + QStringLiteral("/area-editor-%1.png").arg(s.name);
        // Checks only that the file was written; what it shows is left to the eye.
        EXPECT_TRUE(rendered(*e, desktop()).save(file));
    }
    // A move held on the vertical centre line, with the corner hint.
    setFrame(Frame::free, Rect(0.2, 0.25, 0.45, 0.4));
    auto e = editor(1);
    const Rect r = e->shownRect();
    send(*e, QEvent::MouseButtonPress, {r.midX(), r.midY()}, Qt::LeftButton);
    // The area is 288 + 648 / 2 = 612 at its middle, and this move puts the middle at 723, 3
    // points from the centre line at 720. Vertically it goes from 405 to 485, away from 450, so
    // just one guide is expected.
    send(*e, QEvent::MouseMove, {720 + 3, r.midY() + 80}, Qt::LeftButton);
    ASSERT_EQ(e->edit().guides().size(), 1u);
    // Saved before the release, while the drag and its guide are still active.
    EXPECT_TRUE(rendered(*e, desktop()).save(outputFolder() + QStringLiteral("/area-editor-guide.png")));
    send(*e, QEvent::MouseButtonRelease, {720 + 3, r.midY() + 80}, Qt::NoButton);
    const Rect m = e->shownRect();
    // Read from the area as it lies after the move above. A free frame offers proportions as the
    // hint on a corner, the reverse of a preset.
    send(*e, QEvent::MouseButtonPress, {m.minX(), m.minY()}, Qt::LeftButton);
    send(*e, QEvent::MouseMove, {m.minX() - 60, m.minY() - 20}, Qt::LeftButton);
    EXPECT_EQ(e->readout()->values().hint, QStringLiteral("пропорции"));
    EXPECT_TRUE(rendered(*e, desktop()).save(outputFolder() + QStringLiteral("/area-editor-corner.png")));
}

}  // namespace
}  // namespace orvane

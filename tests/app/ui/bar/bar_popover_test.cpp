#include "app/ui/bar/bar_popover.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include "app/model/app_model.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/cards/style_card.h"
#include "app/ui/kit/chrome.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;

// The card last built, with the close action it was handed.
struct Card {
    QLabel* label = nullptr;
    BarPopover::Close close;
};

class BarPopoverTest : public ::testing::Test {
protected:
    BarPopoverTest() { anchor.resize(800, 60); }

    std::unique_ptr<BarPopover> make() {
        return std::make_unique<BarPopover>(
            [this](BarPopover::Close close) {
                card.close = std::move(close);
                card.label = new QLabel("карточка");
                card.label->setFixedSize(240, 120);
                return card.label;
            },
            [this] { return now; });
    }

    // The application comes before any widget of the fixture.
    QApplication& app = testing::widgetApplication();
    QWidget anchor;
    Card card;
    double now = 100;
};

TEST_F(BarPopoverTest, AClickRightAfterACloseDoesNotReopenIt) {
    auto popover = make();
    int closes = 0;
    popover->onClose = [&] { ++closes; };
    const QRectF control(300, 6, 36, 48);
    // The very first toggle opens.
    EXPECT_TRUE(popover->toggle(control, &anchor, true));
    EXPECT_TRUE(popover->isShown());
    // The press outside (on the card's control) closes it; that click's toggle follows at once.
    now += 0.05;
    popover->window()->hide();
    EXPECT_EQ(closes, 1);
    EXPECT_DOUBLE_EQ(popover->closedAt(), now);
    now += 0.2;
    EXPECT_FALSE(popover->toggle(control, &anchor, true));
    EXPECT_FALSE(popover->isShown());
    // Later it opens again, with the same card.
    QLabel* first = card.label;
    now += 0.1;
    EXPECT_TRUE(popover->toggle(control, &anchor, true));
    EXPECT_EQ(popover->card(), first);
    // A toggle while shown closes it and says so.
    EXPECT_FALSE(popover->toggle(control, &anchor, true));
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(closes, 2);
    // The card's own close action closes it too.
    now += 1;
    ASSERT_TRUE(popover->toggle(control, &anchor, true));
    card.close();
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(closes, 3);
}

// A card that opened above its control, for want of room under it, grows upwards: it never
// comes down over the control.
TEST_F(BarPopoverTest, ACardOpenedAboveItsControlGrowsUpwards) {
    const QRect screen = anchor.screen()->availableGeometry();
    anchor.move(screen.left(), screen.bottom() - 59);
    auto popover = make();
    const QRectF control(300, 6, 36, 48);
    ASSERT_TRUE(popover->toggle(control, &anchor, true));
    const int controlTop = anchor.mapToGlobal(QPoint(0, 6)).y();
    EXPECT_EQ(popover->window()->geometry().bottom(), controlTop - 7);
    card.label->setFixedSize(260, 300);
    EXPECT_TRUE(testing::eventually([&] {
        QCoreApplication::processEvents();
        return popover->window()->size() == QSize(260, 300) &&
               popover->window()->geometry().bottom() == controlTop - 7;
    })) << popover->window()->geometry().bottom();
    EXPECT_EQ(popover->window()->x() + 130, anchor.mapToGlobal(QPoint(318, 0)).x());
}

TEST_F(BarPopoverTest, TheWindowFollowsTheCardsSizeButNeverAnEmptyOne) {
    auto popover = make();
    ASSERT_TRUE(popover->toggle(QRectF(300, 6, 36, 48), &anchor, true));
    EXPECT_EQ(popover->window()->size(), QSize(240, 120));
    popover->hosting()->onResize(QSize(0, 300));
    popover->hosting()->onResize(QSize(300, 0));
    EXPECT_EQ(popover->window()->size(), QSize(240, 120));
    // A card that grows reaches the window on a later turn of the event loop.
    card.label->setFixedSize(260, 180);
    EXPECT_TRUE(testing::eventually([&] {
        QCoreApplication::processEvents();
        return popover->window()->size() == QSize(260, 180);
    }));
}

TEST_F(BarPopoverTest, ShownPopoversFollowTheBarsGlass) {
    auto shown = make();
    auto closed = make();
    ASSERT_TRUE(shown->toggle({}, &anchor, true));
    BarPopover::barGlass(false);
    // Light only under the system look; the plate look keeps every card dark.
    EXPECT_EQ(schemeOf(shown->window()), cardScheme(false));
    EXPECT_EQ(schemeOf(closed->window()), Scheme::dark);
    closed.reset();
    BarPopover::barGlass(true);
    EXPECT_EQ(schemeOf(shown->window()), Scheme::dark);
}

TEST(BarPopoverPlacementTest, StandsCentredUnderItsControlInsideTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    const QSize size(300, 200);
    struct Case {
        QRect anchor;
        QPoint origin;
    };
    const Case cases[] = {
        {QRect(480, 600 - 200, 40, 40), QPoint(350, 446)},
        // Near the left and right edges it is pushed inside.
        {QRect(10, 100, 40, 40), QPoint(0, 146)},
        {QRect(950, 100, 40, 40), QPoint(700, 146)},
        // No room under the control: above it.
        {QRect(480, 700, 40, 40), QPoint(350, 494)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popoverFrame(c.anchor, size, screen).topLeft(), c.origin) << c.anchor.y();
}

class CardMenusTest : public BarPopoverTest {
protected:
    CardMenusTest() { model = testing::scratchModel(folder); }
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
};

TEST_F(CardMenusTest, ACardsControlHoldsTheHighlightUntilItsPopoverCloses) {
    ControlBarState state;
    state.frames[Control::light] = QRectF(400, 6, 36, 48);
    ControlBarMenus menus(*model, {});
    menus.light();
    EXPECT_EQ(menus.lightPopover(), nullptr);  // no anchor, nothing made
    menus.anchor = &anchor;
    menus.state = &state;
    menus.light();
    ASSERT_NE(menus.lightPopover(), nullptr);
    EXPECT_TRUE(menus.lightPopover()->isShown());
    EXPECT_EQ(state.active(), Control::light);
    // A click on the control while open closes it; the highlight goes with the close.
    state.pointer(QPointF(410, 20));
    menus.light();
    EXPECT_FALSE(menus.lightPopover()->isShown());
    EXPECT_FALSE(state.active());
    EXPECT_FALSE(state.pointer());
    // The style card opens under its own control.
    ControlBarMenus styled(*model, {});
    styled.anchor = &anchor;
    styled.state = &state;
    styled.style();
    ASSERT_NE(styled.stylePopover(), nullptr);
    EXPECT_TRUE(styled.stylePopover()->isShown());
    EXPECT_EQ(state.active(), Control::style);
}

// The light and style popovers drawn for looking at.
TEST_F(CardMenusTest, Gallery) {
    ControlBarState state;
    ControlBarMenus menus(*model, {});
    menus.anchor = &anchor;
    menus.state = &state;
    menus.light();
    QImage light = menus.lightPopover()->window()->grab().toImage();
    menus.lightPopover()->close();
    menus.style();
    // The era pictures come a frame later on screen; draw them now.
    static_cast<StyleCard*>(menus.stylePopover()->card())->loadPictures();
    QImage style = menus.stylePopover()->window()->grab().toImage();
    EXPECT_GT(light.height(), 100);
    EXPECT_GT(style.height(), 100);
    QImage sheet(light.width() + style.width() + 48, std::max(light.height(), style.height()) + 32,
                 QImage::Format_ARGB32);
    sheet.fill(QColor(90, 110, 140));
    QPainter p(&sheet);
    p.drawImage(16, 16, light);
    p.drawImage(light.width() + 32, 16, style);
    p.end();
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    EXPECT_TRUE(sheet.save(out + "/bar-popovers.png"));
}

}  // namespace
}  // namespace orvane

/*
 * Drives the light card as a user would, by sending synthetic mouse, key and enter events straight
 * to its child widgets and then reading back the settings behind the card. Most tests share one
 * path: build a card over a binding or a model, render it offscreen so that layout gives the
 * children real sizes, find a child by type, click it, and compare the binding with the texts now
 * visible. Layout has to come before the clicks, because positions are computed from segment and
 * swatch widths. Some tests also save their picture under the build directory, so the look can be
 * inspected by eye.
 */
#include "app/ui/cards/light_card.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "app/model/app_model.h"
#include "app/ui/cards/galleries.h"
#include "app/ui/cards/light_own_colour.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/plate_button.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/segment.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/app/ui/utf8.h"

namespace orvane {
namespace {

using testing::q;

// Delivers one left-button event synchronously, so the widget has handled it by the time this
// returns. The held buttons are empty on release because Qt reports the state after the event: the
// button that just went up is no longer among them.
void mouse(QWidget& w, QEvent::Type type, QPointF at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

using testing::click;

// Visibility is asked relative to root, so this works for a root that was never shown itself. The
// result lists the KitLabel texts first and the ChangingLabel texts after them, so its order says
// nothing about the layout.
std::vector<QString> visibleTexts(QWidget& root) {
    std::vector<QString> texts;
    for (KitLabel* label : root.findChildren<KitLabel*>())
        if (label->isVisibleTo(&root)) texts.push_back(label->text());
    for (ChangingLabel* label : root.findChildren<ChangingLabel*>())
        if (label->isVisibleTo(&root)) texts.push_back(label->text());
    return texts;
}

// Matches a label's whole text, not a part of it, so an expected string has to be complete,
// punctuation included.
bool shows(QWidget& root, const QString& text) {
    const auto texts = visibleTexts(root);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class LightCardTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first QWidget is constructed, so it is requested
    // before each test body runs.
    void SetUp() override { testing::widgetApplication(); }
};

TEST_F(LightCardTest, TheGalleryShowsFiveCardsSideBySideWithTheirNotes) {
    auto gallery = makeLightCardSamples();
    // Rendering comes first because the card heights and label positions read below exist only
    // after layout.
    const QImage picture = renderOffscreen(*gallery);
    // Five cards of 320 with 24 between them and around them.
    EXPECT_EQ(picture.width(), 5 * 320 + 4 * 24 + 2 * 24);
    const auto cards = gallery->findChildren<LightCard*>();
    ASSERT_EQ(cards.size(), 5);
    // The gallery is as tall as its tallest card plus 24 above and 24 below. max_element returns
    // an iterator, which the index dereferences; the size assertion before it guarantees that
    // there is an element to point at.
    EXPECT_EQ(picture.height(),
              24 * 2 + std::max_element(cards.begin(), cards.end(),
                                        [](auto* a, auto* b) { return a->height() < b->height(); })[0]
                           ->height());
    const char* third = "В файле будет цветная рамка по краю";
    const char* fifth = "Свет вокруг кадра — в файл не попадает";
    EXPECT_FALSE(shows(*cards[0], q(third)));
    EXPECT_TRUE(shows(*cards[2], q(third)));
    EXPECT_TRUE(shows(*cards[4], q(fifth)));
    EXPECT_TRUE(shows(*cards[0], q("Тёплый · кольцо")));
    EXPECT_TRUE(shows(*cards[2], q("Неон · кольцо")));
    EXPECT_TRUE(shows(*cards[4], q("Свой · заливка")));
    EXPECT_TRUE(shows(*cards[4], q("Яркий снизу — как фонарик под подбородком")));
    // The own colour panel shows only on the own-colour card.
    for (int i = 0; i < 5; ++i) {
        auto* panel = cards[i]->findChild<OwnColourPanel*>();
        // A card without a panel and a card with a hidden one both count as not showing it; only
        // index 4, the own-colour card, may show it.
        EXPECT_EQ(panel && panel->isVisibleTo(cards[i]), i == 4) << i;
    }
    // Every one-line text has the width it needs and stays inside its card.
    for (LightCard* card : cards) {
        for (KitLabel* label : card->findChildren<KitLabel*>()) {
            if (!label->isVisibleTo(card)) continue;
            // Labels whose height depends on their width can wrap, so being narrower than their
            // size hint is fine for them. The others need the full hint, with one pixel allowed
            // for rounding.
            if (!label->hasHeightForWidth()) {
                EXPECT_GE(label->width() + 1, label->sizeHint().width()) << label->text().toStdString();
            }
            const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
            EXPECT_TRUE(card->rect().contains(inCard)) << label->text().toStdString();
        }
    }
    // Every control a screen reader meets on the own-colour card has its name and role.
    for (QWidget* control : cards[4]->findChildren<QWidget*>()) {
        // Limits the check to the controls named here by type. Direct children of a SwitchRow are
        // passed over, as are controls hidden on this card.
        const bool painted = qobject_cast<KitControl*>(control) || qobject_cast<LightField*>(control) ||
                             qobject_cast<GradientPreview*>(control);
        if (!painted || !control->isVisibleTo(cards[4]) || qobject_cast<SwitchRow*>(control->parentWidget()))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(a, nullptr);
        // Client is the role Qt's stock widget interface reports when no other is given, so seeing
        // it would mean that the control never declared its own.
        EXPECT_NE(a->role(), QAccessible::Client) << control->metaObject()->className();
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
    }
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    // QImage::save does not create directories, so the folder has to exist before the picture is
    // written.
    QDir().mkpath(out);
    EXPECT_TRUE(picture.save(out + QStringLiteral("/light-cards.png")));
}

TEST_F(LightCardTest, ClicksWriteThroughTheBindingAndTheCardFollows) {
    // Called without arguments the binding reads, and with a value it writes. The card and the
    // test look at the same stored settings, which is how a click shows up in light().
    auto light = LightBinding::stored({});
    LightCard card(light, std::nullopt);
    renderOffscreen(card);
    // The colour segment switches to colour and the light on.
    auto* mode = card.findChildren<CapsuleSegment*>().value(0);
    ASSERT_NE(mode, nullptr);
    const auto widths = mode->segmentWidths();
    // Aims at the middle of the second segment: 2 of inset, the whole first segment, then half of
    // the second. With widths of 100 and 80 that is x = 2 + 100 + 40 = 142.
    click(*mode, QPointF(2 + widths[0] + widths[1] / 2, 14));
    EXPECT_TRUE(light().colour);
    EXPECT_TRUE(light().on);
    renderOffscreen(card);
    // The last swatch of the colour row is the own colour: the panel opens.
    std::vector<LightSwatch*> swatches;
    // Swatches hidden in the current mode are filtered out, so that back() is the last one a user
    // could click.
    for (LightSwatch* s : card.findChildren<LightSwatch*>())
        if (s->isVisibleTo(&card)) swatches.push_back(s);
    ASSERT_EQ(swatches.size(), 8u);
    click(*swatches.back(), QPointF(swatches.back()->width() / 2.0, 15));
    EXPECT_EQ(light().look, "own");
    auto* panel = card.findChild<OwnColourPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisibleTo(&card));
    EXPECT_TRUE(shows(card, LightCardRules::caption(light())));

    // The field moves the first stop; the accessible value names it.
    renderOffscreen(card);
    auto* field = card.findChild<LightField*>();
    ASSERT_NE(field, nullptr);
    // The rule that places the handle also supplies the click position, so this checks the way
    // from a stop to a point and back. Hue 230 with softness 0 must come back exactly.
    click(*field, LightFieldRules::point({230, 0}));
    EXPECT_EQ(light().stops[0], (LightSettings::Stop{230, 0}));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), q("Оттенок"));
    EXPECT_EQ(a->text(QAccessible::Value), q("синий"));
    // With Shift held, the arrow moves the hue by 20, from 230 to 250.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
    QApplication::sendEvent(field, &right);
    EXPECT_EQ(light().stops[0].hue, 250);

    // The right chip of two stops selects the second; removal leaves the add button.
    auto chips = card.findChildren<StopChip*>();
    ASSERT_EQ(chips.size(), 2);
    click(*chips[1], QPointF(50, 14));
    EXPECT_EQ(card.editing(), 1);
    // Shortens the list to one stop through the binding instead of a control, then refreshes the
    // card by hand. The second chip stays in place but turns from a stop into the add button, so
    // the same click that selected a colour before now adds one and selects it.
    LightSettings one = light();
    one.stops.resize(1);
    light(one);
    card.refresh();
    EXPECT_FALSE(chips[1]->isStop());
    click(*chips[1], QPointF(50, 14));
    EXPECT_EQ(light().stops.size(), 2u);
    EXPECT_EQ(card.editing(), 1);

    // Remembering shows a current swatch and drops the word.
    renderOffscreen(card);
    EXPECT_TRUE(shows(card, q("Запомнить")));
    // Leaving stores the own colour among the recents. Once it is there, the offer to remember it
    // has no purpose and disappears.
    LightCardRules::leave(light);
    card.refresh();
    EXPECT_FALSE(shows(card, q("Запомнить")));
}

TEST_F(LightCardTest, TheDirectionPreviewDragsAndResets) {
    LightSettings start;
    start.colour = true;
    start.look = "dusk";
    auto light = LightBinding::stored(start);
    auto editing = Binding<int>::stored(0);
    GradientPreview preview(light, editing);
    renderOffscreen(preview);
    // No angle is set, so the look's own angle of 0 applies and handle 1 stands at the right end
    // of the preview. Grabbing it there and pulling it straight below the centre (36, 23) gives 90
    // degrees, and editing moves from stop 0 to stop 1 with the grabbed handle.
    const QPointF handle = GradientPreviewRules::position(0, 1);
    mouse(preview, QEvent::MouseButtonPress, handle);
    mouse(preview, QEvent::MouseMove, QPointF(36, 45));
    mouse(preview, QEvent::MouseButtonRelease, QPointF(36, 45));
    EXPECT_EQ(light().angle, std::optional<double>(90));
    EXPECT_TRUE(light().on);
    EXPECT_EQ(editing(), 1);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(36, 23), preview.mapToGlobal(QPointF(36, 23)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&preview, &twice);
    // The double click clears the angle instead of setting it to 0. The preview then falls back to
    // the look's own angle, which is why the spoken direction is left to right again.
    EXPECT_FALSE(light().angle);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&preview);
    ASSERT_NE(a, nullptr);
    preview.refresh();
    EXPECT_EQ(a->text(QAccessible::Name), q("Направление света"));
    EXPECT_EQ(a->text(QAccessible::Value), q("слева направо"));
}

TEST_F(LightCardTest, ACardOfTheModelFollowsItAndWritesIntoIt) {
    // Declared before the model so that it is destroyed after it: the folder outlives the model
    // that was built on it.
    QTemporaryDir folder;
    const auto scratch = testing::scratchModel(folder);
    AppModel& model = *scratch;
    // The two cards differ only in when they show the note: this one waits for the record setup to
    // open, while the other shows it at all times. Neither is refreshed by hand in this test, so
    // each change seen below reached the cards through the model.
    auto popover = LightCard::forModel(model, LightCard::NoteWhen::duringSetup);
    auto setup = LightCard::forModel(model, LightCard::NoteWhen::always);
    renderOffscreen(*popover);
    const QString off = q("Экран светит на лицо; после дубля гаснет");
    EXPECT_FALSE(shows(*popover, off));
    EXPECT_TRUE(shows(*setup, off));
    model.setRecordSetup(true);
    EXPECT_TRUE(shows(*popover, off));

    // A change made elsewhere shows in both cards; a click in one writes the model.
    LightSettings neon = model.light();
    neon.colour = true;
    neon.look = "dusk";
    model.setLight(neon);
    EXPECT_TRUE(shows(*popover, q("Неон · кольцо")));
    auto* shape = popover->findChildren<CapsuleSegment*>().value(1);
    ASSERT_NE(shape, nullptr);
    // The change of look altered the card's texts, so it is laid out again before segment widths
    // are read and turned into a click position.
    renderOffscreen(*popover);
    const auto widths = shape->segmentWidths();
    click(*shape, QPointF(2 + widths[0] + widths[1] / 2, 14));
    EXPECT_EQ(model.light().shape, LightSettings::Shape::fill);
    EXPECT_TRUE(model.light().on);
    EXPECT_TRUE(shows(*setup, q("Неон · заливка")));
    EXPECT_TRUE(shows(*setup, q("На дубль заливка станет кольцом — оно будет в файле")));
}

TEST_F(LightCardTest, TheRightChipOffersRemovalWhileThePointerIsOverIt) {
    LightSettings l;
    l.on = true;
    l.colour = true;
    l.look = "own";
    auto light = LightBinding::stored(l);
    LightCard card(light, std::nullopt);
    renderOffscreen(card);
    auto chips = card.findChildren<StopChip*>();
    ASSERT_EQ(chips.size(), 2);
    for (StopChip* chip : chips) {
        // No real pointer moves in a test, so both chips are told that it has entered them. That
        // isolates the rule being checked: the first colour never offers removal, even under the
        // pointer.
        QEnterEvent enter(QPointF(50, 14), QPointF(50, 14), chip->mapToGlobal(QPointF(50, 14)));
        QApplication::sendEvent(chip, &enter);
    }
    auto* remove0 = chips[0]->findChild<PressSign*>();
    auto* remove1 = chips[1]->findChild<PressSign*>();
    ASSERT_NE(remove1, nullptr);
    EXPECT_FALSE(remove0->isVisibleTo(chips[0]));
    EXPECT_TRUE(remove1->isVisibleTo(chips[1]));
    auto* field = card.findChild<LightField*>();
    // Only the press is sent here, so the field stays held while the picture is taken; the release
    // follows after saving.
    mouse(*field, QEvent::MouseButtonPress, LightFieldRules::point({300, 0.5}));
    EXPECT_TRUE(field->held());
    const QImage picture = renderOffscreen(card);
    EXPECT_TRUE(picture.save(QStringLiteral(ORVANE_BINARY_DIR) +
                             QStringLiteral("/test-output/light-card-hover.png")));
    mouse(*field, QEvent::MouseButtonRelease, LightFieldRules::point({300, 0.5}));
    EXPECT_FALSE(field->held());
    // The position is in the sign's own coordinates. After removal the sign hides although no
    // leave event was sent, because its chip no longer stands for a stop.
    click(*remove1, QPointF(7, 7));
    EXPECT_EQ(light().stops.size(), 1u);
    EXPECT_EQ(card.editing(), 0);
    EXPECT_FALSE(chips[1]->isStop());
    EXPECT_FALSE(remove1->isVisibleTo(chips[1]));
}

TEST_F(LightCardTest, WarningsKeepToOneLineAndShowWholeInTheTooltip) {
    QWidget row;
    auto* line = new QHBoxLayout(&row);
    for (std::vector<LightSettings::Stop> stops :
         std::vector<std::vector<LightSettings::Stop>>{{{240, 0}}, {{120, 0.2}}, {{285, 0}}}) {
        LightSettings l;
        l.on = true;
        l.colour = true;
        l.look = "own";
        l.stops = stops;
        // The layout gives each card to row, which deletes it. Top alignment keeps every card at
        // its own height; without it the layout would stretch them all to the row, and comparing
        // heights below would prove nothing.
        line->addWidget(new LightCard(LightBinding::stored(l), std::nullopt), 0, Qt::AlignTop);
    }
    const QImage picture = renderOffscreen(row);
    const auto cards = row.findChildren<LightCard*>();
    ASSERT_EQ(cards.size(), 3);
    const QString weak = q("Синий светит слабее белого — сделай мягче или прибавь яркость");
    EXPECT_TRUE(shows(*cards[0], weak));
    EXPECT_TRUE(shows(*cards[1], q("Зелёный делает кожу серой")));
    // The tooltip carries the complete sentence, whatever the width of the line leaves visible.
    EXPECT_EQ(cards[0]->warningLine()->toolTip(), weak);
    // The cards stand as tall as each other: no warning takes a second line.
    EXPECT_EQ(cards[0]->height(), cards[1]->height());
    for (LightCard* card : cards) {
        QWidget* warning = card->warningLine();
        EXPECT_EQ(warning->height(), 14);
        EXPECT_TRUE(card->rect().contains(QRect(warning->mapTo(card, QPoint(0, 0)), warning->size())));
        for (KitLabel* label : warning->findChildren<KitLabel*>()) {
            if (!label->isVisibleTo(card)) continue;
            EXPECT_FALSE(label->hasHeightForWidth()) << label->text().toStdString();
            // Maps the label's right edge into card coordinates, which catches a label that runs
            // out of the card through its nested parents.
            EXPECT_LE(label->mapTo(card, QPoint(label->width(), 0)).x(), card->width());
        }
    }
    EXPECT_TRUE(picture.save(QStringLiteral(ORVANE_BINARY_DIR) +
                             QStringLiteral("/test-output/light-card-warnings.png")));
}

TEST_F(LightCardTest, TheOwnColourPanelSlidesInAndOutWhileTheCardIsSeen) {
    LightSettings l;
    l.on = true;
    l.colour = true;
    // The binding works on the local settings by reference, so l is declared before the card and
    // outlives it. Changing l directly is unseen by the card until refresh() is called.
    LightCard card(LightBinding{[&] { return l; }, [&](LightSettings v) { l = std::move(v); }}, std::nullopt);
    // Makes show() mark the card as visible without putting a window on the screen. The slide
    // belongs to a visible card, so an offscreen render alone would not do here.
    card.setAttribute(Qt::WA_DontShowOnScreen);
    card.show();
    EXPECT_EQ(card.ownShown(motionNow()), std::nullopt);

    // Taken before the refresh, so the slide starts at this moment or slightly later. The bounds
    // are loose for that reason: near 0 at t, somewhere between 0.2 and 0.8 at t + 0.15, and
    // exactly 1 once it has finished.
    const double t = motionNow();
    l.look = "own";
    l.stops = {{240, 0}, {30, 1}};
    card.refresh();
    ASSERT_TRUE(card.ownShown(t).has_value());
    EXPECT_LT(*card.ownShown(t), 0.1);
    EXPECT_GT(*card.ownShown(t + 0.15), 0.2);
    EXPECT_LT(*card.ownShown(t + 0.15), 0.8);
    EXPECT_DOUBLE_EQ(*card.ownShown(t + 1), 1);

    const double out = motionNow();
    // Going back to the default look closes the panel. The value ends at 0 and not at nullopt,
    // which is what a card that has never slid reports.
    l.look = LightSettings().look;
    card.refresh();
    EXPECT_DOUBLE_EQ(*card.ownShown(out + 1), 0);
}

}  // namespace
}  // namespace orvane

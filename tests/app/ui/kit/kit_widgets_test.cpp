/*
 * Drives the kit's widgets in an off-screen application and checks what they write to their
 * bindings, what they paint and what they tell a screen reader. A typical test wraps a stored
 * Binding in a widget, gives it a width, lays it out with renderOffscreen or showUnseen, clicks at
 * widget coordinates and reads the binding, the accessible interface or single pixels. The choice
 * between the two matters: motion tests need showUnseen, because a widget that has not been shown
 * takes its new state without animating. Motion queries take a time in seconds, so the tests ask
 * about a later moment instead of waiting for it. The gallery test also saves its pictures in the
 * build folder.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>

#include "app/ui/kit/chrome.h"
#include "app/ui/kit/decorations.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/haptics.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/kit_menu.h"
#include "app/ui/kit/notices.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/segment.h"
#include "app/ui/kit/sliders.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

using testing::click;

// Every one-line text in `root` has the width its text needs.
void expectTextsUnclipped(QWidget& root) {
    // findChildren searches the whole tree below `root`, so labels nested inside rows and buttons
    // are checked too.
    for (KitLabel* label : root.findChildren<KitLabel*>()) {
        // A label whose height depends on its width may be narrower than its hint, because it can
        // wrap onto more lines. Hidden labels are left out, since nobody sees them clipped.
        if (!label->isVisible() || label->hasHeightForWidth()) continue;
        EXPECT_GE(label->width(), std::ceil(textWidth(kitFont(11, KitWeight::regular), QString())))
            << label->text().toStdString();
        // One pixel of slack for rounding: a label with a hint of 81 passes at a width of 80 and
        // fails at 79.
        EXPECT_GE(label->width() + 1, label->sizeHint().width()) << label->text().toStdString();
    }
}

// Makes sure the shared QApplication exists before a test body runs, since Qt allows no QWidget to
// be constructed without one.
class KitWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::widgetApplication(); }
};

TEST_F(KitWidgetsTest, ASwitchRowFlipsFromAnywhereAndSpeaksItsState) {
    // A binding is read by calling it without an argument and written by calling it with one. The
    // test and the widget share the stored value, so a click shows up in `on()`.
    auto on = Binding<bool>::stored(false);
    SwitchRow row(QStringLiteral("Звук компьютера"), QStringLiteral("Всё, что играет"), on);
    row.setFixedWidth(320);
    renderOffscreen(row);
    click(row, QPointF(200, 24));  // the gap between the texts and the switch
    EXPECT_TRUE(on());
    // Qt keeps the interface and owns it, so it is not deleted here. The same pointer is asked
    // again after the second click, which proves that the spoken value follows the row and is not
    // fixed when the interface is made.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Звук компьютера"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Вкл"));
    // The second click lands on another spot, near the top left corner, and has to turn the switch
    // back off.
    click(row, QPointF(10, 10));
    EXPECT_FALSE(on());
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Выкл"));
}

TEST_F(KitWidgetsTest, ASegmentWithoutAChoiceShowsNoPlateUntilOneIsTapped) {
    // An index of -1 matches no segment, so the first picture shows the control without a plate
    // and serves as the reference for the later one.
    auto choice = Binding<int>::stored(-1);
    CapsuleSegment seg({{QStringLiteral("Весь экран"), {}, {}},
                        {QStringLiteral("9:16"), {}, {}},
                        {QStringLiteral("1:1"), {}, {}}},
                       choice, {26, 60, std::nullopt});
    const QImage none = renderOffscreen(seg);
    const auto widths = seg.segmentWidths();
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_GE(widths[0], 60);
    // The control is as wide as its segments plus 2 pixels at either end, rounded up: widths of
    // 80.4, 60 and 60 give 204.4 and so 205.
    EXPECT_EQ(seg.width(), static_cast<int>(std::ceil(widths[0] + widths[1] + widths[2] + 4)));
    // The middle of the third segment: the left inset of 2, the two segments before it, then half
    // its own width.
    click(seg, QPointF(2 + widths[0] + widths[1] + widths[2] / 2, 15));
    EXPECT_EQ(choice(), 2);
    const QImage chosen = renderOffscreen(seg);
    // The plate lightens the chosen segment.
    const QPoint spot(static_cast<int>(2 + widths[0] + widths[1] + 4), 15);
    // The same pixel is compared in both pictures, 4 pixels inside the third segment's left edge
    // and so away from its middle. The margin of 10 grey levels asks for a visible plate, not a
    // rounding difference.
    EXPECT_GT(qGray(chosen.pixel(spot)), qGray(none.pixel(spot)) + 10);
    // Segment values of any kind bind through their index.
    enum class Shape { full, vertical };
    auto shape = Binding<Shape>::stored(Shape::vertical);
    // The index is the value's position in the given list: `vertical` reads as 1, and writing 0
    // stores `full` in `shape`. Reordering the list would change what each index means.
    Binding<int> index = CapsuleSegment::indexOf<Shape>({Shape::full, Shape::vertical}, shape);
    EXPECT_EQ(index(), 1);
    index(0);
    EXPECT_EQ(shape(), Shape::full);
}

TEST_F(KitWidgetsTest, AColourTrackTicksOnceWhenTheKnobReachesASnap) {
    auto value = Binding<double>::stored(0);
    // The numbers that the checks below rest on are the snap at 0.5 and the step of 0.1 for the
    // accessible actions. The text "4000 K" is what a screen reader hears in place of the bare
    // fraction.
    ColourTrack track(value,
                      {{Qt::red, Qt::blue}, Qt::white, {}, {0.5}, 0.05, QStringLiteral("4000 K"), 0.1, 22});
    track.setFixedWidth(222);
    renderOffscreen(track);
    // The counter belongs to the whole process and may already have been raised by other tests, so
    // only its growth is compared.
    const auto before = Haptics::count();
    // The knob travels 222 - 22 = 200 pixels, starting 11 from the left edge. Here x is 115, which
    // means 0.52, and the track pulls that to the snap at 0.5.
    click(track, QPointF(11 + 200 * 0.52, 11));
    EXPECT_DOUBLE_EQ(value(), 0.5);
    EXPECT_EQ(Haptics::count(), before + 1);
    // x is 109, or 0.49, which snaps to 0.5 as well. The value was already there, so the second
    // click must not tick again.
    click(track, QPointF(11 + 200 * 0.49, 11));
    EXPECT_EQ(Haptics::count(), before + 1);
    EXPECT_FALSE(track.held());
    // A screen reader steps it without snapping and stops at the end.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&track);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(value(), 0.6);
    value(0.95);
    // 0.95 plus a step of 0.1 would be 1.05; the value has to be held at 1.
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(value(), 1);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("4000 K"));
}

// Shown without a screen, so that its motion runs as it would in a window.
void showUnseen(QWidget& w) {
    // With this attribute Qt treats the widget as visible without putting a window on the screen.
    // It must be set before show() to have that effect.
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
}

TEST_F(KitWidgetsTest, ATileSwapsItsSymbolInPlaceOnlyWhenTheSymbolChanges) {
    auto mic = Binding<bool>::stored(false);
    ToggleTile tile(QStringLiteral("Микрофон"), QStringLiteral("mic"), mic);
    tile.setFixedWidth(160);
    showUnseen(tile);
    // The result is optional: it holds the symbol being replaced while a swap runs and is empty
    // otherwise.
    EXPECT_FALSE(tile.swappingFrom(motionNow()));
    click(tile, QPointF(40, 30));
    ASSERT_TRUE(mic());
    // The tile showed the crossed-out symbol while the microphone was off, so that is the one on
    // its way out after the click.
    EXPECT_EQ(tile.swappingFrom(motionNow()), QStringLiteral("mic.slash"));
    EXPECT_FALSE(tile.swappingFrom(motionNow() + 5)) << "the swap ends";

    // A symbol without a crossed-out form stays; nothing is swapped.
    auto screen = Binding<bool>::stored(false);
    ToggleTile plain(QStringLiteral("Экран"), QStringLiteral("display"), screen);
    plain.setFixedWidth(160);
    showUnseen(plain);
    click(plain, QPointF(40, 30));
    // Proves that the click arrived. Without this, a missed click would also leave no swap and the
    // next check would pass for the wrong reason.
    ASSERT_TRUE(screen());
    EXPECT_FALSE(plain.swappingFrom(motionNow()));

    // Unseen, the tile shows the new symbol at once.
    auto quiet = Binding<bool>::stored(false);
    ToggleTile hidden(QStringLiteral("Микрофон"), QStringLiteral("mic"), quiet);
    // The binding is changed directly, not through a click, so refresh() is called to make the
    // tile take up the new value.
    quiet(true);
    hidden.refresh();
    EXPECT_FALSE(hidden.swappingFrom(motionNow()));
}

// A title too wide for its tile breaks onto a second line at a space instead of losing its end;
// the tile grows by that line. A single word too wide stays on one line, elided.
TEST_F(KitWidgetsTest, ATilesLongTitleTakesASecondLine) {
    auto on = Binding<bool>::stored(true);
    const int width = 132;  // a tile of the sound card: (300 - 2 × 14 - 8) / 2
    ToggleTile shortTitle(QStringLiteral("Микрофон"), QStringLiteral("mic"), on);
    ToggleTile longTitle(QStringLiteral("Звук компьютера"), QStringLiteral("waveform"), on);
    ToggleTile oneWord(QStringLiteral("Звуккомпьютераимикрофона"), QStringLiteral("waveform"), on);
    // The title has the tile's width less a margin of 12 on either side, 132 - 24 = 108. In a font
    // narrow enough to fit the title there, the height comparison would mean nothing, so the test
    // stops here.
    ASSERT_GT(textWidth(kitFont(13, KitWeight::medium), QStringLiteral("Звук компьютера")), width - 24)
        << "the title fits on one line here: the case shows nothing";
    const double line = QFontMetricsF(kitFont(13, KitWeight::medium)).lineSpacing();
    // Heights are whole pixels while the line spacing may be a fraction, hence the tolerance of 1.
    EXPECT_NEAR(longTitle.heightForWidth(width) - shortTitle.heightForWidth(width), line, 1);
    EXPECT_EQ(oneWord.heightForWidth(width), shortTitle.heightForWidth(width));

    // The second line is drawn: ink under the first line's place.
    longTitle.setFixedSize(width, longTitle.heightForWidth(width));
    // The ink count below looks for light pixels, so the scheme is fixed to the one with light
    // text on a dark ground, whatever the desktop uses.
    forceScheme(longTitle, Scheme::dark);
    const QImage image = renderOffscreen(longTitle);
    const double titleTop = 12 + 36 + 8;  // margin, circle, gap
    int ink = 0;
    // With a line spacing of 16 the second line would span rows 72 to 88, and rows 74 to 85 are
    // scanned. Leaving out two rows at either end keeps the edges of neighbouring lines from
    // counting as ink.
    for (int y = int(titleTop + line) + 2; y < int(titleTop + 2 * line) - 2; ++y)
        for (int x = 12; x < width - 12; ++x) ink += qGray(image.pixel(x, y)) > 180;
    EXPECT_GT(ink, 20);
}

TEST_F(KitWidgetsTest, AProgressNumberCountsToItsNewValueWhileSeen) {
    ProgressLine line(QStringLiteral("Загрузка модели"), 0.2);
    line.setFixedWidth(240);
    showUnseen(line);
    // Taken before the change, so that asking for this moment gives the number from which the
    // count sets out.
    const double before = motionNow();
    line.setFraction(0.8);
    EXPECT_EQ(line.percentText(before), QStringLiteral("20 %"));
    EXPECT_EQ(line.percentText(before + 5), QStringLiteral("80 %"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&line);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("80 %"))
        << "a screen reader hears the end value at once";

    // With less motion, and before the line is seen, the number jumps.
    ReducedMotion::setForTesting(true);
    // Whether to animate is decided inside setFraction. The override can therefore be dropped
    // right after the call, and the number stays at its end value even for the earlier time
    // `before`.
    line.setFraction(0.5);
    ReducedMotion::setForTesting(std::nullopt);
    EXPECT_EQ(line.percentText(before), QStringLiteral("50 %"));
    ProgressLine unseen(QStringLiteral("Загрузка модели"), 0.2);
    // This line was never shown, so there is no count to run and the new number holds for any time
    // asked.
    unseen.setFraction(0.9);
    EXPECT_EQ(unseen.percentText(before), QStringLiteral("90 %"));
}

// A card builds its header on its own first: showing a part of it as a window of its own would
// close every open popup, the card's among them.
TEST_F(KitWidgetsTest, AHeaderMadeWithoutAParentShowsNoWindowOfItsOwn) {
    // Counts every window shown meanwhile, however briefly.
    struct Windows : QObject {
        int shown = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            // Installed on the application object, the filter sees the events of its objects, so
            // top-level widgets must be picked out. It returns false to let the events go on to
            // their receivers.
            if (event->type() == QEvent::Show)
                if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) ++shown;
            return false;
        }
    } windows;
    qApp->installEventFilter(&windows);
    {
        CardHeader header(QStringLiteral("Стиль"), QStringLiteral("Дискета · конец 90-х"));
        // The value is set, cleared and set again while the header still has no parent. A part
        // made visible before it has been placed inside the header would be a window of its own
        // and would be counted.
        header.setValue(QStringLiteral("Мой стол · сейчас"));
        header.setValue(QString());
        header.setValue(QStringLiteral("Флешка · конец 00-х"));
    }
    qApp->removeEventFilter(&windows);
    EXPECT_EQ(windows.shown, 0);
}

TEST_F(KitWidgetsTest, ALongButtonTitleWidensTheButton) {
    CardButton shortButton(QStringLiteral("Ок"), {});
    CardButton longButton(QStringLiteral("Выбрать другую папку для записей"), {});
    EXPECT_EQ(shortButton.sizeHint().height(), longButton.sizeHint().height());
    // The hint must leave more than 19 pixels beside the text: for a text 200 wide, 220 passes and
    // 219 fails.
    EXPECT_GT(
        longButton.sizeHint().width(),
        textWidth(kitFont(12, KitWeight::medium), QStringLiteral("Выбрать другую папку для записей")) + 19);
}

// The whole kit on one card, written where a person can look at it.
TEST_F(KitWidgetsTest, TheKitGalleryDrawsEveryControlUnclipped) {
    // The card lives on the stack and owns the rest: the plate through its parent argument, the
    // controls because the layout gives them the card as parent.
    QWidget card;
    card.setAttribute(Qt::WA_TranslucentBackground);
    // The plate is made first, so it lies at the bottom of the stacking order, behind the
    // controls. It is not in the layout and gets its size by hand further down.
    auto* plate = new GlassPlate(16, false, &card);
    auto* column = new QVBoxLayout(&card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(new CardHeader(QStringLiteral("Запись"), QStringLiteral("1920 × 1080 · 60 к/с")));
    auto* chips = new QHBoxLayout;
    chips->addWidget(new BarChip(QStringLiteral("display"), QStringLiteral("Экран"),
                                 QStringLiteral("Где идёт сцена"), Binding<bool>::stored(false)));
    chips->addWidget(new BarChip(QStringLiteral("sun.max"), QStringLiteral("Свет"),
                                 QStringLiteral("Свет экрана"), Binding<bool>::stored(true)));
    chips->addWidget(new CardButton(QStringLiteral("Показать в папке"), {}));
    chips->addStretch(1);
    column->addLayout(chips);
    column->addWidget(new CardDivider);
    column->addWidget(new ChoiceRow(
        true, {QStringLiteral("Как на экране"), QStringLiteral("Рабочий стол со значками")}, {}));
    column->addWidget(new ChoiceRow(
        false,
        {QStringLiteral("Прозрачно"),
         QStringLiteral("Только окна: фон файла прозрачный, его понимают не все программы"), true, false},
        {}));
    column->addWidget(new SwitchRow(QStringLiteral("Звук компьютера"),
                                    QStringLiteral("Всё, что играет в системе"),
                                    Binding<bool>::stored(true)));
    column->addWidget(new SwitchRow(QStringLiteral("Микрофон"), QStringLiteral("Встроенный микрофон"),
                                    Binding<bool>::stored(false)));
    auto* tiles = new QHBoxLayout;
    tiles->addWidget(new ToggleTile(QStringLiteral("Микрофон"), QStringLiteral("mic"),
                                    Binding<bool>::stored(true), {std::nullopt, 0.95, false}));
    tiles->addWidget(new ToggleTile(QStringLiteral("Звук"), QStringLiteral("speaker.wave.2"),
                                    Binding<bool>::stored(false),
                                    {QStringLiteral("Не записывается"), {}, false}));
    column->addLayout(tiles);
    column->addWidget(new ToggleTile(QStringLiteral("Хлопки"), QStringLiteral("hands.clap"),
                                     Binding<bool>::stored(true), {std::nullopt, std::nullopt, true}));
    column->addWidget(
        new SettingRow(QStringLiteral("Кадр"),
                       new CapsuleSegment({{QStringLiteral("Весь"), QStringLiteral("display"), {}},
                                           {QStringLiteral("9:16"), QStringLiteral("rectangle.portrait"), {}},
                                           {QStringLiteral("1:1"), {}, {}}},
                                          Binding<int>::stored(1), {24, 0, 14.0})));
    column->addWidget(new CapsuleSlider(Binding<double>::stored(0.6), QStringLiteral("sun.max.fill"), 24));
    column->addWidget(new ColourTrack(Binding<double>::stored(0.35),
                                      {{QColor(255, 140, 40), QColor(255, 240, 220), QColor(200, 220, 255)},
                                       QColor(255, 220, 180),
                                       {{0, 0.1}},
                                       {0.5},
                                       0.03,
                                       QStringLiteral("4200 K"),
                                       0.05,
                                       22}));
    column->addWidget(new ProgressLine(QStringLiteral("Загрузка модели"), 0.125));
    column->addWidget(new SetupField(QStringLiteral("Название записи"), Binding<QString>::stored({})));
    column->addWidget(new EmptyCard(QStringLiteral("folder"), QStringLiteral("Нет своих обоев"),
                                    QStringLiteral("Перетащи сюда картинки или выбери их в папке"),
                                    QStringLiteral("Выбрать…"), {}));
    // Less the two margins of 14, this leaves 312 pixels for the controls, narrow enough to put
    // the longer texts to the test.
    card.setFixedWidth(340);
    // Rendered twice on purpose. The card's height is known only after the first pass has laid it
    // out; the plate then takes that size and the second pass draws it.
    QImage picture = renderOffscreen(card);
    plate->setGeometry(card.rect());
    picture = renderOffscreen(card);
    expectTextsUnclipped(card);
    EXPECT_GT(picture.height(), 500);
    // A screen reader or a scripted check finds every control by its Russian label and role;
    // sliders and the switch drawn inside a switch row take their label from their host.
    int named = 0;
    for (KitControl* control : card.findChildren<KitControl*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(a, nullptr);
        // Client is the role Qt reports for a plain widget that declares none, so meeting it here
        // means that a control forgot to state its role.
        EXPECT_NE(a->role(), QAccessible::Client) << control->metaObject()->className();
        // Only the name check is waived for these controls; their role has already been checked
        // above.
        const bool hostNamed = qobject_cast<CapsuleSlider*>(control) || qobject_cast<ColourTrack*>(control) ||
                               qobject_cast<SwitchRow*>(control->parentWidget());
        if (hostNamed) continue;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
        ++named;
    }
    // Guards the loop itself, which would pass without checking a name if the search found nothing
    // or the exemption grew too wide.
    EXPECT_GE(named, 10);
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    // The result of mkpath needs no check of its own, because saving fails if the folder is not
    // there.
    EXPECT_TRUE(picture.save(out + QStringLiteral("/kit-gallery.png")));

    // The choosers' decorations: key caps in a glass capsule over ghost windows.
    QWidget stage;
    stage.setFixedSize(640, 360);
    auto* ghosts = new GhostWindows(QSizeF(640, 360), &stage);
    // The start is put ten seconds into the past, so that the picture does not catch the windows
    // at the beginning of their motion.
    ghosts->setAlive(true, true, motionNow() - 10);
    auto* hint = new QWidget;
    auto* hints = new QHBoxLayout(hint);
    hints->setContentsMargins(14, 6, 14, 6);
    hints->addWidget(new KeyCap(QStringLiteral("Enter")));
    hints->addWidget(new KitLabel(QStringLiteral("выбрать"), 12, KitWeight::medium));
    hints->addWidget(new KeyCap(QStringLiteral("Esc")));
    hints->addWidget(new KitLabel(QStringLiteral("отмена"), 12, KitWeight::medium));
    // The capsule takes the hint in as its descendant, which is why the search for key caps below
    // starts from the capsule.
    auto* capsule = new GlassCapsule(hint, 0.3, &stage);
    // The size must be settled before the move, which uses the width to centre the capsule on x =
    // 320: a width of 200 puts its left edge at 220.
    capsule->adjustSize();
    capsule->move(320 - capsule->width() / 2, 160);
    const QImage decorations = renderOffscreen(stage);
    EXPECT_TRUE(decorations.save(out + QStringLiteral("/kit-decorations.png")));
    EXPECT_GE(capsule->findChildren<KeyCap*>().front()->width(), 22);
}

TEST_F(KitWidgetsTest, AChangingLabelCrossFadesOrRollsItsNewTextWhileSeen) {
    for (const auto change : {ChangingLabel::Change::fade, ChangingLabel::Change::count}) {
        ChangingLabel label(11, KitWeight::medium, KitLabel::Tone::sub(), change);
        label.setText(QStringLiteral("70 %"));
        showUnseen(label);
        // Taken before the second setText, so `now + 1` is at most one second after the change
        // starts, and the transition has to be over by then.
        const double now = motionNow();
        EXPECT_DOUBLE_EQ(label.progress(now), 1) << "the first text is there at once";
        label.setText(QStringLiteral("80 %"));
        EXPECT_EQ(label.text(), QStringLiteral("80 %"));
        // Not compared with exactly 0, because the clock runs on between setText and this query.
        EXPECT_LT(label.progress(motionNow()), 0.1);
        EXPECT_EQ(label.leaving(motionNow()), QStringLiteral("70 %"));
        EXPECT_DOUBLE_EQ(label.progress(now + 1), 1);
        EXPECT_TRUE(label.leaving(now + 1).isEmpty());

        // Under less motion, as before it is seen, a change shows at once.
        ReducedMotion::setForTesting(true);
        label.setText(QStringLiteral("90 %"));
        ReducedMotion::setForTesting(std::nullopt);
        EXPECT_DOUBLE_EQ(label.progress(motionNow()), 1);
    }
}

TEST_F(KitWidgetsTest, AWindowShadowLiesAroundThePlateAndNeverUnderIt) {
    // A wide plate drawn from the nine parts, and one too small for them.
    for (const QRectF plate : {QRectF(30, 30, 300, 60), QRectF(30, 30, 20, 16)}) {
        // The image starts fully transparent, so the alpha of a pixel is the strength of the
        // shadow there and nothing else.
        QImage image(400, 140, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            paintWindowShadow(p, plate, 8);
        }
        const auto alpha = [&](double x, double y) { return qAlpha(image.pixel(int(x), int(y))); };
        const double midX = plate.center().x();
        EXPECT_EQ(alpha(midX, plate.center().y()), 0) << "the plate stays as clear as it is";
        EXPECT_GT(alpha(midX, plate.bottom() + 2), 30) << "shadowed just below";
        EXPECT_GT(alpha(midX, plate.bottom() + 2), alpha(midX, plate.top() - 3)) << "more below than above";
        // Samples must stay inside the image. The wide plate ends at y = 90 of 140 and x = 330 of
        // 400, so a reach of 48 or more would need a larger image here.
        EXPECT_EQ(alpha(midX, plate.bottom() + kWindowShadowReach + 2), 0);
        EXPECT_EQ(alpha(plate.right() + kWindowShadowReach + 2, plate.center().y()), 0);
    }
}

TEST_F(KitWidgetsTest, ADestructiveMenuItemReadsRed) {
    // initStyleOption is a protected member, so a derived class is needed to see the palette that
    // the menu hands to the style for one action.
    struct Probe : KitMenu {
        QStyleOptionMenuItem option(const QAction* a) const {
            QStyleOptionMenuItem o;
            initStyleOption(&o, a);
            return o;
        }
    } menu;
    QAction* keep = menu.addAction(QStringLiteral("Показать в папке"));
    QAction* remove = menu.addAction(QStringLiteral("Удалить"));
    KitMenu::markDestructive(*remove);
    EXPECT_FALSE(KitMenu::isDestructive(*keep));
    EXPECT_TRUE(KitMenu::isDestructive(*remove));
    EXPECT_EQ(menu.option(remove).palette.color(QPalette::Active, QPalette::Text), KitMenu::destructiveColour());
    // The unmarked item is the counter-check: the red must come from the mark on the action, not
    // from the menu as a whole.
    EXPECT_NE(menu.option(keep).palette.color(QPalette::Active, QPalette::Text), KitMenu::destructiveColour());
}

}  // namespace
}  // namespace orvane

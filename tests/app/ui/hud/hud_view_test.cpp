/*
 * Checks what the HUD shows, from the rules that turn a number into a health, through the items
 * laid out for a level, to the graph shapes and the widget. A reading goes into `HUDData`,
 * `hudLayout` turns that into items, and the tests compare their spans, health and tints. A layout
 * is a snapshot, so it is built again after each change, whereas the view follows its data and
 * answers with a new size as soon as the level changes. Graph shapes are worked out apart from
 * painting, so their points are compared exactly.
 */
#include "app/ui/hud/hud_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"

namespace orvane::hud {
namespace {

using Level = HUDData::Level;
using Kind = HUDItem::Kind;

// NaN compares false with every number, so it shows which branch a rule falls into when no
// comparison holds.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A HUD whose process figures are fixed: memory and thermal state as the test sets them.
struct Fixture {
    // Declared before `data`, whose probes read these two fields, so that they are set before
    // anything can call the probes.
    double memory = 120;
    HUDData::ThermalState thermal = HUDData::ThermalState::nominal;
    // The last two probes capture `this`, so a test changes a figure by assigning the field. A
    // copied or moved fixture would still read the old object, so it has to stay where it was
    // made.
    HUDData data{std::make_shared<InMemoryDefaults>(),
                 HUDData::Probes{[] { return 0.0; }, [] { return 0.0; }, [this] { return memory; },
                                 [this] { return thermal; }}};

    // The reading is taken by value and only this copy is moved from, so the caller can alter its
    // own and send it again through `update`.
    void show(Level level, HUDData::Reading r) {
        data.setLevel(level);
        data.update(std::move(r));
    }
};

// The texts of an item's spans joined by "|".
QString texts(const HUDItem& item) {
    QStringList parts;
    for (const Span& s : item.spans) parts << s.text;
    return parts.join('|');
}

// Gives the first match, or null when the row is absent. The pointer leads into `layout.items`, so
// the layout must be kept in a variable for as long as the row is used.
const HUDItem* rowNamed(const HUDLayout& layout, const QString& label) {
    for (const HUDItem& item : layout.items)
        if (item.kind == Kind::row && item.spans[0].text == label) return &item;
    return nullptr;
}

bool hasSection(const HUDLayout& layout, const QString& title) {
    for (const HUDItem& item : layout.items)
        if (item.kind == Kind::section && item.spans[0].text == title) return true;
    return false;
}

// Values sit on both sides of each step, since it matters which side owns the limit: 55 is good
// and 54.6 a warning for the display, while a latency of exactly 40 is still good.
TEST(HUDHealth, RulesAtTheirEdges) {
    struct Case {
        const char* rule;
        // A plain function pointer, so the table can hold the rules themselves and lambdas that
        // capture nothing.
        Health (*health)(double);
        double value;
        Health expected;
    };
    // These two rules take whole counts, so they are wrapped to fit the table's `double`
    // signature. The cast has no defined result for NaN, which is why their rows hold only whole
    // numbers.
    const auto hitches = [](double v) { return hitchesHealth(std::int64_t(v)); };
    const auto dropped = [](double v) { return droppedHealth(std::int64_t(v)); };
    // In the NaN rows no rule answers good: display, latency and cpu turn bad, echo gives a
    // warning.
    const Case cases[] = {
        {"display", displayRateHealth, 55, Health::good},
        {"display", displayRateHealth, 54.6, Health::warn},
        {"display", displayRateHealth, 40, Health::warn},
        {"display", displayRateHealth, 39.9, Health::bad},
        {"display", displayRateHealth, kNaN, Health::bad},
        {"camera", cameraRateHealth, 24, Health::good},
        {"camera", cameraRateHealth, 15, Health::warn},
        {"camera", cameraRateHealth, 14.9, Health::bad},
        {"latency", latencyHealth, 40, Health::good},
        {"latency", latencyHealth, 40.1, Health::warn},
        {"latency", latencyHealth, 80, Health::warn},
        {"latency", latencyHealth, 80.1, Health::bad},
        {"latency", latencyHealth, kNaN, Health::bad},
        {"work", workHealth, 10, Health::good},
        {"work", workHealth, 16.7, Health::warn},
        {"work", workHealth, 16.8, Health::bad},
        {"hitches", hitches, 0, Health::good},
        {"hitches", hitches, 2, Health::warn},
        {"hitches", hitches, 3, Health::bad},
        {"analysis", analysisHealth, 8, Health::good},
        {"analysis", analysisHealth, 14, Health::warn},
        {"analysis", analysisHealth, 14.1, Health::bad},
        {"echo", echoHealth, 29.9, Health::good},
        {"echo", echoHealth, 30, Health::warn},
        {"echo", echoHealth, kNaN, Health::warn},
        {"dropped", dropped, 0, Health::good},
        {"dropped", dropped, 1, Health::warn},
        {"cpu", cpuHealth, 99.9, Health::good},
        {"cpu", cpuHealth, 100, Health::warn},
        {"cpu", cpuHealth, 200, Health::bad},
        {"cpu", cpuHealth, kNaN, Health::bad},
        {"memory", memoryHealth, 799, Health::good},
        {"memory", memoryHealth, 800, Health::warn},
    };
    // The rule's name and the value are printed on failure, as the row could not be told from the
    // two healths alone.
    for (const Case& c : cases) EXPECT_EQ(c.health(c.value), c.expected) << c.rule << " " << c.value;
    EXPECT_EQ(thermalText(HUDData::ThermalState::fair).text, "тепло");
    EXPECT_EQ(thermalText(HUDData::ThermalState::critical).health, Health::bad);
    // No sensor read: said so, dimmed, never "норма".
    EXPECT_EQ(thermalText(HUDData::ThermalState::unknown).text, "неизвестно");
    EXPECT_FALSE(thermalText(HUDData::ThermalState::unknown).known);
    // Halves go away from zero on both sides; rounding to even would give 2 and -2 here.
    EXPECT_EQ(rounded(2.5), "3");
    EXPECT_EQ(rounded(-2.5), "-3");
    EXPECT_EQ(rounded(kNaN), "—");
}

TEST(HUDLayout, OneLineColoursByTheUnroundedRate) {
    Fixture f;
    HUDData::Reading r;
    r.gauges.displayFps = 54.6;
    r.gauges.cameraFps = 30;
    r.gauges.windows = 12;
    f.show(Level::minimal, r);
    HUDLayout layout = hudLayout(f.data);
    ASSERT_EQ(layout.items.size(), 1u);
    EXPECT_EQ(texts(layout.items[0]), "55 fps|·|камера 30|·|12 окон|·|настоящие окна");
    EXPECT_EQ(layout.items[0].spans[0].health, Health::warn);

    r.gauges.displayFps = 39.9;
    r.layers = true;
    r.layersLikeReal = false;
    r.screenFps = 59.6;
    // The level set earlier stays in force, so only the reading is new.
    f.data.update(r);
    layout = hudLayout(f.data);
    EXPECT_EQ(texts(layout.items[0]), "40 fps|·|камера 30|·|12 окон|·|лёгкие окна · точно|·|экран 60");
    EXPECT_EQ(layout.items[0].spans[0].health, Health::bad);
    // Separators are spans too: the rate is 0, the camera 2, the window count 4 and the kind of
    // windows 6. The dot inside "лёгкие окна · точно" belongs to that one span.
    EXPECT_EQ(layout.items[0].spans[6].tint, Tint::orange);

    f.data.setLevel(Level::off);
    EXPECT_TRUE(hudLayout(f.data).items.empty());
}

TEST(HUDLayout, CompactRowsAndNotices) {
    Fixture f;
    HUDData::Reading r;
    r.gauges.displayFps = 60;
    r.gauges.cameraFps = 20;
    r.gauges.latencyMs = 40.1;
    r.windowCap = 40;
    f.show(Level::compact, r);
    HUDLayout layout = hudLayout(f.data);
    EXPECT_EQ(layout.width, 220);
    ASSERT_GE(layout.items.size(), 2u);
    // An empty frame history reads 0.0.
    EXPECT_EQ(texts(layout.items[0]), "60|fps|кадр 0.0 мс");
    EXPECT_EQ(layout.items[1].kind, Kind::frameGraph);
    EXPECT_EQ(layout.items[1].size, QSizeF(220, 40));
    QStringList labels;
    for (const HUDItem& item : layout.items)
        if (item.kind == Kind::row) labels << item.spans[0].text;
    // The order is part of the check. "На экране" is absent because this reading sets no screen
    // rate.
    EXPECT_EQ(labels.join(','), "Камера,Окон,Вид окон,Задержка,Нагрев компьютера");
    // 20 lies between the camera's limits of 15 and 24.
    EXPECT_EQ(rowNamed(layout, "Камера")->spans[1].health, Health::warn);
    EXPECT_EQ(rowNamed(layout, "Задержка")->spans[1].health, Health::warn);
    EXPECT_EQ(layout.items.back().kind, Kind::notice);
    EXPECT_EQ(texts(layout.items.back()), "Окон не больше 40: компьютер не успевал");
    EXPECT_EQ(layout.items.back().spans[0].health, Health::warn);

    // The pause notice wins over the cap; the screen row shows while the counter runs.
    for (double ms : {10.0, 20.0}) f.data.recordFrame(ms);
    // The cap of 40 is still set in this reading, so both notices apply and the last item shows
    // which one is chosen.
    r.paused = true;
    r.screenFps = 30;
    f.data.update(r);
    layout = hudLayout(f.data);
    // The mean of the two recorded frames: (10 + 20) / 2 = 15.0.
    EXPECT_EQ(texts(layout.items[0]), "60|fps|кадр 15.0 мс");
    EXPECT_EQ(texts(layout.items.back()), "На паузе: камера выключена");
    ASSERT_NE(rowNamed(layout, "На экране"), nullptr);
    // 30 a second is under the display's limit of 40, though the camera's rule is good from 24 on.
    EXPECT_EQ(rowNamed(layout, "На экране")->spans[1].health, Health::bad);
}

TEST(HUDLayout, DetailedSections) {
    Fixture f;
    f.memory = 900;
    f.thermal = HUDData::ThermalState::serious;
    HUDData::Reading r;
    r.gauges.averageWorkMs = 0.5;
    r.gauges.maxWorkMs = 0.8;
    r.gauges.hitches = 3;
    r.gauges.faces = 2;
    r.gauges.faceMs = 9;
    f.show(Level::detailed, r);
    HUDLayout layout = hudLayout(f.data);
    EXPECT_EQ(layout.width, 240);
    // With the maximum under 1 ms both figures get two decimals; the step below raises it to 1.0
    // and both drop to one.
    EXPECT_EQ(rowNamed(layout, "Работа за кадр")->spans[1].text, "0.50 · макс 0.80 мс");
    EXPECT_EQ(rowNamed(layout, "Рывков в секунду")->spans[1].health, Health::bad);
    EXPECT_EQ(texts(*rowNamed(layout, "Лица")), "Лица|2 · 9.0 мс");
    // 9 ms is past the analysis limit of 8 and within 14.
    EXPECT_EQ(rowNamed(layout, "Лица")->spans[1].health, Health::warn);
    EXPECT_EQ(texts(*rowNamed(layout, "Память")), "Память|900 МБ");
    EXPECT_EQ(texts(*rowNamed(layout, "Нагрев компьютера")), "Нагрев компьютера|горячо");
    f.thermal = HUDData::ThermalState::unknown;
    // The same reading is sent again so that the changed thermal probe reaches the data. `layout`
    // still holds the earlier answer and is checked further down.
    f.data.update(r);
    const HUDLayout unknown = hudLayout(f.data);
    const HUDItem* heat = rowNamed(unknown, "Нагрев компьютера");
    ASSERT_NE(heat, nullptr);
    EXPECT_EQ(texts(*heat), "Нагрев компьютера|неизвестно");
    // Dimmed by a tint, so an unknown state does not borrow the colour of a health.
    EXPECT_EQ(heat->spans[1].tint, Tint::secondary);
    // No effect time is set in this reading; once it is 3.25 below, the section appears.
    EXPECT_FALSE(hasSection(layout, "ЭФФЕКТЫ"));
    EXPECT_EQ(rowNamed(layout, "На экране"), nullptr);
    EXPECT_TRUE(hasSection(layout, "РАСПОЗНАВАНИЕ"));
    // The first item has nothing above it to be kept apart from.
    EXPECT_EQ(layout.items.front().gap, 0);

    r.gauges.maxWorkMs = 1.0;
    r.gauges.effectMs = 3.25;
    f.data.update(r);
    layout = hudLayout(f.data);
    EXPECT_EQ(rowNamed(layout, "Работа за кадр")->spans[1].text, "0.5 · макс 1.0 мс");
    EXPECT_TRUE(hasSection(layout, "ЭФФЕКТЫ"));
    EXPECT_EQ(rowNamed(layout, "Видеокарта на кадр")->spans[1].text, "3.25 мс");
    // Each comparison counts as 0 or 1, so the sum is the number of graph items of either kind.
    int graphs = 0;
    for (const HUDItem& item : layout.items)
        graphs += item.kind == Kind::cameraGraph || item.kind == Kind::frameGraph;
    EXPECT_EQ(graphs, 2);
}

TEST(HUDGraphs, FrameTimeScaleAndDots) {
    // 300 samples span 299 steps, so at this width one step is exactly one point.
    const QSizeF size(299, 40);
    EXPECT_TRUE(frameGraphShape({}, size).line.empty());
    // A single sample has nothing to be joined to, so it gives no line.
    EXPECT_TRUE(frameGraphShape({16}, size).line.empty());
    // 25 ms lands at half the height below, so the full height is 50 ms. Two thirds down from the
    // top is then 50 / 3, about 16.7 ms, one frame at 60 a second.
    EXPECT_DOUBLE_EQ(frameGraphShape({}, size).referenceY, 40.0 * 2 / 3);

    // The three samples cover the scale: 80 ms is beyond 50 and held at the top edge, 25 falls in
    // the middle and 0 lies on the bottom.
    const FrameGraphShape shape = frameGraphShape({80, 25, 0}, size);
    ASSERT_EQ(shape.line.size(), 3u);
    // The newest sample sits on the right edge, one step a sample.
    EXPECT_EQ(shape.line[2], QPointF(299, 40));
    EXPECT_EQ(shape.line[1], QPointF(298, 40 * 0.5));
    EXPECT_EQ(shape.line[0], QPointF(297, 0));
    // Only the 80 ms frame is marked; 25 ms is not slow enough for a dot.
    ASSERT_EQ(shape.dots.size(), 1u);
    EXPECT_EQ(shape.dots[0], shape.line[0]);
    // Mean 35 ms is about 29 frames a second.
    EXPECT_EQ(shape.lineColour, healthColour(Health::bad));

    const std::vector<double> full(300, 16.0);
    const FrameGraphShape whole = frameGraphShape(full, size);
    // With 300 samples the oldest reaches the left edge exactly: 299 - 299 × 1 = 0. Their 16 ms
    // mean is 62.5 frames a second, hence the good colour.
    EXPECT_DOUBLE_EQ(whole.line.front().x(), 0);
    EXPECT_EQ(whole.lineColour, healthColour(Health::good));
}

TEST(HUDGraphs, CameraBarsFillTheRightmostSlots) {
    std::vector<double> rates(12, 30);
    rates[11] = 0;
    const std::vector<CameraBar> bars = cameraBars(rates, QSizeF(240, 22));
    ASSERT_EQ(bars.size(), 12u);
    // Each bar has a slot 8 wide, so twelve take 96 and the first starts at 144. The last one ends
    // 1 short of the edge, which is the gap between bars.
    EXPECT_DOUBLE_EQ(bars.front().rect.left(), 240 - 8 * 12);
    EXPECT_DOUBLE_EQ(bars.back().rect.right(), 240 - 1);
    // A rate of 30 fills half of the 22 points.
    EXPECT_DOUBLE_EQ(bars.front().rect.height(), 11);
    EXPECT_DOUBLE_EQ(bars.front().rect.bottom(), 22);
    // A rate of 0 still shows, one point high, in red.
    EXPECT_DOUBLE_EQ(bars.back().rect.height(), 1);
    // `rgb()` leaves the alpha out, so the colour is compared here and the opacity on its own
    // below.
    EXPECT_EQ(bars.back().colour.rgb(), healthColour(Health::bad).rgb());
    EXPECT_NEAR(bars.back().colour.alphaF(), 0.8, 0.01);
    EXPECT_TRUE(cameraBars({}, QSizeF(240, 22)).empty());
}

TEST(HUDView, SizesToItsLayoutAndDraws) {
    // A widget can only be made once the application object exists.
    testing::widgetApplication();
    Fixture f;
    HUDView view(f.data);
    // No level has been set yet, and the view takes no room.
    EXPECT_EQ(view.sizeHint(), QSize(0, 0));

    HUDData::Reading r;
    r.gauges.displayFps = 60;
    f.show(Level::compact, r);
    // The layout's 220 plus 20 of margin; the detailed level likewise goes from 240 to 260.
    EXPECT_EQ(view.sizeHint().width(), 240);
    const int compactHeight = view.sizeHint().height();
    f.data.setLevel(Level::detailed);
    EXPECT_EQ(view.sizeHint().width(), 260);
    EXPECT_GT(view.sizeHint().height(), compactHeight);
    f.data.setLevel(Level::minimal);
    // The one-line level is as wide as its text, which depends on the font, so only bounds are
    // checked.
    EXPECT_GT(view.sizeHint().width(), 100);
    EXPECT_LT(view.sizeHint().height(), 40);

    // The graph runs only while shown and not paused.
    f.data.setLevel(Level::compact);
    view.show();
    EXPECT_TRUE(view.graphTicking());
    f.data.showPaused(true);
    EXPECT_FALSE(view.graphTicking());

    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
    // A lower bound, since the exact number of painted pixels varies with the font.
    EXPECT_GT(drawn, 500);
    // The corner stays clear, so the view does not fill its whole rectangle.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
}

}  // namespace
}  // namespace orvane::hud

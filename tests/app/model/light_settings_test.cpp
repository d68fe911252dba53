/*
 * Checks the screen light: colours from a temperature or a hue, the values derived for display,
 * the recent choices, and storage as JSON bytes under one key. Colours are worked out at full
 * brightness, and the level of the current mode, white or colour, is applied when hex() is asked
 * for. Loading goes key by key, so one bad value costs its own field and not the others, and it
 * also accepts the older "hues" key.
 */
#include "app/model/light_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "platform/defaults/in_memory_defaults.h"

using namespace orvane;

namespace {

using RGB = LightSettings::RGB;
using Stop = LightSettings::Stop;

// The default tolerance suits expected colours written to three decimals; exact cases pass a
// tighter one.
void expectNear(const RGB& a, const RGB& b, double tolerance = 1e-3) {
    EXPECT_NEAR(a.red, b.red, tolerance);
    EXPECT_NEAR(a.green, b.green, tolerance);
    EXPECT_NEAR(a.blue, b.blue, tolerance);
}

// Stores the text as raw bytes, so a test can offer JSON that save() would not write.
LightSettings loadFrom(const std::string& text) {
    InMemoryDefaults d;
    d.set("screenLight", DefaultsValue::Bytes(text.begin(), text.end()));
    return LightSettings::load(d);
}

TEST(LightColour, WhiteOfATemperature) {
    // Temperatures are clamped to 1000 to 40000 before use, so values beyond the ends give the
    // same colour as the ends.
    EXPECT_EQ(LightSettings::rgb(500.0), LightSettings::rgb(1000.0));
    EXPECT_EQ(LightSettings::rgb(90000.0), LightSettings::rgb(40000.0));
    expectNear(LightSettings::rgb(6600.0), RGB{1, 1, 1}, 1e-9);
    expectNear(LightSettings::rgb(2700.0), RGB{1, 0.654, 0.343});
    expectNear(LightSettings::rgb(40000.0), RGB{0.595, 0.728, 1});
    // The strongest channel stays at 1 over the whole range, so the temperature changes the tint
    // and leaves brightness to the level.
    for (double k = 1000; k <= 40000; k += 700) {
        const RGB c = LightSettings::rgb(k);
        EXPECT_DOUBLE_EQ(std::max({c.red, c.green, c.blue}), 1.0) << k;
    }
}

TEST(LightColour, HueAndSaturation) {
    expectNear(LightSettings::rgb(0.0, 0.85), RGB{1, 0.15, 0.15}, 1e-9);
    // Deep blue is lifted to a quarter luminance.
    const RGB blue = LightSettings::rgb(240.0, 0.85);
    // A saturation of 0.85 would give red and green 0.15, which leaves blue below a luminance of
    // 0.25. They are raised to 0.192 and blue stays at 1.
    expectNear(blue, RGB{0.192, 0.192, 1});
    EXPECT_NEAR(LightSettings::luminance(blue), 0.25, 1e-12);
    for (double s : {0.15, 0.5, 0.85})
        expectNear(LightSettings::rgb(-30.0, s), LightSettings::rgb(330.0, s), 1e-12);

    EXPECT_EQ(LightSettings::hue(RGB{0.5, 0.5, 0.5}), 0);
    // Channels this close count as grey, which has hue 0; the tiny lead of green would otherwise
    // give 120.
    EXPECT_EQ(LightSettings::hue(RGB{0.5, 0.5005, 0.5}), 0);
    EXPECT_NEAR(LightSettings::hue(RGB{0, 0, 1}), 240, 1e-9);

    // Looks turn into own stops and back.
    const LightSettings::Look& blush = LightSettings::Look::all()[3];
    // The colour is 1, 0.75, 0.82, so its hue is 60 × (0.75 − 0.82) / 0.25 = −16.8, wrapped to
    // 343.2. Softness runs against saturation: 0 stands for 0.85 and 1 for 0.15, so 0.25 gives 0.6
    // / 0.7 = 0.857.
    const auto stops = blush.stops();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NEAR(stops[0].hue, 343.2, 1e-9);
    EXPECT_NEAR(stops[0].softness, 0.857, 1e-3);
    expectNear(LightSettings::Look::own(stops).colours[0], RGB{1.0, 0.75, 0.82}, 1e-9);
    // Even without stops there is one colour, so code that takes the first one still finds it.
    EXPECT_EQ(LightSettings::Look::own({}).colours.size(), 1u);
}

TEST(LightColour, DerivedValues) {
    LightSettings s;
    s.kelvin = 6600;
    s.whiteLevel = 0.7;
    // 6600 is pure white, so the level alone counts: 0.7 × 255 = 178.5, rounded up to 179, which
    // is B3.
    EXPECT_EQ(s.hex(), "B3B3B3");
    s.colour = true;
    s.colourLevel = 0;
    EXPECT_EQ(s.hex(), "000000");
    // Stored levels outside 0…1 still give six digits.
    s.colourLevel = 40;
    EXPECT_EQ(s.hex().size(), 6u);
    s.colourLevel = -3;
    EXPECT_EQ(s.hex(), "000000");

    s.look = "dusk";
    expectNear(s.rgb(), RGB{1.0, 0.2, 0.75});  // the brighter of the two
    // The unknown id stays in the field, but currentLook() resolves it to sunset.
    s.look = "nothing";
    EXPECT_EQ(s.currentLook().id, "sunset");
    EXPECT_EQ(LightSettings::Look::all()[0].caption(), "Закат · розовый и золотой");
    EXPECT_EQ(LightSettings::Look::all()[3].caption(), "Румянец");

    const std::pair<double, const char*> warmth[] = {
        {4500, "Тёплый"}, {4700, "Тёплый"}, {3250, "Свеча"}, {9000, "Холодный"}};
    for (const auto& [k, title] : warmth) {
        s.kelvin = k;
        EXPECT_EQ(s.warmthTitle(), title) << k;
    }

    // setLevel writes to the level of the current mode: colour is still on here, and is switched
    // off before the second call.
    s.setLevel(0.3);
    EXPECT_EQ(s.colourLevel, 0.3);
    s.colour = false;
    s.setLevel(0.4);
    EXPECT_EQ(s.whiteLevel, 0.4);
}

TEST(LightColour, GradientAxis) {
    // The points are fractions of the size, not pixels: angle 0 runs from x 0 to 1 at half height
    // although the area is 200 wide.
    auto [a, b] = LightSettings::points(0, Size{200, 100});
    EXPECT_NEAR(a.x, 0, 1e-12);
    EXPECT_NEAR(a.y, 0.5, 1e-12);
    EXPECT_NEAR(b.x, 1, 1e-12);
    auto [c, d] = LightSettings::points(90, Size{200, 100});
    EXPECT_NEAR(c.x, 0.5, 1e-12);
    EXPECT_NEAR(c.y, 0, 1e-12);
    EXPECT_NEAR(d.y, 1, 1e-12);
    // A single colour is doubled, so the gradient has two equal stops and paints flat.
    const auto flat = LightSettings::paint({RGB{1, 0, 0}}, 0, Size{10, 10});
    EXPECT_EQ(flat.stops.size(), 2u);
    EXPECT_EQ(flat.stops[0].second, flat.stops[1].second);
}

TEST(LightColour, RememberKeepsSixWithoutRepeats) {
    LightSettings s;
    // Seven choices for six places: the newest goes to the front, and hue 0 drops off the end.
    for (int i = 0; i < 7; ++i) s.remember({Stop{double(i), 0}});
    ASSERT_EQ(s.recents.size(), 6u);
    EXPECT_EQ(s.recents.front(), (std::vector<Stop>{{6, 0}}));
    EXPECT_EQ(s.recents.back(), (std::vector<Stop>{{1, 0}}));
    // Hue 3 is already in the list, so it moves to the front and the length stays six.
    s.remember({Stop{3, 0}});
    EXPECT_EQ(s.recents.size(), 6u);
    EXPECT_EQ(s.recents.front(), (std::vector<Stop>{{3, 0}}));
    const auto before = s.recents;
    s.remember({});
    EXPECT_EQ(s.recents, before);
}

TEST(LightStore, ReadsKeyByKey) {
    EXPECT_EQ(LightSettings::load(InMemoryDefaults()), LightSettings());
    EXPECT_EQ(loadFrom("[]"), LightSettings());

    // Wrong types and unknown shapes fall back to the defaults 3800 and ring. "level" wins over
    // "whiteLevel", stops beyond the second are cut off, and an empty recent entry is dropped.
    const LightSettings s = loadFrom(
        R"({"on": true, "kelvin": "warm", "level": 0.4, "whiteLevel": 0.9, "shape": "square", "look": "teal",
            "stops": [{"hue": 1, "softness": 0}, {"hue": 2, "softness": 0}, {"hue": 3, "softness": 0}],
            "recents": [[], [{"hue": 5, "softness": 0.5}]], "angle": 45})");
    EXPECT_TRUE(s.on);
    EXPECT_EQ(s.kelvin, 3800);
    EXPECT_EQ(s.whiteLevel, 0.4);
    EXPECT_EQ(s.shape, LightSettings::Shape::ring);
    EXPECT_EQ(s.look, "teal");
    EXPECT_EQ(s.stops, (std::vector<Stop>{{1, 0}, {2, 0}}));
    EXPECT_EQ(s.recents, (std::vector<std::vector<Stop>>{{{5, 0.5}}}));
    EXPECT_EQ(s.angle, 45);

    // Exactly 3200 is read as the default 3800, while 3201 is kept. Loading does not clamp: −1e300
    // comes through, and rgb() limits it on use.
    EXPECT_EQ(loadFrom(R"({"kelvin": 3200})").kelvin, 3800);
    EXPECT_EQ(loadFrom(R"({"kelvin": 3201})").kelvin, 3201);
    EXPECT_EQ(loadFrom(R"({"kelvin": -1e300})").kelvin, -1e300);
    // A stop without its softness spoils the whole list.
    EXPECT_EQ(loadFrom(R"({"stops": [{"hue": 1}]})").stops, LightSettings().stops);
}

TEST(LightStore, OlderHues) {
    // Hues become stops of softness 0. Two that nearly coincide merge into one, and three are
    // refused outright, unlike "stops", which is cut to two. An empty "stops" lets the hues
    // through.
    EXPECT_EQ(loadFrom(R"({"hues": [20, 20.5]})").stops, (std::vector<Stop>{{20, 0}}));
    EXPECT_EQ(loadFrom(R"({"hues": [20, 200]})").stops, (std::vector<Stop>{{20, 0}, {200, 0}}));
    EXPECT_EQ(loadFrom(R"({"hues": [20, 40, 60]})").stops, LightSettings().stops);
    EXPECT_EQ(loadFrom(R"({"stops": [], "hues": [20, 200]})").stops, (std::vector<Stop>{{20, 0}, {200, 0}}));
}

TEST(LightStore, RoundTripsAndHonoursPersists) {
    LightSettings s;
    s.on = true;
    s.whiteLevel = 0.4;
    s.shape = LightSettings::Shape::fill;
    s.colour = true;
    s.look = "own";
    s.stops = {{10, 0.2}};
    s.remember({{1, 0}, {2, 1}});
    s.angle = 30;

    const Json j = s.encode();
    // The white level is written under "level", the key that loading prefers. The older "hues" is
    // not written, and a default angle is left out.
    EXPECT_EQ(j["level"], 0.4);
    EXPECT_FALSE(j.contains("whiteLevel"));
    EXPECT_FALSE(j.contains("hues"));
    EXPECT_FALSE(LightSettings().encode().contains("angle"));

    InMemoryDefaults d;
    s.save(d);
    EXPECT_EQ(LightSettings::load(d), s);

    InMemoryDefaults untouched;
    // The switch is static, so it is turned back on right after the save; otherwise later tests in
    // the same process would store nothing.
    LightSettings::persists = false;
    s.save(untouched);
    LightSettings::persists = true;
    EXPECT_FALSE(untouched.get("screenLight").has_value());
}

}  // namespace

/*
 * Exercises the section that holds the effects' settings in collapsible groups. A label's setOn
 * opens or closes its group, and the next build includes or leaves out that group's rows. Which
 * groups are open is kept by the section object and not by the look, so the fixture reuses one
 * section across builds, and the ControlPanel test loses the open state when a mode drops the
 * section. The final test opens the groups on a model of its own and counts signals and stored
 * writes to show that viewing settings changes nothing.
 */
#include <QCoreApplication>
#include <QObject>
#include <memory>

#include "app/sources/model_library.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/panel/sections.h"
#include "core/base/json.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace effect_settings_section_test {

using panel::editLook;
using panel::FormSection;
using panel::Row;
using panel::RowKind;

// Titles in the order the section shows them, which differs from the effect menu's order: "CRT v2
// · Lottes" stands after both blob groups here. The first title belongs to the models, not to an
// effect.
const std::vector<std::string> kTitles{
    "Модели нейросетей", "Night Vision",  "1-bit Dither",  "Blob Tracking",       "Blob · сцена",
    "CRT v2 · Lottes",   "Receipt Paper", "Depth Map",     "Символы (ASCII)",     "Collage Trail",
    "Specimen Scan",     "Slice Glitch",  "CCTV Tracking", "Datamosh v2 · кодек", "Datamosh"};

// The group labels of the section, in order.
std::vector<const Row*> labels(const std::vector<FormSection>& s) {
    // The pointers lead into s, so the caller must keep that build alive and unchanged while using
    // them. The indent test leaves out disclosures nested inside a group.
    std::vector<const Row*> out;
    for (const FormSection& f : s)
        for (const Row& r : f.rows)
            if (r.kind == RowKind::disclosure && r.indent == 0) out.push_back(&r);
    return out;
}

// The rows standing in the open group `id`, up to the next label.
std::vector<const Row*> contentOf(const std::vector<FormSection>& s, const std::string& id) {
    // Comes back empty when the group is closed or the id is unknown. The pointers lead into s, as
    // with labels(), and only the first section is searched.
    std::vector<const Row*> out;
    bool in = false;
    for (const Row& r : s.at(0).rows) {
        // A top-level label switches collecting on when its id matches and off otherwise, and is
        // itself skipped. A disclosure with a deeper indent falls through and counts as content.
        if (r.kind == RowKind::disclosure && r.indent == 0) {
            in = r.id == id;
            continue;
        }
        if (in) out.push_back(&r);
    }
    return out;
}

class EffectSettingsTest : public testing::PanelTest {
protected:
    EffectSettingsTest() {
        // The library gets a Models folder inside the fixture's own folder. It isn't handed to
        // services here; a test that needs model rows sets services.models itself.
        ModelLibrary::Settings settings;
        settings.folder = std::filesystem::path(folder.path().toStdString()) / "Models";
        settings.catalogue = ModelLibrary::catalogue();
        library = std::make_unique<ModelLibrary>(settings);
    }
    std::vector<FormSection> build() {
        // Made once and then kept, because a new section would start with its groups closed and
        // open() would have no effect on the next build.
        if (!section_) section_ = panel::makeEffectSettingsSection(*model, services);
        return section_->build();
    }
    // The temporary build lasts until the end of the statement, long enough to call setOn; the
    // open state then lives on in section_.
    void open(const std::string& id) { row(build(), id).setOn(true); }

    std::unique_ptr<ModelLibrary> library;
    // Declared after library and therefore destroyed before it, so the library outlives a section
    // built with it.
    std::unique_ptr<panel::PanelSection> section_;
};

TEST_F(EffectSettingsTest, FifteenClosedGroupsInTheirOrderWhateverTheEffect) {
    // The edits add up, since the look isn't reset between rounds: the third round has both
    // nightVision and mixEnabled set.
    std::vector<std::function<void(MotionSettings&)>> looks{
        [](MotionSettings&) {},
        [](MotionSettings& l) { l.effects.effect = "nightVision"; },
        [](MotionSettings& l) { l.effects.mixEnabled = true; },
    };
    for (const auto& look : looks) {
        editLook(*model, look);
        auto s = build();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].header, "Настройки эффектов");
        // One row for each label, so a single row of content from a closed group would push the
        // count past 15.
        EXPECT_EQ(s[0].rows.size(), 15u) << "closed groups build nothing";
        std::vector<std::string> titles;
        for (const Row* r : labels(s)) {
            titles.push_back(r->title);
            EXPECT_FALSE(r->on);
        }
        EXPECT_EQ(titles, kTitles);
    }
}

TEST_F(EffectSettingsTest, AnOpenGroupShowsItsContentOneLevelIn) {
    services.models = library.get();
    open("effectSettings.models");
    auto s = build();
    EXPECT_TRUE(row(s, "effectSettings.models").on);
    auto models = contentOf(s, "effectSettings.models");
    // Stops the test before the indexing below: one hint and three model lines are expected.
    ASSERT_EQ(models.size(), 4u);
    EXPECT_EQ(models[0]->title,
              "Не входят в приложение, чтобы оно было лёгким. Скачиваются один раз, работают без интернета.");
    EXPECT_EQ(models[1]->id, "model.depth.line");
    EXPECT_EQ(models[2]->id, "model.objects.line");
    EXPECT_EQ(models[3]->id, "model.person.line");
    for (const Row* r : models) EXPECT_EQ(r->indent, 1);

    open("effectSettings.specimen");
    s = build();
    auto specimen = contentOf(s, "effectSettings.specimen");
    ASSERT_GT(specimen.size(), 1u);
    EXPECT_EQ(specimen[0]->title,
              "Человек как печать — точками, кольцами или рельефом линий — под разметкой "
              "слежения: номер, доля кадра, обводка, путь.");
    EXPECT_EQ(specimen[1]->id, "specimen.look");
    for (const char* id : {"effectSettings.glyphs", "effectSettings.collage"}) {
        open(id);
        ASSERT_FALSE(contentOf(build(), id).empty());
        EXPECT_EQ(contentOf(build(), id)[0]->kind, RowKind::hint) << "the caption first";
    }

    // The blob scene's group ends with the patch bay, made while the group is open. The rows are
    // read from a kept build: the pointers point into it.
    open("effectSettings.blobScene");
    s = build();
    auto scene = contentOf(s, "effectSettings.blobScene");
    EXPECT_TRUE(
        std::any_of(scene.begin(), scene.end(), [](const Row* r) { return r->id == "patchBay.title"; }));
    // The build that s and scene use is left as it was; the two calls here work on new builds.
    row(build(), "effectSettings.blobScene").setOn(false);
    EXPECT_EQ(panel::findRow(build(), "patchBay.title"), nullptr);

    // The depth model's row in two open groups keeps its ids apart.
    open("effectSettings.depth");
    s = build();
    auto depth = contentOf(s, "effectSettings.depth");
    ASSERT_FALSE(depth.empty());
    // The open models group already holds model.depth.line, so the row in this later group carries
    // the prefix "depth/". Once the models group closes there is no clash, and the plain id
    // returns below.
    EXPECT_EQ(depth[0]->id, "depth/model.depth.line");

    row(s, "effectSettings.models").setOn(false);
    s = build();
    EXPECT_TRUE(contentOf(s, "effectSettings.models").empty());
    EXPECT_EQ(contentOf(s, "effectSettings.depth")[0]->id, "model.depth.line");
}

// The open groups belong to the section: they stay through changes of the look and go with the
// section when the mode drops it.
TEST_F(EffectSettingsTest, OpenGroupsLiveAsLongAsTheSectionIsShown) {
    model->setMode(AppMode::motion);
    panel::ControlPanel panel(*model, services);
    // Looks the label up anew on each call, because evaluate() can replace the sections and leave
    // an older row pointer dangling.
    auto label = [&](const char* id) { return panel::findRow(panel.sections(), id); };
    label("effectSettings.specimen")->setOn(true);
    panel.evaluate();
    ASSERT_TRUE(label("effectSettings.specimen")->on);
    editLook(*model, [](MotionSettings& l) { l.effects.effect = "dither"; });
    editLook(*model, [](MotionSettings& l) { l.effects.specimen.contrast = 2; });
    // Delivers what the two edits may have posted to the event loop before the panel is evaluated
    // directly.
    QCoreApplication::sendPostedEvents();
    panel.evaluate();
    EXPECT_TRUE(label("effectSettings.specimen")->on);
    EXPECT_FALSE(label("effectSettings.dither")->on) << "choosing an effect opens nothing";
    EXPECT_EQ(panel::findRow(panel.sections(), "specimen.contrast")->valueText, "2.0");

    model->setMode(AppMode::preview);
    panel.evaluate();
    EXPECT_TRUE(label("effectSettings.specimen")->on) << "the preview mode shows the section too";
    model->setMode(AppMode::stress);
    // Evaluated while in stress mode so that the panel drops the section before motion returns;
    // the section made afterwards starts with the group closed.
    panel.evaluate();
    model->setMode(AppMode::motion);
    panel.evaluate();
    EXPECT_FALSE(label("effectSettings.specimen")->on);
}

// Counts what reaches the stored settings.
class CountingDefaults final : public UserDefaults {
public:
    std::optional<DefaultsValue> get(std::string_view key) const override { return inner.get(key); }
    bool set(std::string_view key, DefaultsValue value) override {
        // Counts the attempt before passing it on, so a write that the inner store refuses is
        // counted too. Removing a key counts as a write as well; reads and synchronize() don't.
        ++writes;
        return inner.set(key, std::move(value));
    }
    void remove(std::string_view key) override {
        ++writes;
        inner.remove(key);
    }
    DefaultsValue::Dictionary allValues() const override { return inner.allValues(); }
    bool synchronize() override { return true; }
    InMemoryDefaults inner;
    int writes = 0;
};

// Every fractional number of the look changed by `change`; whole numbers stay whole.
void perturb(Json& j, double (*change)(double)) {
    // Works in place and recurses through objects and arrays. Integers, strings and booleans pass
    // through unchanged, so only the fractional settings move.
    if (j.is_number_float()) {
        j = change(j.get<double>());
    } else if (j.is_object() || j.is_array()) {
        for (auto& item : j) perturb(item, change);
    }
}

// Opening every group of the motion mode's panel, and drawing it, writes nothing, even with
// values off the sliders' steps or outside their ranges.
TEST_F(EffectSettingsTest, OpeningEveryGroupWritesNothing) {
    // The first change puts values off a slider's steps (0.5 becomes 0.5123457), the second pushes
    // them up (1.0 becomes 10.4), and the third turns positive values negative (0.5 becomes
    // -1.27).
    double (*changes[])(double) = {
        [](double v) { return v + 0.0123457; },
        [](double v) { return v * 7.3 + 3.1; },
        [](double v) { return -v - 0.77; },
    };
    for (auto change : changes) {
        // The clock and queue are declared before the model, which holds pointers to them, so they
        // are destroyed after it.
        FakeClock clock;
        FakeMainQueue queue(clock);
        auto counting = std::make_shared<CountingDefaults>();
        AppModel::Environment env;
        env.defaults = counting;
        env.presetFolder = presetFolder();
        env.queue = &queue;
        env.clock = &clock;
        AppModel m(std::move(env));
        m.setMode(AppMode::motion);
        Json j = m.motion().encode();
        perturb(j, change);
        auto look = MotionSettings::decode(j);
        ASSERT_TRUE(look.ok());
        m.setMotion(*look);
        // Read back after setMotion rather than taken from the decoded look, so the final
        // comparison starts from what the model really holds.
        const MotionSettings stored = m.motion();
        // Lets the save caused by setMotion run out first; the counter is then zeroed, so only
        // writes from opening and drawing the groups remain in it.
        clock.advance(2);
        queue.drain();
        counting->writes = 0;

        services.models = library.get();
        int lookChanges = 0;
        QObject::connect(&m, &AppModel::motionChanged, [&] { ++lookChanges; });
        panel::ControlPanel panel(m, services);
        // More than one pass, because opening a group can reveal nested disclosures that only the
        // next evaluation brings into the sections.
        for (int pass = 0; pass < 4; ++pass) {
            // Loops over a copy, so the rows being walked stay valid even if a setOn call makes
            // the panel rebuild its own sections.
            for (const FormSection& f : std::vector<FormSection>(panel.sections()))
                for (const Row& r : f.rows)
                    if (r.kind == RowKind::disclosure && !r.on && r.setOn) r.setOn(true);
            QCoreApplication::sendPostedEvents();
            panel.evaluate();
        }
        // Confirms that the passes did open the groups; with closed ones, the zero counts below
        // would prove nothing.
        for (const Row* r : labels(panel.sections())) EXPECT_TRUE(r->on) << r->id;
        QCoreApplication::processEvents();
        // Moves time on once more so that a delayed save, had one been scheduled, would reach the
        // counter before it is read.
        clock.advance(2);
        queue.drain();
        EXPECT_EQ(counting->writes, 0);
        EXPECT_EQ(lookChanges, 0);
        EXPECT_EQ(m.motion(), stored);
    }
}

}  // namespace effect_settings_section_test
}  // namespace orvane

#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/section_form.h"
#include "core/base/json.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane::testing {

// One effect settings group over its settings in the look.
class EffectGroupTest : public PanelTest {
protected:
    using Rows = std::vector<panel::Row> (*)(AppModel&, panel::PanelServices&);

    std::vector<panel::Row> built(Rows rows) { return rows(*model, services); }
    std::vector<panel::FormSection> group(Rows rows) { return {{"group", "", {}, {}, "", built(rows)}}; }

    std::vector<std::string> ids(Rows rows) {
        std::vector<std::string> out;
        for (const panel::Row& r : built(rows)) out.push_back(r.id);
        return out;
    }

    // Moves every control of the group once. Each must write exactly its own field (the id after
    // `prefix`), a slider the value it was given; together they must cover every stored field.
    template <class S>
    void expectEachRowWritesOnlyItsField(Rows rows, S EffectSettings::*settings, const std::string& prefix) {
        auto stored = [&] { return (model->motion().effects.*settings).encode(); };
        std::multiset<std::string> edited;
        for (const panel::Row& r : built(rows)) {
            if (r.id.rfind(prefix, 0) != 0) continue;  // a hosted row (the model's)
            const std::string field = r.id.substr(prefix.size());
            const Json before = stored();
            if (r.kind == panel::RowKind::hint) continue;
            const double written = r.value == r.high ? r.low : r.high;
            if (!moveControl(r)) {
                ADD_FAILURE() << r.id;
                continue;
            }
            const Json after = stored();
            const std::set<std::string> changed = changedKeys(before, after);
            EXPECT_EQ(changed, std::set<std::string>{field}) << r.id;
            if (r.kind == panel::RowKind::slider) {
                EXPECT_EQ(after.at(field).get<double>(), written) << r.id;
            }
            edited.insert(field);
        }
        std::multiset<std::string> fields;
        S s;
        S::fields(s, [&](auto name, auto&) { fields.insert(std::string(name)); });
        EXPECT_EQ(edited, fields);
    }

    // A picker lists `titles` and choosing the i-th option stores the i-th of `names` under `field`.
    template <class S>
    void expectPicker(Rows rows, S EffectSettings::*settings, const std::string& id, const std::string& field,
                      const std::vector<std::string>& titles, const std::vector<std::string>& names) {
        EXPECT_EQ(row(group(rows), id).options, titles) << id;
        for (std::size_t i = 0; i < names.size(); ++i) {
            row(group(rows), id).choose(static_cast<int>(i));
            EXPECT_EQ((model->motion().effects.*settings).encode().at(field), names[i]) << id;
            EXPECT_EQ(row(group(rows), id).selected, static_cast<int>(i)) << id;
        }
    }

    // Counts the look's change signals from the first call on.
    int lookChanges() {
        if (!counting_) {
            QObject::connect(model.get(), &AppModel::motionChanged, [this] { ++changes_; });
            counting_ = true;
        }
        return changes_;
    }

    // Stores `change` in the look and lets its save happen, so what follows starts from a clean model.
    void storeLook(const std::function<void(MotionSettings&)>& change) {
        panel::editLook(*model, change);
        model->saveLookNow();
    }

    // Building the group and showing it in the form (twice, as the panel re-evaluates) must write
    // nothing and save nothing.
    std::vector<panel::FormSection> buildWritingNothing(Rows rows) {
        const MotionSettings before = model->motion();
        const int changes = lookChanges();
        panel::SectionForm form;
        form.setSections(group(rows));
        form.fit();
        auto shown = group(rows);
        form.setSections(shown);
        EXPECT_EQ(lookChanges(), changes);
        EXPECT_FALSE(model->isSavePending());
        EXPECT_TRUE(model->motion() == before);
        return shown;
    }

    // A slider row as shown: its value text, the value its knob gets and its track.
    struct Shown {
        const char* id;
        const char* text;
        double value, low, high;
    };
    static void expectShown(const std::vector<panel::FormSection>& sections,
                            std::initializer_list<Shown> cases) {
        for (const Shown& c : cases) {
            const panel::Row& r = row(sections, c.id);
            EXPECT_EQ(r.kind, panel::RowKind::slider) << c.id;
            EXPECT_EQ(r.valueText, c.text) << c.id;
            EXPECT_EQ(r.value, c.value) << c.id;
            EXPECT_EQ(r.low, c.low) << c.id;
            EXPECT_EQ(r.high, c.high) << c.id;
        }
    }

private:
    bool counting_ = false;
    int changes_ = 0;
};

}  // namespace orvane::testing

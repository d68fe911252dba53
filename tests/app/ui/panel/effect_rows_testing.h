#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app_model.h"
#include "app/ui/panel/panel_rows.h"
#include "core/base/json.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane::testing {

// The stored paths ("/effects/dither/palette") that differ between two encoded looks.
inline std::set<std::string> changedPaths(const Json& before, const Json& after) {
    std::set<std::string> paths;
    for (const Json& op : Json::diff(before, after)) paths.insert(op.at("path").get<std::string>());
    return paths;
}

// Moves each control of `rows` away from what it shows, as a user would, and checks that the
// look changed in exactly "/effects/<effect>/<field>", the field named by the row's id
// ("<effect>.<field>"). Returns the fields edited, one per row.
inline std::multiset<std::string> editEachRow(AppModel& model, const std::vector<panel::Row>& rows,
                                              const std::string& effect) {
    std::multiset<std::string> edited;
    for (const panel::Row& r : rows) {
        const Json before = model.motion().encode();
        if (!moveControl(r)) continue;
        EXPECT_EQ(r.id.rfind(effect + ".", 0), 0u) << r.id;
        const std::string field = r.id.substr(effect.size() + 1);
        EXPECT_EQ(changedPaths(before, model.motion().encode()),
                  std::set<std::string>{"/effects/" + effect + "/" + field})
            << r.id;
        edited.insert(field);
    }
    return edited;
}

// What a row shows of its value: the value box, "on"/"off", or the chosen option's title.
inline std::string shown(const panel::Row& r) {
    switch (r.kind) {
        case panel::RowKind::toggle:
            return r.on ? "on" : "off";
        case panel::RowKind::segments:
        case panel::RowKind::menu:
            return r.selected >= 0 && r.selected < static_cast<int>(r.options.size())
                       ? r.options[static_cast<std::size_t>(r.selected)]
                       : "?";
        default:
            return r.valueText;
    }
}

// One row as a table states it: title, kind, range (sliders), what it shows, whether it has a hint.
struct RowCase {
    const char* title;
    panel::RowKind kind;
    double low;
    double high;
    const char* shows;
    bool hint;
};

inline void expectRows(const std::vector<panel::Row>& rows, const std::vector<RowCase>& want) {
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const panel::Row& r = rows[i];
        const RowCase& w = want[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.title, w.title);
        EXPECT_EQ(r.kind, w.kind);
        if (r.kind == panel::RowKind::slider) {
            EXPECT_EQ(r.low, w.low);
            EXPECT_EQ(r.high, w.high);
        }
        EXPECT_EQ(shown(r), w.shows);
        EXPECT_EQ(!r.hint.empty(), w.hint);
        EXPECT_TRUE(r.enabled);
        EXPECT_FALSE(r.dimmed);
    }
}

// The row `id` of `rows`; fails the test when there is none.
inline const panel::Row& rowById(const std::vector<panel::Row>& rows, std::string_view id) {
    for (const panel::Row& r : rows)
        if (r.id == id) return r;
    ADD_FAILURE() << "no row " << id;
    static const panel::Row none;
    return none;
}

inline std::vector<std::string> titlesOf(const std::vector<panel::Row>& rows) {
    std::vector<std::string> titles;
    for (const panel::Row& r : rows) titles.push_back(r.title);
    return titles;
}

}  // namespace orvane::testing

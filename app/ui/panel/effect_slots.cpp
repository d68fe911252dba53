/*
 * Provides two small helpers for composing sections: a placeholder section with a header but no
 * rows, and a function that flattens sections into a plain list of rows.
 */
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace {

class EmptySection : public PanelSection {
public:
    EmptySection(AppModel& model, PanelServices& services, std::string id, std::string header)
        : PanelSection(model, services), id_(std::move(id)), header_(std::move(header)) {}
    std::vector<FormSection> build() override { return {FormSection{id_, header_, {}, {}, {}, {}}}; }

private:
    std::string id_;
    std::string header_;
};

}  // namespace

std::unique_ptr<PanelSection> emptySection(AppModel& model, PanelServices& services, std::string id,
                                           std::string header) {
    return std::make_unique<EmptySection>(model, services, std::move(id), std::move(header));
}

// Takes the sections by value, so their rows can be moved out. Sections of three and two rows give
// five, with their ids unchanged.
std::vector<Row> rowsOf(std::vector<FormSection> sections) {
    std::vector<Row> rows;
    for (FormSection& s : sections)
        for (Row& r : s.rows) rows.push_back(std::move(r));
    return rows;
}

}  // namespace orvane::panel

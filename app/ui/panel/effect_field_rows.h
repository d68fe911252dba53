#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/model/app_model.h"
#include "app/ui/panel/panel_rows.h"
#include "core/base/choice.h"

namespace orvane::panel {

// Rows over the fields of one effect's settings (`look.effects.*effect`), ids "<prefix>.<field>".
// Reading never writes: a stored value off a slider's range is shown as stored, and only a
// user's move calls the setter, which writes that one field through `editLook`.
template <class S>
class EffectFieldRows {
public:
    EffectFieldRows(AppModel& model, S EffectSettings::*effect, std::string prefix)
        : model_(model), effect_(effect), prefix_(std::move(prefix)) {}

    const S& settings() const { return model_.motion().effects.*effect_; }

    // A hint line: the group's description.
    Row description(const char* text) const { return hintRow(prefix_ + ".description", uiString(text)); }

    // A continuous slider over [low, high].
    Row slider(double S::*field, const char* id, const char* title, const char* hint, double low, double high,
               std::string_view format) const {
        return panel::slider(idOf(id), uiString(title), textOf(hint), settings().*field, low, high, format,
                             writer(field));
    }

    Row toggle(bool S::*field, const char* id, const char* title, const char* hint = nullptr) const {
        return hinted(textOf(hint), toggleRow(idOf(id), uiString(title), settings().*field, writer(field)));
    }

    // One option per case of `E`, titled in case order; a stored case shows selected.
    template <ChoiceEnum E, std::size_t N>
    Row picker(E S::*field, RowKind kind, const char* id, const char* title, const char* hint,
               const char* const (&titles)[N]) const {
        static_assert(N == Choice<E>::cases.size(), "one title per case");
        constexpr auto cases = allCases<E>();
        std::vector<std::string> options;
        int selected = -1;
        for (std::size_t i = 0; i < N; ++i) {
            options.push_back(uiString(titles[i]));
            if (cases[i] == settings().*field) selected = static_cast<int>(i);
        }
        auto write = writer(field);
        Row r =
            choiceRow(kind, idOf(id), uiString(title), std::move(options), selected, [write, cases](int i) {
                if (i >= 0 && i < static_cast<int>(N)) write(cases[static_cast<std::size_t>(i)]);
            });
        return hinted(textOf(hint), std::move(r));
    }

private:
    std::string idOf(const char* id) const { return prefix_ + "." + id; }
    static std::string textOf(const char* text) { return text ? uiString(text) : std::string(); }

    template <class T>
    std::function<void(T)> writer(T S::*field) const {
        return [&model = model_, effect = effect_, field](T value) {
            editLook(model, [&](MotionSettings& look) { (look.effects.*effect).*field = value; });
        };
    }

    AppModel& model_;
    S EffectSettings::*effect_;
    std::string prefix_;
};

}  // namespace orvane::panel

/*
 * Builds the form section where the user picks the effect and, in a windows mode, whether it
 * covers the whole frame or each window. Each build reads the look, the mode and the effect time
 * afresh, and the rows' setters write the choice back through editLook. Between builds the section
 * listens to the model's effect time and asks for a new build when that time appears or
 * disappears, since this decides whether the red notice is shown.
 */
#include <QObject>

#include "app/model/app_model.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace effect_section {

// The one effect that restyles the picture and, where windows are shown, how it is laid on.
class EffectSection : public PanelSection {
public:
    // The starting state is taken from the model, so the first signal causes a rebuild only if the
    // engine has come or gone since.
    EffectSection(AppModel& model, PanelServices& services)
        : PanelSection(model, services), engine_(model.effectMs().has_value()) {
        // The effect time changes every frame; only its coming or going changes the notice.
        QObject::connect(&model, &AppModel::effectMsChanged, &context_,
                         [this](const std::optional<double>& ms) {
                             // A change from 3.1 to 3.4 ms stops here; a change from 3.4 ms to no
                             // value goes on and rebuilds the form.
                             if (ms.has_value() == engine_) return;
                             engine_ = ms.has_value();
                             invalidate();
                         });
    }

    std::vector<FormSection> build() override {
        AppModel& m = model_;
        const EffectSettings& fx = m.motion().effects;
        std::vector<Row> rows;

        // `options` and `values` run in parallel: index 0 is "no effect", and index i above it is
        // the kind at i - 1. Whatever is added to one list must be added to the other at the same
        // place.
        std::vector<std::string> options{uiString("Без эффекта")};
        std::vector<std::string> values{std::string(EffectSettings::kNone)};
        for (EffectKind k : kAllEffectKinds) {
            options.emplace_back(title(k));
            values.emplace_back(toString(k));
        }
        // A stored text that names no item selects nothing; it is left as it is.
        int selected = -1;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] == fx.effect) selected = static_cast<int>(i);
        rows.push_back(hinted(
            uiString("Как выглядит картинка во всех окнах. Окна появляются как обычно, меняется только "
                     "изображение в них."),
            choiceRow(RowKind::menu, "effect.effect", uiString("Эффект"), std::move(options), selected,
                      [&m, values](int i) {
                          // `values` is captured by copy because the setter runs after build() has
                          // returned. The check drops an index outside the list, including the -1
                          // that stands for no selection.
                          if (i < 0 || i >= static_cast<int>(values.size())) return;
                          editLook(m, [&](MotionSettings& l) { l.effects.effect = values[i]; });
                      })));

        if (isWindows(m.mode())) {
            using Scope = EffectSettings::Scope;
            rows.push_back(hinted(
                uiString("«На весь кадр» — окуляр, затемнение краёв и изгиб общие для всей картинки, окна "
                         "показывают её куски. «На каждое окно» — каждое окно само как маленький прибор или "
                         "телевизор со своей рамкой."),
                choiceRow(RowKind::segments, "effect.scope", uiString("Как применять"),
                          {uiString("На весь кадр"), uiString("На каждое окно")},
                          fx.scope == Scope::window ? 1 : 0, [&m](int i) {
                              if (i != 0 && i != 1) return;
                              editLook(m, [i](MotionSettings& l) {
                                  l.effects.scope = i == 1 ? Scope::window : Scope::frame;
                              });
                          })));
        }

        // Reads the model directly; `engine_` serves only to notice a change.
        if (!m.effectMs())
            rows.push_back(captionRow("effect.noEngine",
                                      uiString("Видеокарта недоступна — эффекты выключены."), Tone::red));

        return {FormSection{"effect", uiString("Эффект"), {}, {}, {}, std::move(rows)}};
    }

private:
    bool engine_;
    // Receiver of the connection made in the constructor. It is destroyed with the section, which
    // cuts the connection, so the lambda never runs on a dead `this`.
    QObject context_;
};

}  // namespace effect_section

std::unique_ptr<PanelSection> makeEffectSection(AppModel& model, PanelServices& services) {
    return std::make_unique<effect_section::EffectSection>(model, services);
}

}  // namespace orvane::panel

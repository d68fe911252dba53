#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/model/app_model.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace mix_section {

// The chance a kind is dealt with: the dealer's 0.1 where the table has no entry, so the
// slider, its percentage and the summary all say what the dealing does.
double chanceOf(const EffectSettings& fx, std::string_view kind) {
    const auto found = fx.mixChances.find(std::string(kind));
    return found == fx.mixChances.end() ? 0.1 : found->second;
}

// The pool with `kind` in or out, in kind order, without repeats or unknown names.
std::vector<std::string> poolWith(const std::vector<std::string>& pool, std::string_view kind, bool in) {
    std::vector<std::string> between;
    for (const std::string& p : pool)
        if (p != kind) between.push_back(p);
    if (in) between.emplace_back(kind);
    std::vector<std::string> ordered;
    for (EffectKind k : kAllEffectKinds)
        if (std::find(between.begin(), between.end(), toString(k)) != between.end())
            ordered.emplace_back(toString(k));
    return ordered;
}

std::string summary(const EffectSettings& fx) {
    double sum = 0;
    for (const std::string& p : fx.mixPool) sum += chanceOf(fx, p);
    if (fx.mixPool.empty() || sum <= 1) {
        const double rest = fx.mixPool.empty() ? 100 : (1 - sum) * 100;
        return uiString("Каждое окно получает эффект со своим шансом; остальные %1 окон — как выбрано выше.",
                        cFormat("%.0f%%", rest));
    }
    return uiString(
        "Сумма шансов %1 — больше 100%, поэтому шансы уменьшены пропорционально: эффект у каждого окна.",
        cFormat("%.0f%%", sum * 100));
}

// A slider that leaves the wheel to the scrolling form unless it has the focus.
class ChanceSlider : public QSlider {
public:
    ChanceSlider() : QSlider(Qt::Horizontal) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* e) override {
        if (hasFocus())
            QSlider::wheelEvent(e);
        else
            e->ignore();
    }
};

// One kind of the pool: its check box, its chance and the chance as a percentage. The row's
// latest setters come with every update, so a control always calls the current one.
class KindLine : public QWidget {
public:
    KindLine() {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        check_ = new QCheckBox(this);
        slider_ = new ChanceSlider;
        slider_->setParent(this);
        slider_->setRange(0, SectionForm::kSliderSteps);
        percent_ = new QLabel(this);
        percent_->setFixedWidth(44);
        percent_->setAlignment(Qt::AlignCenter);
        QFont digits = percent_->font();
        digits.setStyleHint(QFont::Monospace);
        digits.setFamily(QStringLiteral("monospace"));
        percent_->setFont(digits);
        line->addWidget(check_);
        line->addWidget(slider_, 1);
        line->addWidget(percent_);
        // An assistive tool's "Toggle" flips the box without a click.
        connect(check_, &QCheckBox::toggled, this, [this](bool on) {
            auto set = setOn_;
            if (set) set(on);
        });
        connect(slider_, &QSlider::valueChanged, this, [this](int position) {
            auto set = setValue_;
            if (set) set(static_cast<double>(position) / SectionForm::kSliderSteps);
        });
    }

    void show(const Row& r) {
        // 150 points, or the longest kind title in the font the form gave: the sliders of all
        // lines line up and no title is cut.
        if (!measured_ || *measured_ != check_->font()) {
            measured_ = check_->font();
            int widest = 0;
            for (EffectKind k : kAllEffectKinds) {
                QCheckBox probe(modelText(std::string(title(k))));
                probe.setFont(*measured_);
                widest = std::max(widest, probe.sizeHint().width());
            }
            check_->setFixedWidth(std::max(150, widest));
        }
        setOn_ = r.setOn;
        setValue_ = r.setValue;
        const QString t = modelText(r.title);
        if (check_->text() != t) check_->setText(t);
        check_->setAccessibleName(t);
        slider_->setAccessibleName(t);
        {
            const QSignalBlocker quiet(check_);
            check_->setChecked(r.on);
        }
        // The knob at the nearer end for a value outside 0…1; nothing is written back.
        const int position =
            std::isfinite(r.value)
                ? static_cast<int>(std::lround(std::clamp(r.value, 0.0, 1.0) * SectionForm::kSliderSteps))
                : 0;
        if (slider_->value() != position) {
            const QSignalBlocker quiet(slider_);
            slider_->setValue(position);
        }
        slider_->setEnabled(r.on);
        percent_->setText(modelText(r.valueText));
    }

private:
    QCheckBox* check_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* percent_ = nullptr;
    std::function<void(bool)> setOn_;
    std::function<void(double)> setValue_;
    std::optional<QFont> measured_;
};

// The title is the check box's: the form's own title line stays empty.
Row kindRow(AppModel& m, EffectKind kind, const EffectSettings& fx) {
    const std::string name(toString(kind));
    Row r;
    r.kind = RowKind::custom;
    r.customKind = "mixKind";
    r.id = "mix.kind." + name;
    const double chance = chanceOf(fx, name);
    r.on = std::find(fx.mixPool.begin(), fx.mixPool.end(), name) != fx.mixPool.end();
    r.value = chance;
    r.valueText = cFormat("%.0f%%", chance * 100);
    r.monospacedDigits = true;
    r.setOn = [&m, name](bool on) {
        editLook(m, [&](MotionSettings& l) { l.effects.mixPool = poolWith(l.effects.mixPool, name, on); });
    };
    r.setValue = [&m, name](double v) {
        editLook(m, [&](MotionSettings& l) { l.effects.mixChances[name] = v; });
    };
    Row shown = r;
    shown.title = std::string(title(kind));
    r.makeView = [] { return static_cast<QWidget*>(new KindLine); };
    r.updateView = [shown = std::move(shown)](QWidget* w) {
        if (auto* line = dynamic_cast<KindLine*>(w)) line->show(shown);
    };
    return r;
}

// Deals effects at random to windows: what the rest show, how windows are chosen, the pool.
class MixSection : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        AppModel& m = model_;
        const EffectSettings& fx = m.motion().effects;
        using Rest = EffectSettings::MixRest;
        std::vector<Row> rows;
        rows.push_back(
            hinted(uiString("Что показывают окна, которым эффект не выпал: оригинальную картинку или "
                            "«Эффект» выше."),
                   choiceRow(RowKind::segments, "mix.rest", uiString("Остальные окна"),
                             {uiString("Оригинал"), uiString("Эффект выше")},
                             fx.mixRest == Rest::effect ? 1 : 0, [&m](int i) {
                                 if (i != 0 && i != 1) return;
                                 editLook(m, [i](MotionSettings& l) {
                                     l.effects.mixRest = i == 1 ? Rest::effect : Rest::original;
                                 });
                             })));
        rows.push_back(
            hinted(uiString("«Случайно» — каждое окно получает эффект со своим шансом. «Ровно» — "
                            "эффекты раздаются по очереди точно в этих пропорциях."),
                   choiceRow(RowKind::segments, "mix.regular", uiString("Как выбирать окна"),
                             {uiString("Случайно"), uiString("Ровно")}, fx.mixRegular ? 1 : 0, [&m](int i) {
                                 if (i != 0 && i != 1) return;
                                 editLook(m, [i](MotionSettings& l) { l.effects.mixRegular = i == 1; });
                             })));
        rows.push_back(hinted(
            uiString("Окна одного хвоста берут эффект первого окна, а когда хвост обновится целиком («Окон в "
                     "хвосте»), эффект выбирается заново. Выключено — каждое окно выбирает своё."),
            toggleRow("mix.perTrail", uiString("Эффект на весь хвост"), fx.mixPerTrail, [&m](bool on) {
                editLook(m, [on](MotionSettings& l) { l.effects.mixPerTrail = on; });
            })));

        Row poolTitle;
        poolTitle.kind = RowKind::text;
        poolTitle.id = "mix.poolTitle";
        poolTitle.title = uiString("Эффекты и их шанс");
        rows.push_back(std::move(poolTitle));
        for (EffectKind k : kAllEffectKinds) rows.push_back(kindRow(m, k, fx));
        rows.push_back(hintRow("mix.summary", summary(fx)));

        return {toggledSection(
            "mix", "Mix", fx.mixEnabled,
            [&m](bool on) { editLook(m, [on](MotionSettings& l) { l.effects.mixEnabled = on; }); },
            uiString("Часть окон получает случайный эффект из отмеченных, остальные — как выбрано ниже."),
            std::move(rows))};
    }
};

}  // namespace mix_section

std::unique_ptr<PanelSection> makeMixSection(AppModel& model, PanelServices& services) {
    return std::make_unique<mix_section::MixSection>(model, services);
}

}  // namespace orvane::panel

/*
 * Builds the panel rows that edit the look of the windows: their number, fade, title bar, shadows,
 * minimum size and stretch. build() reads the current MotionSettings and fills each row with its
 * value and a callback. A callback made by edit() passes one change to editLook for the shared
 * model, so the section keeps no copy of the settings. The rows that depend on the stretch go
 * through dependent(), which switches them off while the stretch is zero. Indexes from menus,
 * segments and buttons are checked before they touch a setting.
 */
#include "app/model/app_model.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace {

// The menu's options are pushed in this list's order and its callback indexes the same list, so
// the position of an option is its index here.
constexpr auto& kLimits = ControlPanel::motionLimits;

using Kind = WindowLifecycle::Kind;
using Style = WindowGeometry::StretchStyle;
using Titles = WindowLifecycle::TitleStyle;

// The callbacks made by edit() capture `this`, so the section must outlive the rows it has built.
class WindowsSection final : public PanelSection {
public:
    using PanelSection::PanelSection;

    // The enabled and dimmed states are worked out from the settings at this call. Rows built
    // before a change of titleBar, stretch or stretchStyle still carry the old states.
    std::vector<FormSection> build() override {
        const MotionSettings& look = model_.motion();
        FormSection s;
        s.id = "windows";
        s.header = uiString("Окна");
        auto& rows = s.rows;

        Row limit;
        limit.kind = RowKind::menu;
        limit.id = "windows.maxWindows";
        limit.title = uiString("Максимум окон");
        limit.hint = uiString(
            "Сколько окон может быть на экране одновременно. Больше — плотнее, но тяжелее для компьютера. "
            "Если fps "
            "упадёт ниже 40, приложение само снизит лимит.");
        for (std::size_t i = 0; i < kLimits.size(); ++i) {
            limit.options.push_back(std::to_string(kLimits[i]));
            // A stored limit that is no choice stays as it is; no item is marked for it.
            if (kLimits[i] == look.maxWindows) limit.selected = static_cast<int>(i);
        }
        // An index outside the list leaves maxWindows as it was, and the check also keeps the
        // array read within bounds.
        limit.choose = edit<int>([](MotionSettings& m, int i) {
            if (i >= 0 && i < static_cast<int>(kLimits.size())) m.maxWindows = kLimits[i];
        });
        rows.push_back(std::move(limit));

        rows.push_back(
            slider("windows.fade", uiString("Затухание"),
                   uiString("Сколько секунд каждое окно плавно исчезает в конце жизни. Работает для всех окон, "
                        "с эхом и без. 0 — окна исчезают резко."),
                   look.fade, 0, 1, "%.2f с", edit<double>([](MotionSettings& m, double v) { m.fade = v; })));

        rows.push_back(
            toggle("windows.titleBar", uiString("Заголовок окна"),
                   uiString("Тёмная полоска сверху с тремя кнопками и номером окна. Выключено — остаются голые "
                        "прямоугольники с картинкой. Это всё равно настоящие окна рабочего стола."),
                   look.titleBar, [](MotionSettings& m, bool on) { m.titleBar = on; }));

        Row titles;
        titles.kind = RowKind::menu;
        titles.id = "windows.windowTitles";
        titles.title = uiString("Подпись окна");
        // The period and the address come from the WindowLifecycle constants, so the hint follows
        // them when they change.
        titles.hint = uiString("Что написано в заголовке. «orvane» — orvane#N, а каждое ") +
                      std::to_string(WindowLifecycle::brandPeriod) + uiString("-е окно показывает адрес ") +
                      std::string(WindowLifecycle::brandAddress) +
                      uiString(". «Тип окна» — motion#N, face#N, mouth#N.");
        titles.options = {"orvane", uiString("Тип окна")};
        // Whatever is not the brand style shows as the second option.
        titles.selected = look.windowTitles == Titles::brand ? 0 : 1;
        // Without a title bar there is nowhere to show the caption. The row is only disabled here,
        // not dimmed as dependent() would do.
        titles.enabled = look.titleBar;
        titles.choose = edit<int>([](MotionSettings& m, int i) {
            if (i == 0 || i == 1) m.windowTitles = i == 0 ? Titles::brand : Titles::kind;
        });
        rows.push_back(std::move(titles));

        rows.push_back(toggle("windows.shadows", uiString("Тени"),
                              uiString("Мягкая системная тень под каждым окном, отделяет окна друг от друга."),
                              look.shadows, [](MotionSettings& m, bool on) { m.shadows = on; }));

        rows.push_back(
            slider("windows.minWindowWidth", uiString("Мин. ширина"),
                   uiString("Самое узкое окно, в точках. Окно на маленьком движении (глаз, губы) вырастает до "
                        "этой ширины."),
                   look.minWindowWidth, 30, 240, "%.0f pt",
                   edit<double>([](MotionSettings& m, double v) { m.minWindowWidth = v; })));
        rows.push_back(slider("windows.minWindowHeight", uiString("Мин. высота"),
                              uiString("Самое низкое окно, в точках, без заголовка."), look.minWindowHeight, 10,
                              120, "%.0f pt",
                              edit<double>([](MotionSettings& m, double v) { m.minWindowHeight = v; })));

        // Stored as a fraction, shown in whole percent.
        Row stretch = slider(
            "windows.stretch", uiString("Растяжение"),
            uiString("Что показывает окно, выросшее до минимального размера. 0% — больше картинки вокруг "
                 "движения. 100% — только само движение, растянутое на всё окно: глаза и губы "
                 "выходят широкими, как в оригинале."),
            look.stretch, 0, 1, "%.0f%%", edit<double>([](MotionSettings& m, double v) { m.stretch = v; }));
        // The slider runs from 0 to 1, so 0.35 put through its own format would read 0%.
        // Multiplied by 100 it reads 35%.
        stretch.valueText = cFormat("%.0f%%", look.stretch * 100);
        rows.push_back(std::move(stretch));

        // An exact comparison: even a stretch of 0.01 keeps the rows below switched on.
        const bool stretching = look.stretch != 0;
        Row style;
        style.kind = RowKind::segments;
        style.id = "windows.stretchStyle";
        style.title = uiString("Как растягивать");
        style.hint = uiString(
            "«Вширь» — окно на месте, картинка в нём растянута по ширине и стоит вровень с лицом. "
            "«Увеличение» — как "
            "было: деталь увеличена целиком.");
        style.options = {uiString("Вширь"), uiString("Увеличение")};
        style.selected = look.stretchStyle == Style::wide ? 0 : 1;
        // Index 0 must stay the wide style here, in the options and in the selected index above.
        // An index other than 0 or 1 changes nothing.
        style.choose = edit<int>([](MotionSettings& m, int i) {
            if (i == 0 || i == 1) m.stretchStyle = i == 0 ? Style::wide : Style::zoom;
        });
        rows.push_back(dependent(std::move(style), stretching));

        rows.push_back(
            toggle("windows.smoothParts", uiString("Сглаживать рамки лица"),
                   uiString("Рамки лица, глаз и рта сглаживаются во времени: окна не прыгают от моргания и шума "
                        "камеры, а настоящее движение головы проходит сразу. Выключено — рамки как их видит "
                        "распознавание."),
                   look.smoothParts, [](MotionSettings& m, bool on) { m.smoothParts = on; }));

        // Two conditions meet in this row. At stretch 0 it is disabled and dimmed whatever the
        // style; with a stretch and the zoom style it is disabled but keeps its full opacity.
        Row effects =
            dependent(toggle("windows.stretchEffects", uiString("Эффекты поверх растяжения"),
                             uiString("Буквы, точки и узоры эффектов в растянутых окнах — своей формы: эффект "
                                  "рисуется поверх растянутой картинки. Выключено — узор растягивается "
                                  "вместе с картинкой."),
                             look.stretchEffects, [](MotionSettings& m, bool on) { m.stretchEffects = on; }),
                      stretching);
        // Only the wide style draws effects over the stretch; zoom disables without dimming.
        if (look.stretchStyle != Style::wide) effects.enabled = false;
        rows.push_back(std::move(effects));

        std::vector<Kind> all(WindowLifecycle::allKinds.begin(), WindowLifecycle::allKinds.end());
        // The callback receives the whole set of chosen kinds and replaces the stored one, so it
        // needs no merging with the old set.
        rows.push_back(
            dependent(kindToggles("windows.stretchTargets", all, look.stretchTargets,
                                  edit<std::set<std::string>>([](MotionSettings& m, std::set<std::string> s) {
                                      m.stretchTargets = std::move(s);
                                  })),
                      stretching));
        Row targets;
        targets.kind = RowKind::buttons;
        targets.id = "windows.stretchButtons";
        targets.options = {uiString("Все"), uiString("Только части"), uiString("Ничего")};
        targets.hint = uiString("На какие окна действует растяжение.");
        // The index follows the options: 0 takes every kind name, 1 only the names of
        // WindowLifecycle::parts, and 2 leaves the set empty, which clears the targets.
        targets.choose = edit<int>([](MotionSettings& m, int i) {
            std::set<std::string> kinds;
            if (i == 0) kinds = MotionSettings::allKindNames();
            if (i == 1)
                for (Kind k : WindowLifecycle::parts) kinds.emplace(toString(k));
            // Without this check an unexpected index would store the empty set and so clear the
            // targets.
            if (i >= 0 && i <= 2) m.stretchTargets = std::move(kinds);
        });
        rows.push_back(dependent(std::move(targets), stretching));
        return {std::move(s)};
    }

private:
    // A setter that edits the look with the control's value: one assignment, one save.
    template <class T, class F>
    std::function<void(T)> edit(F change) {
        // `change` is copied into the returned function and called there as const, which suits the
        // setters here, as they capture nothing. The inner lambda borrows `change` and `v` by
        // reference, so it must not be kept beyond the call.
        return [this, change](T v) { editLook(model_, [&](MotionSettings& m) { change(m, std::move(v)); }); };
    }

    // The callback is given the new state instead of flipping the stored one, so the same call
    // made twice ends in the same setting.
    template <class F>
    Row toggle(std::string id, std::string title, std::string hint, bool on, F change) {
        Row r;
        r.kind = RowKind::toggle;
        r.id = std::move(id);
        r.title = std::move(title);
        r.hint = std::move(hint);
        r.on = on;
        r.setOn = edit<bool>(change);
        return r;
    }

    // The stretch rows: off and at 0.45 while nothing is stretched.
    static Row dependent(Row r, bool stretching) {
        // This only takes away: with a stretch the row passes through unchanged, so a row disabled
        // for another reason stays disabled.
        if (!stretching) {
            r.enabled = false;
            r.dimmed = true;
        }
        return r;
    }
};

}  // namespace

// The class is local to this source, so callers get the section through this function and see only
// the PanelSection interface.
std::unique_ptr<PanelSection> makeWindowsSection(AppModel& model, PanelServices& services) {
    return std::make_unique<WindowsSection>(model, services);
}

}  // namespace orvane::panel

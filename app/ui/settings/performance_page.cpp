/*
 * Builds the performance page as a list of form sections from the current state of the model, the
 * optimization settings and the settings state. Nothing is edited in place: a control's callback
 * changes the source, a change signal asks for a redraw, and the next build reads the new values.
 * The first build sets up those subscriptions and later builds reuse them. Two conditions decide
 * most of what can be edited: whether a take is running or counting down, and whether optimization
 * has already chosen the light windows.
 */
#include <QObject>
#include <string>

#include "app/model/app_model.h"
#include "app/model/hud_data.h"
#include "app/model/optimization_settings.h"
#include "app/model/thermal_watch.h"
#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_pages.h"
#include "app/ui/settings/settings_state.h"
#include "platform/log/machine.h"

namespace orvane::settings {

namespace performance_page {

using panel::FormSection;
using panel::Row;
using panel::RowKind;
using panel::uiString;
using Item = OptimizationSettings::Item;
using Thermal = HUDData::ThermalState;

// Heat outranks the optimization state: serious and critical return their own text at once, and
// the other states fall through to the last line. With 8 GB, a fair state and optimization on, the
// line is the chip's name, then "8 ГБ · Оптимизация включена". An unknown state reads like a
// normal one.
std::string machineLine(const Machine& machine, Thermal thermal, bool optimizing) {
    std::string line = machine.chip + ", " + std::to_string(machine.memoryGB) + " ГБ · ";
    switch (thermal) {
        case Thermal::serious:
            return line + uiString("Компьютер греется — окон меньше");
        case Thermal::critical:
            return line + uiString("Компьютер перегрет — окон минимум");
        case Thermal::unknown:
        case Thermal::nominal:
        case Thermal::fair:
            break;
    }
    return line + (optimizing ? uiString("Оптимизация включена") : uiString("всё в порядке"));
}

// Footnotes stacked under one section, one a line.
std::string stacked(std::string first, bool recording) {
    // The note goes on a line of its own after the section's text. Outside a take the text comes
    // back unchanged.
    if (recording) first.append("\n").append(uiString("Идёт запись — изменения со следующего дубля."));
    return first;
}

// The page redraws when what it shows changes outside the model signals the view follows.
// The subscriptions live as long as the page is shown.
void watch(PageContext& c, OptimizationSettings& optimization, ThermalWatch& thermal) {
    // The page function calls this on every build, so the stored watcher doubles as the mark that
    // the subscriptions exist. Without the check each redraw would add another set, and one change
    // would then ask for several redraws.
    if (c.local.watch) return;
    auto watcher = std::make_shared<QObject>();
    // The callback is copied, so the connections do not depend on the context object that was
    // passed in.
    const auto redraw = [invalidate = c.invalidate] {
        if (invalidate) invalidate();
    };
    // The watcher is the receiver of each connection here, so Qt drops them all when it is
    // destroyed.
    QObject::connect(&optimization, &OptimizationSettings::changed, watcher.get(), redraw);
    QObject::connect(&c.model, &AppModel::windowCapChanged, watcher.get(), redraw);
    QObject::connect(&c.model.hud(), &HUDData::levelChanged, watcher.get(), redraw);
    QObject::connect(&c.model.hud(), &HUDData::cornerChanged, watcher.get(), redraw);
    QObject::connect(&c.state, &SettingsState::windowKindChanged, watcher.get(), redraw);
    QObject::connect(&c.state, &SettingsState::layerTimingChanged, watcher.get(), redraw);
    // The heat as the sensors report it, while the page is shown.
    QObject::connect(&thermal, &ThermalWatch::changed, watcher.get(),
                     [&local = c.local, redraw](ThermalState now) {
                         // Stored before the redraw, because the rebuilt page reads the heat from
                         // here for the machine line. The state is held by reference and must stay
                         // in place as long as the watcher lives.
                         local.thermal = now;
                         redraw();
                     });
    // Kept only after all the connections are made. Releasing this pointer is what ends them.
    c.local.watch = std::move(watcher);
}

}  // namespace performance_page

std::vector<panel::FormSection> performancePage(PageContext& c) {
    using namespace performance_page;
    // The context may bring its own settings, machine and heat source; the shared ones stand in
    // for those it leaves null. The row callbacks below keep a reference to the settings, so these
    // must outlive the rows.
    OptimizationSettings& optimization = c.optimization ? *c.optimization : OptimizationSettings::shared();
    const Machine& machine = c.machine ? *c.machine : Machine::shared();
    watch(c, optimization, c.thermal ? *c.thermal : ThermalWatch::shared());

    AppModel& model = c.model;
    // A countdown already counts as a take, so the rows lock before the first frame is recorded.
    const bool recording = model.recording() || model.countdown() > 0;
    const bool enabled = optimization.enabled();
    // Both are needed: the light windows item left on while the main switch is off forces nothing,
    // and the window menu stays free.
    const bool forced = enabled && optimization.items().contains(Item::lightWindows);
    const bool layersInUse = forced || c.state.windowKind() == WindowKind::layers;

    std::vector<FormSection> sections{pageHeader(SettingsPage::performance)};

    FormSection computer;
    computer.id = "performance.machine";
    Row facts;
    facts.kind = RowKind::text;
    facts.id = "performance.machine";
    facts.title = uiString("Этот компьютер");
    facts.hint = machineLine(machine, c.local.thermal, enabled);
    computer.rows.push_back(std::move(facts));
    // The row appears only while the model holds a cap. The windowCapChanged subscription brings
    // it in or takes it away.
    if (const auto& cap = model.windowCap())
        computer.rows.push_back(warningRow(
            "performance.windowCap",
            uiString("Окон не больше ") + std::to_string(*cap) + uiString(" — компьютер не успевал.")));
    sections.push_back(std::move(computer));

    FormSection master;
    master.id = "performance.switch";
    master.rows.push_back(panel::hinted(
        uiString(
            "Меньше нагрузки на слабом компьютере: окна рисуются слоями, камера идёт в 30 к/с, нейросети "
            "реже, история эффектов легче. Картинка почти та же; что именно — ниже."),
        panel::toggleRow("performance.optimization", uiString("Оптимизация"), enabled,
                         [&optimization](bool on) { optimization.setEnabled(on); })));
    // The first text needs a machine that is not weak and optimization switched on. Every other
    // combination, such as a weak machine with it on, gets the text about the default.
    master.footer = !machine.isWeak && enabled
                        ? uiString("Этому компьютеру оптимизация не нужна — включена вручную.")
                        : uiString("По умолчанию включена на компьютерах с 8 ГБ памяти.");
    sections.push_back(std::move(master));

    FormSection items;
    items.id = "performance.items";
    items.header = uiString("Что именно");
    for (Item item : OptimizationSettings::all) {
        Row row = panel::hinted(
            uiString(OptimizationSettings::hint(item)),
            panel::toggleRow("performance.item." + std::string(toString(item)),
                             uiString(OptimizationSettings::title(item)), optimization.items().contains(item),
                             [&optimization, item](bool on) { optimization.set(item, on); }));
        // A take keeps what it started with, except the bar's glass and the pool, which it can lose.
        const bool duringTake = item == Item::opaqueBar || item == Item::pool60;
        // Switched off, the section greys out but keeps showing which items are on.
        row.enabled = enabled && (!recording || duringTake);
        items.rows.push_back(std::move(row));
    }
    items.footer = stacked(uiString("Работает, пока включена «Оптимизация». Цифры — замер на быстром компьютере; "
                                          "на слабых уточняются."),
                           recording);
    sections.push_back(std::move(items));

    FormSection windows;
    windows.id = "performance.windows";
    windows.header = uiString("Окна");
    // Only the shown choice is overridden. The stored window kind is not touched here, so the menu
    // returns to it once optimization stops forcing the light windows.
    const WindowKind shownKind = forced ? WindowKind::layers : c.state.windowKind();
    Row kind = panel::choiceRow(RowKind::menu, "performance.windowKind", uiString("Окна"),
                                {uiString("Настоящие"), uiString("Лёгкие")},
                                shownKind == WindowKind::real ? 0 : 1,
                                [&actions = c.actions, invalidate = c.invalidate](int i) {
                                    // Index 0 is the real windows and 1 the light ones, in the
                                    // order of the options above. Any other index changes nothing,
                                    // but the page is still redrawn.
                                    if (actions.setWindowKind && (i == 0 || i == 1))
                                        actions.setWindowKind(i == 0 ? WindowKind::real : WindowKind::layers);
                                    // A kind the stage does not take (an era's skin) shows the
                                    // stage's own again, though the mirror did not move.
                                    if (invalidate) invalidate();
                                });
    kind.hint = forced ? uiString("Выбрано оптимизацией.")
                       : uiString(
                             "Настоящие — окна системы, как в оригинале. Лёгкие — те же окна слоями, легче "
                             "для компьютера. ") +
                             "Ctrl+Alt+L" + uiString(" переключает.");
    kind.enabled = !forced && !recording;
    windows.rows.push_back(std::move(kind));
    // This callback asks for no redraw itself: when the stored timing changes, the
    // layerTimingChanged subscription does.
    Row timing = panel::choiceRow(
        RowKind::menu, "performance.layerTiming", uiString("Время лёгких окон"),
        {uiString("Как настоящие"), uiString("Точно")},
        c.state.layerTiming() == LayerTiming::likeReal ? 0 : 1, [&actions = c.actions](int i) {
            if (actions.setLayerTiming && (i == 0 || i == 1))
                actions.setLayerTiming(i == 0 ? LayerTiming::likeReal : LayerTiming::exact);
        });
    // When light windows are not in use the row is greyed out, and the hint gives the reason in
    // place of the explanation.
    timing.hint = !layersInUse ? uiString("Только для лёгких окон.")
                               : uiString(
                                     "Как настоящие — чуть позже и ступенями под нагрузкой, как окна "
                                     "системы. Точно — сразу. ") +
                                     "Ctrl+Alt+T" + uiString(" переключает.");
    timing.enabled = layersInUse && !recording;
    windows.rows.push_back(std::move(timing));
    windows.footer = stacked(uiString("Вид лёгких окон на других версиях системы проверяется позже."), recording);
    sections.push_back(std::move(windows));

    FormSection hud;
    hud.id = "performance.hud";
    hud.header = uiString("Показатели на экране");
    HUDData& data = model.hud();
    std::vector<std::string> levels;
    for (const auto& level : Choice<HUDData::Level>::cases) levels.push_back(uiString(title(level.value)));
    // The level's numeric value serves as the menu index, so the cases must be listed in the order
    // of their values, starting from zero. Otherwise the menu would mark one level and set
    // another.
    Row level = panel::choiceRow(RowKind::menu, "performance.hudLevel", uiString("Показатели"),
                                 std::move(levels), static_cast<int>(data.level()), [&data](int i) {
                                     const auto& cases = Choice<HUDData::Level>::cases;
                                     // An index outside the list, such as -1 for no selection, is
                                     // ignored rather than used to read past the cases.
                                     if (i >= 0 && i < static_cast<int>(cases.size()))
                                         data.setLevel(cases[i].value);
                                 });
    level.hint = uiString("Кадры в секунду, окна, нагрев — поверх эффектов. ") + "Ctrl+Alt+F" +
                 uiString(" перебирает.");
    hud.rows.push_back(std::move(level));
    std::vector<std::string> corners;
    for (const auto& corner : Choice<HUDData::Corner>::cases)
        corners.push_back(uiString(title(corner.value)));
    // The corner relies on the same match between enum value and position in the list as the level
    // above.
    Row corner = panel::choiceRow(RowKind::menu, "performance.hudCorner", uiString("Угол"),
                                  std::move(corners), static_cast<int>(data.corner()), [&data](int i) {
                                      const auto& cases = Choice<HUDData::Corner>::cases;
                                      if (i >= 0 && i < static_cast<int>(cases.size()))
                                          data.setCorner(cases[i].value);
                                  });
    // With the display off the corner has nothing to place, so its row greys out. Choosing a level
    // raises levelChanged, and the rebuilt page enables it again.
    const bool off = data.level() == HUDData::Level::off;
    if (off) corner.hint = uiString("Показатели выключены.");
    corner.enabled = !off;
    hud.rows.push_back(std::move(corner));
    sections.push_back(std::move(hud));
    return sections;
}

}  // namespace orvane::settings

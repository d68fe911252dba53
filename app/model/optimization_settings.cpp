/*
 * Loads the choice of savings, changes it and hands it on, and keeps the texts shown for each
 * item. Single toggles, whole sets and command-line values all pass through setEnabled and
 * setItems, which ignore an unchanged value and otherwise end in publish. override turns storing
 * off before it calls them, so neither its changes nor later ones are written until
 * setPersists(true).
 */
#include "app/model/optimization_settings.h"

#include <algorithm>
#include <vector>

#include "platform/log/machine.h"

namespace orvane {

namespace {

struct ItemText {
    OptimizationSettings::Item item;
    std::string_view title;
    std::string_view hint;
};

using Item = OptimizationSettings::Item;

// Entries are found by item, not by position. The first also answers for an item that has no
// entry, so a tenth item added only to the enum would show the texts of lightWindows.
constexpr std::array<ItemText, 9> kItems = {{
    {Item::lightWindows, "Лёгкие окна", "X-сервер −40 %; на вид не отличить от настоящих."},
    {Item::camera30, "Камера 30 к/с",
     "Конвейер до двух раз легче на камерах 60 к/с; качества не стоит."},
    {Item::slowNets, "Нейросети реже",
     "Глубина 20, маска 15, сцена 12 в секунду: −1 ядро на CCTV; карта глубины на 40 мс старше."},
    {Item::fade12, "Угасание в 12 шагов",
     "Меньше сообщений X-серверу на фейдах; ступеньки прозрачности 8 %."},
    {Item::noGroupOpacity, "Плитки без общей прозрачности",
     "Легче фейды слоёв; шапка окна при угасании чуть просвечивает."},
    {Item::history8, "История эффектов 8 бит",
     "−50…130 МБ на эффект; тише градиенты в CRT и Datamosh."},
    {Item::noWidePass, "Без второго прохода поверх растяжения",
     "−2…8 мс GPU на кадр с узорами; узор тянется вместе с картинкой."},
    {Item::opaqueBar, "Непрозрачная панель", "CPU приложения −5 %; у панели нет стекла."},
    {Item::pool60, "Пул окон 60", "−30 МБ памяти; при нужде пул дорастает сам."},
}};

const ItemText& textOf(Item item) {
    for (const auto& t : kItems)
        if (t.item == item) return t;
    return kItems[0];
}

std::set<Item> allItems() { return {OptimizationSettings::all.begin(), OptimizationSettings::all.end()}; }

// Ascending text order, as the stored array and the log line have it.
std::vector<std::string> sortedNames(const std::set<Item>& items) {
    std::vector<std::string> names;
    for (Item item : items) names.emplace_back(toString(item));
    // The set iterates in enum order, so the names need sorting: lightWindows and camera30 come
    // out as camera30, lightWindows.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string_view OptimizationSettings::title(Item item) { return textOf(item).title; }
std::string_view OptimizationSettings::hint(Item item) { return textOf(item).hint; }

OptimizationSettings::OptimizationSettings(std::shared_ptr<UserDefaults> defaults, bool machineIsWeak,
                                           SharedSnapshot& shared)
    : defaults_(std::move(defaults)), shared_(shared) {
    enabled_ = defaults_->getBool(enabledKey).value_or(machineIsWeak);
    items_ = allItems();
    if (const auto stored = defaults_->get(itemsKey); stored && stored->ifArray()) {
        const auto& array = *stored->ifArray();
        // One element that is not text rejects the whole array and leaves all nine items chosen,
        // while an unknown name is just dropped. An empty array passes all_of and so means no
        // items, unlike a missing key.
        const bool allTexts = std::all_of(array.begin(), array.end(),
                                          [](const DefaultsValue& v) { return v.ifString() != nullptr; });
        if (allTexts) {
            items_.clear();
            for (const auto& v : array)
                if (auto item = parseChoice<Item>(*v.ifString())) items_.insert(*item);
        }
    }
    // Written directly, not through publish: loading stores nothing and sends no signal.
    published_ = snapshot();
    shared_.write(published_);
}

OptimizationSettings& OptimizationSettings::shared() {
    // The static in processShared is complete before this one, being needed for an argument, so it
    // is also destroyed later and shared_ stays valid throughout.
    static OptimizationSettings instance(UserDefaults::standard(), Machine::shared().isWeak, processShared());
    return instance;
}

OptimizationSettings::SharedSnapshot& OptimizationSettings::processShared() {
    static SharedSnapshot snapshot(Snapshot{Machine::shared().isWeak, allItems()});
    return snapshot;
}

void OptimizationSettings::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // A directly connected slot runs before publish, so it sees the new enabled() but still the
    // old snapshot from current().
    emit changed(Property::enabled);
    publish(Property::enabled);
}

void OptimizationSettings::setItems(std::set<Item> items) {
    if (items == items_) return;
    items_ = std::move(items);
    emit changed(Property::items);
    publish(Property::items);
}

void OptimizationSettings::set(Item item, bool on) {
    auto items = items_;
    if (on)
        items.insert(item);
    else
        items.erase(item);
    setItems(std::move(items));
}

void OptimizationSettings::publish(Property property) {
    if (persists_) {
        if (property == Property::enabled) {
            defaults_->set(enabledKey, enabled_);
        } else {
            DefaultsValue::Array names;
            for (auto& name : sortedNames(items_)) names.emplace_back(std::move(name));
            defaults_->set(itemsKey, std::move(names));
        }
    }
    const Snapshot old = published_;
    published_ = snapshot();
    shared_.write(published_);
    // The hook runs last, so whatever it restarts already reads the new snapshot.
    if (onChange) onChange(old, published_);
}

void OptimizationSettings::override(std::string_view value) {
    persists_ = false;
    if (value == "off" || value == "none") {
        setEnabled(false);
        return;
    }
    if (value == "on" || value == "all") {
        setEnabled(true);
        setItems(allItems());
        return;
    }
    std::set<Item> selected;
    while (!value.empty()) {
        // For "camera30,foo,pool60" the loop inserts camera30, drops foo and ends with pool60,
        // where find gives npos and the rest becomes empty.
        const auto comma = value.find(',');
        const auto piece = value.substr(0, comma);
        if (auto item = parseChoice<Item>(piece)) selected.insert(*item);
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
    // Up to two publications follow; between them the switch has its new state while the items are
    // still the old ones.
    setEnabled(!selected.empty());
    setItems(std::move(selected));
}

void OptimizationSettings::applyCommandLine(const std::optional<std::string>& optimize, bool defaults) {
    if (optimize) {
        override(*optimize);
    } else if (defaults) {
        persists_ = false;
        // The items stay as loaded; the switch alone puts them out of effect.
        setEnabled(false);
    }
}

std::string OptimizationSettings::logLine(const Snapshot& snapshot) {
    std::string line = "optimization: ";
    if (!snapshot.enabled) return line + "off";
    bool first = true;
    for (const auto& name : sortedNames(snapshot.items)) {
        if (!first) line += ",";
        line += name;
        first = false;
    }
    return line;
}

}  // namespace orvane

/*
 * Builds the rows of the general, keys, advanced and about pages, and sends the other pages to
 * their own builders. When a page is shown, freshLocal makes its PageLocal; pageSections then
 * turns a PageContext into sections at each evaluation. The rows are descriptions whose closures
 * write to the model, the defaults or the PageLocal, or call the shell, and some then call
 * invalidate to have the rows evaluated again. The closures refer to the objects the context
 * points at, not to the context itself, so those objects must outlive the rows.
 */
#include "app/ui/settings/settings_pages.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>

#include "app/model/app_model.h"
#include "app/model/thermal_watch.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/warning_row.h"
#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_state.h"
#include "platform/defaults/user_defaults.h"

namespace orvane::settings {

namespace {

using panel::FormSection;
using panel::Row;
using panel::RowKind;
using panel::uiString;

// A code that is not among kLanguages is returned as it is, so the hint still names something.
std::string nextLanguageName(const std::string& code) {
    for (const OfferedLanguage& l : kLanguages)
        if (code == l.code) return l.title;
    return code;
}

Row languageRow(PageContext& c) {
    const std::string next = c.language.next ? c.language.next() : std::string("ru");
    const std::string running = c.language.running ? c.language.running() : std::string("ru");
    const bool pending = next != running;
    std::vector<std::string> options{uiString("Как в системе")};
    // Option 0 is the system's language, so the languages sit one place further on than in
    // kLanguages: "ru" has index 1 there and is option 2 here. The -1 stays when the chosen code
    // is not offered, so that the system option is not shown as chosen by mistake. The closure
    // below undoes the shift with i - 1.
    int selected = c.local.language ? -1 : 0;
    for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
        options.push_back(kLanguages[i].title);
        if (c.local.language && *c.local.language == kLanguages[i].code) selected = static_cast<int>(i) + 1;
    }
    Row row =
        panel::choiceRow(RowKind::menu, "general.language", uiString("Язык"), std::move(options), selected,
                         [&local = c.local, &language = c.language, invalidate = c.invalidate](int i) {
                             std::optional<std::string> code;
                             if (i > 0 && i <= static_cast<int>(std::size(kLanguages)))
                                 code = kLanguages[i - 1].code;
                             // The choice is stored before the rows are evaluated again, because
                             // that evaluation asks language.next afresh and compares it with the
                             // running language. The local copy is set too, since the picker's
                             // selection is read from it.
                             callIfSet(language.store, code);
                             local.language = code;
                             callIfSet(invalidate);
                         });
    row.dividers = {1};
    if (pending) {
        row.actionTitle = uiString("Перезапустить");
        row.act = [&l = c.language] { callIfSet(l.relaunch); };
    }
    row.hint = pending ? nextLanguageName(next) + uiString(" — после перезапуска.")
                       : uiString("Меняется после перезапуска Orvane.");
    return row;
}

// A hot key's title with its keys on the trailing side, in a monospaced font and dimmed. It only
// shows: nothing on it reacts to input.
Row hotKeyRow(std::string title, std::string keys) {
    Row row;
    row.kind = RowKind::custom;
    row.id = "keys." + keys;
    row.customKind = "settings.hotKey";
    row.text = title;
    row.valueText = keys;
    // Builds the empty line only; updateView fills it and finds the labels by the object names
    // given here, so the names must agree in both. The line is made without a parent, so its
    // receiver has to take ownership; the labels are its children and go with it.
    row.makeView = [] {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(line);
        name->setObjectName("title");
        auto* shortcut = new QLabel(line);
        shortcut->setObjectName("keys");
        shortcut->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        shortcut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(name, 1);
        layout->addWidget(shortcut);
        return line;
    };
    row.updateView = [title, keys](QWidget* line) {
        auto* name = line->findChild<QLabel*>("title");
        auto* shortcut = line->findChild<QLabel*>("keys");
        name->setText(modelText(title));
        shortcut->setText(modelText(keys));
        // The dimmed colour is taken from the line's palette and not from the label's own, so
        // repeated updates do not build on an earlier result. Setting it without a colour group
        // applies it to active, inactive and disabled alike.
        QPalette dim = shortcut->palette();
        dim.setColor(QPalette::WindowText,
                     line->palette().color(QPalette::Active, QPalette::PlaceholderText));
        shortcut->setPalette(dim);
        line->setAccessibleName(modelText(title + " " + keys));
    };
    return row;
}

}  // namespace

bool stageFollows(const UserDefaults& defaults) {
    const auto value = defaults.get(ControlBar::kStageFollowsKey);
    // The order matters: each test guards the dereference in the next one. Only a stored Boolean
    // false gives false.
    return !value || value->ifBool() == nullptr || *value->ifBool();
}

PageLocal freshLocal(SettingsPage page, const SettingsLanguage& language, const UserDefaults& defaults) {
    // Only the fields of the page being shown are read; the others keep their defaults. The
    // microphone fields stay empty here even for the sound and recording pages, which marks them
    // as still to be read.
    PageLocal local;
    if (page == SettingsPage::general) {
        if (language.chosen) local.language = language.chosen();
        local.follows = stageFollows(defaults);
    }
    if (page == SettingsPage::camera) {
        local.videos = SourceChoice::recentVideos(defaults);
    }
    if (page == SettingsPage::performance) local.thermal = ThermalWatch::shared().state();
    return local;
}

bool pageBuilt(SettingsPage page) {
    switch (page) {
        case SettingsPage::general:
        case SettingsPage::camera:
        case SettingsPage::recording:
        case SettingsPage::keys:
        case SettingsPage::advanced:
        case SettingsPage::about:
        case SettingsPage::sound:
        case SettingsPage::performance:
        case SettingsPage::models:
            return true;
        // A page added to the enum counts as not built until it is listed above.
        default:
            return false;
    }
}

static std::vector<FormSection> pageOwnSections(SettingsPage page, PageContext& context) {
    switch (page) {
        case SettingsPage::general:
            return generalPage(context);
        case SettingsPage::keys:
        case SettingsPage::advanced:
        case SettingsPage::about:
            return comingPage(page, context);
        case SettingsPage::camera:
            return cameraPage(context);
        case SettingsPage::recording:
            return recordingPage(context);
        case SettingsPage::performance:
            return performancePage(context);
        case SettingsPage::models:
            return modelsPage(context);
        case SettingsPage::sound:
            return soundPage(context);
    }
    return {pageHeader(page)};
}

std::vector<FormSection> pageSections(SettingsPage page, PageContext& context) {
    std::vector<FormSection> sections = pageOwnSections(page, context);
    // Settings that will not be kept are said on every page, where they are changed.
    if (const auto& failure = context.model.saveFailure()) {
        FormSection warning;
        warning.id = "settings.saveFailure";
        warning.rows.push_back(panel::warningRow("settings.saveFailure", *failure));
        // The warning goes in second place, right after the page's header: the general page's four
        // sections become five, with the warning at index 1. An empty list takes it at index 0.
        sections.insert(sections.begin() + (sections.empty() ? 0 : 1), std::move(warning));
    }
    return sections;
}

std::vector<FormSection> generalPage(PageContext& c) {
    std::vector<FormSection> sections{pageHeader(SettingsPage::general)};

    FormSection language;
    language.id = "general.language";
    language.rows.push_back(languageRow(c));
    sections.push_back(std::move(language));

    FormSection bar;
    bar.id = "general.bar";
    bar.header = uiString("Панель");
    bar.rows.push_back(panel::hinted(
        uiString("Скрытую вернёт значок Orvane в трее."),
        panel::toggleRow("general.barVisible", uiString("Показывать панель"), c.state.barVisible(),
                         [&state = c.state, &actions = c.actions](bool on) {
                             // The shell's setBarVisible leaves this mirror to its caller, and the
                             // switch is drawn from it, so both have to be set.
                             state.setBarVisible(on);
                             callIfSet(actions.setBarVisible, on);
                         })));
    bar.rows.push_back(panel::hinted(
        uiString("Перетащи панель на другой экран — эффекты переедут. С Alt — без них."),
        panel::toggleRow("general.follows", uiString("Эффекты — там же, где панель"), c.local.follows,
                         [&local = c.local, &defaults = c.defaults, invalidate = c.invalidate](bool on) {
                             // Both writes are needed: the switch is drawn from the local value,
                             // while the defaults are read again only when freshLocal runs.
                             // Neither is a model write, so the rows are invalidated by hand.
                             local.follows = on;
                             defaults.set(ControlBar::kStageFollowsKey, on);
                             callIfSet(invalidate);
                         })));
    Row place = panel::buttonRow("general.place", uiString("Вернуть на место"),
                                 [&actions = c.actions] { callIfSet(actions.resetBarPlace); });
    place.title = uiString("Место панели");
    place.hint = uiString("Внизу посередине экрана эффектов.");
    bar.rows.push_back(std::move(place));
    sections.push_back(std::move(bar));

    FormSection welcome;
    welcome.id = "general.welcome";
    welcome.header = uiString("Знакомство");
    Row again = panel::buttonRow("general.welcome", uiString("Показать снова"),
                                 [&actions = c.actions] { callIfSet(actions.showWelcome); });
    again.title = uiString("Приветствие");
    // The button is off during a recording and while a countdown above zero runs. The state is
    // taken when the rows are evaluated, not when the button is pressed.
    again.optionEnabled = {!c.model.recording() && c.model.countdown() <= 0};
    welcome.rows.push_back(std::move(again));
    sections.push_back(std::move(welcome));
    return sections;
}

std::vector<FormSection> comingPage(SettingsPage page, PageContext& c) {
    std::vector<FormSection> sections{pageHeader(page)};
    // The closures below capture this reference, which binds them to the model itself, so they
    // stay valid after this function returns.
    AppModel& model = c.model;
    if (page == SettingsPage::keys) {
        FormSection keys;
        keys.id = "keys";
        for (const HotKeyLine& k : kHotKeys) keys.rows.push_back(hotKeyRow(uiString(k.title), k.keys));
        keys.footer = uiString("Переназначить — скоро.");
        sections.push_back(std::move(keys));
    } else if (page == SettingsPage::advanced) {
        FormSection modes;
        modes.id = "advanced.modes";
        const bool test = model.source().kind() == SourceChoice::Kind::test;
        Row picture = panel::hinted(
            uiString("Вместо камеры; камера вернётся из меню на панели."),
            panel::toggleRow("advanced.testPicture", uiString("Тестовая картинка"), test, [&model](bool on) {
                // Switching off does nothing here, and the row is disabled while the test picture
                // is the source.
                if (on) model.setSource(SourceChoice::test());
            }));
        // The camera comes back from the bar's menu, not from here.
        picture.enabled = !test;
        modes.rows.push_back(std::move(picture));
        // Stress and lab are values of one mode, so turning one on ends the other. Turning a
        // switch off does not bring back the earlier mode: stress always leaves for motion and lab
        // for sound, so stress switched on and off from sound ends in motion.
        modes.rows.push_back(panel::toggleRow(
            "advanced.stress", uiString("Стресс-тест"), model.mode() == AppModel::Mode::stress,
            [&model](bool on) { model.setMode(on ? AppModel::Mode::stress : AppModel::Mode::motion); }));
        modes.rows.push_back(panel::toggleRow(
            "advanced.lab", uiString("Песочница звука"), model.mode() == AppModel::Mode::lab,
            [&model](bool on) { model.setMode(on ? AppModel::Mode::lab : AppModel::Mode::sound); }));
        modes.footer = uiString("Остальное здесь — скоро.");
        sections.push_back(std::move(modes));

        FormSection fine;
        fine.id = "advanced.fineTuning";
        Row open = panel::buttonRow("advanced.fineTuning", uiString("Открыть"),
                                    [&actions = c.actions] { callIfSet(actions.openFineTuning); });
        open.title = uiString("Тонкая настройка (старая панель)");
        fine.rows.push_back(std::move(open));
        sections.push_back(std::move(fine));
    } else if (page == SettingsPage::about) {
        FormSection about;
        about.id = "about";
        Row open = panel::buttonRow("about.open", uiString("Открыть"),
                                    [&actions = c.actions] { callIfSet(actions.showAbout); });
        open.title = uiString("Скоро");
        open.hint = uiString("Пока — в отдельном окне.");
        about.rows.push_back(std::move(open));
        sections.push_back(std::move(about));
    }
    return sections;
}

}  // namespace orvane::settings

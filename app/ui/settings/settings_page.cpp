/*
 * Keeps the fixed facts of the settings pages, from stored name to tile colour, and runs the
 * search that filters the sidebar. For a query, sidebarRows walks kAllPages and asks pageMatches,
 * which trims the text and looks for it in the page's title and then in its pageTerms. Titles and
 * translated terms pass through uiText at each call, so a search runs on the wording uiText
 * returns at that moment. Nothing here holds changeable state, so the functions need no order of
 * calls.
 */
#include "app/ui/settings/settings_page.h"

#include "app/ui/kit/ui_text.h"

namespace orvane::settings {

namespace {

struct PageText {
    std::string_view raw;
    const char* icon;
    const char* title;
    const char* summary;
};

// The rows must stand in the order of the SettingsPage enumerators, because textOf uses the
// enumerator's value as the index: sound is 5, so it takes the sixth row. A page inserted in the
// enum without a row at the same place would give the pages after it the wrong texts.
constexpr std::array<PageText, 9> kTexts = {{
    {"general", "gearshape", "Общие", "Язык, панель и знакомство с приложением."},
    {"camera", "web.camera", "Камера и экран",
     "Какая камера, как её картинка ложится на экран и где играют эффекты."},
    {"recording", "record.circle", "Запись", "Куда пишутся дубли и какими они будут по умолчанию."},
    {"performance", "gauge.with.needle", "Производительность",
     "Сколько сил Orvane берёт у этого компьютера и как сделать легче."},
    {"models", "brain", "Модели", "Нейросети для эффектов: что скачано и сколько места занимает."},
    {"sound", "waveform", "Звук", "Что слушают эффекты: микрофон, звук компьютера или стемы."},
    {"keys", "keyboard", "Клавиши", "Сочетания, которые работают из любого приложения."},
    {"advanced", "wrench.and.screwdriver", "Дополнительно",
     "Инструменты для проверки приложения и тонкая настройка."},
    {"about", "info.circle", "О Orvane", "Версия, сайт и сторонние части."},
}};

const PageText& textOf(SettingsPage page) { return kTexts[static_cast<std::size_t>(page)]; }

// Line breaks are control characters, not Separator_Space, so they are not blank here, whereas
// QString::trimmed would strip them too. A tab is a control character as well and has to be named
// on its own; a no-break space does count.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

}  // namespace

std::string_view rawValue(SettingsPage page) { return textOf(page).raw; }

std::optional<SettingsPage> pageFromRaw(std::string_view raw) {
    for (SettingsPage p : kAllPages)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

int pageNumber(SettingsPage page) { return static_cast<int>(page) + 1; }

QString pageIcon(SettingsPage page) { return QString::fromLatin1(textOf(page).icon); }
QString pageTitle(SettingsPage page) { return uiText(textOf(page).title); }
QString pageSummary(SettingsPage page) { return uiText(textOf(page).summary); }

// These lists are written by hand and not read from the rows, so a label changed on a page has to
// be changed here too or the search misses it. The about page has no terms and is found by its
// title alone.
std::vector<QString> pageTerms(SettingsPage page) {
    switch (page) {
        case SettingsPage::general:
            return {uiText("Язык"), uiText("Показывать панель"), uiText("Эффекты — там же, где панель"),
                    uiText("Место панели"), uiText("Приветствие")};
        case SettingsPage::camera:
            return {uiText("Камера"),
                    uiText("Зеркало"),
                    uiText("Кадр на экране"),
                    uiText("Разрешение"),
                    uiText("Тема окон"),
                    uiText("Экран эффектов"),
                    uiText("Недавние видео")};
        case SettingsPage::recording:
            return {uiText("Папка"),
                    uiText("Имя файла"),
                    uiText("Прозрачный файл"),
                    uiText("Качество"),
                    uiText("Кадров в секунду"),
                    uiText("Звук"),
                    uiText("Микрофон"),
                    uiText("Отсчёт"),
                    uiText("Панель задач в записи"),
                    uiText("Настройка перед записью")};
        case SettingsPage::performance:
            return {uiText("Оптимизация"),
                    uiText("Лёгкие окна"),
                    uiText("Камера 30 к/с"),
                    uiText("Нейросети"),
                    uiText("Угасание"),
                    uiText("История эффектов"),
                    uiText("Пул окон"),
                    uiText("Окна"),
                    uiText("Время лёгких окон"),
                    uiText("Показатели на экране"),
                    uiText("Угол"),
                    uiText("Нагрев")};
        case SettingsPage::models:
            return {uiText("Глубина"), uiText("Предметы"),      QStringLiteral("YAMNet"),
                    uiText("Скачать"), uiText("Папка моделей"), uiText("Распознавание звука")};
        case SettingsPage::sound:
            return {uiText("Слушать"),
                    uiText("Системный звук"),
                    uiText("Микрофон"),
                    uiText("Стемы"),
                    uiText("Звук видео в колонки"),
                    uiText("Доступ"),
                    uiText("Звуковая панель"),
                    uiText("Кто играет")};
        case SettingsPage::keys:
            return {uiText("Пауза"), uiText("Аварийный выход")};
        case SettingsPage::advanced:
            return {uiText("Тестовая картинка"), uiText("Стресс-тест"), uiText("Песочница звука")};
        case SettingsPage::about:
            return {};
    }
    return {};
}

QColor pageColour(SettingsPage page) {
    // The desktop's standard named colours: gray, blue, red, orange, purple, pink.
    const QColor gray(142, 142, 147), blue(0, 122, 255), red(255, 59, 48), orange(255, 149, 0),
        purple(175, 82, 222), pink(255, 45, 85);
    switch (page) {
        case SettingsPage::camera:
        case SettingsPage::about:
            return blue;
        case SettingsPage::recording:
            return red;
        case SettingsPage::performance:
            return orange;
        case SettingsPage::models:
            return purple;
        case SettingsPage::sound:
            return pink;
        case SettingsPage::general:
        case SettingsPage::keys:
        case SettingsPage::advanced:
            return gray;
    }
    return gray;
}

QString trimmedQuery(const QString& query) {
    // The kept text is the half-open range from..to. A space, a tab, "ab" and a space give from 2
    // and to 4, so two characters are kept. With blanks alone, from reaches to and the result is
    // empty.
    qsizetype from = 0, to = query.size();
    while (from < to && isBlank(query[from])) ++from;
    while (to > from && isBlank(query[to - 1])) --to;
    return query.mid(from, to - from);
}

bool pageMatches(SettingsPage page, const QString& query) {
    const QString q = trimmedQuery(query);
    if (q.isEmpty()) return true;
    // The query is sought as one piece, inner spaces included, so two words match only where they
    // stand together. "yam" finds the models page through its term "YAMNet". The summary is not
    // searched.
    if (pageTitle(page).contains(q, Qt::CaseInsensitive)) return true;
    for (const QString& term : pageTerms(page))
        if (term.contains(q, Qt::CaseInsensitive)) return true;
    return false;
}

SidebarRows sidebarRows(const QString& query) {
    SidebarRows rows;
    for (SettingsPage p : kAllPages) {
        if (!pageMatches(p, query)) continue;
        // Each matching page goes into exactly one group. An empty query gives seven pages in the
        // first and two in the second.
        const bool second = p == SettingsPage::advanced || p == SettingsPage::about;
        (second ? rows.second : rows.first).push_back(p);
    }
    return rows;
}

}  // namespace orvane::settings

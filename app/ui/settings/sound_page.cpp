/*
 * Builds the rows of the sound settings page from the model and hands them back as data.
 * `soundPage` gathers a header and three sections: where the sound comes from, what access there
 * is, and the tools. Rows carry closures that change the model, emit its signals or call an
 * action; nothing here redraws the page, so a change shows when the page is built again. Lines
 * with a value or a button go from `ValueLine` through `valueRow` into a `ValueView`, whose `set`
 * overwrites what the previous build left. The closures hold references to the model and the
 * actions, which must therefore outlive the rows.
 */
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <system_error>

#include "app/model/app_model.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_pages.h"

namespace orvane::settings {

namespace sound_page {

using panel::FormSection;
using panel::Row;
using panel::RowKind;
using panel::Tone;
using panel::uiString;

// The widest the stems folder's name may grow before its middle gives way.
constexpr int kFolderWidth = 200;

// A trailing slash leaves the path with an empty file name, so the parent is taken first:
// "/music/live/" becomes "/music/live" and gives "live". For the root, and for an empty string,
// the result is empty.
std::string lastComponent(const std::string& folder) {
    std::filesystem::path path(folder);
    if (path.filename().empty()) path = path.parent_path();
    return path.filename().string();
}

// The overload with an error code is used so that an unreadable path or a missing drive answers
// false instead of throwing while the page is being built. The code itself is dropped.
bool folderExists(const std::string& folder) {
    std::error_code error;
    return !folder.empty() && std::filesystem::exists(std::filesystem::path(folder), error);
}

// A row with its title on the leading side and, on the trailing side, an optional folder
// symbol, a value and an optional button.
struct ValueLine {
    std::string title;
    std::string value;
    // Chooses the muted placeholder colour for the value; false gives the normal text colour.
    bool secondary = true;
    bool folder = false;  // the value is a folder's name: symbol, middle cut, full path as tooltip
    std::string tooltip;
    // Without a value the view hides its button, and `valueRow` gives the row no option to choose.
    std::optional<std::string> button;
    // May be empty: a click then does nothing.
    std::function<void()> press;
};

// The widget behind `valueRow`. All its parts are made once and then shown or hidden, so one view
// can go from a folder to plain text and back between two calls of `set`.
class ValueView : public QWidget {
public:
    ValueView() {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        title_ = new QLabel(this);
        symbol_ = new QLabel(this);
        // A long value wraps under itself rather than squeezing the title.
        value_ = new QLabel(this);
        // An explicit minimum replaces the label's own size hint, so the layout may make the value
        // narrower than its text and let it wrap.
        value_->setMinimumWidth(1);
        value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        button_ = new QPushButton(this);
        // Inside a dialog an auto-default button would be pressed by Enter.
        button_->setAutoDefault(false);
        line_ = line;
        line->addWidget(title_);
        line->addStretch();
        line->addWidget(symbol_);
        line->addWidget(value_);
        line->addWidget(button_);
        connect(button_, &QPushButton::clicked, this, [this] {
            // The press of the latest evaluation; copied, since it may lead to the next one.
            auto press = press_;
            if (press) press();
        });
    }

    // Every part is set on every call, also when it is to be hidden, because the view still holds
    // the state of the line before it.
    void set(const ValueLine& v) {
        const QString title = modelText(v.title);
        if (title_->text() != title) title_->setText(title);
        setAccessibleName(title);
        // Both colours come from this widget's palette and not from the label's: the label's text
        // colour is overwritten below and would no longer tell normal from secondary at the next
        // call. The active group keeps the colour the same when the window loses focus.
        const QColor secondary = palette().color(QPalette::Active, QPalette::PlaceholderText);
        const QColor text = palette().color(QPalette::Active, QPalette::WindowText);
        QPalette tone = value_->palette();
        tone.setColor(QPalette::WindowText, v.secondary ? secondary : text);
        value_->setPalette(tone);
        QString value = modelText(v.value);
        // A folder's name stays on one line, cut in the middle, its symbol before it.
        value_->setWordWrap(!v.folder);
        // Layout items count from 0: title, spacer, symbol, value, button. For a folder the spacer
        // (1) takes the free width, which keeps the symbol right beside the name; otherwise the
        // value (3) takes it and wraps within it. Adding a widget before these shifts both
        // indexes.
        line_->setStretch(1, v.folder ? 1 : 0);
        line_->setStretch(3, v.folder ? 0 : 1);
        if (v.folder) value = value_->fontMetrics().elidedText(value, Qt::ElideMiddle, kFolderWidth);
        if (value_->text() != value) value_->setText(value);
        value_->setVisible(!v.value.empty());
        value_->setToolTip(modelText(v.tooltip));
        // The uncut name, since the label itself may hold the shortened one.
        value_->setAccessibleName(modelText(v.value));
        symbol_->setVisible(v.folder && !v.value.empty());
        // `isVisibleTo` and not `isVisible`: the latter is false until the window is on screen,
        // and a row filled before that would be left without its picture.
        if (symbol_->isVisibleTo(this))
            symbol_->setPixmap(QPixmap::fromImage(Symbols::image("folder", 14, secondary)));
        button_->setVisible(v.button.has_value());
        if (v.button) {
            const QString b = modelText(*v.button);
            if (button_->text() != b) button_->setText(b);
            button_->setAccessibleName(b);
        }
        // Replaces the closure that a click may be running at this moment, which is why the click
        // handler works on its own copy.
        press_ = v.press;
    }

private:
    QHBoxLayout* line_;
    QLabel* title_;
    QLabel* symbol_;
    QLabel* value_;
    QPushButton* button_;
    std::function<void()> press_;
};

// Wraps a `ValueLine` into a custom row. The line is read field by field first and moved into
// `updateView` last; moving it earlier would leave the title, value and button empty.
Row valueRow(std::string id, ValueLine line, std::string hint = {}) {
    Row row;
    row.kind = RowKind::custom;
    row.id = std::move(id);
    row.customKind = "settings.value";
    // What the row shows also stands in it for tests and for finding it.
    row.text = line.title;
    row.valueText = line.value;
    row.tone = line.secondary ? Tone::secondary : Tone::normal;
    row.hint = std::move(hint);
    // The button doubles as the row's single option, so `choose` runs the same press as a click
    // does and can ignore the index.
    if (line.button) {
        row.options = {*line.button};
        row.choose = [press = line.press](int) { callIfSet(press); };
    }
    row.makeView = [] { return new ValueView; };
    // The cast relies on `makeView` above returning a `ValueView`; the two must change together.
    row.updateView = [line = std::move(line)](QWidget* w) { static_cast<ValueView*>(w)->set(line); };
    return row;
}

// `titles` and `inputs` run in parallel: entry i of one names entry i of the other. `dividers`
// holds indexes into them, and `selected` is -1 while no entry equals the chosen input.
struct Choices {
    std::vector<std::string> titles;
    std::vector<SoundInput> inputs;
    std::vector<int> dividers;
    int selected = -1;
};

// Lists the inputs in menu order and finds the chosen one on the way. With two microphones and the
// second one chosen, the entries are automatic, system, first, second: the divider is 2 and
// `selected` is 3. A chosen test signal moves in before the microphones and makes the divider 3.
Choices listenChoices(const SoundInput& chosen, const std::vector<MicrophoneInfo>& microphones) {
    Choices c;
    auto add = [&](std::string title, SoundInput input) {
        // Taken before the push, the size is the index the new entry is about to get. The first
        // match wins.
        if (c.selected < 0 && input == chosen) c.selected = static_cast<int>(c.titles.size());
        c.titles.push_back(std::move(title));
        c.inputs.push_back(std::move(input));
    };
    add(uiString("Авто"), SoundInput::automatic());
    add(uiString("Системный звук компьютера"), SoundInput::system());
    // The test signal is chosen in the sound sandbox; here it only shows while it is the input.
    if (chosen.kind() == SoundInput::Kind::signal) add(uiString("Тестовый сигнал (песочница)"), chosen);
    // Recorded before the microphones are added, so it points at the first of them.
    if (!microphones.empty()) c.dividers.push_back(static_cast<int>(c.titles.size()));
    bool listed = false;
    for (const MicrophoneInfo& m : microphones) {
        // Compared by id, as two devices may share a name.
        listed = listed || (chosen.kind() == SoundInput::Kind::microphone && m.id == chosen.text());
        add(m.name, SoundInput::microphone(m.id));
    }
    // A chosen microphone that has been unplugged gets an entry of its own; without it nothing in
    // the menu would be selected.
    if (chosen.kind() == SoundInput::Kind::microphone && !listed)
        add(uiString("Микрофон — не подключён"), chosen);
    // A folder is chosen with its own button, never from the list.
    if (chosen.kind() == SoundInput::Kind::stems) add(uiString("Стемы"), chosen);
    return c;
}

std::string listenHint(const SoundInput& chosen, const std::vector<MicrophoneInfo>& microphones) {
    switch (chosen.kind()) {
        case SoundInput::Kind::microphone:
            return microphones.empty() ? uiString("Микрофон появится в списке, когда подключишь.")
                                       : std::string();
        case SoundInput::Kind::stems:
            return uiString("Каждая дорожка знает свою роль по имени файла.");
        case SoundInput::Kind::automatic:
            return uiString("Микрофон появится в списке, когда подключишь.");
        case SoundInput::Kind::system:
            return uiString("Всё, что играет на компьютере: музыка, видео в браузере, любое приложение.");
        case SoundInput::Kind::signal:
            return uiString("Звук, который приложение играет само; настраивается в песочнице.");
    }
    return {};
}

// A folder from the dialog becomes the input; cancelling leaves the input as it was.
std::function<void()> pickStems(PageContext& c) {
    // Captures the model and the actions rather than `c`, since the press comes after this build
    // of the page is over.
    return [&model = c.model, &actions = c.actions] {
        if (!actions.pickStemsFolder) return;
        if (auto folder = actions.pickStemsFolder()) model.setSoundInput(SoundInput::stems(folder->string()));
    };
}

FormSection sourceSection(PageContext& c) {
    AppModel& model = c.model;
    const SoundInput& chosen = model.soundInput();
    const bool stems = chosen.kind() == SoundInput::Kind::stems;
    const bool video = model.source().kind() == SourceChoice::Kind::video;

    FormSection s;
    s.id = "sound.source";
    s.header = uiString("Источник");

    Choices choices = listenChoices(chosen, model.microphones());
    // The closure keeps its own copy of the inputs, so an index is looked up in the list the menu
    // was built from, even if microphones have come or gone since.
    Row listen = panel::choiceRow(RowKind::menu, "sound.listen", uiString("Слушать"), choices.titles,
                                  choices.selected, [&model, inputs = choices.inputs](int i) {
                                      // An index outside the list, such as -1 for no choice,
                                      // changes nothing.
                                      if (i >= 0 && i < static_cast<int>(inputs.size()))
                                          model.setSoundInput(inputs[static_cast<std::size_t>(i)]);
                                  });
    listen.dividers = std::move(choices.dividers);
    listen.hint = listenHint(chosen, model.microphones());
    s.rows.push_back(std::move(listen));

    ValueLine folder;
    folder.title = uiString("Стемы из папки");
    if (stems) {
        folder.value = lastComponent(chosen.text());
        folder.folder = true;
        folder.tooltip = chosen.text();
    }
    folder.button = uiString("Выбрать…");
    folder.press = pickStems(c);
    s.rows.push_back(valueRow("sound.stems", std::move(folder),
                              uiString("Дорожки из DAW: kick.wav, bass.wav, vocal.wav…")));
    // The stems already loaded keep playing from memory and a failed load says so in the source's
    // name: the warning only tells that the folder is gone.
    if (stems && !folderExists(chosen.text()))
        s.rows.push_back(warningRow("sound.stemsWarning",
                                    uiString("Папка «%1» недоступна — слушаем микрофон.", lastComponent(chosen.text())),
                                    uiString("Выбрать…"), pickStems(c)));

    Row audible =
        panel::toggleRow("sound.videoSound", uiString("Звук видео в колонки"), model.videoSoundAudible(),
                         [&model](bool on) { model.setVideoSoundAudible(on); });
    audible.hint = video ? uiString("Окна слышат видео в любом случае; выключи, чтобы не звучало в комнате.")
                         : uiString("Когда вместо камеры играет видео.");
    // Without a video the switch stays in place, muted and disabled, still showing the stored
    // setting.
    audible.tone = video ? Tone::normal : Tone::secondary;
    audible.enabled = video;
    s.rows.push_back(std::move(audible));
    // Its button sets the automatic input, which makes this condition false at the next build.
    if (video && chosen.kind() != SoundInput::Kind::automatic)
        s.rows.push_back(warningRow(
            "sound.videoWarning", uiString("Играет видео, но окна слушают «%1».", model.soundSourceName()),
            uiString("Авто"), [&model] { model.setSoundInput(SoundInput::automatic()); }));
    return s;
}

FormSection accessSection(PageContext& c) {
    AppModel& model = c.model;
    FormSection s;
    s.id = "sound.access";
    s.header = uiString("Доступ");
    // Asked once and kept in the page's local state, so later builds reuse the answer for as long
    // as it is filled. A missing action counts as not yet determined.
    if (!c.local.microphoneAccess)
        c.local.microphoneAccess =
            c.actions.microphoneAccess ? c.actions.microphoneAccess() : MicrophoneAccess::notDetermined;
    const MicrophoneAccess access = *c.local.microphoneAccess;
    // No settings pane here grants it: the warning stands without a button.
    if (access == MicrophoneAccess::restricted || access == MicrophoneAccess::denied) {
        // Shares its id with the value row of the other branch; one build adds just one of them.
        s.rows.push_back(warningRow("sound.microphone", uiString("Нет доступа к микрофону.")));
    } else {
        ValueLine mic;
        mic.title = uiString("Микрофон");
        mic.value = access == MicrophoneAccess::authorized ? uiString("Разрешён")
                                                           : uiString("Спросим, когда понадобится");
        s.rows.push_back(valueRow("sound.microphone", std::move(mic)));
    }

    ValueLine system;
    system.title = uiString("Системный звук");
    std::string hint;
    // Whether system sound is heard is known only while it is the input; otherwise the row tells
    // when access will be asked for.
    if (model.soundInput().kind() == SoundInput::Kind::system) {
        const bool heard = model.sound().open;
        system.value = heard ? uiString("Слышно") : uiString("Пока тихо");
        system.secondary = !heard;
        hint = uiString(
            "Если индикатор на нуле при играющей музыке — проверь, что она играет через выход по "
            "умолчанию.");
    } else {
        system.value = uiString("Спросим при выборе «Системный звук компьютера»");
    }
    s.rows.push_back(valueRow("sound.system", std::move(system), std::move(hint)));
    s.footer =
        uiString("Orvane слушает только для окон; звук не записывается, пока ты не включишь его в «Записи».");
    return s;
}

// The value is left empty, so the view shows just the title and the button.
Row toolRow(std::string id, std::string title, std::string hint, std::string button,
            std::function<void()> press) {
    ValueLine line;
    line.title = std::move(title);
    line.button = std::move(button);
    line.press = std::move(press);
    return valueRow(std::move(id), std::move(line), std::move(hint));
}

FormSection toolsSection(PageContext& c) {
    AppModel& model = c.model;
    FormSection s;
    s.id = "sound.tools";
    s.header = uiString("Инструменты");
    s.rows.push_back(toolRow("sound.soundPanel", uiString("Звуковая панель"),
                             uiString("Графики всего, что слышно."), uiString("Открыть…"),
                             [&model] { emit model.onToggleSoundPanel(); }));
    s.rows.push_back(toolRow("sound.whoPlays", uiString("Кто играет"),
                             uiString("Инструмент → роль → вид; входит в пресет."), uiString("Открыть…"),
                             [&model] { emit model.onToggleWhoPlays(); }));
    s.rows.push_back(toolRow("sound.fineTuning", uiString("Отклик окон на звук"),
                             uiString("Триггеры, чувствительность, залпы — это настройки пресета."),
                             uiString("Тонкая настройка…"),
                             [&actions = c.actions] { callIfSet(actions.openFineTuning); }));
    return s;
}

}  // namespace sound_page

// The order here is the order on the page. `c` is not const because the access section stores the
// microphone answer in it.
std::vector<panel::FormSection> soundPage(PageContext& c) {
    return {pageHeader(SettingsPage::sound), sound_page::sourceSection(c), sound_page::accessSection(c),
            sound_page::toolsSection(c)};
}

}  // namespace orvane::settings

/*
 * Builds the recording page, one section about the files and one about the take, and the message
 * boxes that go with recordings. Each build reads the stored take settings and turns them into
 * rows; each choice goes back through one helper that writes the changed settings to the model.
 * The microphone list is read from the audio system once and kept in the page's local state, while
 * access and the default microphone's name are asked for at every build. The texts for hints and
 * warnings come from functions that take plain values and return nothing when there is nothing to
 * say.
 */
#include "app/ui/settings/recording_page.h"
#include "app/ui/kit/widget_colour.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "app/model/app_model.h"
#include "app/ui/cards/record_sound_card.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_pages.h"
#include "platform/audio/audio_system.h"

namespace orvane::settings {

namespace recording_page {

using panel::FormSection;
using panel::Row;
using panel::RowKind;
using panel::uiString;
using Device = MicDevices::Device;

// The warning orange of the page chrome.
const QColor kOrange(255, 149, 0);

// The folder's title is cut in the middle past this width, so both ends stay readable.
constexpr int kFolderTitleWidth = 200;

// Reads the take settings, changes them and writes the whole copy back: one change, one save.
void edit(AppModel& model, const std::function<void(RecordSettings&)>& change) {
    // The change is made on a copy, so the model gets the finished settings through its setter and
    // is never altered behind its back.
    RecordSettings s = model.recordSettings();
    change(s);
    model.setRecordSettings(std::move(s));
}

// Gives null both when the page has no audio callback and when the callback has nothing to offer.
// Callers treat null as no microphones and access not yet determined.
std::shared_ptr<AudioSystem> audioOf(const SettingsActions& actions) {
    return actions.audio ? actions.audio() : nullptr;
}

// The folder symbol and the folder's short title with its full path as the tooltip, then the
// two buttons. The buttons ask the model; the shell answers.
class FolderView : public QWidget {
public:
    // The model is held by reference in the button handlers and is also their receiver, so the
    // connections end with whichever goes first, the model or the button.
    explicit FolderView(AppModel& model) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        mark_ = new QLabel(this);
        title_ = new QLabel(this);
        title_->setObjectName("folderTitle");
        title_->setFont(kitFont(panel::SectionForm::kTextSize));
        auto* show = new QPushButton(uiText("Показать"), this);
        auto* change = new QPushButton(uiText("Изменить…"), this);
        for (QPushButton* b : {show, change}) {
            // Keeps Enter in a surrounding dialog from pressing one of these buttons by default.
            b->setAutoDefault(false);
            b->setAccessibleName(b->text());
        }
        line->addWidget(mark_);
        line->addWidget(title_, 1);
        line->addWidget(show);
        line->addWidget(change);
        connect(show, &QPushButton::clicked, &model, [&model] { emit model.onOpenRecordings(); });
        connect(change, &QPushButton::clicked, &model, [&model] { emit model.onChooseRecordFolder(); });
    }
    void set(const std::string& title, const std::string& path) {
        const QColor secondary = palette().color(QPalette::Active, QPalette::PlaceholderText);
        // The stored tint starts as an invalid colour, so the first call always draws the symbol
        // and colours the title. Later calls redo this only when the palette's colour has changed.
        if (tint_ != secondary) {
            tint_ = secondary;
            mark_->setPixmap(QPixmap::fromImage(Symbols::image("folder", 14, secondary)));
            setColour(title_, QPalette::WindowText, secondary);
        }
        // Only the visible label is shortened. The accessible name keeps the whole title, so a
        // screen reader does not read the cut form.
        const QString full = modelText(title);
        const QString shown =
            QFontMetrics(title_->font()).elidedText(full, Qt::ElideMiddle, kFolderTitleWidth);
        if (title_->text() != shown) title_->setText(shown);
        title_->setToolTip(modelText(path));
        title_->setAccessibleName(full);
    }

private:
    QLabel* mark_;
    QLabel* title_;
    QColor tint_;
};

Row folderRow(AppModel& model) {
    const RecordSettings& s = model.recordSettings();
    Row row;
    row.kind = RowKind::custom;
    row.id = "recording.folder";
    row.customKind = "settings.recordingFolder";
    row.title = uiString("Папка");
    row.text = s.folderTitle();
    row.valueText = s.folderURL().string();
    row.options = {uiString("Показать"), uiString("Изменить…")};
    row.makeView = [&model] { return new FolderView(model); };
    // The title and path are copied into the callback, since the settings they came from may
    // change before it runs. A new folder reaches the view through a newly built row.
    row.updateView = [title = row.text, path = row.valueText](QWidget* w) {
        static_cast<FolderView*>(w)->set(title, path);
    };
    return row;
}

// A caption-size orange line with the warning triangle.
class CaptionWarning : public QWidget {
public:
    CaptionWarning() {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* mark = new QLabel(this);
        mark->setPixmap(QPixmap::fromImage(Symbols::image("exclamationmark.triangle.fill", 12, kOrange)));
        text_ = new QLabel(this);
        text_->setWordWrap(true);
        // An explicit small minimum replaces the label's own, so the layout can narrow it and wrap
        // the text instead of holding the row wide.
        text_->setMinimumWidth(1);
        text_->setFont(kitFont(panel::SectionForm::kCaptionSize));
        setColour(text_, QPalette::WindowText, kOrange);
        line->addWidget(mark, 0, Qt::AlignTop);
        line->addWidget(text_, 1);
    }
    void set(const std::string& text) {
        const QString t = modelText(text);
        if (text_->text() != t) text_->setText(t);
        setAccessibleName(t);
    }

private:
    QLabel* text_;
};

Row unavailableFolderRow(std::string text) {
    Row row;
    row.kind = RowKind::custom;
    row.id = "recording.folderUnavailable";
    row.customKind = "settings.captionWarning";
    row.text = text;
    row.makeView = [] { return new CaptionWarning; };
    // The row took its copy of the text above, so moving the parameter into the callback here
    // loses nothing. The order matters: moved first, it would leave the row's text empty.
    row.updateView = [text = std::move(text)](QWidget* w) { static_cast<CaptionWarning*>(w)->set(text); };
    return row;
}

// Shows plain text when there is nothing to choose and a menu otherwise. One microphone with no
// missing choice gives its name as text. One microphone plus a stored one that is unplugged gives
// a menu of three: the system's choice, the present microphone and the missing one.
Row microphoneRow(AppModel& model, const std::vector<Device>& microphones, const std::string& hint) {
    const RecordSettings& s = model.recordSettings();
    const bool gone = unplugged(s, microphones);
    Row row;
    if (microphones.size() <= 1 && !gone) {
        row.kind = RowKind::text;
        row.id = "recording.microphone";
        row.title = uiString("Микрофон");
        row.valueText = microphones.empty() ? uiString("Нет микрофона") : microphones.front().name;
    } else {
        // "Как в системе", then each microphone, then the stored one that is not plugged in.
        std::vector<std::optional<std::string>> ids{std::nullopt};
        // The two lists grow in step, so a menu index finds both the label and the id. Entry 0 has
        // no id, which stands for following the system.
        std::vector<std::string> options{uiString("Как в системе")};
        for (const Device& d : microphones) {
            ids.emplace_back(d.id);
            options.push_back(d.name);
        }
        if (gone) {
            ids.emplace_back(s.microphoneID);
            // Without a stored name the id is shown instead. The id is read here even when a name
            // exists, so this branch needs a stored id.
            options.push_back(s.microphoneName.value_or(*s.microphoneID) + uiString(" — не подключён"));
        }
        // An empty stored id matches entry 0, so following the system is selected like any other
        // choice. An id that is not in the list gives -1, no selection.
        const auto at = std::find(ids.begin(), ids.end(), s.microphoneID);
        const int selected = at == ids.end() ? -1 : static_cast<int>(at - ids.begin());
        row = panel::choiceRow(RowKind::menu, "recording.microphone", uiString("Микрофон"),
                               std::move(options), selected, [&model, ids, microphones](int i) {
                                   // The callback owns copies of the ids and devices, so the index
                                   // it gets still fits the menu it was built with, even if the
                                   // page has been rebuilt since.
                                   if (i < 0 || i >= static_cast<int>(ids.size())) return;
                                   const std::optional<std::string> id = ids[static_cast<std::size_t>(i)];
                                   std::optional<std::string> name;
                                   // Looks up the name that goes with the chosen id. For entry 0
                                   // there is no id, so the name stays empty too.
                                   for (const Device& d : microphones)
                                       if (id && d.id == *id) name = d.name;
                                   edit(model, [&](RecordSettings& r) { r.microphoneID = id; });
                                   edit(model, [&](RecordSettings& r) { r.microphoneName = name; });
                               });
        row.dividers = {1};
    }
    row.hint = hint;
    // Greyed out when the chosen sound leaves the microphone out. The hint from microphoneHint
    // then points to the sound setting.
    row.enabled = includesMicrophone(s.sound);
    return row;
}

FormSection filesSection(AppModel& model) {
    FormSection files;
    files.id = "recording.files";
    files.header = uiString("Файлы");
    files.rows.push_back(folderRow(model));
    // The row is added only when the chosen folder is not the one in use, directly under the
    // folder it concerns.
    if (auto text = unavailableFolderText(model.recordSettings()))
        files.rows.push_back(unavailableFolderRow(std::move(*text)));
    Row name;
    name.kind = RowKind::text;
    name.id = "recording.fileName";
    name.title = uiString("Имя файла");
    // The date and time of the take's start, as the file will be named.
    name.hint = uiString("Как снимки экрана: дата и время начала.");
    // A sample made from the moment the page is built, so it moves on only when the page is built
    // again.
    name.valueText = RecordSettings::fileName(std::chrono::system_clock::now());
    name.monospacedDigits = true;
    files.rows.push_back(std::move(name));
    Row transparent = panel::buttonRow("recording.transparent", uiString("Как его открыть…"),
                                       [] { showTransparencyAlert(); });
    transparent.title = uiString("Прозрачный файл");
    files.rows.push_back(std::move(transparent));
    return files;
}

FormSection takeSection(PageContext& c) {
    AppModel& model = c.model;
    const RecordSettings& s = model.recordSettings();
    FormSection take;
    take.id = "recording.take";
    take.header = uiString("Дубль");

    constexpr RecordSettings::Quality kQualities[] = {
        RecordSettings::Quality::social, RecordSettings::Quality::uhd, RecordSettings::Quality::native};
    std::vector<std::string> qualities;
    // Stays -1 when the stored quality is not one of those offered, and the menu then shows no
    // selection.
    int quality = -1;
    for (std::size_t i = 0; i < std::size(kQualities); ++i) {
        qualities.push_back(uiString(title(kQualities[i])));
        if (s.quality == kQualities[i]) quality = static_cast<int>(i);
    }
    // The hint describes the stored quality, so it follows the choice at the next build.
    take.rows.push_back(
        panel::hinted(uiString(hint(s.quality)),
                      panel::choiceRow(RowKind::menu, "recording.quality", uiString("Качество"),
                                       std::move(qualities), quality, [&model, kQualities](int i) {
                                           // The array is captured by value, because the local one
                                           // is gone by the time the menu calls back. The same
                                           // holds for the rates, sounds and countdowns below.
                                           if (i < 0 || i >= static_cast<int>(std::size(kQualities))) return;
                                           edit(model, [&](RecordSettings& r) { r.quality = kQualities[i]; });
                                       })));

    // A stored rate other than these selects nothing until one is chosen.
    constexpr std::int64_t kRates[] = {30, 60};
    // A stored 60 gives index 1, while a stored 24 is not found and gives -1.
    const auto rate = std::find(std::begin(kRates), std::end(kRates), s.fps);
    take.rows.push_back(panel::choiceRow(
        RowKind::menu, "recording.fps", uiString("Кадров в секунду"), {"30", "60"},
        rate == std::end(kRates) ? -1 : static_cast<int>(rate - std::begin(kRates)), [&model, kRates](int i) {
            if (i < 0 || i >= static_cast<int>(std::size(kRates))) return;
            edit(model, [&](RecordSettings& r) { r.fps = kRates[i]; });
        }));

    constexpr RecordSettings::Sound kSounds[] = {RecordSettings::Sound::none, RecordSettings::Sound::system,
                                                 RecordSettings::Sound::microphone,
                                                 RecordSettings::Sound::both};
    std::vector<std::string> sounds;
    int sound = -1;
    // One loop fills the labels and finds the stored sound, so the index fits the order of the
    // menu.
    for (std::size_t i = 0; i < std::size(kSounds); ++i) {
        sounds.push_back(uiString(title(kSounds[i])));
        if (s.sound == kSounds[i]) sound = static_cast<int>(i);
    }
    take.rows.push_back(panel::choiceRow(RowKind::menu, "recording.sound", uiString("Звук"),
                                         std::move(sounds), sound, [&model, kSounds](int i) {
                                             if (i < 0 || i >= static_cast<int>(std::size(kSounds))) return;
                                             edit(model, [&](RecordSettings& r) { r.sound = kSounds[i]; });
                                         }));

    const std::shared_ptr<AudioSystem> audio = audioOf(c.actions);
    // Filled on the first build and reused afterwards, so redraws do not ask for the devices
    // again. An empty list counts as filled too: a microphone plugged in later shows up only after
    // this field is cleared.
    if (!c.local.microphones)
        c.local.microphones = audio ? MicDevices::devicesOf(audio->sources()) : std::vector<Device>{};
    const std::vector<Device>& microphones = *c.local.microphones;
    // Unlike the device list this is read at each build, so a refusal shows at the next redraw.
    const MicrophoneAccess access = microphoneAccessOf(audio.get());
    std::optional<std::string> defaultName;
    if (audio) defaultName = MicDevices(audio).defaultName();
    take.rows.push_back(
        microphoneRow(model, microphones, microphoneHint(s, access, microphones, defaultName)));
    // At most one warning appears. Refused access comes first, as it matters whichever microphone
    // is chosen, and a microphone the take will not use raises none.
    if (includesMicrophone(s.sound)) {
        // There is no system pane to send the user to: the warning stands without a button.
        if (access == MicrophoneAccess::restricted || access == MicrophoneAccess::denied)
            take.rows.push_back(
                warningRow("recording.microphoneWarning", uiString("Нет доступа к микрофону")));
        else if (unplugged(s, microphones))
            take.rows.push_back(
                warningRow("recording.microphoneWarning", uiString("Не подключён — запишем с системного.")));
    }

    constexpr std::int64_t kCountdowns[] = {0, 3, 5, 10};
    // A stored 5 gives index 2, and a value outside the list, such as 7, gives -1.
    const auto countdown = std::find(std::begin(kCountdowns), std::end(kCountdowns), s.countdown);
    take.rows.push_back(panel::choiceRow(
        RowKind::menu, "recording.countdown", uiString("Отсчёт"),
        {uiString("Нет"), uiString("3 с"), uiString("5 с"), uiString("10 с")},
        countdown == std::end(kCountdowns) ? -1 : static_cast<int>(countdown - std::begin(kCountdowns)),
        [&model, kCountdowns](int i) {
            if (i < 0 || i >= static_cast<int>(std::size(kCountdowns))) return;
            edit(model, [&](RecordSettings& r) { r.countdown = kCountdowns[i]; });
        }));

    take.rows.push_back(panel::hinted(
        uiString("Со «Своим фоном» и «Прозрачно» панель задач скрыта всегда."),
        panel::toggleRow("recording.dock", uiString("Панель задач в записи"), s.showsDock,
                         [&model](bool on) { edit(model, [&](RecordSettings& r) { r.showsDock = on; }); })));
    take.rows.push_back(panel::hinted(
        uiString("Выключи — запись начнётся сразу, с прошлым экраном и кадром."),
        panel::toggleRow("recording.asksScreen", uiString("Настройка перед записью"), s.asksScreen,
                         [&model](bool on) { edit(model, [&](RecordSettings& r) { r.asksScreen = on; }); })));

    // A running take or countdown changes only the footer here. The rows stay editable, because
    // what is changed now is meant for the next take.
    const bool recording = model.recording() || model.countdown() > 0;
    take.footer = recording ? uiString("Идёт запись — изменения со следующего дубля.")
                            : uiString("Те же настройки, что на панели перед записью.");
    return take;
}

}  // namespace recording_page

// The first condition that holds decides the text, so the order matters: a sound without a
// microphone outranks access not yet determined, and both outrank the name of the current device.
std::string microphoneHint(const RecordSettings& s, MicrophoneAccess access,
                           const std::vector<MicDevices::Device>& microphones,
                           const std::optional<std::string>& defaultName) {
    if (!includesMicrophone(s.sound)) return panel::uiString("Включи микрофон в «Звуке».");
    if (access == MicrophoneAccess::notDetermined) return panel::uiString("Спросим при записи.");
    // The default's name helps only when the system chooses among several. A stored microphone,
    // fewer than two devices or an unknown default gives an empty hint.
    if (s.microphoneID || microphones.size() < 2 || !defaultName) return {};
    return panel::uiString("Сейчас: ") + *defaultName;
}

std::optional<std::string> unavailableFolderText(const RecordSettings& s) {
    // No path, or an empty one, means no folder was chosen by hand, so there is nothing to warn
    // about.
    if (!s.folderPath || s.folderPath->empty()) return std::nullopt;
    // Only a fallback counts: the default folder chosen by hand is in force even before it exists.
    const std::filesystem::path chosen(*s.folderPath);
    if (s.folderURL() == chosen) return std::nullopt;
    // A path ending in a slash has an empty last part: "/a/b/" is first cut to "/a/b", which gives
    // the name "b". The root "/" has nothing to cut, so the whole path is shown instead.
    std::filesystem::path last = chosen.lexically_normal();
    if (last.filename().empty() && last.has_relative_path()) last = last.parent_path();
    const std::string name = last.filename().empty() ? last.string() : last.filename().string();
    return panel::uiString("Папка «") + name + panel::uiString("» недоступна — дубли идут в ") +
           s.folderTitle() + ".";
}

std::optional<QString> droppedFramesText(std::int64_t frames, std::int64_t dropped) {
    // The share is taken of all frames, kept and lost. With 495 kept and 5 lost the total is 500,
    // and 5 times 100 is not below it, so the text appears. With 496 kept and 4 lost, 400 is below
    // 500 and nothing is said. Whole numbers keep the limit exact.
    const std::int64_t total = frames + dropped;
    // A frame lost now and then goes unseen; one in a hundred shows as a stutter.
    if (dropped <= 0 || total <= 0 || dropped * 100 < total) return std::nullopt;
    // Rounded to the nearest whole number: 3 lost of 200 is 1.5 and shows as 2. The limit above
    // means the text never says 0.
    const auto percent = static_cast<long long>(std::llround(100.0 * static_cast<double>(dropped) /
                                                             static_cast<double>(total)));
    return uiText("В дубле пропали кадры: %1 из %2 (%3 %) — компьютер не успевал записывать, и видео "
                  "будет дёргаться. Помогут меньше окон, качество «Соцсети» или 30 кадров в секунду.",
                  {QString::number(dropped), QString::number(total), QString::number(percent)});
}

// Returns null when the loss is too small to mention, so the caller must check before showing it.
// The box is only built here; the caller owns it and decides how to show it.
std::unique_ptr<QMessageBox> droppedFramesAlert(std::int64_t frames, std::int64_t dropped) {
    const std::optional<QString> text = droppedFramesText(frames, dropped);
    if (!text) return nullptr;
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::Warning);
    alert->setText(uiText("Дубль записан с пропусками"));
    alert->setInformativeText(*text);
    alert->addButton(uiText("Понятно"), QMessageBox::AcceptRole);
    return alert;
}

// The caller owns the box even when a parent is given. Qt deletes children along with their
// parent, so the owner must let the box go before that, or give up the pointer as the function
// below does.
std::unique_ptr<QMessageBox> transparencyAlert(QWidget* parent) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setText(uiText("Фон в этом файле прозрачный"));
    alert->setInformativeText(
        uiText("Видеоплееры (mpv, VLC) и просмотр в файловом менеджере не умеют показывать прозрачность и рисуют "
               "под ней чёрное. Положи файл в DaVinci Resolve, Kdenlive или Blender поверх своего видео — окна лягут "
               "без фона. Для монтажа на телефоне лучше «Свой фон» хромакеем."));
    alert->addButton(uiText("Понятно"), QMessageBox::AcceptRole);
    return alert;
}

void showTransparencyAlert() {
    QWidget* key = QApplication::activeWindow();
    // Without an active window there is nothing to attach to. The call then blocks until the box
    // is dismissed, and the temporary owner frees it.
    if (!key) {
        transparencyAlert()->exec();
        return;
    }
    // A sheet over the window: it goes when dismissed.
    QMessageBox* alert = transparencyAlert(key).release();
    // The smart pointer has given the box up, so closing must delete it. If the parent window goes
    // first, it takes the box along.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // Returns at once, unlike the blocking call above, so nothing after it may count on the box
    // having been dismissed.
    alert->open();
}

std::vector<panel::FormSection> recordingPage(PageContext& c) {
    std::vector<panel::FormSection> sections{pageHeader(SettingsPage::recording)};
    sections.push_back(recording_page::filesSection(c.model));
    sections.push_back(recording_page::takeSection(c));
    return sections;
}

// A refusal is checked first, so it wins even while the audio system is connected. With no audio
// system, or one that is neither refused nor connected, the state is undetermined, and the page
// then says the question will come at recording.
MicrophoneAccess microphoneAccessOf(const AudioSystem* audio) {
    if (audio && audio->accessRefused()) return MicrophoneAccess::denied;
    if (audio && audio->connected()) return MicrophoneAccess::authorized;
    return MicrophoneAccess::notDetermined;
}

}  // namespace orvane::settings

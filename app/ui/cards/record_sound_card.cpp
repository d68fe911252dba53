/*
 * Shows and edits which sound a take records. soundCardView turns settings, devices, access and
 * meter level into plain values; SoundCard gathers that input in view() and spreads the result
 * over its widgets in refresh(). A click writes the model through edit(), and the model's change
 * signal leads to refresh() and then listen(), which points the meter at the chosen microphone.
 * Showing the card starts the device watcher and the meter, hiding stops both. built_ and
 * listened_ remember the last block and meter target, so repeated calls neither rebuild rows nor
 * restart the meter without need.
 */
#include "app/ui/cards/record_sound_card.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/model/app_model.h"
#include "app/sound/mic_level.h"
#include "app/ui/cards/card_plate.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "platform/audio/audio_system.h"
#include "platform/defaults/in_memory_defaults.h"

namespace orvane {

namespace {

using Sound = RecordSettings::Sound;
using Device = MicDevices::Device;

// The leading symbol of a list row: full ink when chosen, dimmed otherwise.
class RowIcon : public QWidget {
public:
    RowIcon(const QString& name, bool on) : name_(name), on_(on) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(20, 16);
    }
    void setOn(bool on) {
        if (on == on_) return;
        on_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Scheme s = schemeOf(this);
        // The 13-point symbol sits centred in the 20 × 16 widget: 3.5 is left at each side, 1.5
        // above and below.
        Symbols::paint(p, QRectF(3.5, 1.5, 13, 13), name_, on_ ? Chrome::ink(s) : Chrome::dim(s, 0.62),
                       Symbols::Weight::medium);
    }

private:
    QString name_;
    bool on_;
};

// Full opacity takes the effect off, so the widget paints directly again. Otherwise a new effect
// is set; Qt hands its ownership to the widget and deletes the one it replaces.
void setOpacity(QWidget& w, double opacity) {
    if (opacity >= 1) {
        w.setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(&w);
    effect->setOpacity(opacity);
    w.setGraphicsEffect(effect);
}

}  // namespace

Sound soundOf(bool system, bool microphone) {
    // System sound is bit 1 and the microphone bit 2, so both switches give 3 and neither gives 0.
    // The cast relies on Sound numbering its values the same way.
    return static_cast<Sound>((system ? 1 : 0) | (microphone ? 2 : 0));
}

bool unplugged(const RecordSettings& s, const std::vector<Device>& devices) {
    // No stored id means the system default, which never counts as unplugged, even when the device
    // list is empty.
    if (!s.microphoneID) return false;
    return std::none_of(devices.begin(), devices.end(),
                        [&](const Device& d) { return d.id == *s.microphoneID; });
}

SoundCardView soundCardView(const SoundCardView::Input& in) {
    SoundCardView v;
    const RecordSettings& s = in.settings;
    v.header = uiText(title(s.sound).c_str());
    v.systemOn = includesSystem(s.sound);
    v.microphoneOn = includesMicrophone(s.sound);
    const bool gone = unplugged(s, in.devices);
    if (v.systemOn) v.systemState = uiText("Всё, что играет");
    // Refusal outranks the not-yet-asked state, and both outrank a missing device. The text about
    // falling back to the system's microphone therefore needs access, a chosen device that is gone
    // and the switch on.
    if (in.refused) {
        v.microphoneState = uiText("Нет доступа");
    } else if (!in.allowed) {
        v.microphoneState = uiText("Спросим при записи");
    } else if (gone && v.microphoneOn) {
        v.microphoneState = uiText("С системного");
    }
    // Without access the level stays empty rather than 0, so the tile can tell "no meter" from
    // silence.
    if (in.allowed) v.level = in.level;
    v.opacity = v.microphoneOn ? 1 : 0.45;

    // The warning needs the microphone switched on. With it off, a refusal still shows in the
    // tile's state text, while the block below falls through to the list or the label.
    if (in.refused && v.microphoneOn) {
        v.block = SoundCardView::Block::warning;
    } else if (in.devices.size() > 1 || gone) {
        // One device alone needs no list, unless the chosen one is gone: with just "built" present
        // and "mv7" chosen, the rows are the system default, "built" and the missing "mv7".
        v.block = SoundCardView::Block::list;
        // The default row borrows the icon of the device whose id matches the default; the plain
        // microphone stays if there is no id or no match.
        QString defaultIcon = QStringLiteral("mic");
        for (const Device& d : in.devices) {
            if (in.defaultID && d.id == *in.defaultID) {
                defaultIcon = modelText(d.icon);
                break;
            }
        }
        const bool none = !s.microphoneID;
        v.rows.push_back(
            {std::nullopt, uiText("Как в системе"),
             uiText("Сейчас: %1", {in.defaultName ? modelText(*in.defaultName) : uiText("нет микрофона")}),
             defaultIcon, none, false});
        // The missing device goes to the end of a copy, so its position alone marks it: with three
        // devices present it has index 3, and `extra` is true just there.
        std::vector<Device> list = in.devices;
        if (gone)
            list.push_back(
                {*s.microphoneID, s.microphoneName.value_or(uiText("Микрофон").toStdString()), "mic"});
        for (std::size_t k = 0; k < list.size(); ++k) {
            const bool extra = k >= in.devices.size();
            // An empty optional never equals a string, so while the system default is chosen no
            // device row is ticked.
            const bool on = s.microphoneID == list[k].id;
            v.rows.push_back({list[k], modelText(list[k].name), extra ? uiText("Не подключён") : QString(),
                              modelText(list[k].icon), on, extra});
        }
        // The count includes the missing device but not the system-default row: four present
        // devices plus a missing one make five and scroll, four alone do not.
        v.scrolls = list.size() >= 5;
    } else {
        v.block = SoundCardView::Block::label;
        v.label = in.defaultName ? modelText(*in.defaultName) : uiText("Нет микрофона");
        // At most one device is present on this branch, so the first one's icon is the one to
        // show.
        v.labelIcon = in.devices.empty() ? QStringLiteral("mic") : modelText(in.devices.front().icon);
    }
    return v;
}

SoundCard::SoundCard(AppModel& model, QWidget* parent)
    : SoundCard(model, std::make_unique<MicDevices>(AudioSystem::system()),
                std::make_unique<MicLevel>(AudioSystem::system()), AudioSystem::system(), parent) {}

SoundCard::SoundCard(AppModel& model, std::unique_ptr<MicDevices> devices, std::unique_ptr<MicLevel> mic,
                     std::shared_ptr<AudioSystem> audio, QWidget* parent)
    : QWidget(parent),
      model_(model),
      devices_(std::move(devices)),
      mic_(std::move(mic)),
      audio_(std::move(audio)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    header_ = new CardHeader(uiText("Звук"));
    column->addWidget(header_);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // Each tile reads its switch from the model and writes it back along with the other switch's
    // current value, so turning one leaves the other as it was.
    systemTile_ = new ToggleTile(
        uiText("Звук компьютера"), QStringLiteral("waveform"),
        {[this] { return includesSystem(model_.recordSettings().sound); },
         [this](bool on) { setSound(on, includesMicrophone(model_.recordSettings().sound)); }});
    microphoneTile_ =
        new ToggleTile(uiText("Микрофон"), QStringLiteral("mic"),
                       {[this] { return includesMicrophone(model_.recordSettings().sound); },
                        [this](bool on) { setSound(includesSystem(model_.recordSettings().sound), on); }});
    tiles->addWidget(systemTile_, 1);
    tiles->addWidget(microphoneTile_, 1);
    column->addLayout(tiles);
    // The host stays in the column for the card's whole life; rebuildBlock() swaps what is inside
    // it, so the block keeps its place under the tiles.
    blockHost_ = new QWidget;
    auto* host = new QVBoxLayout(blockHost_);
    host->setContentsMargins(0, 0, 0, 0);
    host->setSpacing(10);
    column->addWidget(blockHost_);
    setFixedWidth(300);
    chromeScheme(*this);

    // Settings that have nothing to do with the microphone arrive here too; listen() returns early
    // when neither the switch nor the target has changed.
    connect(&model_, &AppModel::recordSettingsChanged, this, [this] {
        refresh();
        listen();
    });
    // A change of the list can make the chosen microphone vanish or come back. listen() then moves
    // the meter to the system default or back to the chosen device.
    connect(devices_.get(), &MicDevices::listChanged, this, [this] {
        refresh();
        listen();
    });
    connect(devices_.get(), &MicDevices::defaultNameChanged, this, &SoundCard::refresh);
    connect(devices_.get(), &MicDevices::defaultInputChanged, this, [this] {
        // The meter of the system default moves to the new default device.
        const auto& s = model_.recordSettings();
        // For the system default listened_ holds "on, no id" before and after the default changes,
        // so listen() would see nothing new. Stopping the meter and clearing the record makes it
        // start again. A chosen device that is present is left alone.
        if (!s.microphoneID || unplugged(s, devices_->list())) {
            mic_->stop();
            listened_.reset();
        }
        listen();
    });
    // Level changes skip refresh() and reach just the tile, which spares the text and block work
    // on each meter step. Going through view() still keeps the level empty without access.
    connect(mic_.get(), &MicLevel::levelChanged, this, [this] {
        const SoundCardView v = view();
        microphoneTile_->setLevel(v.level);
    });
    refresh();
}

SoundCard::~SoundCard() {
    // A card can be destroyed while it is shown. Once this body has run, the base destructors no
    // longer dispatch to this class's hideEvent, so the meter and the watcher are stopped here.
    if (mic_) mic_->stop();
    if (devices_) devices_->stop();
}

SoundCardView SoundCard::view() const {
    SoundCardView::Input in{model_.recordSettings(), devices_->list(), devices_->defaultID(),
                            devices_->defaultName()};
    in.allowed = mic_->allowed();
    // With no audio system to ask, access counts as not refused.
    in.refused = audio_ && MicLevel::refused(*audio_);
    in.level = mic_->level();
    return soundCardView(in);
}

// Changes a copy of the settings and hands it back whole. The widgets are not touched here: they
// follow through recordSettingsChanged.
void SoundCard::edit(const std::function<void(RecordSettings&)>& change) {
    RecordSettings s = model_.recordSettings();
    change(s);
    model_.setRecordSettings(std::move(s));
}

void SoundCard::setSound(bool system, bool microphone) {
    edit([&](RecordSettings& s) { s.sound = soundOf(system, microphone); });
}

// An empty device picks the system default and clears both id and name. The name is stored beside
// the id because soundCardView needs it to title the row once the device is unplugged. Choosing
// also switches the microphone on and keeps the computer's sound as it is.
void SoundCard::choose(const std::optional<Device>& device) {
    edit([&](RecordSettings& s) { s.microphoneID = device ? std::optional(device->id) : std::nullopt; });
    edit([&](RecordSettings& s) { s.microphoneName = device ? std::optional(device->name) : std::nullopt; });
    setSound(includesSystem(model_.recordSettings().sound), true);
}

void SoundCard::listen() {
    // A hidden card never starts the meter; showEvent() calls again when the card appears.
    if (!isVisible()) return;
    const auto& s = model_.recordSettings();
    const bool on = includesMicrophone(s.sound);
    // No id asks for the system default. A chosen but unplugged microphone ends up there too,
    // which agrees with the tile's state text for that case.
    const std::optional<std::string> id =
        (on && !unplugged(s, devices_->list())) ? s.microphoneID : std::nullopt;
    // Restarting for the same target would interrupt a running meter, so an unchanged pair of
    // switch and id ends the call.
    if (listened_ && listened_->first == on && listened_->second == id) return;
    listened_ = {on, id};
    if (!on) {
        mic_->stop();
    } else {
        mic_->start(id);
    }
}

void SoundCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    devices_->start();
    // hideEvent() stopped the meter, so the old record must not hold back a start for the same
    // choice. Qt already counts the widget as visible during its show event, so listen() gets past
    // its first check.
    listened_.reset();
    listen();
}

void SoundCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    devices_->stop();
    mic_->stop();
    listened_.reset();
}

void SoundCard::refresh() {
    const SoundCardView v = view();
    header_->setValue(v.header);
    systemTile_->setState(v.systemState);
    microphoneTile_->setState(v.microphoneState);
    microphoneTile_->setLevel(v.level);
    rebuildBlock(v);
    // This follows rebuildBlock() because block_ may just have been replaced. A kept block needs
    // it as well: switching the microphone off changes the opacity but not the key the block is
    // compared by.
    if (block_) setOpacity(*block_, v.block == SoundCardView::Block::warning ? 1 : v.opacity);
}

void SoundCard::rebuildBlock(const SoundCardView& v) {
    // A new choice only moves the tick, so the rows keep their plates' motion; other changes
    // build the block anew.
    std::vector<SoundCardView::Row> rows = v.rows;
    // The ticks are cleared in a copy so that they take no part in the comparison; v.rows still
    // holds the real ones for the update below.
    for (auto& r : rows) r.on = false;
    const auto key = std::make_tuple(v.block, rows, v.scrolls, v.label, v.labelIcon);
    if (built_ == key) {
        // Widgets and rows pair up by index, since makeRow() appended the widgets in the order of
        // v.rows, the system default first.
        for (std::size_t k = 0; k < rowWidgets_.size() && k < v.rows.size(); ++k) {
            rowWidgets_[k].first->setOn(v.rows[k].on);
            // The cast holds because makeRow() stores a RowIcon as the second member of each pair.
            static_cast<RowIcon*>(rowWidgets_[k].second)->setOn(v.rows[k].on);
        }
        return;
    }
    built_ = key;
    // These pointers lead to widgets that are about to go, so they are dropped before the old
    // block is taken apart.
    rowWidgets_.clear();
    auto* host = static_cast<QVBoxLayout*>(blockHost_->layout());
    // takeAt() hands over the layout item but not the widget in it, so the two are disposed of
    // separately.
    while (QLayoutItem* item = host->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A row may be the one being clicked: it goes once its event is over.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    block_ = nullptr;
    if (v.block == SoundCardView::Block::label) {
        auto* label = new QWidget;
        auto* row = new QHBoxLayout(label);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new SymbolView(v.labelIcon, 11, KitLabel::Tone::sub()));
        row->addWidget(
            new KitLabel(v.label, 11, KitWeight::medium, KitLabel::Tone::sub(), KitLabel::Lines::oneElided),
            1);
        host->addWidget(label);
        block_ = label;
        return;
    }
    host->addWidget(new CardDivider);
    if (v.block == SoundCardView::Block::warning) {
        // Linux has no privacy pane to send the user to: the warning stands alone.
        auto* warning = new KitLabel(uiText("Нет доступа к микрофону"), 11, KitWeight::medium,
                                     KitLabel::Tone::fixed(warningOrange()));
        host->addWidget(warning);
        block_ = warning;
        return;
    }
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto makeRow = [this](const SoundCardView::Row& r) {
        // The click handler outlives `v`, so it gets its own copy of the device instead of a
        // reference into the view.
        const std::optional<Device> device = r.device;
        auto* icon = new RowIcon(r.icon, r.on);
        auto* row = new ChoiceRow(
            r.on, {r.title, r.hint, r.warns, true}, [this, device] { choose(device); }, icon);
        rowWidgets_.emplace_back(row, icon);
        return row;
    };
    // A list always begins with the system-default row, so front() exists. That row goes straight
    // into the column and stays in sight while the others scroll.
    column->addWidget(makeRow(v.rows.front()));
    auto* rest = new QWidget;
    auto* restColumn = new QVBoxLayout(rest);
    restColumn->setContentsMargins(0, 0, 0, 0);
    restColumn->setSpacing(2);
    for (std::size_t k = 1; k < v.rows.size(); ++k) restColumn->addWidget(makeRow(v.rows[k]));
    if (v.scrolls) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setAttribute(Qt::WA_TranslucentBackground);
        scroll->viewport()->setAutoFillBackground(false);
        rest->setAttribute(Qt::WA_TranslucentBackground);
        // The scroll area takes ownership of `rest`. Qt asks for the widget's layout to be in
        // place before this call, so the rows are added first.
        scroll->setWidget(rest);
        scroll->setFixedHeight(155);
        // The lowest 16 points fade out, telling that the list goes on.
        QLinearGradient fade(0, 0, 0, 155);
        fade.setColorAt(0, Qt::black);
        // The fade starts at 155 - 16 = 139 points, about 0.9 of the height. The mask works by
        // alpha, so black here means "fully shown".
        fade.setColorAt(139.0 / 155.0, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        auto* mask = new QGraphicsOpacityEffect(scroll);
        // The effect starts at an opacity of 0.7 by default, which would dim the whole list and
        // not just its lower edge.
        mask->setOpacity(1);
        mask->setOpacityMask(QBrush(fade));
        scroll->setGraphicsEffect(mask);
        column->addWidget(scroll);
    } else {
        column->addWidget(rest);
    }
    host->addWidget(list);
    block_ = list;
}

std::unique_ptr<QWidget> SoundCard::samples(const std::filesystem::path& scratch) {
    const Device built{"built", "Built-in Audio", "laptopcomputer"};
    const Device pods{"pods", "AirPods Pro", "airpods.pro"};
    const Device virt{"virtual", "Virtual Micro", "waveform", true};
    const Device mv7{"mv7", "Shure MV7", "mic"};
    const Device phone{"phone", "iPhone Микрофон", "iphone"};
    const Device display{"display", "Studio Display Microphone", "display"};
    struct Sample {
        std::vector<Device> devices;
        std::optional<std::pair<std::string, std::string>> chosen;
        bool on;
    };
    // In order: one device, shown as a label; a chosen device that is present; a chosen "mv7" that
    // is missing from the list and gets the extra row; six devices, enough to scroll; and the
    // microphone off, which dims the block to 0.45.
    const Sample table[] = {
        {{built}, std::nullopt, true},
        {{built, pods, virt}, std::pair{virt.id, virt.name}, true},
        {{built, pods, virt}, std::pair{mv7.id, mv7.name}, true},
        {{built, pods, virt, mv7, phone, display}, std::nullopt, true},
        {{built, pods, virt}, std::pair{virt.id, virt.name}, false},
    };

    auto gallery = std::make_unique<QWidget>();
    gallery->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(gallery.get());
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    // Each sample keeps its settings in memory; its preset folder is a private empty one.
    const std::shared_ptr<AudioSystem> audio = AudioSystem::system();
    for (const Sample& sample : table) {
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = scratch / "presets";
        auto* model = new AppModel(std::move(env));
        RecordSettings s = model->recordSettings();
        s.sound = sample.on ? Sound::both : Sound::system;
        s.microphoneID = sample.chosen ? std::optional(sample.chosen->first) : std::nullopt;
        s.microphoneName = sample.chosen ? std::optional(sample.chosen->second) : std::nullopt;
        model->setRecordSettings(s);
        // The first device doubles as the system default, so each entry of the table needs at
        // least one device.
        auto* card =
            new SoundCard(*model, std::make_unique<MicDevices>(sample.devices, sample.devices.front().id),
                          std::make_unique<MicLevel>(sample.on ? 0.4 : 0.0), audio);
        // The card holds the model by reference. As the card's child the model is deleted by the
        // QObject base, after ~SoundCard() has finished, and goes with the gallery.
        model->setParent(card);
        auto* plate = new CardPlate(card);
        row->addWidget(plate, 0, Qt::AlignTop);
    }
    return gallery;
}

}  // namespace orvane

/*
 * Builds a sorted list of microphones from the sound server's sources, works out the default one
 * and emits signals for what changed. `reload` does all of this; the constructor runs it once, and
 * `start` runs it again and then after server events, passed through the main queue. An object
 * made from a ready list never touches the server, as `fixed_` turns `start` and `reload` into
 * no-ops.
 */
#include "app/sound/mic_devices.h"

#include <QCollator>
#include <QString>
#include <algorithm>

#include "platform/dispatch/main_queue.h"

namespace orvane {

namespace {

bool contains(const QString& text, const char* part) { return text.contains(QString::fromUtf8(part)); }

}  // namespace

MicDevices::MicDevices(std::shared_ptr<AudioSystem> audio, MainQueue* queue, QObject* parent)
    : QObject(parent),
      audio_(std::move(audio)),
      queue_(queue ? queue : &MainQueue::shared()),
      self_(std::make_shared<MicDevices*>(this)) {
    reload();
}

// `audio_` is not set here, which is why `start` and `reload` must test `fixed_` first. A default
// ID missing from the list leaves the default name empty.
MicDevices::MicDevices(std::vector<Device> devices, std::optional<std::string> defaultID, QObject* parent)
    : QObject(parent), fixed_(true), list_(std::move(devices)), defaultID_(std::move(defaultID)) {
    if (defaultID_)
        for (const auto& d : list_)
            if (d.id == *defaultID_) {
                defaultName_ = d.name;
                break;
            }
}

MicDevices::~MicDevices() { stop(); }

bool MicDevices::isBuiltIn(const AudioDevice& device) {
    // The bus decides first: a USB source that calls itself "internal" still counts as external.
    if (device.bus == "usb" || device.bus == "bluetooth") return false;
    return device.formFactor == "internal" || (device.hardware && device.bus == "pci");
}

// Gives the icon's name and whether the source is virtual. The order of the tests matters: AirPods
// are matched before the general Bluetooth case, and "airpods max" and "airpods pro" before plain
// "airpods", which would match them too. The name is lowercased because `contains` minds letter
// case.
std::pair<std::string, bool> MicDevices::iconOf(const AudioDevice& device) {
    const QString name = QString::fromStdString(device.description).toLower();
    if (isBuiltIn(device)) {
        const bool laptop =
            contains(name, "macbook") || contains(name, "built-in") || contains(name, "встроенный");
        return {laptop ? "laptopcomputer" : "desktopcomputer", false};
    }
    if (contains(name, "airpods")) {
        if (contains(name, "airpods max")) return {"airpodsmax", false};
        if (contains(name, "airpods pro")) return {"airpods.pro", false};
        return {"airpods", false};
    }
    if (device.bus == "bluetooth") return {"headphones", false};
    // A source no sound card backs is the server's own making: a remap, a pipe, a combination.
    if (!device.hardware) return {"waveform", true};
    if (contains(name, "display")) return {"display", false};
    return {"mic", false};
}

std::vector<MicDevices::Device> MicDevices::devicesOf(const std::vector<AudioDevice>& sources) {
    std::vector<Device> out;
    for (const auto& s : sources) {
        if (s.isMonitor()) continue;
        auto [icon, isVirtual] = iconOf(s);
        out.push_back({s.name, s.description, std::move(icon), isVirtual, isBuiltIn(s)});
    }
    // Built-in microphones come first, other hardware next, virtual sources last. Within a group
    // "Mic 2" precedes "Mic 10", and equal names keep the server's order.
    const auto group = [](const Device& d) { return d.builtIn ? 0 : d.isVirtual ? 2 : 1; };
    // The order people expect: letter case aside, numbers by value.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(out.begin(), out.end(), [&](const Device& a, const Device& b) {
        if (group(a) != group(b)) return group(a) < group(b);
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return out;
}

void MicDevices::start() {
    if (fixed_ || watch_) return;
    // Catches up with changes since the constructor ran, which no watch has reported.
    reload();
    // Queued work may outlive this object. It holds only a weak reference to `self_`, which
    // expires with the object, so a late reload does nothing.
    std::weak_ptr<MicDevices*> weak = self_;
    MainQueue* queue = queue_;
    watch_ = audio_->watch([weak, queue](AudioEvent event) {
        if (event == AudioEvent::sinksChanged) return;
        queue->async([weak] {
            if (const auto self = weak.lock()) (*self)->reload();
        });
    });
}

void MicDevices::stop() { watch_.reset(); }

void MicDevices::reload() {
    if (fixed_) return;
    auto devices = devicesOf(audio_->sources());
    // A monitor as the server's default is no microphone: then there is no default input.
    std::optional<std::string> id = audio_->defaultSource();
    if (id && std::none_of(devices.begin(), devices.end(), [&](const Device& d) { return d.id == *id; }))
        id.reset();
    std::optional<std::string> name;
    if (id)
        for (const auto& d : devices)
            if (d.id == *id) {
                name = d.name;
                break;
            }
    // Compared now because `id` is moved away below, while `defaultInputChanged` has to wait until
    // the end.
    const bool defaultChanged = id != defaultID_;
    if (devices != list_) {
        list_ = std::move(devices);
        emit listChanged();
    }
    if (defaultChanged) {
        defaultID_ = std::move(id);
        emit defaultIDChanged();
    }
    if (name != defaultName_) {
        defaultName_ = std::move(name);
        emit defaultNameChanged();
    }
    // Emitted last, so its receivers find the list, the default ID and the name all up to date. A
    // default that was merely renamed emits `defaultNameChanged` but not this.
    if (defaultChanged) emit defaultInputChanged();
}

}  // namespace orvane

#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_system.h"

namespace orvane {

class MainQueue;

// The live list of the machine's microphones, each with a symbol for its kind, and the
// default input. Main thread only. Each field signals only when its value changes.
class MicDevices : public QObject {
    Q_OBJECT

public:
    struct Device {
        std::string id;    // the server's name of the source
        std::string name;  // what the user sees
        std::string icon;  // a symbol name
        bool isVirtual = false;
        bool builtIn = false;

        bool operator==(const Device&) const = default;
    };

    // Reads the devices at once, without watching. `queue` (default: the main queue) takes
    // the reloads of a watching model.
    explicit MicDevices(std::shared_ptr<AudioSystem> audio, MainQueue* queue = nullptr,
                        QObject* parent = nullptr);
    // A model that shows `devices` for good and never watches.
    MicDevices(std::vector<Device> devices, std::optional<std::string> defaultID, QObject* parent = nullptr);
    ~MicDevices() override;

    const std::vector<Device>& list() const { return list_; }
    const std::optional<std::string>& defaultID() const { return defaultID_; }
    const std::optional<std::string>& defaultName() const { return defaultName_; }
    bool fixed() const { return fixed_; }
    bool watching() const { return watch_ != nullptr; }

    // Watches the server for devices coming and going and default changes. Does nothing for
    // a fixed model or one already watching.
    void start();
    void stop();
    void reload();

    // The microphones among `sources`, with their symbols, in the order they are shown:
    // built-in first, then ordinary, then virtual devices, each group by name.
    static std::vector<Device> devicesOf(const std::vector<AudioDevice>& sources);
    // The symbol of a device, and whether it counts as virtual.
    static std::pair<std::string, bool> iconOf(const AudioDevice& device);
    static bool isBuiltIn(const AudioDevice& device);

signals:
    void listChanged();
    void defaultIDChanged();
    void defaultNameChanged();
    // The default input is another one; emitted after the fields are stored.
    void defaultInputChanged();

private:
    std::shared_ptr<AudioSystem> audio_;
    MainQueue* queue_ = nullptr;
    bool fixed_ = false;
    std::vector<Device> list_;
    std::optional<std::string> defaultID_;
    std::optional<std::string> defaultName_;
    std::unique_ptr<AudioWatch> watch_;
    // Lets queued reloads find out that the model is gone.
    std::shared_ptr<MicDevices*> self_;
};

}  // namespace orvane

#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/record_settings.h"
#include "app/sound/mic_devices.h"

namespace orvane {

class AppModel;
class AudioSystem;
class CardHeader;
class MicLevel;
class ToggleTile;

// The sound choice of two switches: the computer's sound and the microphone.
RecordSettings::Sound soundOf(bool system, bool microphone);

// What the sound card shows for the take settings, the microphones and the meter.
struct SoundCardView {
    struct Input {
        RecordSettings settings;
        std::vector<MicDevices::Device> devices;
        std::optional<std::string> defaultID;
        std::optional<std::string> defaultName;
        bool allowed = true;
        bool refused = false;
        double level = 0;
    };
    struct Row {
        // None for the system-default row.
        std::optional<MicDevices::Device> device;
        QString title;
        QString hint;
        QString icon;
        bool on = false;
        bool warns = false;
        bool operator==(const Row&) const = default;
    };
    enum class Block { warning, list, label };

    QString header;
    bool systemOn = false;
    bool microphoneOn = false;
    std::optional<QString> systemState;
    std::optional<QString> microphoneState;
    std::optional<double> level;
    Block block = Block::label;
    // 1 while the microphone is on, 0.45 while it is off.
    double opacity = 1;
    // The list: the system-default row first.
    std::vector<Row> rows;
    bool scrolls = false;
    QString label;
    QString labelIcon;
};

SoundCardView soundCardView(const SoundCardView::Input& input);
// The chosen microphone is no longer among the devices.
bool unplugged(const RecordSettings& settings, const std::vector<MicDevices::Device>& devices);

// The card of a take's sound: the computer's sound, the microphone with its live level and
// which microphone records. It writes `sound`, `microphoneID` and `microphoneName`.
class SoundCard : public QWidget {
    Q_OBJECT

public:
    // The live card: the machine's microphones (read once) and a silent meter.
    explicit SoundCard(AppModel& model, QWidget* parent = nullptr);
    // `audio` answers whether microphone access was refused.
    SoundCard(AppModel& model, std::unique_ptr<MicDevices> devices, std::unique_ptr<MicLevel> mic,
              std::shared_ptr<AudioSystem> audio, QWidget* parent = nullptr);
    ~SoundCard() override;

    SoundCardView view() const;
    void setSound(bool system, bool microphone);
    void choose(const std::optional<MicDevices::Device>& device);
    void listen();

    // Five sample cards in a row, each on its own scratch model with fixed microphones.
    static std::unique_ptr<QWidget> samples(const std::filesystem::path& scratch);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void refresh();
    void rebuildBlock(const SoundCardView& v);
    void edit(const std::function<void(RecordSettings&)>& change);

    AppModel& model_;
    std::unique_ptr<MicDevices> devices_;
    std::unique_ptr<MicLevel> mic_;
    std::shared_ptr<AudioSystem> audio_;
    CardHeader* header_;
    ToggleTile* systemTile_;
    ToggleTile* microphoneTile_;
    QWidget* blockHost_;
    QWidget* block_ = nullptr;
    std::vector<std::pair<class ChoiceRow*, QWidget*>> rowWidgets_;
    // What the shown block was built from: its kind, rows and label.
    std::optional<std::tuple<SoundCardView::Block, std::vector<SoundCardView::Row>, bool, QString, QString>>
        built_;
    // What the meter last listened for: the microphone switch and the chosen id.
    std::optional<std::pair<bool, std::optional<std::string>>> listened_;
};

}  // namespace orvane

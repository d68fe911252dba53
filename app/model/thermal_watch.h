#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "platform/thermal/thermal_sensors.h"

namespace orvane {

// The computer's heat for everything that shows or acts on it: the HUD's reading, the
// performance page and the load governor. Linux sends no notice when it changes, so the
// sensors are read once a second (the report period) while the watch runs, and `changed`
// stands for the notice. Main thread only.
class ThermalWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int kPeriodMs = 1000;

    // `read` gives the level now; the system's sensors when null.
    explicit ThermalWatch(std::function<ThermalState()> read = nullptr, QObject* parent = nullptr);

    static ThermalWatch& shared();

    // The last level read; read now when none was read yet.
    ThermalState state();
    // Reads now; signals when the level moved.
    void refresh();
    // Reads on the period from now on.
    void start();
    void stop();

signals:
    void changed(ThermalState state);

private:
    std::function<ThermalState()> read_;
    std::optional<ThermalState> state_;
    QTimer timer_;
};

}  // namespace orvane

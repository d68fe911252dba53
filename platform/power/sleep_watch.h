#pragma once

#include <QObject>
#include <QString>

namespace orvane {

// Tells when the computer wakes from sleep: logind announces `PrepareForSleep(false)` on the
// system bus after a resume. Without a system bus or logind nothing is ever told. Main thread.
class SleepWatch : public QObject {
    Q_OBJECT
public:
    // Watches the system bus.
    explicit SleepWatch(QObject* parent = nullptr);
    // Watches the bus at `address` (tests run a private one).
    SleepWatch(const QString& address, QObject* parent);
    ~SleepWatch() override;

    // Whether the watch reached a bus.
    bool listening() const { return listening_; }

signals:
    void woke();

private slots:
    void prepareForSleep(bool sleeping);

private:
    void listen(const QString& connectionName, bool system, const QString& address);

    QString connectionName_;
    bool listening_ = false;
};

}  // namespace orvane

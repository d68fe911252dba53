#pragma once

#include <QByteArray>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace orvane {

class SoundScope;
struct SoundPanelModel;
struct SoundPanelLayout;

// The sound-analysis panel's content: one painted column over a scope, repainted whenever the
// scope changes. Read-only; it never writes the scope.
class SoundPanelView : public QWidget {
    Q_OBJECT

public:
    explicit SoundPanelView(const SoundScope& scope, QWidget* parent = nullptr);
    // Over values read afresh at every paint; the scope form reads the scope.
    explicit SoundPanelView(std::function<SoundPanelModel()> model, QWidget* parent = nullptr);
    ~SoundPanelView() override;

    QSize sizeHint() const override;
    // Follows the scope's height (the accuracy block and the footer come and go) and repaints
    // the sections whose content changed.
    void refit();
    // What changed since the last call, in sections' boxes (the whole view at first and when
    // the layout moves); the next call compares with what this one saw.
    QRegion changedRegion();

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    QRegion changedRegion(const SoundPanelModel& m, const SoundPanelLayout& layout);

    std::function<SoundPanelModel()> model_;
    // The plots' pictures, kept from paint to paint.
    struct Plots;
    std::unique_ptr<Plots> plots_;
    // A part of a section that changes on its own: its box and everything it draws.
    struct Part {
        QRect box;
        QByteArray key;
    };
    // Of each section's parts at the last `changedRegion`, where they were and what they showed.
    std::vector<Part> shown_;
};

}  // namespace orvane

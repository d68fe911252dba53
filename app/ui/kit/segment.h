#pragma once

#include <optional>
#include <vector>

#include "app/ui/kit/binding.h"
#include "app/ui/kit/plate_button.h"

namespace orvane {

// One segment: a title, an icon or both, and its tool tip (else the title).
struct SegmentOption {
    QString title;
    QString icon;
    QString help;
};

// A row of segments in a capsule; the chosen one stands on a raised plate that glides to a
// newly chosen segment. The selection is an index into the options (-1: none); `indexOf`
// binds a host's value of any kind.
class CapsuleSegment : public KitControl {
    Q_OBJECT

public:
    struct Metrics {
        double height = 26;
        double minWidth = 0;
        std::optional<double> iconWidth;
    };
    CapsuleSegment(std::vector<SegmentOption> options, Binding<int> selection, Metrics metrics,
                   QWidget* parent = nullptr);

    // Widths of the segments: margins 10, icon, spacing 5 and the title in its bold width,
    // at least `minWidth`. So a segment keeps its width when it becomes selected.
    std::vector<double> segmentWidths() const;
    // The segment under `x` in the control's points, or -1.
    int segmentAt(double x) const;
    void refresh();
    QSize sizeHint() const override;

    template <class V>
    static Binding<int> indexOf(std::vector<V> values, Binding<V> selection) {
        return {[values, selection] {
                    const V v = selection();
                    for (std::size_t i = 0; i < values.size(); ++i) {
                        if (values[i] == v) return static_cast<int>(i);
                    }
                    return -1;
                },
                [values, selection](int i) {
                    if (i >= 0 && i < static_cast<int>(values.size())) selection(values[i]);
                }};
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    QRectF segmentRect(int i) const;
    void placePlate(bool animated);

    std::vector<SegmentOption> options_;
    Binding<int> selection_;
    Metrics metrics_;
    int pressedSegment_ = -1;
    int plateAt_ = -2;
    AnimatedValue plateX_;
    AnimatedValue plateW_;
    AnimatedValue plateShown_;
};

}  // namespace orvane

#pragma once

#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

namespace orvane::panel {

// One line of outside text (a source, a set or a folder name) that can be longer than the form is
// wide: it is cut with an ellipsis at `mode`'s place and stands whole in its tool tip, so the row
// never widens the form. Plain text.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight) : mode_(mode) {
        setTextFormat(Qt::PlainText);
    }

    void setFullText(const QString& text) {
        if (text == full_) return;
        full_ = text;
        setToolTip(text);
        elide();
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    void elide() {
        const QString shown = fontMetrics().elidedText(full_, mode_, std::max(0, width()));
        if (shown != text()) setText(shown);
    }
    Qt::TextElideMode mode_;
    QString full_;
};

}  // namespace orvane::panel

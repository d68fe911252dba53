#pragma once

#include <QWidget>
#include <functional>

#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/motion.h"

namespace orvane {

// A painted text of the kit. Its colour follows the scheme it sits in.
class KitLabel : public QWidget {
    Q_OBJECT

public:
    // How the text is coloured: ink at an opacity, the `sub` style, or a fixed colour.
    struct Tone {
        enum class Kind { ink, sub, warning, fixed } kind = Kind::ink;
        double opacity = 1;
        QColor colour;
        static Tone ink(double opacity = 1) { return {Kind::ink, opacity, {}}; }
        static Tone sub() { return {Kind::sub, 1, {}}; }
        static Tone warning() { return {Kind::warning, 1, {}}; }
        static Tone fixed(QColor c) { return {Kind::fixed, 1, c}; }
    };
    enum class Lines {
        // One line at its full width.
        one,
        // One line, shortened at the end when narrower.
        oneElided,
        // One line, shortened in the middle when narrower.
        oneElidedMiddle,
        // As many lines as the width needs.
        wrap,
    };

    KitLabel(const QString& text, double points, KitWeight weight, Tone tone = Tone::ink(),
             Lines lines = Lines::one, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setTone(Tone tone);
    void setAlignment(Qt::Alignment a);
    // At most this many lines when wrapping (0: no limit).
    void setMaxLines(int lines);
    void setLines(Lines lines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return lines_ == Lines::wrap; }
    int heightForWidth(int width) const override;

    QColor colour() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void applyPolicy();

    QString text_;
    QFont font_;
    Tone tone_;
    Lines lines_;
    Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
    int maxLines_ = 0;
};

// A one-line kit text whose changes are seen: a new text cross-fades in, or, for a figure, rises
// from below while the old one leaves upwards. The first text and changes made while hidden or
// under less motion show at once.
class ChangingLabel : public QWidget {
    Q_OBJECT

public:
    enum class Change { fade, count };
    static constexpr double kDuration = 0.3;

    ChangingLabel(double points, KitWeight weight, KitLabel::Tone tone, Change change, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The text on its way out, empty once the change is done.
    QString leaving(double now) const { return progress(now) < 1 ? old_ : QString(); }
    void setAlignment(Qt::Alignment a);
    // How far the latest change has come at `now`: 0 just changed, 1 done.
    double progress(double now) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QString old_;
    QFont font_;
    KitLabel::Tone tone_;
    Change change_;
    Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool first_ = true;
    AnimatedValue shown_{1};
    MotionTicker* ticker_;
};

// One symbol, tinted with ink at an opacity.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& name, double points, KitLabel::Tone tone = KitLabel::Tone::ink(),
               QWidget* parent = nullptr);
    void setName(const QString& name);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    double points_;
    KitLabel::Tone tone_;
};

// A card's title line: the title, and at the right end a short figure or state.
class CardHeader : public QWidget {
    Q_OBJECT

public:
    CardHeader(const QString& title, const QString& value = {}, QWidget* parent = nullptr);
    void setValue(const QString& value);

private:
    KitLabel* value_;
};

// The line between blocks of a card.
class CardDivider : public QWidget {
    Q_OBJECT

public:
    explicit CardDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Ink at `opacity`, `sub` or the warning colour for `tone` in `scheme`.
QColor toneColour(const KitLabel::Tone& tone, Scheme scheme);

}  // namespace orvane

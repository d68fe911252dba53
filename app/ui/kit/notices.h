#pragma once

#include <QWidget>
#include <functional>

#include "app/ui/kit/binding.h"
#include "app/ui/kit/plate_button.h"

class QLineEdit;

namespace orvane {

class KitLabel;

// The percentage of a progress line: fraction × 100 rounded half away from zero, not clamped,
// and a dash when there is no number to show.
QString progressPercent(double fraction);

// A labelled thin progress bar with its percentage.
class ProgressLine : public QWidget {
    Q_OBJECT

public:
    ProgressLine(const QString& title, double fraction, QWidget* parent = nullptr);
    // A new share; while the line is seen its number counts to the new percentage.
    void setFraction(double fraction);
    // The percentage as it reads at `now`.
    QString percentText(double now) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    KitLabel* percent_;
    double fraction_;
    AnimatedValue shown_;
    // The unclamped fraction the number shows, counting to `fraction_`.
    AnimatedValue counted_;
    MotionTicker* ticker_;
};

// A notice where content would be: a symbol, a title, an explanation and one action.
class EmptyCard : public QWidget {
    Q_OBJECT

public:
    EmptyCard(const QString& icon, const QString& title, const QString& text, const QString& action,
              std::function<void()> start, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A text field on a capsule; Return runs `onSubmit` when the host gives one.
class SetupField : public QWidget {
    Q_OBJECT

public:
    SetupField(const QString& prompt, Binding<QString> text, std::function<void()> onSubmit = {},
               QWidget* parent = nullptr);
    QLineEdit* editor() const { return edit_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void applyColours();

    QLineEdit* edit_;
    Binding<QString> text_;
};

}  // namespace orvane

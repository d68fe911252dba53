#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "app/ui/kit/binding.h"

namespace orvane {

class BarChip;

// A sample of the cards' visual language: a strip of bar chips and a card for music under a
// take beside its empty state. Made-up content; it changes only its own values and its
// buttons do nothing.
class LanguageSample : public QWidget {
    Q_OBJECT

public:
    struct State {
        QString track = QStringLiteral("night");
        double volume = 0.55;
        bool duck = true;
        bool loop = false;
        int fade = 1;
        QString link;
        bool open = true;
        bool operator==(const State&) const = default;
    };

    explicit LanguageSample(QWidget* parent = nullptr);
    const State& state() const { return *state_; }

private:
    QWidget* card();
    QWidget* row(const QString& key, const QString& title, const QString& detail, int bpm);
    template <class T>
    Binding<T> bind(T State::*field);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<class ChoiceRow*> rows_;
    std::vector<QString> keys_;
};

}  // namespace orvane

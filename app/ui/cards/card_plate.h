#pragma once

#include <QWidget>

namespace orvane {

// The opaque dark plate a card sits on in the galleries: grey 0.2, corners of 14, as large
// as the card it holds.
class CardPlate : public QWidget {
    Q_OBJECT

public:
    explicit CardPlate(QWidget* card, QWidget* parent = nullptr);
    QWidget* card() const { return card_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* card_;
};

}  // namespace orvane

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/cards/galleries.h"
#include "app/ui/cards/light_card.h"
#include "app/ui/kit/kit_paint.h"

namespace orvane {

namespace {

// The setup card's grey under each sample card.
class LightSampleBackdrop : public QWidget {
public:
    explicit LightSampleBackdrop(QWidget* card) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(card);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.2f, 0.2f, 0.2f));
        p.drawPath(roundedPath(rect(), 14));
    }
};

}  // namespace

std::unique_ptr<QWidget> makeLightCardSamples() {
    auto view = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(view.get());
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    for (const LightCardRules::Sample& sample : LightCardRules::samples()) {
        // Bound to a constant: edits in the gallery change nothing.
        const LightSettings light = sample.light;
        auto* card = new LightCard({[light] { return light; }, [](LightSettings) {}}, sample.note);
        row->addWidget(new LightSampleBackdrop(card), 0, Qt::AlignTop);
    }
    return view;
}

}  // namespace orvane

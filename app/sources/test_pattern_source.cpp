#include "app/sources/test_pattern_source.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {

namespace {

constexpr int kCell = 120;
constexpr int kColumns = TestPatternSource::kWidth / kCell;  // 16
constexpr int kRows = TestPatternSource::kHeight / kCell;    // 9

// Fonts come from the GUI application's font database; a process without one draws no text
// rather than crashing inside Qt.
bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Sizes are pixels: the picture is drawn at one pixel per point.
QFont monospacedBold(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setBold(true);
    font.setPixelSize(pixels);
    return font;
}

void drawText(QPainter& painter, double x, double baseline, const QString& text, const QFont& font,
              const QColor& color) {
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(x, baseline), text);
    painter.restore();
}

// Gradient, grid and cell labels: the same in every picture.
void drawBackground(QPainter& painter) {
    QLinearGradient gradient(0, 0, TestPatternSource::kWidth, TestPatternSource::kHeight);
    gradient.setColorAt(0, QColor::fromRgbF(0.1f, 0.18f, 0.45f, 1));
    gradient.setColorAt(1, QColor::fromRgbF(0.55f, 0.2f, 0.4f, 1));
    painter.fillRect(QRect(0, 0, TestPatternSource::kWidth, TestPatternSource::kHeight), gradient);

    QPainterPath grid;
    for (int x = 0; x <= TestPatternSource::kWidth; x += kCell) {
        grid.moveTo(x, 0);
        grid.lineTo(x, TestPatternSource::kHeight);
    }
    for (int y = 0; y <= TestPatternSource::kHeight; y += kCell) {
        grid.moveTo(0, y);
        grid.lineTo(TestPatternSource::kWidth, y);
    }
    // Filled as one outline with the winding rule: a plain stroke blends each line on its own.
    QPainterPathStroker stroker;
    stroker.setWidth(2);
    stroker.setCapStyle(Qt::FlatCap);
    QPainterPath outline = stroker.createStroke(grid);
    outline.setFillRule(Qt::WindingFill);
    painter.fillPath(outline, QColor::fromRgbF(1, 1, 1, 0.35f));

    if (!canDrawText()) return;
    const QFont font = monospacedBold(26);
    for (int c = 0; c < kColumns; ++c) {
        for (int r = 0; r < kRows; ++r) {
            const QString label = QChar(char16_t(u'A' + r)) + QString::number(c);
            drawText(painter, c * kCell + 10, r * kCell + 38, label, font, Qt::white);
        }
    }
}

void drawCellNumbers(QPainter& painter, std::int64_t frameIndex) {
    if (!canDrawText()) return;
    const QFont font = monospacedBold(30);
    const QString number = QString::number(frameIndex);
    const QColor yellow = QColor::fromRgbF(1, 1, 0, 1);
    for (int c = 0; c < kColumns; ++c) {
        for (int r = 0; r < kRows; ++r)
            drawText(painter, c * kCell + 10, r * kCell + 90, number, font, yellow);
    }
}

void drawCornerTexts(QPainter& painter) {
    if (!canDrawText()) return;
    const QFont font = monospacedBold(90);
    drawText(painter, 140, 240, QStringLiteral("TOP LEFT"), font, Qt::white);
    drawText(painter, 1160, 1020, QStringLiteral("BOTTOM RIGHT"), font, Qt::white);
}

void drawDisc(QPainter& painter, std::int64_t frameIndex) {
    const double cx = TestPatternSource::discX(frameIndex);
    const double cy = TestPatternSource::discY(frameIndex);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 0.85f, 0.2f, 1));
    painter.drawEllipse(QPointF(cx, cy), 90, 90);
    painter.restore();
    if (!canDrawText()) return;
    drawText(painter, cx - 60, cy + 23, QString::number(frameIndex), monospacedBold(48), Qt::black);
}

// The picture that does not change from frame to frame: everything up to the corner texts,
// which cover the cell numbers when those are drawn.
QImage makeBase(bool frameNumbersInCells) {
    QImage base(TestPatternSource::kWidth, TestPatternSource::kHeight, QImage::Format_ARGB32_Premultiplied);
    if (base.isNull()) return base;
    QPainter painter(&base);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawBackground(painter);
    if (!frameNumbersInCells) drawCornerTexts(painter);
    return base;
}

// Draws the picture numbered `frameIndex` into `buffer`: over a copy of `base`, or, without one,
// the whole picture.
bool drawOver(PixelBuffer& buffer, const QImage* base, std::int64_t frameIndex, bool frameNumbersInCells) {
    if (buffer.width() != TestPatternSource::kWidth || buffer.height() != TestPatternSource::kHeight)
        return false;
    if (base && base->isNull()) return false;
    if (base) {
        const std::size_t rowBytes = static_cast<std::size_t>(TestPatternSource::kWidth) * 4;
        for (int y = 0; y < TestPatternSource::kHeight; ++y)
            std::memcpy(buffer.row(y), base->constScanLine(y), rowBytes);
    }

    // A view over the buffer that does not hold it: the painter ends before this returns.
    QImage image(buffer.data(), buffer.width(), buffer.height(), static_cast<qsizetype>(buffer.bytesPerRow()),
                 QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    if (!painter.isActive()) return false;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!base) {
        drawBackground(painter);
        if (!frameNumbersInCells) drawCornerTexts(painter);
    }
    if (frameNumbersInCells) {
        drawCellNumbers(painter, frameIndex);
        drawCornerTexts(painter);
    }
    drawDisc(painter, frameIndex);
    return true;
}

}  // namespace

struct TestPatternSource::State {
    bool frameNumbersInCells = false;
    std::optional<PixelBufferPool> pool;
    QImage base;
    std::int64_t frameIndex = 0;
    // The first picture, drawn before the source starts.
    std::optional<Frame> first;

    // One picture, or nothing when no buffer could be had (the number is then kept for the
    // next picture). Runs only on the source's queue.
    std::optional<Frame> render() {
        if (!pool) return std::nullopt;
        PixelBufferRef buffer = pool->take();
        if (!buffer) return std::nullopt;
        // The first picture is drawn whole into its buffer: it does not wait for the base
        // picture, whose fresh memory costs as much again. Later ones copy the base.
        if (base.isNull() && frameIndex > 0) base = makeBase(frameNumbersInCells);
        if (!drawOver(*buffer, base.isNull() ? nullptr : &base, frameIndex, frameNumbersInCells))
            return std::nullopt;
        ++frameIndex;
        return Frame(std::move(buffer));
    }
};

TestPatternSource::TestPatternSource(bool frameNumbersInCells)
    : frameNumbersInCells_(frameNumbersInCells),
      state_(std::make_shared<State>()),
      queue_("orvane.test-pattern", SerialQueue::AtQuit::close) {
    state_->frameNumbersInCells = frameNumbersInCells;
    // A launch makes its source well before it starts it: the first picture, the costliest,
    // is drawn meanwhile. The pool is in place before; only the queue touches it after that.
    state_->pool.emplace(kWidth, kHeight);
    queue_.async([weak = std::weak_ptr<State>(state_)] {
        if (const std::shared_ptr<State> state = weak.lock()) state->first = state->render();
    });
}

TestPatternSource::~TestPatternSource() {
    // The timer fires on the queue, so it goes first; a drawing under way finishes.
    timer_.reset();
    queue_.stop(SerialQueue::StopMode::drop);
}

std::string TestPatternSource::name() const {
    return frameNumbersInCells_ ? "Test pattern (frame numbers)" : "Test pattern";
}

Result<Unit, SourceError> TestPatternSource::start(OnFrame onFrame) {
    if (timer_) return Unit{};  // a source runs once
    std::weak_ptr<State> weak = state_;
    timer_ = std::make_unique<TimerSource>(queue_, [weak, onFrame = std::move(onFrame)] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        std::optional<Frame> frame = std::exchange(state->first, std::nullopt);
        if (!frame) frame = state->render();
        if (frame && onFrame) onFrame(std::move(*frame));
    });
    timer_->start(0, kInterval);
    TimerSource* timer = timer_.get();
    stopGuard_.arm([timer] { timer->cancel(); });
    return Unit{};
}

void TestPatternSource::stop() { stopGuard_.stop(); }

bool TestPatternSource::draw(PixelBuffer& buffer, std::int64_t frameIndex, bool frameNumbersInCells) {
    const QImage base = makeBase(frameNumbersInCells);
    return drawOver(buffer, &base, frameIndex, frameNumbersInCells);
}

TestPatternSource::Drawer::Drawer(bool frameNumbersInCells)
    : frameNumbersInCells_(frameNumbersInCells), base_(makeBase(frameNumbersInCells)) {}

bool TestPatternSource::Drawer::draw(PixelBuffer& buffer, std::int64_t frameIndex) {
    return drawOver(buffer, &base_, frameIndex, frameNumbersInCells_);
}

double TestPatternSource::discX(std::int64_t frameIndex) {
    const double t = static_cast<double>(frameIndex) / 30.0;
    return 960.0 + 1920.0 * 0.35 * std::cos(t);
}

double TestPatternSource::discY(std::int64_t frameIndex) {
    const double t = static_cast<double>(frameIndex) / 30.0;
    return 540.0 + 1080.0 * 0.3 * std::sin(1.3 * t);
}

}  // namespace orvane

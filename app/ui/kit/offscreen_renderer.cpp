#include "app/ui/kit/offscreen_renderer.h"

#include <QApplication>
#include <QLayout>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/ui/kit/chrome.h"
#include "app/ui/kit/snapshot_writer.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

void host(QWidget& widget, bool show) {
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    // The host window of a snapshot is dark, like the popovers that host cards.
    if (!widget.parentWidget() && !hasForcedScheme(widget)) forceScheme(widget, Scheme::dark);
    if (show && !widget.isVisible()) widget.show();
}

constexpr char kOverClear[] = "orvaneSnapshotOverClear";

}  // namespace

QColor snapshotBackground() { return QColor::fromRgbF(0.17, 0.17, 0.17); }

void snapshotOverClear(QWidget& widget) { widget.setProperty(kOverClear, true); }

QImage renderOffscreen(QWidget& widget) {
    // Drawn without being shown, a view also skips its animations: it shows its end state.
    host(widget, false);
    widget.ensurePolished();
    QApplication::sendPostedEvents();
    if (widget.layout()) widget.layout()->activate();
    widget.adjustSize();
    // Wrapping texts: the height the fitted width needs, not the one of the preferred width.
    if (widget.hasHeightForWidth()) {
        widget.resize(widget.width(),
                      std::max(widget.heightForWidth(widget.width()), widget.minimumHeight()));
    }
    QApplication::sendPostedEvents();
    const QSize size = widget.size().expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    if (widget.property(kOverClear).toBool())
        image.fill(Qt::transparent);
    else
        image.fill(snapshotBackground());
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void snapshotLater(std::unique_ptr<QWidget> view, std::string name, SnapshotWriter& writer, double delay,
                   std::function<void()> done) {
    snapshotLater(std::move(view), std::move(name), writer, delay, std::move(done), {});
}

namespace {

struct PendingSnapshot {
    QWidget* view;
    std::string name;
    SnapshotWriter& writer;
    std::function<void()> done;
    std::function<bool()> ready;
    std::chrono::steady_clock::time_point giveUp;
};

void takeWhenReady(const std::shared_ptr<PendingSnapshot>& take) {
    if (take->ready && !take->ready() && std::chrono::steady_clock::now() < take->giveUp) {
        QTimer::singleShot(100, take->view, [take] { takeWhenReady(take); });
        return;
    }
    QWidget* view = take->view;
    take->writer.write(take->name, renderOffscreen(*view));
    if (Log::enabled()) Log::print(take->name + " snapshot in " + take->writer.folder().string());
    view->hide();
    // The view may own scratch files; `done` may end the process, so it runs only once the view
    // is gone.
    if (take->done) QObject::connect(view, &QObject::destroyed, take->done);
    view->deleteLater();
}

}  // namespace

void snapshotLater(std::unique_ptr<QWidget> view, std::string name, SnapshotWriter& writer, double delay,
                   std::function<void()> done, std::function<bool()> ready) {
    QWidget* raw = view.release();
    host(*raw, true);
    raw->adjustSize();
    auto take = std::make_shared<PendingSnapshot>(PendingSnapshot{raw, std::move(name), writer,
                                                                  std::move(done), std::move(ready),
                                                                  std::chrono::steady_clock::time_point()});
    QTimer::singleShot(static_cast<int>(delay * 1000), raw, [take] {
        take->giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        takeWhenReady(take);
    });
}

}  // namespace orvane

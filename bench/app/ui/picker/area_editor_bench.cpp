// The take area's editor over a 1920 × 1080 display at one pixel per point: one whole frame
// (surround, area, grips, preset bar and readout) must paint in under 4 ms, with the screen
// light off, filling the screen or as a ring; one grip move (the drag step, the re-lay of the
// bar and the readout, and the repaint of what changed) in under 2 ms. The peer is the least a
// frame costs: clearing a picture of the display's size and dimming it once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include "app/model/app_model.h"
#include "app/ui/picker/area_editor.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

constexpr Size kScreen{1920, 1080};

struct Editor {
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<AreaEditor> editor;

    explicit Editor(int light) {
        offscreenApplication();
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = std::filesystem::path(dir.path().toStdString()) / "presets";
        model = std::make_unique<AppModel>(std::move(env));
        RecordSettings s = model->recordSettings();
        s.setFrame(RecordSettings::Frame::free);
        s.area = Rect(0.3, 0.15, 0.4, 0.6);
        model->setRecordSettings(s);
        LightSettings l = model->light();
        l.on = light != 0;
        l.shape = light == 2 ? LightSettings::Shape::ring : LightSettings::Shape::fill;
        l.colour = true;
        l.look = "dusk";
        model->setLight(l);
        editor = std::make_unique<AreaEditor>(*model, kScreen, 1.0, [](std::optional<Rect>) {});
        editor->show();
        editor->settle();
        QCoreApplication::processEvents();
    }

    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, editor->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(editor.get(), &e);
    }
};

void BM_EditorFrame(benchmark::State& state) {
    Editor e(static_cast<int>(state.range(0)));
    for (auto _ : state) e.editor->repaint();
}
BENCHMARK(BM_EditorFrame)->ArgName("light")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GripMove(benchmark::State& state) {
    Editor e(static_cast<int>(state.range(0)));
    const Rect r = e.editor->shownRect();
    const QPointF corner(r.maxX(), r.maxY());
    e.send(QEvent::MouseButtonPress, corner, Qt::LeftButton);
    int i = 0;
    for (auto _ : state) {
        // Back and forth, so every step changes the area.
        const double d = 20 + (i++ % 2) * 7;
        e.send(QEvent::MouseMove, corner + QPointF(d, d * 0.6), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(e.editor.get(), QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(e.editor.get(), QEvent::UpdateLater);
    }
    e.send(QEvent::MouseButtonRelease, corner, Qt::NoButton);
}
BENCHMARK(BM_GripMove)->ArgName("light")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ClearAndDimPeer(benchmark::State& state) {
    QImage frame(static_cast<int>(kScreen.width), static_cast<int>(kScreen.height),
                 QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.fillRect(frame.rect(), QColor::fromRgbF(0, 0, 0, 0.45));
    }
}
BENCHMARK(BM_ClearAndDimPeer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

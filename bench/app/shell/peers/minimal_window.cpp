// The start-up benchmark's peer: the smallest Qt Widgets program that shows a window. It prints
// "first picture" once its window has painted and the paint reached the X server, then quits.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class Window final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(40, 50, 60));
        if (painted_) return;
        painted_ = true;
        // After this paint is flushed to the window.
        QTimer::singleShot(0, [] {
            std::printf("first picture\n");
            std::fflush(stdout);
            QApplication::quit();
        });
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.resize(640, 360);
    window.show();
    return app.exec();
}

#include "app/ui/kit/window_close.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

// A window made closable, with an edit field that has the focus, and a count of its closes.
struct ClosableWindow {
    QWidget window;
    QLineEdit* field = nullptr;
    int closes = 0;

    ClosableWindow() {
        window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        field = new QLineEdit(&window);
        (new QVBoxLayout(&window))->addWidget(field);
        window.resize(300, 200);
        makeClosable(&window);
        window.installEventFilter(&counter);
        counter.closes = &closes;
        window.show();
        field->setFocus();
    }
    void press(int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(field, &down);
    }

    struct Counter : QObject {
        int* closes = nullptr;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Close) ++*closes;
            return false;
        }
    } counter;
};

// Escape and Control+W close the window from inside its controls; other keys and other
// modifiers do not.
TEST(WindowCloseTest, EscapeAndControlWClose) {
    testing::widgetApplication();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_W, Qt::ControlModifier, true},
        {Qt::Key_W, Qt::NoModifier, false},
        {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_Escape, Qt::ShiftModifier, false},
        {Qt::Key_Q, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        ClosableWindow w;
        w.press(c.key, c.modifiers);
        EXPECT_EQ(w.closes, c.closes ? 1 : 0) << c.key << " " << c.modifiers;
        EXPECT_EQ(w.window.isVisible(), !c.closes) << c.key << " " << c.modifiers;
    }
}

// Without a window manager to draw a frame (as here, off X) the window carries its own close
// button in its top right corner, named for screen readers, which closes it.
TEST(WindowCloseTest, WithoutAWindowManagerTheWindowHasItsOwnCloseButton) {
    testing::widgetApplication();
    ClosableWindow w;
    auto* button = w.window.findChild<QToolButton*>(QStringLiteral("ownCloseButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Закрыть"));
    EXPECT_TRUE(button->isVisible());
    EXPECT_LE(button->geometry().right(), w.window.width());
    EXPECT_GE(button->geometry().left(), w.window.width() - 40);
    EXPECT_LE(button->geometry().top(), 10);
    w.window.resize(500, 300);
    QApplication::processEvents();
    EXPECT_GE(button->geometry().left(), 500 - 40) << "it follows the corner";
    button->click();
    EXPECT_EQ(w.closes, 1);
    EXPECT_FALSE(w.window.isVisible());
}

}  // namespace
}  // namespace orvane

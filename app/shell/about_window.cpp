/*
 * Builds the text rows of an information window, turns them into a column of labels and shows that
 * column in a scrolling window placed beside the control bar. The rows are plain values made by
 * AboutView::make, so makeAboutView needs nothing else to draw them, and both the window and the
 * snapshot go through that one path. Showing the window builds it once and then measures and
 * places it again at every call, because the bar, the screen and the window manager's frame may
 * have changed since.
 */
#include "app/shell/about_window.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/model/app_screen.h"
#include "app/shell/app_info.h"
#include "app/sources/model_library.h"
#include "app/stage/window_level.h"
#include "app/ui/kit/window_close.h"
#include "core/base/json.h"
#include "core/base/numeric.h"

namespace orvane {

namespace {

constexpr std::string_view kMissing = "—";
constexpr std::string_view kSite = "https://orvane.app/";
// Above the floating stage windows, so the window is not hidden behind them.
constexpr int kAboutLevel = 5;

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Both values are escaped, so a quote in the address cannot end the attribute and a "<" in the
// label shows as text. The two-argument arg() fills both places in one pass, so a "%2" inside the
// address stays as it is.
QString linkHtml(const std::string& label, const std::string& address) {
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(qs(address).toHtmlEscaped(), qs(label).toHtmlEscaped());
}

enum class Tone { primary, secondary, tertiary };

// The label belongs to `parent`. Its tone is made by fading the palette's own text colour instead
// of naming a colour, so it suits the light or dark palette in force when the label is made.
QLabel* label(const QString& text, int pixelSize, Tone tone, QWidget* parent,
              QFont::Weight weight = QFont::Normal, bool monospaced = false) {
    auto* l = new QLabel(text, parent);
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : l->font();
    // Pixel sizes keep the layout independent of the screen's point-to-pixel setting.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    l->setFont(font);
    if (tone != Tone::primary) {
        QPalette p = l->palette();
        QColor c = p.color(QPalette::WindowText);
        // The primary tone skips this block and keeps the inherited palette untouched.
        c.setAlphaF(tone == Tone::secondary ? 0.6f : 0.4f);
        p.setColor(QPalette::WindowText, c);
        l->setPalette(p);
    }
    return l;
}

QLabel* linkLabel(const std::string& text, const std::string& address, int pixelSize, QWidget* parent,
                  QFont::Weight weight = QFont::Normal) {
    // The text is already HTML here, so callers pass plain words and must not escape them first.
    QLabel* l = label(linkHtml(text, address), pixelSize, Tone::primary, parent, weight);
    l->setTextFormat(Qt::RichText);
    l->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Without this a click would only emit linkActivated, which nothing here is connected to.
    l->setOpenExternalLinks(true);
    return l;
}

// Type sizes of the view, in points.
constexpr int kTitleSize = 22;
constexpr int kCalloutSize = 12;
constexpr int kHeadlineSize = 13;
constexpr int kCaptionSize = 10;

}  // namespace

std::string AboutView::versionLine(std::optional<std::string_view> shortVersion,
                                   std::optional<std::string_view> build) {
    // A missing value and an empty one look alike: "1.2" with an empty build gives "Версия 1.2
    // (—)".
    auto shown = [](std::optional<std::string_view> v) {
        return std::string(v && !v->empty() ? *v : kMissing);
    };
    return "Версия " + shown(shortVersion) + " (" + shown(build) + ")";
}

std::string AboutView::currentVersion() { return versionLine(appVersion(), std::nullopt); }

namespace {

// What each downloadable model is used for; who made it comes from the catalogue.
std::string_view modelUse(ModelLibrary::Model model) {
    // There is no default branch, so a compiler that warns about unhandled enum values points here
    // when a model is added; until it has a case, its row gets an empty use.
    switch (model) {
        case ModelLibrary::Model::depth:
            return "эффект Depth Map (скачивается отдельно)";
        case ModelLibrary::Model::objects:
            return "CCTV Tracking (скачивается отдельно)";
        case ModelLibrary::Model::person:
            return "силуэт человека (скачивается отдельно)";
    }
    return {};
}

}  // namespace

// The order here is the order on screen: the sticker libraries, the models in the catalogue's
// order, then the rest. A model added to the catalogue gets its row without a change here, except
// for its use in modelUse.
std::vector<AboutView::Part> AboutView::partList() {
    std::vector<Part> parts = {
        {"rlottie", "анимированные стикеры Telegram", "LGPL-2.1+", "https://github.com/Samsung/rlottie"},
        {"libvpx", "видеостикеры Telegram (VP9)", "BSD-3-Clause",
         "https://chromium.googlesource.com/webm/libvpx"},
    };
    for (const auto& [model, entry] : ModelLibrary::catalogue())
        parts.push_back(
            {entry.credit.name, std::string(modelUse(model)), entry.credit.licence, entry.credit.link});
    const std::vector<Part> rest = {
        {"YAMNet", "распознавание звуков (скачивается отдельно)", "Apache-2.0",
         "https://github.com/tensorflow/models/tree/master/research/audioset/yamnet"},
        {"CRT-Guest (guest.r)", "эффект CRT v2", "public domain",
         "https://github.com/libretro/slang-shaders"},
        // The libraries of the Linux build, with the licence of their Debian packages.
        {"Qt 6", "окна, меню и рисование интерфейса", "LGPL-3 or GPL-2", "https://www.qt.io/"},
        {"FFmpeg", "чтение и запись видео и звука", "LGPL-2.1+", "https://ffmpeg.org/"},
        {"OpenCV", "лица, тела, движение и нейросети", "Apache-2.0 AND BSD-3-Clause", "https://opencv.org/"},
        {"dlib", "точки лица", "Boost-Software-License-1.0", "https://dlib.net/"},
        {"nlohmann-json", "настройки и пресеты (JSON)", "Expat", "https://github.com/nlohmann/json"},
        {"Mesa (EGL, OpenGL)", "эффекты на видеокарте", "MIT", "https://www.mesa3d.org/"},
        {"PulseAudio", "микрофоны и системный звук", "LGPL-2.1+",
         "https://www.freedesktop.org/wiki/Software/PulseAudio/"},
        {"libv4l", "камеры", "LGPL-2.1+", "https://linuxtv.org/"},
        {"libudev", "подключение и отключение камер", "LGPL-2.1+", "https://github.com/systemd/systemd"},
        {"xcb", "горячие клавиши, снимки экрана и порядок окон", "MIT", "https://xcb.freedesktop.org/"},
        {"zlib", "распаковка сжатых данных", "Zlib", "https://zlib.net/"},
    };
    parts.insert(parts.end(), rest.begin(), rest.end());
    return parts;
}

// Everything but the version and the model rows is fixed text, so two calls in one run give equal
// views as long as those two sources do not change.
AboutView AboutView::make() {
    AboutView v;
    v.title = std::string(kAppName);
    v.version = currentVersion();
    v.description = "Камера, разбитая на сотни настоящих окон.";
    v.links = {{"orvane.app", std::string(kSite)},
               {"Поддержка", std::string(kSite) + "support/"},
               {"Конфиденциальность", std::string(kSite) + "privacy/"}};
    v.partsHeading = "Сторонние части";
    v.parts = partList();
    v.closing = "Камера, звук и записи не покидают твой компьютер.";
    return v;
}

// Every widget made here is a child of `root`, and the inner layouts join the column, so deleting
// `root` frees the whole tree. A caller that passes no parent owns the result.
QWidget* makeAboutView(const AboutView& view, QWidget* parent) {
    auto* root = new QWidget(parent);
    root->setFixedWidth(static_cast<int>(AboutView::kWidth));
    auto* column = new QVBoxLayout(root);
    column->setSpacing(14);
    column->setContentsMargins(28, 34, 28, 22);

    auto* icon = new QLabel(root);
    const int side = static_cast<int>(AboutView::kIconSize);
    // The size is fixed before the icon is known: without an application icon an empty square
    // stays and the rows below keep their place.
    icon->setFixedSize(side, side);
    const QIcon appIcon = QGuiApplication::windowIcon();
    if (!appIcon.isNull()) icon->setPixmap(appIcon.pixmap(side, side));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(label(qs(view.title), kTitleSize, Tone::primary, root, QFont::Bold), 0,
                     Qt::AlignHCenter);
    names->addWidget(label(qs(view.version), kCalloutSize, Tone::secondary, root), 0, Qt::AlignHCenter);
    column->addLayout(names);

    QLabel* description = label(qs(view.description), kCalloutSize, Tone::secondary, root);
    description->setAlignment(Qt::AlignHCenter);
    // Wrapping works against the fixed width of the root, so a longer text makes the view taller
    // and not wider.
    description->setWordWrap(true);
    column->addWidget(description);

    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    // A stretch on both sides keeps the row of links centred, however many there are.
    links->addStretch();
    for (const AboutView::Link& link : view.links)
        links->addWidget(linkLabel(link.label, link.address, kCalloutSize, root));
    links->addStretch();
    column->addLayout(links);

    auto* divider = new QFrame(root);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* parts = new QVBoxLayout;
    parts->setSpacing(8);
    parts->addWidget(label(qs(view.partsHeading), kHeadlineSize, Tone::primary, root, QFont::DemiBold));
    for (const AboutView::Part& part : view.parts) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(linkLabel(part.name, part.link, kCalloutSize, root, QFont::Medium));
        texts->addWidget(label(qs(part.what), kCaptionSize, Tone::secondary, root));
        // The texts take all the spare width, which pushes the licence to the right edge and lines
        // the licences up from row to row.
        row->addLayout(texts, 1);
        row->addSpacing(16);
        row->addWidget(label(qs(part.licence), kCaptionSize, Tone::secondary, root, QFont::Normal, true), 0,
                       Qt::AlignTop | Qt::AlignRight);
        parts->addLayout(row);
    }
    column->addLayout(parts);

    QLabel* closing = label(qs(view.closing), kCaptionSize, Tone::tertiary, root);
    closing->setAlignment(Qt::AlignHCenter);
    closing->setWordWrap(true);
    column->addWidget(closing);
    return root;
}

AboutWindow::~AboutWindow() {
    // Without the application the widget can no longer be torn down safely; the process is
    // ending anyway.
    if (window_ && qApp != nullptr) {
        // Called while the widget still exists. The QPointer is null if Qt has already destroyed
        // the window, and then both steps are skipped.
        WindowStacking::forget(window_);
        delete window_.data();
    }
}

// Model coordinates grow upwards, so "above" starts at the bar's maxY. For a visible frame from 0
// to 1000 and a bar from 100 to 160, 100 points are free below and 840 above, and the result runs
// from 160 to 1000. Equal bands go to the upper one.
Rect AboutWindow::room(const ScreenInfo& screen, std::optional<Rect> bar) {
    const Rect& v = screen.visibleFrame;
    if (!bar || !bar->intersects(v)) return v;
    const double below = std::max(0.0, bar->minY() - v.minY());
    const double above = std::max(0.0, v.maxY() - bar->maxY());
    // A bar that covers the full height leaves no band at all; the whole frame is better than a
    // rectangle without height.
    if (below <= 0 && above <= 0) return v;
    return above >= below ? Rect(v.minX(), bar->maxY(), v.width(), above)
                          : Rect(v.minX(), v.minY(), v.width(), below);
}

std::optional<Rect> AboutWindow::placement(const Size& size, const std::optional<ScreenInfo>& screen,
                                           std::optional<Rect> bar) {
    if (!screen) return std::nullopt;
    const Rect r = room(*screen, bar);
    // Only the height is limited: a size of 440 by 900 in a room 840 high gives 440 by 840, still
    // centred.
    const double height = std::min(size.height, r.height());
    const Point c = r.center();
    return Rect(c.x - size.width / 2, c.y - height / 2, size.width, height);
}

// Does nothing without a widget application, since widgets cannot be made then. The first call
// builds the window; every call sizes, moves and raises it.
void AboutWindow::show(std::optional<Rect> bar) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (!window_) {
        // A screen shorter than the view, or the room beside the bar, scrolls it.
        // The scroll area sits in a plain window, so the own close control lies over it.
        auto* w = new QWidget;
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(w);
        scroll->setObjectName("aboutScroll");
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(makeAboutView(AboutView::make()));
        // The scroll area does not resize its widget, so the view has to take its natural size
        // here; the measuring below reads that size.
        scroll->widget()->adjustSize();
        layout->addWidget(scroll);
        w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // Closing must leave the object alive, because the next call shows the same window again.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        // Closing it must not end the program when it is the last window shown.
        w->setAttribute(Qt::WA_QuitOnClose, false);
        makeClosable(w);
        // Asking for the id makes Qt create the native window now, so it exists when prepare runs.
        w->winId();
        WindowStacking::prepare(w);
        window_ = w;
    }
    QWidget* w = window_;
    auto* scroll = w->findChild<QScrollArea*>("aboutScroll");
    // Measured on the inner view and not on the window, whose size may still be the shortened one
    // from an earlier call.
    const QSize natural = scroll->widget()->size();
    QSize size = natural;
    // The window manager's frame (known once shown) takes room too.
    const int frame = std::max(0, w->frameGeometry().height() - w->height());
    const auto controls = AppScreen::controls();
    const auto place =
        placement(Size{double(natural.width()), double(natural.height() + frame)}, controls, bar);
    // A view of 900 with a frame of 30 needs 930. If the room gives 840, the client area becomes
    // 810, and the scroll bar's width is added so that the bar does not cover the text.
    if (place && place->height() < natural.height() + frame) {
        size = QSize(natural.width() + scroll->verticalScrollBar()->sizeHint().width(),
                     std::max(1, saturatingRound<int>(place->height()) - frame));
    }
    w->setFixedSize(size);
    if (place) {
        // The rectangle includes the frame, as QWidget::move expects. It hangs from the top of the
        // place and is centred on its middle, since the width may have grown by the scroll bar.
        const Rect q = AppScreen::toQt(Rect(place->midX() - size.width() / 2.0,
                                            place->maxY() - size.height() - frame, size.width(),
                                            size.height() + frame));
        w->move(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()));
    }
    WindowStacking::showAtLevel(w, windowLevel(kAboutLevel));
    w->activateWindow();
}

// Builds a separate view of its own, so it neither needs nor disturbs the window, and deletes it
// after the grab.
std::optional<QImage> AboutWindow::snapshot() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
    QWidget* view = makeAboutView(AboutView::make());
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->adjustSize();
    QImage image = view->grab().toImage();
    delete view;
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace orvane

/*
 * Turns the camera settings into form sections computed from the model, the connected screens and
 * the page's local state. cameraPage() gathers them in display order, and each builder copies the
 * values it shows into rows. The rows' callbacks carry changes back: they write to the model or
 * the stored defaults, or call the page's actions, and some then ask for a new evaluation through
 * invalidate. Custom rows work in pairs, where makeView creates an unfilled widget and updateView
 * fills it and expects exactly that widget type. Callbacks hold references to the model, actions,
 * defaults and local state, so those must outlive the rows, while the PageContext need not.
 */
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <filesystem>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/camera_resolution.h"
#include "app/model/window_theme.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_pages.h"
#include "platform/camera/camera_access.h"
#include "platform/defaults/user_defaults.h"
#include "platform/screens/screens.h"

namespace orvane::settings {

namespace camera_page {

using panel::FormSection;
using panel::Row;
using panel::RowKind;
using panel::uiString;

// Side of the square symbols on this page, and also the room kept for a screen's check mark.
constexpr int kSymbolSize = 16;
// Where the recent videos are stored (read through SourceChoice::recentVideos).
constexpr std::string_view kRecentVideosKey = "recentVideos";

// The last path component: "/a/b/clip.mp4" gives "clip.mp4", and a path that ends in a slash gives
// an empty string.
std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The cameras offered: the model's, without desk views.
std::vector<CameraInfo> offeredCameras(const AppModel& model) {
    // The model's order is kept, and it becomes the order of the entries in the source menu.
    std::vector<CameraInfo> out;
    for (const CameraInfo& camera : model.cameras())
        if (!camera.isDeskView) out.push_back(camera);
    return out;
}

// The switch has no default, so a compiler can warn when a new kind is not handled. The camera
// case leaves it and takes the name the model gives.
std::string sourceTitle(const AppModel& model) {
    const SourceChoice& source = model.source();
    switch (source.kind()) {
        case SourceChoice::Kind::video:
            return uiString("Видео: ") + fileName(source.text());
        case SourceChoice::Kind::test:
            return uiString("Тестовая картинка");
        case SourceChoice::Kind::camera:
            break;
    }
    return model.sourceName();
}

// An empty camera list is checked before the kind, so the hint asks for a camera even while a
// video or the test picture is playing.
std::string cameraHint(const AppModel& model, bool noCameras) {
    if (noCameras) return uiString("Подключи камеру — появится здесь сама.");
    switch (model.source().kind()) {
        case SourceChoice::Kind::camera:
            return uiString("Новая камера появится в списке сама.");
        case SourceChoice::Kind::video:
            return uiString("Сейчас вместо камеры — видео.");
        case SourceChoice::Kind::test:
            break;
    }
    return uiString("Сейчас вместо камеры — тестовая картинка.");
}

// auto_ leaves the switch and gets the last text, which therefore also serves a value outside the
// listed cases.
std::string fitHint(CoverMapping::Fit fit) {
    switch (fit) {
        case CoverMapping::Fit::fill:
            return uiString("Без полос; лишнее по краям обрезается.");
        case CoverMapping::Fit::whole:
            return uiString("Весь кадр, по краям полосы.");
        case CoverMapping::Fit::auto_:
            break;
    }
    return uiString("Заполняет экран, если формы близки, иначе целиком — лицо не обрежется.");
}

// The source picker, or a plain row when a camera is chosen and none is connected. The current
// source is always one of the entries, so the choice shown is never a stranger's.
Row cameraRow(AppModel& model, const std::vector<CameraInfo>& cameras) {
    // The menu entry and the callback below take copies of this choice, so a later change in the
    // model does not alter what the built row offers.
    const SourceChoice& source = model.source();
    const bool isCamera = source.kind() == SourceChoice::Kind::camera;
    const std::string hint = cameraHint(model, cameras.empty());
    // Only a camera source with an empty list ends here. With a video or the test picture and no
    // cameras the menu is still built, holding that one entry.
    if (cameras.empty() && isCamera) {
        Row row;
        row.kind = RowKind::text;
        row.id = "camera.source";
        row.title = uiString("Камера");
        row.valueText = uiString("Камер не найдено");
        row.hint = hint;
        return row;
    }
    // options and values run in parallel: entry i of the menu stands for values[i]. Whatever is
    // added to one must be added to the other at the same place, or a pick sets the wrong source.
    std::vector<std::string> options;
    std::vector<SourceChoice> values;
    std::vector<int> dividers;
    // A source that is not a camera goes first, set off by a divider at index 1. With a video and
    // two cameras the entries are video, first camera, second camera; without cameras there is
    // nothing to divide.
    if (!isCamera) {
        options.push_back(sourceTitle(model));
        values.push_back(source);
        if (!cameras.empty()) dividers.push_back(1);
    }
    // For a camera source text() is compared with the camera ids, so this tells whether the chosen
    // camera is among those offered.
    bool connected = false;
    for (const CameraInfo& camera : cameras) {
        options.push_back(camera.name);
        values.push_back(SourceChoice::camera(camera.id));
        connected = connected || (isCamera && camera.id == source.text());
    }
    // A chosen camera that is not on offer gets an entry of its own at the end, marked as not
    // connected. Its value is the source itself, so the menu can still show it as selected.
    if (isCamera && !connected) {
        options.push_back(model.sourceName() + uiString(" (не подключена)"));
        values.push_back(source);
    }
    // -1 stands for no selection. The loop does not stop at a match, so of equal entries the last
    // one wins.
    int selected = -1;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == source) selected = static_cast<int>(i);
    // options is moved into the row, while the callback copies values, because the local list is
    // gone by the time an entry is picked.
    Row row = panel::choiceRow(RowKind::menu, "camera.source", uiString("Камера"), std::move(options),
                               selected, [&model, values](int i) {
                                   if (i < 0 || i >= static_cast<int>(values.size())) return;
                                   // Compared with the model's source at the time of the pick, not
                                   // the one seen when the row was built, so picking the source
                                   // already in use does not set it again.
                                   if (values[i] != model.source()) model.setSource(values[i]);
                               });
    row.dividers = std::move(dividers);
    row.hint = hint;
    return row;
}

// One screen as a row-wide flat button: its symbol and name, and a check mark when the effects
// play there.
class ScreenButton : public QPushButton {
public:
    // The button gets no text or icon of its own: three child labels show the content, and set()
    // must fill them before the row means anything.
    ScreenButton() {
        setFlat(true);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->setSpacing(8);
        symbol_ = new QLabel(this);
        name_ = new QLabel(this);
        check_ = new QLabel(this);
        // Mouse events pass through the labels to the button beneath, so the whole width of the
        // row reacts to hover and click.
        for (QLabel* l : {symbol_, name_, check_}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(symbol_);
        // The stretch goes to the name alone, which pushes the check mark to the right edge.
        layout->addWidget(name_, 1);
        layout->addWidget(check_);
        // The height is taken from the name label, since the button has no text to measure. The 10
        // covers the layout's margins, 4 above and 4 below, with 2 to spare.
        setMinimumHeight(name_->sizeHint().height() + 10);
        // A checkable button flips its state before it emits clicked, so the handler first puts
        // back the state from the last set() and then runs the press. The check moves once a new
        // evaluation calls set() again.
        connect(this, &QPushButton::clicked, this, [this] {
            // The check mark follows the model, not the click.
            setChecked(current_);
            if (press_) press_();
        });
    }

    // Called on every update of the row, so it must replace the whole state, including the press,
    // and not just add to it.
    void set(const std::string& name, const char* symbol, bool current, std::function<void()> press) {
        const QString text = modelText(name);
        if (name_->text() != text) name_->setText(text);
        setAccessibleName(text);
        current_ = current;
        setChecked(current);
        // A disabled label dims its picture itself.
        const QColor ink = palette().color(QPalette::Active, QPalette::WindowText);
        // Taken from the Active group like the ink, so the accent does not turn grey with an
        // inactive window or a disabled row.
        const QColor accent = palette().color(QPalette::Active, QPalette::Highlight);
        symbol_->setPixmap(QPixmap::fromImage(Symbols::image(symbol, kSymbolSize, ink)));
        if (current)
            check_->setPixmap(QPixmap::fromImage(
                Symbols::image("checkmark", kSymbolSize, accent, Symbols::Weight::semibold)));
        else
            check_->setPixmap(QPixmap());
        // The fixed size holds the place of the check even with an empty pixmap, so names get the
        // same width on checked and unchecked rows.
        check_->setFixedSize(kSymbolSize, kSymbolSize);
        press_ = std::move(press);
    }

protected:
    // Flat: no sunken or checked panel; only a light hover.
    void paintEvent(QPaintEvent*) override {
        // The base class is not called, so the button's own frame, checked look and text are not
        // painted; the child labels draw themselves on top. During a recording the row is disabled
        // and shows no hover either.
        if (!underMouse() || !isEnabled()) return;
        QPainter p(this);
        QColor hover = palette().color(QPalette::WindowText);
        hover.setAlphaF(0.08);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    void enterEvent(QEnterEvent* e) override {
        // paintEvent reads underMouse(), so entering and leaving must both ask for a repaint, or
        // the hover would appear late or stay behind.
        update();
        QPushButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QPushButton::leaveEvent(e);
    }

private:
    QLabel* symbol_;
    QLabel* name_;
    QLabel* check_;
    // Whether the effects play on this screen as of the last set(); the click handler restores the
    // checked state from it.
    bool current_ = false;
    // Empty until the first set(), which is why the click handler tests it.
    std::function<void()> press_;
};

Row screenRow(PageContext& c, const ScreenInfo& screen, std::size_t index, bool menuBar, bool current,
              bool recording) {
    Row row;
    row.kind = RowKind::custom;
    // Ids follow the position in the screen list, so the first screen is "camera.screen.0"
    // whichever screen it is.
    row.id = "camera.screen." + std::to_string(index);
    row.customKind = "settings.screen";
    // The name, the symbol and the check also stand in the row for tests.
    row.text = screen.name;
    row.valueText = menuBar ? "menubar.rectangle" : "display";
    row.on = current;
    row.enabled = !recording;
    row.makeView = [] { return new ScreenButton; };
    // The page's context lives for one evaluation; the press keeps what outlives it.
    auto press = [&actions = c.actions, invalidate = c.invalidate, screen] {
        // The choice is made before the page is invalidated, so the next evaluation already reads
        // the new screen. The lambda holds its own copy of screen, although the parameter is a
        // reference.
        callIfSet(actions.chooseStageScreen, screen);
        callIfSet(invalidate);
    };
    // The cast is unchecked: the widget must be a ScreenButton, as makeView above creates it.
    row.updateView = [screen, menuBar, current, press](QWidget* w) {
        static_cast<ScreenButton*>(w)->set(screen.name, menuBar ? "menubar.rectangle" : "display", current,
                                           press);
    };
    return row;
}

// A text shortened in its middle to the width it gets, so both the folder's start and the
// file's name stay readable.
class MiddleElided : public QWidget {
public:
    // Expanding lets the line take the spare width, while minimumSizeHint() below lets it shrink
    // far under the length of its text.
    MiddleElided() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }
    void setText(const QString& text) {
        // Equal text returns early, so refilling an unchanged row causes no new layout.
        if (text == text_) return;
        text_ = text;
        // The size hint depends on the text, so the layout must hear of the change as well as the
        // painter.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
    }
    QSize minimumSizeHint() const override {
        // Room for about six average characters. A minimum as wide as the text would let a long
        // file name force the whole form wider.
        return {fontMetrics().averageCharWidth() * 6, fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // The text is shortened at each paint to the current width and text_ stays whole, so
        // widening the window brings the hidden middle back.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
    }

private:
    QString text_;
};

Row videoRow(const std::string& path) {
    Row row;
    row.kind = RowKind::custom;
    // The full path keeps ids distinct where names are not: "/a/clip.mp4" and "/b/clip.mp4" both
    // read "clip.mp4" on the page.
    row.id = "camera.video." + path;
    row.customKind = "settings.video";
    row.text = fileName(path);
    row.valueText = path;
    row.makeView = [] {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(8);
        auto* symbol = new QLabel(line);
        // updateView finds both children by these object names, so the names must match on the two
        // sides.
        symbol->setObjectName("symbol");
        auto* name = new MiddleElided;
        name->setParent(line);
        name->setObjectName("name");
        layout->addWidget(symbol);
        layout->addWidget(name, 1);
        return line;
    };
    row.updateView = [path](QWidget* line) {
        const QString name = modelText(fileName(path));
        // MiddleElided has no Q_OBJECT, so findChild cannot look for that type. The lookup goes by
        // object name as a QWidget, and the cast relies on makeView giving "name" to a
        // MiddleElided.
        static_cast<MiddleElided*>(line->findChild<QWidget*>("name"))->setText(name);
        line->findChild<QLabel*>("symbol")->setPixmap(QPixmap::fromImage(Symbols::image(
            "film", kSymbolSize, line->palette().color(QPalette::Active, QPalette::WindowText))));
        // The line itself shows just the file name; the folder can be read in the tooltip.
        line->setToolTip(modelText(path));
        line->setAccessibleName(name);
    };
    return row;
}

FormSection cameraSection(PageContext& c) {
    AppModel& model = c.model;
    const std::vector<CameraInfo> cameras = offeredCameras(model);
    const bool isCamera = model.source().kind() == SourceChoice::Kind::camera;

    FormSection section;
    section.id = "camera.camera";
    section.header = uiString("Камера");
    section.rows.push_back(cameraRow(model, cameras));
    // At most one warning: a refused camera explains more than the error it causes. Access is
    // asked at every evaluation, so a camera plugged in or allowed meanwhile shows.
    if (c.cameraDenied ? c.cameraDenied() : cameraAccessDenied())
        section.rows.push_back(warningRow("camera.access", uiString("Нет доступа к камере.")));
    else if (model.error())
        section.rows.push_back(warningRow("camera.error", *model.error()));

    Row mirror = panel::hinted(isCamera ? uiString("Как в селфи: поднимешь правую руку — окна справа.")
                                        : uiString("Только для камеры."),
                               panel::toggleRow("camera.mirror", uiString("Зеркало"), model.mirror(),
                                                [&model](bool on) { model.setMirror(on); }));
    // With a video or the test picture the toggle still shows the model's stored value, but it
    // cannot be changed.
    mirror.enabled = isCamera;
    section.rows.push_back(std::move(mirror));

    // The order must match the three menu labels below, since the picked index is used directly
    // here: 0 is auto_, 1 fill, 2 whole. Being static, the table can be read by the callback
    // without a capture.
    static constexpr CoverMapping::Fit kFits[] = {CoverMapping::Fit::auto_, CoverMapping::Fit::fill,
                                                  CoverMapping::Fit::whole};
    // Starts at 0, so a value missing from the table would show as the first entry.
    int fit = 0;
    for (std::size_t i = 0; i < std::size(kFits); ++i)
        if (kFits[i] == model.fit()) fit = static_cast<int>(i);
    section.rows.push_back(
        panel::hinted(fitHint(model.fit()),
                      panel::choiceRow(RowKind::menu, "camera.fit", uiString("Кадр на экране"),
                                       {uiString("Авто"), uiString("Заполнить экран"), uiString("Целиком")},
                                       fit, [&model](int i) {
                                           if (i >= 0 && i < static_cast<int>(std::size(kFits)))
                                               model.setFit(kFits[i]);
                                       })));

    std::vector<std::string> resolutions;
    int resolution = 0;
    // Labels and picked values both come from this table, so a new resolution needs no change
    // here. It is a static member, which lets the callback keep a reference after the function
    // returns.
    const auto& cases = Choice<CameraResolution>::cases;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        resolutions.push_back(uiString(title(cases[i].value)));
        if (cases[i].value == model.cameraResolution()) resolution = static_cast<int>(i);
    }
    section.rows.push_back(
        panel::hinted(uiString("720p легче для компьютера, а через окна почти не отличить."),
                      panel::choiceRow(RowKind::menu, "camera.resolution", uiString("Разрешение"),
                                       std::move(resolutions), resolution, [&model, &cases](int i) {
                                           if (i >= 0 && i < static_cast<int>(cases.size()))
                                               model.setCameraResolution(cases[i].value);
                                       })));

    // No system panel of camera effects exists here: the row stays, its button disabled.
    Row effects = panel::hinted(uiString("Центрирование, портрет, зум — здесь система их не предлагает."),
                                panel::buttonRow("camera.effects", uiString("Открыть…"), {}));
    // buttonRow is given the button's caption; the label of the row itself is set separately.
    effects.title = uiString("Эффекты камеры");
    effects.enabled = false;
    section.rows.push_back(std::move(effects));
    return section;
}

FormSection windowsSection(AppModel& model) {
    // Labels, selection and callback all index this one table, so reordering it reorders the menu
    // without mixing up the values.
    static constexpr WindowTheme kThemes[] = {WindowTheme::system, WindowTheme::light, WindowTheme::dark};
    std::vector<std::string> options;
    int selected = 0;
    for (std::size_t i = 0; i < std::size(kThemes); ++i) {
        options.push_back(uiString(title(kThemes[i])));
        if (kThemes[i] == model.windowTheme()) selected = static_cast<int>(i);
    }
    FormSection section;
    section.id = "camera.windows";
    section.header = uiString("Окна");
    section.rows.push_back(
        panel::hinted(uiString("Шапки окон-фрагментов. У эпох — свои окна."),
                      panel::choiceRow(RowKind::menu, "camera.theme", uiString("Тема окон"),
                                       std::move(options), selected, [&model](int i) {
                                           if (i >= 0 && i < static_cast<int>(std::size(kThemes)))
                                               model.setWindowTheme(kThemes[i]);
                                       })));
    return section;
}

FormSection screensSection(PageContext& c) {
    // The countdown counts as recording, so the screen is already locked in the seconds before the
    // recording starts.
    const bool recording = c.model.recording() || c.model.countdown() > 0;
    const std::vector<ScreenInfo> screens = Screens::shared().list();
    FormSection section;
    section.id = "camera.screens";
    section.header = uiString("Экран эффектов");
    // With fewer than two screens there is nothing to choose, and a plain text row takes the place
    // of the buttons.
    if (screens.size() >= 2) {
        const std::optional<ScreenInfo> current = AppScreen::current();
        // The first screen in the list gets the menu bar symbol, the others the plain display. If
        // current is empty, no row is checked.
        for (std::size_t i = 0; i < screens.size(); ++i)
            section.rows.push_back(
                screenRow(c, screens[i], i, i == 0, current && *current == screens[i], recording));
        Row pick = panel::buttonRow("camera.pickScreen", uiString("Выбрать…"),
                                    [&actions = c.actions] { callIfSet(actions.pickStageScreen); });
        pick.title = uiString("Щелчком по экрану");
        pick.enabled = !recording;
        section.rows.push_back(std::move(pick));
        section.footer = recording ? uiString("Во время записи экран не меняется.")
                                   : uiString("Здесь играют эффекты и идёт запись.");
    } else {
        Row only;
        only.kind = RowKind::text;
        only.id = "camera.screen";
        only.title = uiString("Экран");
        only.hint = uiString("Второй монитор появится здесь, когда подключишь.");
        // The list can be empty, and front() on an empty vector is undefined, so a dash stands in
        // for the name.
        only.valueText = screens.empty() ? std::string("—") : screens.front().name;
        section.rows.push_back(std::move(only));
    }
    // The remembered stage screen is gone: the effects play elsewhere until it returns.
    const auto stored = c.defaults.getString(AppScreen::kStageDisplayKey);
    const auto name = c.defaults.getString(AppScreen::kStageDisplayNameKey);
    // Both values are needed: the id to look for the screen, the name to tell the user which one
    // is missing. The check runs after either branch above, so it also warns when a single screen
    // is left.
    if (stored && name) {
        bool connected = false;
        for (const ScreenInfo& screen : screens) connected = connected || AppScreen::id(screen) == *stored;
        if (!connected)
            section.rows.push_back(
                warningRow("camera.screenMissing",
                           "«" + *name + uiString("» не подключён — эффекты здесь, пока он не вернётся.")));
    }
    return section;
}

FormSection videosSection(PageContext& c) {
    FormSection section;
    section.id = "camera.videos";
    section.header = uiString("Недавние видео");
    if (c.local.videos.empty()) {
        section.rows.push_back(
            panel::captionRow("camera.noVideos", uiString("Пока пусто."), panel::Tone::secondary));
    } else {
        for (const std::string& path : c.local.videos) section.rows.push_back(videoRow(path));
        section.rows.push_back(
            panel::buttonRow("camera.clearVideos", uiString("Очистить список"),
                             [&defaults = c.defaults, &local = c.local, invalidate = c.invalidate] {
                                 // The stored list and the page's own copy are both emptied. This
                                 // section reads c.local, so without the second step the next
                                 // evaluation would list the videos again; invalidate comes last
                                 // for the same reason.
                                 defaults.remove(kRecentVideosKey);
                                 local.videos.clear();
                                 callIfSet(invalidate);
                             }));
    }
    section.footer = uiString("Видео открывают в меню камеры на панели.");
    return section;
}

}  // namespace camera_page

std::vector<panel::FormSection> cameraPage(PageContext& c) {
    std::vector<panel::FormSection> sections{pageHeader(SettingsPage::camera)};
    sections.push_back(camera_page::cameraSection(c));
    sections.push_back(camera_page::windowsSection(c.model));
    sections.push_back(camera_page::screensSection(c));
    sections.push_back(camera_page::videosSection(c));
    return sections;
}

}  // namespace orvane::settings

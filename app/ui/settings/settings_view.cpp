/*
 * Builds the settings window's widgets once and then keeps them in step with the state and the
 * model through signals. User input only changes the state; the state's signals come back here and
 * update the title, the page, the sidebar and the buttons. Most changes end in refresh, which
 * builds the rows of the current page again. Programmatic changes to the list also fire its
 * signals, so filling_ is raised around them to keep them from being taken for navigation.
 */
#include "app/ui/settings/settings_view.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <array>

#include "app/model/app_model.h"
#include "app/sources/model_library.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/settings/page_chrome.h"
#include "platform/defaults/user_defaults.h"

namespace orvane::settings {

namespace {

// Holds a page's number on its row. A row without this data is the gap between the groups, and the
// code that reads rows skips it.
constexpr int kPageRole = Qt::UserRole + 1;

// The sidebar's tiles, drawn once: they look the same in either theme.
const QIcon& pageIconOf(SettingsPage page) {
    // Indexed by the page's own number, so the pages have to be numbered from 0 without holes, up
    // to the size of kAllPages.
    static std::array<QIcon, kAllPages.size()> icons;
    QIcon& icon = icons[static_cast<std::size_t>(page)];
    if (icon.isNull()) {
        for (double scale : {1.0, 2.0})
            icon.addPixmap(QPixmap::fromImage(SettingsIcon::image(page, SettingsView::kSidebarIcon, scale)));
    }
    return icon;
}

// The colour is drawn into the pixmaps, so the icons must be made again when the palette changes.
// The disabled look gets a pixmap of its own instead of the one Qt would derive from the normal
// one.
QIcon tinted(const char* symbol, const QPalette& palette) {
    QIcon icon;
    icon.addPixmap(
        QPixmap::fromImage(Symbols::image(symbol, 32, palette.color(QPalette::Active, QPalette::ButtonText),
                                          Symbols::Weight::semibold)),
        QIcon::Normal);
    icon.addPixmap(
        QPixmap::fromImage(Symbols::image(symbol, 32, palette.color(QPalette::Disabled, QPalette::ButtonText),
                                          Symbols::Weight::semibold)),
        QIcon::Disabled);
    return icon;
}

}  // namespace

SettingsView::SettingsView(AppModel& model, const Actions& actions, const SettingsLanguage& language,
                           SettingsState& state, std::shared_ptr<UserDefaults> defaults)
    : model_(model), actions_(actions), language_(language), state_(state), defaults_(std::move(defaults)) {
    setMinimumSize(kMinWidth, kMinHeight);
    // The view is held by a unique_ptr in its owner, so Qt must not delete it on close. Closing
    // only hides it, and the next show finds the same widgets.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing this window does not count towards Qt's quitting when the last window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(kitFont(panel::SectionForm::kTextSize));

    toolbar_ = addToolBar(uiText("Навигация"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    // A main window offers its tool bars in a context menu where they can be switched off. With
    // this action disabled and the menu prevented, Back and Forward can't be lost.
    toolbar_->toggleViewAction()->setEnabled(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar_->setIconSize(QSize(16, 16));
    back_ = toolbar_->addAction(uiText("Назад"));
    back_->setToolTip(uiText("Назад"));
    forward_ = toolbar_->addAction(uiText("Вперёд"));
    forward_->setToolTip(uiText("Вперёд"));
    connect(back_, &QAction::triggered, this, [this] { state_.goBack(); });
    connect(forward_, &QAction::triggered, this, [this] { state_.goForward(); });

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);

    auto* side = new QWidget(splitter_);
    side->setMinimumWidth(kSidebarMin);
    side->setMaximumWidth(kSidebarMax);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(10, 10, 6, 10);
    column->setSpacing(8);
    search_ = new QLineEdit(side);
    search_->setPlaceholderText(uiText("Поиск"));
    search_->setAccessibleName(uiText("Поиск"));
    search_->setClearButtonEnabled(true);
    column->addWidget(search_);
    list_ = new QListWidget(side);
    list_->setIconSize(QSize(kSidebarIcon, kSidebarIcon));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSpacing(1);
    list_->setAccessibleName(uiText("Разделы"));
    column->addWidget(list_, 1);
    nothing_ = new QLabel(uiText("Ничего не найдено"), side);
    nothing_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(nothing_, 1);

    scroll_ = new QScrollArea(splitter_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The form keeps the size it gives itself in fit(), and the scroll area does not stretch it.
    // That is why refresh calls fit() after each change of the sections.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent: setWidget hands the ownership to the scroll area.
    form_ = new panel::SectionForm;
    scroll_->setWidget(form_);
    splitter_->addWidget(side);
    splitter_->addWidget(scroll_);
    // Extra width goes to the page when the window grows, while the sidebar keeps its own within
    // 230 to 280.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // These act as proportions: 230 and 760 add up to more than the least window width, and the
    // splitter fits them to the width it really has.
    splitter_->setSizes({kSidebarMin, kMinWidth});
    setCentralWidget(splitter_);

    // `textChanged`: an assistive tool sets the field's text without typing it. The state's own
    // changes come back equal and stop there.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { state_.setSearch(text); });
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (filling_ || !item) return;  // a deselection keeps the page
        const QVariant page = item->data(kPageRole);
        // The row's number is used as an index into kAllPages, so that array must list the pages
        // in the order of their numbers. open() ignores the page already shown.
        if (page.isValid()) state_.open(kAllPages[static_cast<std::size_t>(page.toInt())]);
    });

    // Assistive tools select a row without making it current: the selected row opens its page too.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = list_->selectedItems();
        // An ordinary click selects the row that is current, and there is nothing left to do.
        // Otherwise making the row current fires currentItemChanged, and the handler above opens
        // the page.
        if (filling_ || chosen.size() != 1 || chosen.front() == list_->currentItem()) return;
        list_->setCurrentItem(chosen.front());
    });

    connect(&state_, &SettingsState::pageChanged, this, [this] { pageShown(); });
    connect(&state_, &SettingsState::historyChanged, this, [this] { historyChanged(); });
    connect(&state_, &SettingsState::searchChanged, this, [this](const QString& text) {
        if (search_->text() != text) search_->setText(text);
        fillSidebar();
    });
    connect(&state_, &SettingsState::barVisibleChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::recordingChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::saveFailureChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::modeChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::countdownChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::recordSettingsChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::sourceChanged, this, [this] { refresh(); });
    // The camera page's rows.
    connect(&model_, &AppModel::sourceNameChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::camerasChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::mirrorChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::fitChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::cameraResolutionChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::windowThemeChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::errorChanged, this, [this] { refresh(); });
    // Queued, so the screen list already shows the change.
    for (auto change : {&QGuiApplication::screenAdded, &QGuiApplication::screenRemoved,
                        &QGuiApplication::primaryScreenChanged})
        connect(
            qGuiApp, change, this, [this] { refresh(); }, Qt::QueuedConnection);
    connect(&model_, &AppModel::darkThemeChanged, this, [this] { applyTheme(); });
    // The sound page.
    connect(&model_, &AppModel::soundInputChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::microphonesChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::videoSoundAudibleChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::soundSourceNameChanged, this, [this] { refresh(); });
    // The sound comes many times a second; the page shows only whether its gate is open.
    connect(&model_, &AppModel::soundChanged, this, [this, open = model_.sound().open]() mutable {
        // The remembered gate is updated on every page, not only on the sound page. A change is
        // therefore compared with the latest value, even after the user has been elsewhere.
        if (open == model_.sound().open) return;
        open = model_.sound().open;
        if (state_.page() == SettingsPage::sound) refresh();
    });
    // A permission granted elsewhere shows when the user comes back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) return;
        // Dropped before the refresh, because refresh builds the rows from local_ and would
        // otherwise still use the earlier answer.
        local_.microphoneAccess.reset();
        refresh();
    });
    if (actions_.models) connect(actions_.models, &ModelLibrary::statesChanged, this, [this] { refresh(); });

    // Signals tell only of later changes, so the first contents are put in by hand. Setting the
    // text here returns to the state as an equal search and is not signalled, so fillSidebar has
    // to be called directly.
    search_->setText(state_.search());
    fillSidebar();
    historyChanged();
    applyTheme();
    pageShown();
}

SettingsView::~SettingsView() = default;

void SettingsView::forceDark(std::optional<bool> dark) {
    forcedDark_ = dark;
    applyTheme();
}

// A forced look wins over the model's, also when the model's theme changes meanwhile. The work is
// skipped only when the look is the same, the icons exist and the palette is still the expected
// one. A missing Back icon marks the first pass, which must run even if the look equals the
// initial value of dark_.
void SettingsView::applyTheme() {
    const bool dark = forcedDark_.value_or(model_.darkTheme());
    const bool first = toolbar_ && back_->icon().isNull();
    if (dark == dark_ && !first && palette() == panel::panelPalette(dark)) return;
    dark_ = dark;
    const QPalette palette = panel::panelPalette(dark);
    setPalette(palette);
    form_->setDark(dark);
    scroll_->viewport()->setBackgroundRole(QPalette::Window);
    list_->viewport()->setBackgroundRole(QPalette::Window);
    // The label paints with WindowText, so the palette's placeholder colour is put into that role
    // to make the text look dimmed.
    QPalette dim = nothing_->palette();
    dim.setColor(QPalette::WindowText, palette.color(QPalette::Active, QPalette::PlaceholderText));
    nothing_->setPalette(dim);
    back_->setIcon(tinted("chevron.left", palette));
    forward_->setIcon(tinted("chevron.right", palette));
    refresh();
}

void SettingsView::refresh() {
    // The last entry is a callback through which the page can ask for this same rebuild after
    // changing something that has no signal.
    PageContext context{model_, actions_, state_, language_, *defaults_, local_, [this] { refresh(); }};
    form_->setSections(pageSections(state_.page(), context));
    form_->fit();
}

void SettingsView::pageShown() {
    const SettingsPage page = state_.page();
    setWindowTitle(pageTitle(page));
    // Replaced before the bar is asked: if setBarVisible changes the value, its signal runs
    // refresh at once, and that must already find the new page's own data.
    local_ = freshLocal(page, language_, *defaults_);
    // The bar's switch shows whether the bar is really there, whatever changed it meanwhile.
    if (page == SettingsPage::general && actions_.isBarVisible) state_.setBarVisible(actions_.isBarVisible());
    refresh();
    // Each page starts at its top. Only a change of page comes through here, so a plain refresh
    // does not reset the scroll position.
    scroll_->verticalScrollBar()->setValue(0);
    // The page may have come from Back, Forward or a caller outside, so the sidebar's row has to
    // follow it.
    selectCurrent();
}

void SettingsView::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. The page then keeps what it has already read.
    if (event->spontaneous()) return;
    local_ = freshLocal(state_.page(), language_, *defaults_);
    refresh();
}

void SettingsView::fillSidebar() {
    const SidebarRows rows = sidebarRows(state_.search());
    // clear() takes away the current row and fires the list's signals. Without the flag the
    // handlers would act on a half-filled list.
    filling_ = true;
    list_->clear();
    auto add = [this](SettingsPage page) {
        auto* item = new QListWidgetItem(pageIconOf(page), pageTitle(page), list_);
        item->setData(kPageRole, static_cast<int>(page));
        // A row is 20 + 10 = 30 high. The width of 0 makes no demand of its own.
        item->setSizeHint(QSize(0, kSidebarIcon + 10));
    };
    for (SettingsPage p : rows.first) add(p);
    // The gap appears only between two groups that both have rows; a search that leaves one group
    // shows no empty strip.
    if (!rows.first.empty() && !rows.second.empty()) {
        // The gap between the two groups.
        auto* gap = new QListWidgetItem(list_);
        // Without flags the gap can be neither selected nor clicked, and it carries no page
        // number.
        gap->setFlags(Qt::NoItemFlags);
        gap->setSizeHint(QSize(0, 10));
    }
    for (SettingsPage p : rows.second) add(p);
    filling_ = false;
    // With nothing found the text stands right under the search field.
    list_->setVisible(!rows.nothingFound());
    // Exactly one of the list and the label is visible. Both have stretch 1 in the column, so
    // whichever is shown takes the room below the field.
    nothing_->setVisible(rows.nothingFound());
    // Called after filling_ is lowered, because selectCurrent raises and lowers the same flag
    // itself and does not restore an earlier value.
    selectCurrent();
}

// Marks the row of the state's page without opening it: filling_ keeps the list's handlers quiet,
// so the history gains no entry.
void SettingsView::selectCurrent() {
    filling_ = true;
    QListWidgetItem* current = nullptr;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const QVariant page = item->data(kPageRole);
        if (page.isValid() && page.toInt() == static_cast<int>(state_.page())) current = item;
    }
    // A page hidden by the search stays shown, with no row selected.
    if (current)
        list_->setCurrentItem(current);
    else
        list_->setCurrentItem(nullptr);
    filling_ = false;
}

// Read from the rows themselves, so it reflects the current search; the gap is left out.
std::vector<SettingsPage> SettingsView::listedPages() const {
    std::vector<SettingsPage> pages;
    for (int i = 0; i < list_->count(); ++i) {
        const QVariant page = list_->item(i)->data(kPageRole);
        if (page.isValid()) pages.push_back(kAllPages[static_cast<std::size_t>(page.toInt())]);
    }
    return pages;
}

// Also called once from the constructor, since the state may already have a history by then.
void SettingsView::historyChanged() {
    back_->setEnabled(state_.canGoBack());
    forward_->setEnabled(state_.canGoForward());
}

}  // namespace orvane::settings

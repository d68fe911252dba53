/*
 * Computes the texts and flags of the file card from the take settings and the screen, and keeps a
 * widget in step with them. The constructor builds the widgets once from a first view; after that
 * refresh() recomputes the view and pushes it into the same widgets. Edits go the other way: a
 * control changes a copy of the model's settings and assigns it back, and the model's change
 * signal leads to refresh(). The card therefore keeps no settings of its own.
 */
#include "app/ui/cards/record_file_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/segment.h"
#include "app/ui/kit/ui_text.h"
#include "platform/log/machine.h"

namespace orvane {

namespace {

using Quality = RecordSettings::Quality;
// The order of the rows on the card. The constructor and refresh() both get their rows in this
// order, which is what lets refresh() match widgets by index.
constexpr Quality kQualities[] = {Quality::social, Quality::uhd, Quality::native};

}  // namespace

// The weak-machine flag and the locale come in as arguments, so the load words and number formats
// can be worked out for a machine other than the one running.
FileCardView fileCardView(const RecordSettings& s, const RecordScreen& screen, bool weak,
                          const QLocale& locale) {
    FileCardView v;
    v.headerValue = uiText(title(s.quality).c_str());
    const double nativeWidth = s.region(screen.size, screen.scale, Quality::native).pixels.width;
    for (Quality quality : kQualities) {
        const Size pixels = s.region(screen.size, screen.scale, quality).pixels;
        // A weak machine can push the grade to 4; the limit folds that into 3 so the warning test
        // below needs only one comparison.
        const int grade = std::min(FileLabel::loadGrade(pixels, s.fps, weak), 3);
        // The one pixel of slack keeps rounding from counting as enlargement: a native width of
        // 1919 against 1920 is not stretched, 1918 is.
        const bool stretched = nativeWidth + 1 < pixels.width;
        FileCardView::QualityRow row;
        row.quality = quality;
        row.title = uiText(title(quality).c_str());
        row.hint = uiText(hint(quality).c_str());
        row.on = quality == s.quality;
        // The cast drops any fraction of a pixel instead of rounding it.
        row.size = QString::number(static_cast<long long>(pixels.width)) + QStringLiteral(" × ") +
                   QString::number(static_cast<long long>(pixels.height));
        if (stretched) {
            row.detail = uiText("растянуто");
        } else {
            const auto mb =
                RecordSettings::megabytesPerMinute(pixels, s.fps, s.stage == RecordSettings::Stage::alpha);
            row.detail =
                RecordFormat::weight(mb, locale) + QStringLiteral(" · ") + FileLabel::loadWord(grade);
        }
        // A stretched row warns whatever its load. On a weak machine a medium load already warns,
        // since its grade 2 becomes 3.
        row.warns = stretched || grade == 3;
        v.rows.push_back(row);
    }
    // Linux has no Dock: the row names the taskbar under every style.
    if (dockChoice(s.stage)) v.dockTitle = uiText("Панель задач в записи");
    v.folderText = uiText("Сохранять в: %1", {modelText(s.folderTitle())});
    v.folderPath = QString::fromStdString(s.folderURL().string());
    return v;
}

// Labels that refresh() must reach later are kept as raw pointers; the Qt parent tree owns them,
// so they live as long as the card's children do.
FileCard::FileCard(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    const FileCardView first = view();
    header_ = new CardHeader(uiText("Файл"), first.headerValue);
    column->addWidget(header_);

    auto* qualities = new QVBoxLayout;
    qualities->setSpacing(2);
    for (const auto& r : first.rows) {
        auto* trailing = new QWidget;
        auto* texts = new QVBoxLayout(trailing);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        auto* size = new KitLabel(r.size, 12.5, KitWeight::medium);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* detail = new KitLabel(r.detail, 11, KitWeight::medium, KitLabel::Tone::sub());
        detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        texts->addWidget(size, 0, Qt::AlignRight);
        texts->addWidget(detail, 0, Qt::AlignRight);
        // Copied out because `r` belongs to the local `first`, which is gone by the time the row's
        // callback runs.
        const Quality quality = r.quality;
        auto* row = new ChoiceRow(
            r.on, {r.title, r.hint, false, false},
            [this, quality] { edit([quality](RecordSettings& s) { s.quality = quality; }); }, nullptr,
            trailing);
        // The `qualities` layout has no parent yet, so the rows become children of the card only
        // when it is added to `column`.
        qualities->addWidget(row);
        rows_.push_back({row, size, detail});
    }
    column->addLayout(qualities);
    column->addWidget(new CardDivider);

    // Makes a two-way binding to one settings field: reads ask the model each time, writes go
    // through edit(). The inner lambda may capture by reference because edit() calls it before
    // returning. The member expression has a reference type, which remove_cvref_t strips to get
    // the plain value type.
    auto field = [this](auto member) {
        return Binding<std::remove_cvref_t<decltype(RecordSettings{}.*member)>>{
            [this, member] { return model_.recordSettings().*member; },
            [this, member](auto v) { edit([&](RecordSettings& s) { s.*member = v; }); }};
    };
    // Titles and values are paired by position here and in the segments below, so a new choice
    // must be added to both lists at the same place.
    auto* fps = new CapsuleSegment(
        {{QStringLiteral("30"), {}, {}}, {QStringLiteral("60"), {}, {}}},
        CapsuleSegment::indexOf<std::int64_t>({30, 60}, field(&RecordSettings::fps)), {28, 40, std::nullopt});
    column->addWidget(new SettingRow(uiText("Кадров в секунду"), fps));
    auto* countdown = new CapsuleSegment(
        {{uiText("нет"), {}, {}},
         {QStringLiteral("3"), {}, {}},
         {QStringLiteral("5"), {}, {}},
         {QStringLiteral("10"), {}, {}}},
        CapsuleSegment::indexOf<std::int64_t>({0, 3, 5, 10}, field(&RecordSettings::countdown)),
        {28, 34, std::nullopt});
    column->addWidget(new SettingRow(uiText("Отсчёт"), countdown));
    auto* dock =
        new CapsuleSegment({{uiText("скрыть"), {}, {}}, {uiText("оставить"), {}, {}}},
                           CapsuleSegment::indexOf<bool>({false, true}, field(&RecordSettings::showsDock)),
                           {28, 64, std::nullopt});
    // The card may be built in a stage without a taskbar row. The row is created anyway, with the
    // same title as a fallback, so that refresh() only has to show it when the stage changes.
    dockRow_ = new SettingRow(first.dockTitle.value_or(uiText("Панель задач в записи")), dock);
    column->addWidget(dockRow_);
    segments_ = {fps, countdown, dock};
    column->addWidget(new CardDivider);

    folderRow_ = new QWidget;
    auto* folder = new QHBoxLayout(folderRow_);
    folder->setContentsMargins(0, 0, 0, 0);
    folder->setSpacing(8);
    folder->addWidget(new SymbolView(QStringLiteral("folder"), 13, KitLabel::Tone::ink(0.62)));
    folder_ = new KitLabel(first.folderText, 12, KitWeight::medium, KitLabel::Tone::ink(0.85),
                           KitLabel::Lines::oneElidedMiddle);
    folder->addWidget(folder_, 1);
    folder->addWidget(new CardButton(uiText("Открыть"), [this] { model_.onOpenRecordings(); }));
    folder->addWidget(new CardButton(uiText("Другая…"), [this] { model_.onChooseRecordFolder(); }));
    column->addWidget(folderRow_);

    setFixedWidth(380);
    chromeScheme(*this);
    // The sizes and weights depend on the record screen as well as on the settings, so a change of
    // either recomputes the view.
    connect(&model_, &AppModel::recordSettingsChanged, this, &FileCard::refresh);
    connect(&model_, &AppModel::recordSetupScreenChanged, this, &FileCard::refresh);
    connect(&model_, &AppModel::styleChanged, this, &FileCard::refresh);
    // Needed even though the widgets were built from a view: the warning tone, the taskbar row's
    // visibility and the folder tooltip are set only in refresh().
    refresh();
}

FileCardView FileCard::view() const {
    return fileCardView(model_.recordSettings(), RecordScreen::of(model_), Machine::shared().isWeak);
}

// Changes a copy and assigns it as a whole, so the fields not touched by `change` keep their
// current values. The card's labels are not updated here; that is left to the model's signal.
void FileCard::edit(const std::function<void(RecordSettings&)>& change) {
    RecordSettings s = model_.recordSettings();
    change(s);
    model_.setRecordSettings(std::move(s));
}

void FileCard::refresh() {
    const FileCardView v = view();
    header_->setValue(v.headerValue);
    // Row titles and hints are left alone because they depend on the quality alone, which is fixed
    // for each row.
    for (std::size_t i = 0; i < rows_.size() && i < v.rows.size(); ++i) {
        rows_[i].row->setOn(v.rows[i].on);
        rows_[i].size->setText(v.rows[i].size);
        rows_[i].detail->setText(v.rows[i].detail);
        rows_[i].detail->setTone(v.rows[i].warns ? KitLabel::Tone::fixed(warningOrange())
                                                 : KitLabel::Tone::sub());
    }
    // The segments are handed no values: their bindings lead back to the model.
    for (CapsuleSegment* s : segments_) s->refresh();
    dockRow_->setVisible(v.dockTitle.has_value());
    folder_->setText(v.folderText);
    folderRow_->setToolTip(v.folderPath);
}

}  // namespace orvane

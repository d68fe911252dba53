/*
 * Turns the model's state into the list of form sections. Mode and glyph layout select the section
 * ids, each id maps to a section object kept in `live_`, and the rows these build replace the
 * form's content. Model signals and the sections' own invalidations all go through
 * scheduleEvaluate(), which queues one evaluate() on the event loop. The constructor calls
 * evaluate() directly, so the form is filled before the panel is first shown.
 */
#include "app/ui/panel/control_panel.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/collage/collage_library.h"
#include "app/model/app_model.h"
#include "app/sources/model_library.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

// The order of the ids is the order on screen. Motion mode gets ten sections; sound and lab get
// eleven, with "sound" second, right after the presets. Every id listed here needs a branch in
// make().
std::vector<std::string> ControlPanel::sectionIds(AppMode mode, GlyphSettings::Layout glyphLayout) {
    switch (mode) {
        case AppMode::motion:
        case AppMode::sound:
        case AppMode::lab: {
            std::vector<std::string> ids{"presets"};
            if (mode != AppMode::motion) ids.emplace_back("sound");
            for (const char* id :
                 {"face", "parts", "motion", "trail", "effect", "mix", "effectSettings", "windows", "reset"})
                ids.emplace_back(id);
            return ids;
        }
        case AppMode::preview:
            return {"effect", "clap", "effectSettings"};
        case AppMode::stress:
            return {"stress"};
        case AppMode::glyphs:
            if (glyphLayout == GlyphSettings::Layout::windows)
                return {"glyphs", "face", "motion", "trail", "windows"};
            return {"glyphs"};
        case AppMode::collage:
            return {"collage"};
    }
    // Reached only by a value that is none of the enumerators; the panel then has no sections.
    return {};
}

// evaluate() uses the overload without the notice and appends the notice's rows itself, since no
// section object stands behind that id.
std::vector<std::string> ControlPanel::sectionIds(AppMode mode, GlyphSettings::Layout glyphLayout,
                                                  bool notice) {
    auto ids = sectionIds(mode, glyphLayout);
    if (notice) ids.emplace_back(kNotice);
    return ids;
}

ControlPanel::ControlPanel(AppModel& model, PanelServices& services, QWidget* parent)
    : QWidget(parent), model_(model), services_(services) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form keeps its own size instead of being stretched to the viewport, which is why
    // evaluate() calls fit() after each change of content.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Made without a parent because setWidget() takes ownership.
    form_ = new SectionForm;
    scroll_->setWidget(form_);
    column->addWidget(scroll_);
    setMinimumHeight(kMinimumHeight);

    // Needs `form_` to exist already, as it passes the theme on to it.
    applyTheme(model_.darkTheme());
    connect(&model_, &AppModel::darkThemeChanged, this, [this](bool dark) { applyTheme(dark); });

    // What the sections read; anything else of the model leaves the panel as it is.
    auto later = [this] { scheduleEvaluate(); };
    // With the panel as context object, each of these connections ends when the panel is
    // destroyed.
    connect(&model_, &AppModel::modeChanged, this, later);
    connect(&model_, &AppModel::noticeChanged, this, later);
    connect(&model_, &AppModel::motionChanged, this, later);
    connect(&model_, &AppModel::windowCapChanged, this, later);
    connect(&model_, &AppModel::settingsChanged, this, later);
    connect(&model_, &AppModel::persistsChanged, this, later);
    connect(&model_, &AppModel::sourceChanged, this, later);
    connect(&model_, &AppModel::soundChanged, this, later);
    connect(&model_, &AppModel::stemsChanged, this, later);
    connect(&model_, &AppModel::soundInputChanged, this, later);
    connect(&model_, &AppModel::soundSourceNameChanged, this, later);
    connect(&model_, &AppModel::microphonesChanged, this, later);
    connect(&model_, &AppModel::videoSoundAudibleChanged, this, later);
    connect(&model_, &AppModel::testSignalChanged, this, later);
    connect(&model_, &AppModel::testSignalBPMChanged, this, later);
    connect(&model_, &AppModel::testSignalAudibleChanged, this, later);
    connect(&model_, &AppModel::soundClassifierChanged, this, later);
    connect(&model_, &AppModel::soundClassifierInUseChanged, this, later);
    connect(&model_, &AppModel::labSceneChanged, this, later);
    connect(&model_, &AppModel::clapSwitchChanged, this, later);
    connect(&model_, &AppModel::lastClapChanged, this, later);
    connect(&model_, &AppModel::clapsHeardChanged, this, later);
    connect(&model_, &AppModel::clapRecordingChanged, this, later);
    connect(&model_, &AppModel::clapRecordingsChanged, this, later);
    PresetStore& presets = model_.presets();
    connect(&presets, &PresetStore::presetsChanged, this, later);
    connect(&presets, &PresetStore::errorChanged, this, later);
    connect(&presets, &PresetStore::persistsChanged, this, later);
    connect(&presets, &PresetStore::temporaryChanged, this, later);
    connect(&presets, &PresetStore::selectedNameChanged, this, later);
    // Both the model library and the collage library are optional; without one, its signals are
    // simply not connected.
    if (services_.models) connect(services_.models, &ModelLibrary::statesChanged, this, later);
    if (CollageLibrary* c = services_.collage) {
        connect(c, &CollageLibrary::downloadsChanged, this, later);
        connect(c, &CollageLibrary::messageChanged, this, later);
        connect(c, &CollageLibrary::hasTokenChanged, this, later);
        connect(c, &CollageLibrary::serviceChanged, this, later);
        connect(c, &CollageLibrary::sourcesChanged, this, later);
    }

    evaluate();
}

// Members go before the QWidget base deletes its children, so the sections are destroyed while the
// form still exists. `beforeDrop` is not called on this path.
ControlPanel::~ControlPanel() = default;

const std::vector<FormSection>& ControlPanel::sections() const { return form_->sections(); }

// The scroll bar's width is added so that it does not take room from the form: a bar 15 wide makes
// the hint 435.
QSize ControlPanel::sizeHint() const {
    return {kWidth + scroll_->verticalScrollBar()->sizeHint().width(), kIdealHeight};
}

QSize ControlPanel::minimumSizeHint() const { return {kWidth, kMinimumHeight}; }

// Tells the sections made while the panel was hidden, such as those from the constructor. Hiding
// and showing the panel again calls shown() on the same section once more, so sections must cope
// with repeats.
void ControlPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (auto& [id, section] : live_) section->shown();
}

void ControlPanel::applyTheme(bool dark) {
    // The palette alone paints nothing on a plain child widget; the automatic fill below makes Qt
    // draw its window colour.
    setPalette(panelPalette(dark));
    setAutoFillBackground(true);
    form_->setDark(dark);
}

void ControlPanel::scheduleEvaluate() {
    // If one user action emits three signals, the first queues the call and the other two return
    // here.
    if (pending_) return;
    pending_ = true;
    // The queued call belongs to the panel and is discarded if the panel is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct evaluate() in the meantime has cleared the flag and done the work, so the
            // queued call then does nothing.
            if (pending_) evaluate();
        },
        Qt::QueuedConnection);
}

// The strings must match those in sectionIds(); an unknown id gives null, and evaluate() skips it.
std::unique_ptr<PanelSection> ControlPanel::make(const std::string& id) {
    AppModel& m = model_;
    PanelServices& s = services_;
    if (id == "presets") return makePresetSection(m, s);
    if (id == "sound") return makeSoundSection(m, s);
    if (id == "face") return makeFaceSection(m, s);
    if (id == "parts") return makePartsSection(m, s);
    if (id == "motion") return makeMotionSection(m, s);
    if (id == "trail") return makeTrailSection(m, s);
    if (id == "effect") return makeEffectSection(m, s);
    if (id == "mix") return makeMixSection(m, s);
    if (id == "effectSettings") return makeEffectSettingsSection(m, s);
    if (id == "windows") return makeWindowsSection(m, s);
    if (id == "reset") return makeResetSection(m, s);
    if (id == "clap") return makeClapSection(m, s);
    if (id == "stress") return makeStressSection(m, s);
    if (id == "glyphs") return makeGlyphsSection(m, s);
    if (id == "collage") return makeCollageSection(m, s);
    return nullptr;
}

void ControlPanel::evaluate() {
    // Cleared before anything is built, so a change signalled during this run queues another
    // evaluation instead of being lost.
    pending_ = false;
    ++evaluations_;
    const auto ids = sectionIds(model_.mode(), model_.motion().effects.glyphs.layout);

    // Sections that left lose their view state; those that stay keep it.
    for (auto it = live_.begin(); it != live_.end();) {
        if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
            // Runs once for each section dropped, while that section is still alive; erasing first
            // would leave open dialogs answering to a destroyed object.
            if (beforeDrop) beforeDrop();
            it = live_.erase(it);
        } else {
            ++it;
        }
    }

    std::vector<FormSection> all;
    for (const std::string& id : ids) {
        // Indexing inserts an empty pointer for a new id, which is the sign below that the section
        // has to be made.
        auto& section = live_[id];
        if (!section) {
            section = make(id);
            if (!section) continue;
            // Set before shown() and build(), so a section can already ask for an evaluation from
            // either. The request is queued and does not re-enter this loop.
            section->setInvalidate([this] { scheduleEvaluate(); });
            // A hidden panel leaves this call to showEvent().
            if (isVisible()) section->shown();
        }
        // One section may build several form sections, so the form's list can be longer than
        // `ids`.
        for (FormSection& f : section->build()) all.push_back(std::move(f));
    }

    // Added after the loop, which keeps the notice at the bottom in every mode.
    if (const auto& notice = model_.notice()) {
        FormSection n;
        n.id = kNotice;
        Row r;
        r.kind = RowKind::text;
        r.id = "notice.text";
        r.title = *notice;
        r.tone = Tone::orange;
        n.rows.push_back(std::move(r));
        all.push_back(std::move(n));
    }
    form_->setSections(std::move(all));
    // Must follow setSections(), so that the form is fitted to the new rows and not to the
    // previous ones.
    form_->fit();
}

}  // namespace orvane::panel

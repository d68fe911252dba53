/*
 * Turns sound readings into the sizes, places and titles of a row of windows. A table of measures
 * supplies the functions that read a value, a label and sometimes a height from the reactor's
 * state; the table, the cells and the windows share one index. Cells come from the screen, a
 * content rectangle from the cell and the value, and a frame from the window itself. `show` must
 * come before `update` and `display`, which do nothing while the row is hidden. The random numbers
 * serve only the made-up motion result of `dummy`.
 */
#include "app/lab/sound_lab.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "app/stage/fragment_window.h"
#include "core/base/format.h"
#include "core/sound/pitch_finder.h"

namespace orvane {

namespace {

// Windows never shrink below this width, so a silent measure stays readable.
constexpr double kLeastWidth = 48;
// Frame changes smaller than this are not worth a trip to the window system.
constexpr double kFrameSlack = 0.5;

double unit(double v) { return std::clamp(v, 0.0, 1.0); }

std::string fixed(double v, int decimals) { return formatFixed(v, decimals); }

std::vector<SoundLabMode::Measure> makeMeasures() {
    using State = SoundReactor::State;
    using M = SoundLabMode::Measure;
    // Builds a measure from a pointer to a field, so value and title read the same number. The
    // null last member leaves an empty function, which `update` has to test before calling; such a
    // window stays centred in its cell.
    const auto plain = [](std::string title, double State::*field) {
        return M{title, [field](const State& s) { return s.*field; },
                 [title, field](const State& s) { return title + " " + fixed(s.*field, 2); }, nullptr};
    };
    std::vector<M> m;
    m.push_back(plain("громкость", &State::level));
    m.push_back(plain("бас", &State::bass));
    m.push_back(plain("голос", &State::voice));
    m.push_back(plain("высокие", &State::high));
    m.push_back(plain("удар", &State::sharpness));
    m.push_back(M{"яркость", [](const State& s) { return s.brightness; },
                  [](const State& s) {
                      return "яркость " + fixed(s.brightness, 2) + " · " + fixed(s.centroid / 1000, 1) + " кГц";
                  },
                  nullptr});
    m.push_back(M{"пение", [](const State& s) { return s.singing; },
                  [](const State& s) {
                      return "пение " + fixed(s.singing, 2) + " · голос " + fixed(s.voiced * 100, 0) + "%";
                  },
                  nullptr});
    m.push_back(plain("шумность", &State::noisiness));
    // The beat window jumps to full size on the beat and shrinks over it, only once locked.
    m.push_back(M{"доля",
                  [](const State& s) {
                      // Squaring the rest makes the window collapse early: phase 0 gives 1, phase
                      // 0.5 gives 0.25 and phase 0.9 only 0.01.
                      const double rest = 1 - s.beatPhase;
                      return s.beatLock >= 0.5 ? rest * rest : 0.0;
                  },
                  [](const State& s) -> std::string {
                      if (!(s.tempo > 0)) return "доля —";
                      return "доля " + fixed(s.tempo, 0) + " BPM · " + fixed(s.beatLock * 100, 0) + "%";
                  },
                  nullptr});
    m.push_back(M{"аккорд", [](const State& s) { return s.chord ? s.chordConfidence : 0.0; },
                  [](const State& s) {
                      std::string text = "аккорд " + (s.chord ? s.chord->name() : std::string("—"));
                      if (s.key) text += " · " + s.key->name();
                      return text;
                  },
                  nullptr});
    // 80 Hz at the bottom of the cell, 1000 Hz at the top; a heard pitch keeps the window at
    // least a quarter grown.
    m.push_back(M{"тон", [](const State& s) { return s.pitch > 0 ? std::max(s.level, 0.25) : 0.0; },
                  [](const State& s) -> std::string {
                      if (!(s.pitch > 0)) return "тон —";
                      return "тон " + PitchFinder::note(s.pitch) + " · " + fixed(s.pitch, 0) + " Гц";
                  },
                  [](const State& s) -> std::optional<double> {
                      if (!(s.pitch > 0)) return std::nullopt;
                      // Equal musical intervals get equal steps: 12.5 is 1000 / 80, so 80 Hz gives
                      // 0, about 283 Hz gives 0.5 and 1000 Hz gives 1; pitches outside are clamped
                      // in `contentRect`.
                      return std::log2(s.pitch / 80) / std::log2(12.5);
                  }});
    return m;
}

SoundLabMode::Uniform systemUniform() {
    // A `std::function` must be copyable, so the engine sits behind a shared pointer, and copies
    // of the generator go on with one sequence instead of repeating it.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine](double lo, double hi) {
        if (!(lo < hi)) return lo;
        return std::uniform_real_distribution<double>(lo, hi)(*engine);
    };
}

}  // namespace

const std::vector<SoundLabMode::Measure>& SoundLabMode::measures() {
    static const std::vector<Measure> list = makeMeasures();
    return list;
}

std::vector<Rect> SoundLabMode::layOut(const Rect& screen, std::size_t count) {
    std::vector<Rect> cells;
    if (count == 0) return cells;
    // With 1344 × 800 points and 11 cells, w is 120 and h is min(156, 240) = 156; the inset of 6
    // and 14 on each side leaves 108 × 128.
    const double w = (screen.width() - 24) / static_cast<double>(count);
    const double h = std::min(1.3 * w, 0.3 * screen.height());
    cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        cells.push_back(
            Rect(screen.minX() + 12 + static_cast<double>(i) * w, screen.maxY() - h, w, h).insetBy(6, 14));
    return cells;
}

Rect SoundLabMode::contentRect(const Rect& cell, double value, std::optional<double> height) {
    const double v = unit(value);
    // The widest 4:3 box the cell holds. A 108 × 128 cell gives min(170.7, 108) = 108, so a value
    // of 0.5 makes the content 48 + 0.5 × 60 = 78 wide and 58.5 tall.
    const double full = std::min(cell.height() * 4 / 3, cell.width());
    const double least = std::min(full, kLeastWidth);
    const double width = least + v * (full - least);
    const double tall = 0.75 * width;
    Rect content(cell.midX() - width / 2, cell.midY() - tall / 2, width, tall);
    // Only the free height is shared out, so the content touches the cell's bottom at 0 and its
    // top at 1 without crossing either.
    if (height) content.origin.y = cell.minY() + unit(*height) * (cell.height() - tall);
    return content;
}

SoundLabMode::SoundLabMode(const Rect& visibleFrame)
    : SoundLabMode(visibleFrame, [] { return std::make_shared<FragmentWindow>(); }, systemUniform()) {}

SoundLabMode::SoundLabMode(const Rect& visibleFrame, const MakeWindow& makeWindow, Uniform uniform)
    : makeWindow_(makeWindow), screen_(visibleFrame), uniform_(uniform ? std::move(uniform) : systemUniform()) {
    layOut();
}

void SoundLabMode::layOut() { cells_ = layOut(screen_, measures().size()); }

void SoundLabMode::setScreen(const Rect& visibleFrame) {
    screen_ = visibleFrame;
    layOut();
}

void SoundLabMode::show() {
    if (isShown_) return;
    isShown_ = true;
    // The windows are made on the lab's first showing, not at launch, where most runs never
    // show them.
    if (windows_.empty()) {
        windows_.reserve(measures().size());
        for (std::size_t i = 0; i < measures().size(); ++i) windows_.push_back(makeWindow_());
    }
    for (const StageWindowRef& w : windows_) {
        w->apply(WindowChrome{.titleBar = true, .shadow = true, .clear = false});
        w->showImageRect(Rect(0, 0, 1, 1));
        w->showOnTop();
    }
}

void SoundLabMode::hide() {
    isShown_ = false;
    for (const StageWindowRef& w : windows_) w->hideWindow();
}

void SoundLabMode::update(const State& state) {
    if (!isShown_) return;
    const auto& list = measures();
    for (std::size_t i = 0; i < windows_.size() && i < cells_.size(); ++i) {
        // A screen too small for the row leaves no cell to place a window in.
        if (cells_[i].isNull()) continue;
        const Measure& m = list[i];
        StageWindow& w = *windows_[i];
        const Rect content =
            contentRect(cells_[i], m.value(state), m.height ? m.height(state) : std::nullopt);
        // The comparison is made on frames, as that is what the window reports and takes; the
        // height is left out because the content's height follows its width.
        const Rect frame = w.frameRect(content);
        const Rect now = w.frame();
        // Left edges count too: after a move to a screen of the same size only they differ.
        if (std::abs(frame.width() - now.width()) > kFrameSlack ||
            std::abs(frame.minY() - now.minY()) > kFrameSlack ||
            std::abs(frame.minX() - now.minX()) > kFrameSlack)
            w.setFrame(frame, false);
        std::string title = m.label(state);
        if (title != w.title()) w.setTitle(std::move(title));
    }
}

void SoundLabMode::display(const Frame& frame) {
    if (!isShown_ || !frame.pixelBuffer) return;
    for (const StageWindowRef& w : windows_) w->setImageContents(frame.pixelBuffer);
}

MotionPipeline::Result SoundLabMode::dummy() {
    MotionPipeline::Result r;
    r.boxes.reserve(8);
    for (int i = 0; i < 8; ++i) {
        // Width and height are drawn first because they bound the position. The largest box, 0.09
        // × 0.126, still leaves x up to 0.88 and y up to 0.834, so no range is inverted and the
        // boxes end by 0.97 and 0.96.
        const double width = uniform_(0.03, 0.09);
        const double height = width * uniform_(0.8, 1.4);
        const double x = uniform_(0.3, 0.97 - width);
        const double y = uniform_(0.38, 0.96 - height);
        r.boxes.push_back(Rect(x, y, width, height));
    }
    // The eyes and the mouth lie inside this face and are centred on its middle, x = 0.66, so
    // moving one rectangle means moving all four.
    r.faces.push_back(Rect(0.58, 0.44, 0.16, 0.38));
    r.parts[WindowLifecycle::Kind::eye] = {Rect(0.61, 0.55, 0.035, 0.03), Rect(0.675, 0.55, 0.035, 0.03)};
    r.parts[WindowLifecycle::Kind::mouth] = {Rect(0.625, 0.71, 0.07, 0.045)};
    return r;
}

}  // namespace orvane

/*
 * Turns a frame's detected rectangles into births on the window stage. Both per-frame steps give
 * the frame to the stage first, then convert the rectangles to screen detections and pass them
 * kind by kind to spawn, which asks the lifecycle what changes and carries the answer to the
 * stage. Without sound, motion lifetimes follow the recent birth rate; with sound, the conductor's
 * plan sets which kinds appear, how many motion windows may be born and how long they last.
 * Lifecycle and stage each keep their own record of the windows, so births and relocation have to
 * update both.
 */
#include "app/stage/window_director.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/stage/stage_config.h"
#include "core/window/window_geometry.h"
#include "platform/clock/clock.h"

namespace orvane {

namespace {

using Kind = WindowLifecycle::Kind;
using Policy = WindowLifecycle::Policy;

constexpr double kBoundsMargin = 24;

// The policy of a (respawn, trail) pair, shaped by a sounding plan when there is one.
Policy pairPolicy(double respawn, double trail, const SoundConductor::Plan* plan) {
    // The lifetime covers `trail` respawn intervals plus a little: respawn 0.2 and trail 5 give
    // 1.02, so the oldest window of a trail is still there when the next one is due.
    if (plan == nullptr) return Policy{respawn * trail + 0.02, respawn};
    // The plan scales the interval before the trail is multiplied in, then the whole lifetime. A
    // burst sets the refresh age to 0 but leaves the lifetime as computed.
    return Policy{(respawn * plan->respawn * trail + 0.02) * plan->lifetime,
                  plan->burst ? 0.0 : respawn * plan->respawn};
}

}  // namespace

WindowDirector::WindowDirector(std::shared_ptr<WindowStage> stage)
    : WindowDirector(std::move(stage), systemClock()) {}

// The clock is held by reference and must outlive the director. `limit_` starts from `settings_`,
// which works because the class declares `settings_` before it.
WindowDirector::WindowDirector(std::shared_ptr<WindowStage> stage, const Clock& clock)
    : stage_(std::move(stage)), clock_(clock), limit_(settings_.maxWindows) {
    adaptiveLifetime.strength = 0;
    adaptiveLifetime.busyRate = 100;
    adaptiveLifetime.smoothing = 0.5;
}

// Applying the look

void WindowDirector::apply(const MotionSettings& look, std::int64_t limit, bool clear) {
    settings_ = look;
    limit_ = limit;
    WindowStage& stage = *stage_;
    // The fit stays as the owner set it.
    WindowStage::Settings settings = stage.settings();
    settings.capturesEcho = look.echo;
    settings.motionOverFace = look.motionOverFace;
    settings.stretch = look.stretch;
    settings.stretchKinds = look.stretchKinds();
    settings.stretchStyle = look.stretchStyle;
    const StageConfig& config = StageConfig::current();
    // The wide patterns need both the look and the stage configuration to allow them, while a
    // stretch style in the configuration replaces the look's own.
    settings.widePatterns = look.stretchEffects && config.stretchEffects;
    if (config.stretchStyle) settings.stretchStyle = *config.stretchStyle;
    settings.titleStyle = look.windowTitles;
    // The effect settings are captured by value, so the stage can call this after `look` is gone;
    // a changed look reaches the framing only through another apply.
    settings.framing = [effects = look.effects](std::optional<EffectKind> e) {
        if (effects.scope != EffectSettings::Scope::window || !e) return WindowFraming::none();
        if (*e == EffectKind::nightVision)
            return effects.nightVision.eyepiece
                       ? WindowFraming::eyepiece(effects.nightVision.eyepieceSize)
                       : WindowFraming::vignette(effects.nightVision.illuminator * 0.85);
        if (*e == EffectKind::crt) return WindowFraming::vignette(effects.crt.edge);
        return WindowFraming::none();
    };
    stage.setSettings(std::move(settings));
    stage.setChrome(clear ? WindowChrome{false, false, true}
                          : WindowChrome{look.titleBar, look.shadows, false});
    WindowLifecycle::Settings s = look.windowSettings(limit);
    // The look's window settings replace the lifecycle's as a whole, so these two values are
    // carried over from the current ones first.
    s.evictionFade = lifecycle.settings.evictionFade;
    s.freezeOverlap = lifecycle.settings.freezeOverlap;
    lifecycle.settings = s;
    conductor.settings = look.sound.conductor();
}

// Births

WindowDirector::Detections WindowDirector::detections(std::span<const Rect> rects, bool faces) const {
    const CoverMapping& mapping = stage_->mapping();
    const Size minimum{settings_.minWindowWidth, settings_.minWindowHeight};
    Detections out;
    out.reserve(rects.size());
    for (Rect r : rects) {
        // A face is reframed before either rectangle is derived, so its content and its focus both
        // come from the adjusted rectangle.
        if (faces) r = WindowGeometry::faceFrame(r, settings_.maxFaceSize);
        out.emplace_back(WindowGeometry::contentRect(r, mapping, minimum),
                         WindowGeometry::focusRect(r, mapping));
    }
    return out;
}

WindowDirector::Detections WindowDirector::scaled(Detections detections, double factor) const {
    const Rect& screen = stage_->mapping().screen;
    for (WindowLifecycle::Detection& d : detections) {
        d.rect = SoundConductor::scaled(d.rect, factor, screen);
        d.focus = SoundConductor::scaled(d.focus, factor, screen);
    }
    return detections;
}

int WindowDirector::spawn(Kind kind, std::span<const WindowLifecycle::Detection> detections, double now,
                          std::optional<Policy> policy) {
    if (holding) return 0;
    // Declared outside the branch because `detections` is only a view: once it is pointed at this
    // vector, the vector has to live until the lifecycle has read it.
    Detections kept;
    if (bounds) {
        const Rect near = bounds->insetBy(-kBoundsMargin, -kBoundsMargin);
        for (const WindowLifecycle::Detection& d : detections)
            if (d.rect.intersects(near)) kept.push_back(d);
        detections = kept;
    }
    const WindowLifecycle::Changes changes = lifecycle.spawn(kind, detections, now, policy);
    // Counts what the lifecycle really let in, which can differ from the number of detections.
    // Callers use this figure for the birth rate and the sound budget.
    const int born = static_cast<int>(changes.spawned.size());
    births_[kind] += born;
    // Removed windows leave the stage before new ones are presented. The effect is dealt just
    // before each presentation, window by window, because it looks up the parent's depth and
    // content.
    stage_->remove(changes.removed);
    stage_->freeze(changes.frozen);
    for (const WindowLifecycle::Window& w : changes.spawned) stage_->present(w, effect(w));
    return born;
}

// Records the window's place in its trail and deals its effect. A window without a parent, or
// whose parent has no recorded depth, starts at depth 0.
std::optional<EffectKind> WindowDirector::effect(const WindowLifecycle::Window& window) {
    int depth = 0;
    if (window.parent)
        if (auto it = trailDepth_.find(*window.parent); it != trailDepth_.end()) depth = it->second + 1;
    trailDepth_[window.id] = depth;

    std::int64_t trail = settings_.partTrail;
    if (window.kind == Kind::face) trail = settings_.faceTrail;
    if (window.kind == Kind::motion) trail = settings_.motionTrail;

    // Every trail-th window of a trail is dealt afresh; those between inherit.
    std::optional<EffectMix::Parent> parent;
    // With a trail of 3, depths 1 and 2 inherit and depth 3 is dealt afresh. A trail of 0 or less
    // never inherits, and the first test keeps it out of the modulo. If the stage has no content
    // for the parent, the window is dealt as one without a parent.
    if (window.parent && trail > 0 && depth % trail != 0)
        if (const auto content = stage_->content(*window.parent)) {
            // A parent that shows no effect is still passed on, with its effect left empty, which
            // is different from passing no parent.
            EffectMix::Parent p;
            if (content->effect) p.effect = std::string(toString(*content->effect));
            parent = p;
        }

    const EffectSettings& effects = settings_.effects;
    std::optional<std::string> base;
    // No base effect is given when the mix is on and leaves the rest original, or when the chosen
    // name is not a known effect.
    if (!(effects.mixEnabled && effects.mixRest == EffectSettings::MixRest::original))
        if (auto kind = parseChoice<EffectKind>(effects.effect)) base = std::string(toString(*kind));

    const std::optional<std::string> dealt =
        mix_.effect(base, parent, effects.mix(), window.role, conductor.settings.roleMap);
    return dealt ? parseChoice<EffectKind>(*dealt) : std::nullopt;
}

// Per-frame steps

void WindowDirector::show(const Frame& frame, const MotionPipeline::Result& motion,
                          const std::map<EffectKind, Frame>& effects) {
    stage_->show(frame, effects);
    const double now = clock_.mediaTime();
    const MotionSettings& s = settings_;

    spawn(Kind::face, detections(motion.faces, true), now,
          pairPolicy(s.faceRespawn, double(s.faceTrail), nullptr));
    for (const auto& [kind, rects] : motion.parts)
        spawn(kind, detections(rects, false), now, pairPolicy(s.partRespawn, double(s.partTrail), nullptr));

    if (!s.motion) return;
    const double base = s.motionRespawn * double(s.motionTrail) + 0.02;
    adaptiveLifetime.strength = s.lively;
    // The busy rate is twice the births per unit of time that would keep `limit_` windows alive
    // for the base lifetime: a limit of 51 and a base of 1.02 give 100.
    adaptiveLifetime.busyRate = base > 0 ? 2 * double(limit_) / base : 0;
    // Has to be set before the spawn below, which passes no policy of its own. The multiplier
    // rests on earlier steps, as this step's births are recorded only afterwards.
    lifecycle.settings.lifetime = base * adaptiveLifetime.multiplier();
    const int n = spawn(Kind::motion, detections(motion.boxes, false), now, std::nullopt);
    // The first motion step has no interval to measure, so it only stores its time.
    if (lastMotionSpawn_) adaptiveLifetime.record(n, now - *lastMotionSpawn_);
    lastMotionSpawn_ = now;
}

SoundConductor::Plan WindowDirector::nextPlan(const SoundReactor::State& sound, double now) {
    // The first reading counts as no time passed, and a long gap is cut to 0.1, so a pause of 3
    // does not reach the conductor as one huge step.
    const double dt = lastSound_ ? std::min(now - *lastSound_, 0.1) : 0.0;
    SoundConductor::Plan plan = conductor.plan(sound, dt);
    lastSound_ = now;
    return plan;
}

SoundConductor::Plan WindowDirector::show(const Frame& frame, const MotionPipeline::Result& motion,
                                          const std::map<EffectKind, Frame>& effects,
                                          const SoundReactor::State& sound) {
    stage_->show(frame, effects);
    const double now = clock_.mediaTime();
    const MotionSettings& s = settings_;
    const SoundConductor::Plan p = nextPlan(sound, now);
    // Null while nothing sounds, which makes pairPolicy fall back to the plain respawn and trail.
    const SoundConductor::Plan* sounding = p.sounding ? &p : nullptr;
    const SoundSettings::Rest rest = s.sound.rest;

    if (p.echo) {
        std::set<Kind> kinds(WindowLifecycle::allKinds.begin(), WindowLifecycle::allKinds.end());
        kinds.erase(Kind::face);
        lifecycle.extend(kinds, conductor.settings.echo, now);
    }

    // Faces are never scaled and carry no role.
    const bool faces =
        p.sounding ? (s.face || rest == SoundSettings::Rest::face) : rest == SoundSettings::Rest::face;
    if (faces)
        spawn(Kind::face, detections(motion.faces, true), now,
              pairPolicy(s.faceRespawn, double(s.faceTrail), sounding));

    const std::set<Kind> partKinds = s.partKinds();
    for (const auto& [kind, rects] : motion.parts) {
        const bool eyesMouth =
            rest == SoundSettings::Rest::eyesMouth && (kind == Kind::eye || kind == Kind::mouth);
        const bool chosen = p.sounding && partKinds.contains(kind);
        const bool voice = p.sounding && kind == Kind::mouth && p.voice && s.sound.voiceToMouth;
        // In silence only eyes and mouth can pass, and only when that is the chosen rest; the
        // other two reasons need sound.
        if (!eyesMouth && !chosen && !voice) continue;
        Detections found = detections(rects, false);
        if (p.sounding && p.scale != 1) found = scaled(std::move(found), p.scale);
        if (kind == Kind::mouth && p.roles.contains(InstrumentRole::voice))
            for (WindowLifecycle::Detection& d : found) d.role = InstrumentRole::voice;
        spawn(kind, found, now, pairPolicy(s.partRespawn, double(s.partTrail), sounding));
    }

    // Cleared before the early return, so a step without motion births reports 0 and not the
    // previous step's count.
    lastMotionBirths = 0;
    if (!s.motion || !p.open || p.motionBudget <= 0) return p;
    const Policy motionPolicy = pairPolicy(s.motionRespawn, double(s.motionTrail), sounding);
    // With roles in the plan, each role uses its own budget, placement and scale, and the shared
    // motion budget below is not used, even if no role gives birth.
    if (!p.roles.empty()) {
        int total = 0;
        for (const auto& [role, plan] : p.roles) {
            if (plan.budget < 1) continue;
            const std::vector<Rect> boxes = choose(rolePlacement(role), motion.boxes, plan.budget);
            if (boxes.empty()) continue;
            Detections found = detections(boxes, false);
            if (plan.scale != 1) found = scaled(std::move(found), plan.scale);
            for (WindowLifecycle::Detection& d : found) d.role = role;
            // The role's lifetime multiplies one the plan has already shaped: 0.5 on 1.02 gives
            // 0.51.
            const Policy policy{plan.lifetime * motionPolicy.lifetime,
                                plan.burst ? 0.0 : motionPolicy.refreshAge};
            const int n = spawn(Kind::motion, found, now, policy);
            // Only real births are charged; while births are held, spawn returns 0 and nothing is
            // spent.
            conductor.spend(n, role);
            total += n;
        }
        lastMotionBirths = total;
        return p;
    }
    std::vector<Rect> boxes = motion.boxes;
    // Largest first, so cutting the list to the budget keeps the biggest boxes; equal areas stay
    // in detection order. The budget is above 0 here, which makes the unsigned casts valid.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const Rect& a, const Rect& b) { return a.area() > b.area(); });
    if (boxes.size() > static_cast<std::size_t>(p.motionBudget))
        boxes.resize(static_cast<std::size_t>(p.motionBudget));
    Detections found = detections(boxes, false);
    if (p.sounding && p.scale != 1) found = scaled(std::move(found), p.scale);
    const int c = spawn(Kind::motion, found, now, motionPolicy);
    conductor.spend(c);
    lastMotionBirths = c;
    return p;
}

SoundConductor::Plan WindowDirector::plan(const SoundReactor::State& sound) {
    const SoundConductor::Plan p = nextPlan(sound, clock_.mediaTime());
    // No window is born here, so the whole budget is spent as if it had been used up.
    conductor.spend(p.motionBudget);
    lastMotionBirths = p.open ? p.motionBudget : 0;
    return p;
}

// Relocation and report figures

std::vector<WindowStage::Flight> WindowDirector::relocate(const Rect& screen) {
    holding = true;
    // Copied before the stage takes the new screen, since its mapping is overwritten then.
    // Lifecycle and stage both use the same mapping function from the same old screen, which keeps
    // their rectangles in step.
    const Rect old = stage_->mapping().screen;
    lifecycle.relocate([&](const Rect& r) { return WindowStage::map(r, old, screen); });
    return stage_->relocate(screen);
}

std::map<Kind, int> WindowDirector::takeBirths() {
    std::set<std::int64_t> live;
    for (const WindowLifecycle::Window& w : lifecycle.windows()) live.insert(w.id);
    // Depths of windows that are no longer live are dropped here and nowhere else, so regular
    // calls keep the map from growing.
    std::erase_if(trailDepth_, [&](const auto& entry) { return !live.contains(entry.first); });
    return std::exchange(births_, {});
}

WindowDirector::Widths WindowDirector::widths() const {
    const double screenWidth = stage_->mapping().screen.width();
    const auto windows = lifecycle.windows();
    if (windows.empty() || !(screenWidth > 0)) return {};
    std::vector<double> shares;
    shares.reserve(windows.size());
    for (const WindowLifecycle::Window& w : windows) shares.push_back(w.rect.width() / screenWidth);
    std::sort(shares.begin(), shares.end());
    const std::size_t n = shares.size();
    // Ten windows give indexes 5 and 9, a single one gives 0 twice; both stay below n. For an even
    // count the median is the upper of the middle two.
    return Widths{shares[n / 2], shares[(n * 9) / 10]};
}

double WindowDirector::coverage() const {
    // Overlapping windows are counted in full, so the result can exceed 1. The floor of 1 on the
    // screen area prevents a division by zero.
    double covered = 0;
    for (const WindowLifecycle::Window& w : lifecycle.windows()) covered += w.rect.area();
    return covered / std::max(stage_->mapping().screen.area(), 1.0);
}

}  // namespace orvane

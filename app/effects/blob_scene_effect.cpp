/*
 * Runs a scene model on each pass's detections and sound, renders the picture effects with a
 * compute kernel, and later draws the matching overlay on the CPU. Encoding brings the settings up
 * to date, advances the model, stores a half-size copy of the source in a ring of past pictures,
 * then dispatches the base kernel. Each frame encoded with success joins a queue, and the overlay
 * step takes from its front, so overlays must follow in encoding order. Along the way it measures
 * the delay from a heard sound to the drawn picture and logs it.
 */
#include "app/effects/blob_scene_effect.h"

#include <algorithm>
#include <string>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"
#include "app/model/optimization_settings.h"
#include "app/sound/sound_pulse.h"
#include "core/base/choice.h"
#include "core/base/format.h"
#include "core/window/blob_demo.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

namespace {

// Source and target differ in size, so the read goes by normalised position; the added half aims
// at the middle of the target pixel.
constexpr const char* kKeepKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(rgba16f, binding = 1) writeonly uniform image2D kept;

// The picture kept small, for the slips back in time.
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(kept);
    if (outside(gid, size)) return;
    vec2 uv = (vec2(gid) + 0.5) / vec2(size);
    imageStore(kept, gid, vec4(texture(source, uv).rgb, 1.0));
}
)";

// BLURS (1 or 0) says whether the blur kind is drawn: its nine reads a pixel cost the software
// renderer as much as the rest together, so frames without a blurred region leave them out.
constexpr const char* kBaseKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D past;
layout(rgba8, binding = 2) writeonly uniform image2D destination;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(destination))) return;
    vec2 size = vec2(imageSize(destination));
    vec2 pixel = vec2(gid);
    vec2 uv = (pixel + 0.5) / size;
    vec3 c = texture(source, uv).rgb;

    // The first region holding the pixel is found first; its look is then worked out once.
    int count = min(int(round(u.p.x)), list.length() / 2);
    int i = -1;
    vec4 r = vec4(0.0);
    for (int j = 0; j < count; ++j) {
        vec4 box = list[2 * j];
        bool inside = !(uv.x < box.x || uv.y < box.y || uv.x > box.x + box.z || uv.y > box.y + box.w);
        if (inside && i < 0) {
            i = j;
            r = box;
        }
    }
    if (i >= 0) {
        vec4 k = list[2 * i + 1];
        int kind = int(round(k.x));
        float amount = k.y;
        vec2 local = (uv - r.xy) / max(r.zw, vec2(0.0001));
        if (kind == 1) {
            c = vec3(1.0 - luma(c));
        } else if (kind == 2 || kind == 3) {
            // Mosaic: square cells aligned to the picture, not to the region. Shuffle: cells of
            // the region swapped. Either reads one other place of the picture.
            float cell = mix(0.006, 0.03, amount) * size.y;
            vec2 at = ((floor(pixel / cell) + 0.5) * cell) / size;
            bool moved = kind == 2;
            if (kind == 3) {
                vec2 b = floor(local * 8.0);
                uint step = uint(u.p.z);
                moved = rand(uvec2(b + vec2(float(31 * i), 7.0)), step) < amount;
                vec2 other = floor(vec2(rand(uvec2(b), 3u * step + 1u), rand(uvec2(b), 3u * step + 2u)) * 8.0);
                at = r.xy + (other + fract(local * 8.0)) / 8.0 * r.zw;
            }
            if (moved) c = texture(source, at).rgb;
        } else if (kind == 4) {
            // Diagonal lines, denser where the picture is dark.
            float l = luma(c);
            float line = fract((pixel.x + pixel.y) / (4.0 + 0.004 * size.y));
            float h = l > line * 0.85 + 0.08 ? 0.95 : 0.06;
            c = mix(c, vec3(h), amount);
        } else if (kind == 5) {
            c = mix(c, texture(past, uv).rgb, amount);
        }
#if BLURS
        else if (kind == 6) {
            vec2 d = 0.006 * vec2(size.y / size.x, 1.0);
            vec3 sum = vec3(0.0);
            for (int y = -1; y <= 1; ++y)
                for (int x = -1; x <= 1; ++x) sum += texture(source, uv + vec2(x, y) * d).rgb;
            c = mix(c, sum / 9.0, amount);
        }
#endif
    }
    c = mix(c, vec3(1.0), u.p.y * 0.55);
    imageStore(destination, gid, vec4(c, 1.0));
}
)";

// Creating and removing a slot both go through this name, so the two must agree.
std::string historyName(int slot) { return "past" + std::to_string(slot); }

}  // namespace

void SoundLatency::heard(double at) {
    std::lock_guard lock(mutex_);
    // A newer sound replaces one still waiting, so the delay counts from the latest sound before
    // the picture.
    pending_ = at;
}

void SoundLatency::shown(double now) {
    std::lock_guard lock(mutex_);
    if (!pending_) return;
    const double took = now - *pending_;
    // Cleared before the check below, so one sound gives at most one sample and a delay of a
    // second or more is dropped, not measured again on the next picture.
    pending_.reset();
    if (took < 1) samples_.push_back(took);
}

double SoundLatency::takeMedian() {
    std::vector<double> samples;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the store under the lock; the sorting happens outside it, so the other
        // two methods are not held up.
        samples.swap(samples_);
    }
    if (samples.empty()) return -1;
    std::sort(samples.begin(), samples.end());
    // An even count takes the upper of the two middle samples: 0.02, 0.03, 0.05 and 0.09 seconds
    // give 50 milliseconds. Without samples the result is -1.
    return samples[samples.size() / 2] * 1000;
}

// Packs two vectors per region, the rectangle and then kind with amount, which the kernel reads at
// 2 i and 2 i + 1.
std::vector<Vec4> BlobSceneEffect::regionList(const std::vector<BlobScene::Region>& regions) {
    std::vector<Vec4> list;
    // Regions beyond the limit are dropped from the end. Order matters among the rest too: where
    // regions overlap, the kernel applies the first one holding the pixel.
    const std::size_t count = std::min(regions.size(), kMaxRegions);
    list.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const BlobScene::Region& r = regions[i];
        list.push_back({uniformFloat(r.rect.minX()), uniformFloat(r.rect.minY()),
                        uniformFloat(r.rect.width()), uniformFloat(r.rect.height())});
        // The enumeration's numeric value goes to the shader, so its numbering must stay in step
        // with the kind numbers tested in the kernel.
        list.push_back({static_cast<float>(static_cast<int>(r.kind)), uniformFloat(r.amount), 0, 0});
    }
    return list;
}

BlobScene::Scene BlobSceneEffect::sceneOf(BlobSceneLook::Scene look) {
    // The two enumerations are matched by their text names, so a scene must be spelled alike in
    // both; a name without a match falls back to surveillance.
    return parseChoice<BlobScene::Scene>(toString(look)).value_or(BlobScene::Scene::surveillance);
}

std::string BlobSceneEffect::logLine(const BlobScene::Frame& frame, const BlobSound& sound,
                                     double latencyMs) {
    const auto hits = sound.roleHits.find(InstrumentRole::hit);
    // Here -1 says there is no hit counter at all, which 0 would confuse with a counter that has
    // not moved.
    const std::int64_t kicks = hits == sound.roleHits.end() ? -1 : hits->second;
    std::string line = "blobScene: ";
    line += toString(frame.scene);
    line += ' ';
    line += toString(frame.topology);
    line += " boxes=" + std::to_string(frame.boxes.size());
    line += " links=" + std::to_string(frame.links.size());
    line += " pulses=" + std::to_string(frame.pulses);
    line += " drops=" + std::to_string(frame.drops);
    line += " kicks=" + std::to_string(kicks);
    line += " beats=" + std::to_string(sound.beats);
    line += " lock=" + formatFixed(sound.beatLock, 2);
    line += " bpm=" + formatFixed(sound.tempo, 0);
    line += " intensity=" + formatFixed(frame.intensity, 2);
    line += " bass=" + formatFixed(frame.bass, 2);
    line += " key=" + (sound.key ? sound.key->name() : std::string("-"));
    line += " sound→picture=" + formatFixed(latencyMs, 0) + "ms";
    return line;
}

bool BlobSceneEffect::encode(const EffectPass& pass) {
    const BlobSceneLook& L = pass.settings.blobScene;
    // Kept for the overlay step, which receives only a buffer and no pass; the engine's clock must
    // still exist by then.
    clock_ = &pass.engine.clock();

    const BlobScene::Scene wanted = sceneOf(L.look);
    scene_.settings.scene = wanted;
    scene_.settings.autoScenes = L.sceneOnDrops;
    scene_.settings.density = L.density;
    scene_.settings.harmonyColour = L.harmonyColour;
    scene_.settings.patches = L.patches;
    // A scene the user picks shows at once; the model's own changes on drops morph.
    if (chosen_ != L.look) {
        // Reached only when the user's choice differs from the last one. Calling setScene on every
        // pass would keep overriding the scenes the model picks on drops.
        chosen_ = L.look;
        scene_.setScene(wanted);
    }

    // The model keeps lit boxes by absolute times, so it gets a time that only moves forward.
    if (lastPassTime_) {
        // A step backwards adds nothing: pass times 5.0, 5.1, 2.0, 2.1 give 5.0, 5.1, 5.1, 5.2.
        time_ += std::max(0.0, pass.time - *lastPassTime_);
    } else {
        time_ = pass.time;
    }
    lastPassTime_ = pass.time;

    const SoundPulse::Reading reading = SoundPulse::shared().read();
    BlobSound sound = reading.sound;
    double heard = reading.heardAt;
    if (L.demo) {
        sound = BlobDemo::sound(time_, L.demoBPM);
        // Pad presses still reach the scene.
        sound.pads = reading.sound.pads;
        // Zero keeps the demo out of the delay measurement below, since no real sound started its
        // pulses.
        heard = 0;
    }
    sound_ = sound;

    // Without motion rectangles the detected regions take their place.
    const std::vector<Rect>& motion = pass.motion.empty() ? pass.regions : pass.motion;
    frame_ = scene_.update(time_, pass.faces, pass.parts, motion, pass.points, sound_);
    SoundPulse::shared().setLines(frame_.lines);

    // A risen pulse count means this frame reacts to the sound, so its hearing time starts a
    // measurement that the overlay step ends.
    if (lastPulses_ < frame_.pulses && heard > 0) latency_.heard(heard);
    lastPulses_ = frame_.pulses;

    if (time_ - lastNote_ > 2) {
        lastNote_ = time_;
        // Taken even while logging is off, because taking also empties the samples, which would
        // otherwise keep growing.
        const double median = latency_.takeMedian();
        if (Log::enabled()) Log::print(logLine(frame_, sound_, median));
    }

    // Must come before the dispatch: it sets up the ring and moves the index that the base
    // kernel's past picture is read from.
    if (!keepHistory(pass)) return false;

    const std::vector<Vec4> regions = regionList(frame_.regions);
    EffectUniforms u;
    // The region count is half the list's length. The double remainder brings a negative step into
    // range too: -1 becomes 99999 and 250003 becomes 50003. The value thus stays exact as a float
    // and can be cast to unsigned in the kernel.
    u.p = {static_cast<float>(regions.size() / 2), uniformFloat(frame_.flash),
           static_cast<float>(((frame_.shuffleStep % 100000) + 100000) % 100000), 0};
    u.t = {pass.shaderTime(), static_cast<float>(pass.frame % 1'000'000u), 0, 0};
    // The sharp variant has no blur branch, so a blurred region would come out unchanged if it
    // were chosen for such a frame.
    const bool blurs =
        std::any_of(frame_.regions.begin(), frame_.regions.end(),
                    [](const BlobScene::Region& r) { return r.kind == BlobScene::RegionKind::blur; });
    // The textures stand in the order of the kernel's bindings: source, past, destination. The
    // index has already moved on, so it names the slot to be overwritten next, the oldest one. In
    // a full ring of 8, with a copy every second frame, that picture is 14 or 15 frames old.
    const bool ok = pass.engine.dispatch(blurs ? "blobSceneBase" : "blobSceneBaseSharp",
                                         {&pass.source, past_[pastIndex_], &pass.destination}, u, regions,
                                         pass.destination.width(), pass.destination.height());
    // A failed pass queues nothing, so the overlay step cannot pair its frame with a later
    // picture.
    if (!ok) return false;
    encoded_.push_back(frame_);
    // Frames the engine never overlays (none in this engine) must not pile up.
    while (encoded_.size() > 4) encoded_.pop_front();
    return true;
}

bool BlobSceneEffect::keepHistory(const EffectPass& pass) {
    // Halves the size but keeps at least one pixel, so a picture one pixel wide still has a valid
    // texture.
    const int w = std::max(pass.destination.width() / 2, 1);
    const int h = std::max(pass.destination.height() / 2, 1);
    const bool light = OptimizationSettings::current().inEffect(OptimizationSettings::Item::history8);
    const int count = light ? kLightHistory : kHistory;
    // The ring is rebuilt when its length or the picture size changes. The length is compared
    // first, which keeps front() from being called on the empty ring of the first pass.
    if (past_.size() != static_cast<std::size_t>(count) || past_.front()->width() != w ||
        past_.front()->height() != h) {
        pastSet_.follow(w, h);
        // A shorter ring gives its spare slots back.
        for (int i = count; i < kHistory; ++i) pastSet_.remove(historyName(i));
        // The ring holds plain pointers into the texture set, so they are all fetched anew after a
        // change.
        past_.clear();
        for (int i = 0; i < count; ++i)
            past_.push_back(&pastSet_.get(historyName(i), pass.engine, w, h, TextureFormat::rgba16f));
        // An index left from a longer ring could lie past the end of a shorter one.
        pastIndex_ = 0;
    }
    // One texture that could not be made stops the whole pass.
    for (const Texture* t : past_)
        if (!*t) return false;
    // Copying on even frames only makes the same number of slots reach twice as far back.
    if (pass.frame % 2 == 0) {
        pass.engine.dispatch("blobSceneKeep", {&pass.source, past_[pastIndex_]}, EffectUniforms(), {}, w, h);
        pastIndex_ = (pastIndex_ + 1) % past_.size();
    }
    return true;
}

void BlobSceneEffect::overlay(PixelBuffer& buffer) {
    if (encoded_.empty()) return;
    // Moved out before the pop, which destroys the queue's own entry.
    const BlobScene::Frame drawn = std::move(encoded_.front());
    encoded_.pop_front();
    QImage image = buffer.view();
    // A failed drawing records no delay; the pending sound then waits for the next overlay that
    // succeeds.
    if (!drawing_.draw(image, drawn)) return;
    latency_.shown(clock_ ? clock_->mediaTime() : mediaTime());
}

EffectType blobSceneEffectType() {
    return {EffectKind::blobScene,
            "",
            {{"blobSceneBase", std::string("#define BLURS 1\n") + kBaseKernel},
             {"blobSceneBaseSharp", std::string("#define BLURS 0\n") + kBaseKernel},
             {"blobSceneKeep", kKeepKernel}},
            [] { return std::make_unique<BlobSceneEffect>(); }};
}

}  // namespace orvane

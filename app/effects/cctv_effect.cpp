/*
 * Covers the camera picture with corrupted patches on the GPU and records what the overlay needs
 * to finish the same frame. Encoding passes the reader's newest scene through the tracker and then
 * the planner, whose patches go to the kernel as a list of vectors plus a few uniforms. After a
 * successful dispatch a copy of that state joins a queue, and each overlay call takes the oldest
 * entry. Overlays therefore have to come in the order in which the frames were encoded.
 */
#include "app/effects/cctv_effect.h"

#include <algorithm>
#include <cstdio>

#include "app/effects/effect_engine.h"
#include "app/model/effect_settings.h"
#include "platform/log/log.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

namespace {

// Bounds the frames kept when overlays stop being asked for.
constexpr std::size_t kCctvMaxWaiting = 8;

// The field must agree bit for bit with CCTV::Field on the CPU: single precision, every
// operation in the order written there, `precise` so the compiler neither fuses nor reorders.
constexpr std::string_view kCctvShader = R"(
float cctvHash(ivec2 c, uint s) {
    precise float h = float(pcg3d(uvec3(uvec2(c) + 4096u, s)).x) / 4294967296.0;
    return h;
}

float cctvSmooth(float f) {
    precise float r = f * f * (3.0 - 2.0 * f);
    return r;
}

float cctvMix(float a, float b, float t) {
    precise float r = a * (1.0 - t) + b * t;
    return r;
}

float cctvNoise(vec2 p, uint s) {
    precise vec2 i = floor(p);
    ivec2 c = ivec2(i);
    precise float fx = p.x - i.x;
    precise float fy = p.y - i.y;
    float wx = cctvSmooth(fx);
    float wy = cctvSmooth(fy);
    float a = cctvHash(c, s);
    float b = cctvHash(c + ivec2(1, 0), s);
    float d = cctvHash(c + ivec2(0, 1), s);
    float e = cctvHash(c + ivec2(1, 1), s);
    float bottom = cctvMix(a, b, wx);
    float top = cctvMix(d, e, wx);
    return cctvMix(bottom, top, wy);
}

// Blotches a few cells across that thin out towards the patch's edges; p and cells in cells.
float cctvField(vec2 p, vec2 cells, uint s) {
    precise float d = min(min(p.x, p.y), min(cells.x - p.x, cells.y - p.y));
    precise float e = clamp(2.0 * d / max(1.0, 0.5 * min(cells.x, cells.y)), 0.0, 1.0);
    float smoothed = cctvSmooth(e);
    precise float edge = 0.5 + 0.5 * smoothed;
    precise vec2 wide = p / 5.0;
    precise vec2 narrow = p / 1.8;
    float n1 = cctvNoise(wide, s);
    float n2 = cctvNoise(narrow, s + 17u);
    precise float v = edge * (0.7 * n1 + 0.3 * n2);
    return v;
}

// The centre of a fine cell (three to a cell), in cells.
vec2 cctvFineCentre(ivec2 fine) {
    precise vec2 p = (vec2(fine) + 0.5) / 3.0;
    return p;
}

// Nearly solid where the field passes 1 - density, stray specks along the fringe.
bool cctvFilledBy(float field, ivec2 fine, uint seed, float density) {
    precise float above = 1.0 - density;
    precise float fringe = 1.0 - density - 0.15;
    float r = cctvHash(fine, seed + 5u);
    if (field > above) return r > 0.012;
    return r > 0.99 && field > fringe;
}

// Blocks of 6 x 6 fine cells move together.
ivec2 cctvBlock(ivec2 fine) {
    precise vec2 b = floor(vec2(fine) / 3.0 * 0.5);
    return ivec2(b);
}

bool cctvMisplaced(ivec2 fine, uint seed, float share) { return share > cctvHash(cctvBlock(fine), seed + 9u); }
)";

// p: main colour, patch count; q: second colour, cell size in pixels; r: silhouette
// threshold, displaced share, jump on, jump seed. The list holds two vec4s per patch.
constexpr const char* kCctvBaseKernel = R"(
layout(binding = 0) uniform sampler2D source;
layout(rgba8, binding = 1) writeonly uniform image2D destination;

float cctvLumaAt(vec2 at, vec2 size) { return luma(texture(source, at / size).rgb); }

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 pixels = imageSize(destination);
    if (outside(gid, pixels)) return;
    vec2 size = vec2(pixels);
    precise vec2 here = vec2(gid) + 0.5;
    vec3 c = texture(source, here / size).rgb;
    float cell = u.q.w;
    int count = min(int(u.p.w), list.length() / 2);
    for (int i = 0; i < count; ++i) {
        precise vec4 rect = list[2 * i] * vec4(size, size);
        precise vec2 far = rect.xy + rect.zw;
        if (here.x < rect.x || here.y < rect.y || here.x > far.x || here.y > far.y) continue;
        vec4 info = list[2 * i + 1];
        uint seed = uint(info.x);
        float density = info.y;
        precise vec2 p = (here - rect.xy) / cell;
        precise vec2 scaled = p * 3.0;
        ivec2 fine = ivec2(floor(scaled));
        precise vec2 cells = rect.zw / cell;
        float field = cctvField(cctvFineCentre(fine), cells, seed);

        if (u.r.z > 0.5) {
            // A decoder that lost sync: rows of half a cell slip sideways.
            if (field < 1.0 - density - 0.08) continue;
            float roll = rand(uvec2(uint(p.y * 2.0), seed), uint(u.r.w));
            if (roll < 0.5) c = texture(source, (here + vec2((roll - 0.25) * rect.z * 0.6, 0.0)) / size).rgb;
            break;
        }
        if (!cctvFilledBy(field, fine, seed, density)) continue;

        int code = int(round(info.z));
        if (code > 0) {
            vec2 centre = rect.xy + cctvFineCentre(fine) * cell;
            float a = 0.6 * cell;
            float l = cctvLumaAt(centre + vec2(-a, -a), size) * 0.25 + cctvLumaAt(centre + vec2(a, -a), size) * 0.25
                      + cctvLumaAt(centre + vec2(-a, a), size) * 0.25 + cctvLumaAt(centre + vec2(a, a), size) * 0.25;
            // The shape shows through whole and pixelated.
            if ((code == 1 && l < u.r.x) || (code == 2 && l > 1.0 - u.r.x)) break;
        }
        if (cctvMisplaced(fine, seed, u.r.y)) {
            ivec2 block = cctvBlock(fine);
            vec2 jump = floor(vec2(cctvHash(block, seed + 11u), cctvHash(block, seed + 12u)) * 13.0) - 6.0;
            c = texture(source, (here + jump * cell * 2.0) / size).rgb;
        } else {
            c = info.w > 0.5 ? u.q.rgb : u.p.rgb;
        }
        break;
    }
    imageStore(destination, gid, vec4(c, 1.0));
}
)";

}  // namespace

// The reader is held by reference and has to outlive the effect.
CCTVEffect::CCTVEffect(SceneReader& reader) : reader_(reader) {}

std::string_view CCTVEffect::shader() { return kCctvShader; }

// Translates the user's settings into the planner's terms. The silhouette and obscure settings act
// as switches here: any silhouette value above 0 gives 0.75. How strong the silhouettes are is
// decided in the uniforms, as the brightness threshold.
CCTV::Planner::Settings CCTVEffect::plannerSettings(const CCTVTrackingSettings& s) {
    CCTV::Planner::Settings p;
    p.amount = s.amount;
    // The floor keeps the hold above zero even when the setting is 0.
    p.hold = std::max(s.hold, 0.05);
    p.empty = s.empty;
    p.secondary = s.secondShare;
    p.silhouettes = s.silhouettes > 0 ? 0.75 : 0.0;
    p.follow = s.follow;
    p.text = s.errorText;
    p.covering = s.obscure ? 0.7 : 0.0;
    return p;
}

// The order matters: for a given pixel the kernel stops at the first patch that paints it, so
// earlier patches lie on top of later ones. Patches after the sixteenth are dropped.
std::vector<Vec4> CCTVEffect::patchList(std::span<const CCTV::Patch> patches) {
    std::vector<Vec4> list;
    for (std::size_t i = 0; i < std::min(patches.size(), kMaxPatches); ++i) {
        const CCTV::Patch& p = patches[i];
        list.push_back({uniformFloat(p.rect.origin.x), uniformFloat(p.rect.origin.y),
                        uniformFloat(p.rect.size.width), uniformFloat(p.rect.size.height)});
        // A float holds whole numbers exactly up to 2^24, so 20 bits of the seed arrive unchanged.
        // The overlay masks the seed in the same way, and both must keep the same bits or their
        // block patterns part. The silhouette goes over as its enum number, which the kernel
        // compares with 1 and 2.
        list.push_back({static_cast<float>(p.seed & 0xFFFFFu), uniformFloat(p.density),
                        static_cast<float>(static_cast<int>(p.silhouette)), p.secondary ? 1.0f : 0.0f});
    }
    return list;
}

EffectUniforms CCTVEffect::uniforms(const CCTVTrackingSettings& s, int width, int height, std::size_t patches,
                                    bool slipping, std::uint32_t frame) {
    const auto main = rgb(s.palette);
    const auto second = rgb(s.second);
    EffectUniforms u;
    // The count has the same cap as the list, so the kernel does not expect more patches than were
    // sent.
    u.p = {main[0], main[1], main[2], static_cast<float>(std::min(patches, kMaxPatches))};
    // The cell size comes from the overlay's own function, so that the blocks it paints over boxes
    // fall on the kernel's grid.
    u.q = {second[0], second[1], second[2], CCTVOverlay::cellSize(width, height, s.blockSize)};
    // The silhouette setting is scaled to a brightness limit: 0.5 gives 0.175, so with code 1
    // areas darker than that show through, and with code 2 those brighter than 0.825. The frame
    // number seeds the row slips and is wrapped at 100000 to stay exact as a float.
    u.r = {uniformFloat(s.silhouettes * 0.35), uniformFloat(s.displaced), slipping ? 1.0f : 0.0f,
           static_cast<float>(frame % 100000u)};
    return u;
}

bool CCTVEffect::drawBase(EffectEngine& engine, const Texture& source, const Texture& destination,
                          std::span<const CCTV::Patch> patches, const CCTVTrackingSettings& s,
                          std::uint32_t frame, bool slipping) {
    // The list holds two vectors a patch, hence the halved size below. Cells are sized from the
    // source while the kernel measures patches in destination pixels, so the two textures are
    // expected to have the same size.
    const std::vector<Vec4> list = patchList(patches);
    return engine.dispatch("cctvBase", {&source, &destination},
                           uniforms(s, source.width(), source.height(), list.size() / 2, slipping, frame),
                           list, destination.width(), destination.height());
}

bool CCTVEffect::encode(const EffectPass& pass) {
    const CCTVTrackingSettings& s = pass.settings.cctv;
    // The wanted kinds are set before the buffer is submitted, so a switch the user has just
    // changed already counts for this frame.
    reader_.setWanted({s.objects, s.face, s.body, s.hands});
    reader_.submit(pass.buffer);
    return encode(pass, reader_.latest());
}

bool CCTVEffect::encode(const EffectPass& pass, const SceneReader::Scene& scene) {
    settings_ = pass.settings.cctv;
    frame_ = pass.frame;
    tracks_ = tracker_.update(scene.things);
    keypoints_ = scene.keypoints;

    const bool replanned = planner_.update(pass.time, tracks_, plannerSettings(settings_));
    // A new plan sets the counter to 1, this frame is drawn as a jump, and the next frame without
    // a new plan brings it back to 0. The glitch thus lasts one frame unless plans follow one
    // another directly.
    if (replanned && settings_.jumpGlitch) {
        slipping_ = 1;
    } else if (slipping_ > 0) {
        --slipping_;
    }

    const std::vector<CCTV::Patch>& all = planner_.patches();
    // The same cap as in the list, so the overlay is not handed a patch that the kernel did not
    // get.
    const std::span<const CCTV::Patch> shown(all.data(), std::min(all.size(), kMaxPatches));
    const bool drawn =
        drawBase(pass.engine, pass.source, pass.destination, shown, settings_, frame_, slipping_ >= 1);
    // Reporting comes before the early return, so the log goes on even while the kernel fails.
    report(pass.engine.clock().mediaTime());
    if (!drawn) return false;

    // Everything is copied because settings, tracks and plan may have moved on by the time the
    // overlay runs. The wall time is for the clock in the header; reports run on media time.
    drawn_.push_back(CCTVFrame{settings_,
                               tracks_,
                               keypoints_,
                               {shown.begin(), shown.end()},
                               frame_,
                               slipping_,
                               pass.engine.clock().wallTime()});
    // With a ninth frame waiting, the oldest is given up and its overlay is not drawn.
    if (drawn_.size() > kCctvMaxWaiting) drawn_.pop_front();
    return true;
}

// Takes the frame out of the queue before drawing, so it is used once. With nothing waiting the
// buffer stays as it is.
void CCTVEffect::overlay(PixelBuffer& buffer) {
    if (drawn_.empty()) return;
    const CCTVFrame frame = std::move(drawn_.front());
    drawn_.pop_front();
    CCTVOverlay::draw(buffer, frame, lines_);
}

std::string CCTVEffect::reportLine(std::int64_t scenes, double readMilliseconds, std::size_t tracks,
                                   std::size_t patches) {
    // snprintf cuts a longer line off at the buffer's end rather than writing past it.
    char line[160];
    std::snprintf(line, sizeof line, "cctv: %lld scenes/s read=%.1fms tracks=%zu patches=%zu",
                  static_cast<long long>(scenes), readMilliseconds, tracks, patches);
    return line;
}

void CCTVEffect::report(double now) {
    // The first call only starts the period, so the first report comes at least a second later.
    if (!lastReport_) lastReport_ = now;
    if (now - *lastReport_ < 1.0) return;
    lastReport_ = now;
    // The counters are taken before the log check, so this happens once a period with logging off
    // as well, and a log switched on later does not start with a long backlog.
    const SceneReader::Counters counters = reader_.takeCounters();
    if (!Log::enabled()) return;
    // The mean time per scene: 0.36 s over 12 scenes is 30 ms. Without scenes it is 0, which
    // avoids a division by zero.
    const double read =
        counters.scenes > 0 ? counters.seconds / static_cast<double>(counters.scenes) * 1000.0 : 0.0;
    Log::print(reportLine(counters.scenes, read, tracks_.size(), planner_.patches().size()));
}

// The factory captures the reader by reference, so the reader must outlive this type and the
// effects made from it. The kernel's name here has to match the one that drawBase dispatches.
EffectType cctvEffectType(SceneReader& reader) {
    return {EffectKind::cctv, std::string(kCctvShader), {{"cctvBase", kCctvBaseKernel}}, [&reader] {
                return std::make_unique<CCTVEffect>(reader);
            }};
}

EffectType cctvEffectType() {
    // The process's reader is made on the first frame, not when the catalogue is listed.
    return {EffectKind::cctv, std::string(kCctvShader), {{"cctvBase", kCctvBaseKernel}}, [] {
                return std::make_unique<CCTVEffect>(SceneReader::shared());
            }};
}

}  // namespace orvane

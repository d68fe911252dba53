#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/model/blob_scene_look.h"
#include "app/model/blob_settings.h"
#include "app/model/cctv_tracking_settings.h"
#include "app/model/collage_settings.h"
#include "app/model/crt_guest_settings.h"
#include "app/model/crt_settings.h"
#include "app/model/datamosh_settings.h"
#include "app/model/dither_settings.h"
#include "app/model/effect_kind.h"
#include "app/model/glyph_settings.h"
#include "app/model/night_vision_settings.h"
#include "core/base/choice.h"
#include "app/model/slice_glitch_settings.h"
#include "app/model/specimen_scan_settings.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"
#include "core/window/effect_mix.h"

namespace orvane {

// Everything the user has set about the GPU effects: the chosen effect and how it is laid
// on, the random mix dealt to single windows, and one settings value per effect.
//
// Effects are kept as their stored strings: a string that names no kind loads, is stored
// again unchanged and is ignored wherever the settings are acted on.
struct EffectSettings {
    enum class Scope { frame, window };
    enum class MixRest { original, effect };

    using NightVision = NightVisionSettings;
    using Dither = DitherSettings;
    using CRT = CRTSettings;
    using Blob = BlobSettings;
    using Receipt = ReceiptSettings;
    using Datamosh = DatamoshSettings;
    using Datamosh2 = Datamosh2Settings;
    using CCTVTracking = CCTVTrackingSettings;
    using SliceGlitch = SliceGlitchSettings;
    using Glyphs = GlyphSettings;
    using Collage = CollageSettings;
    using SpecimenScan = SpecimenScanSettings;
    using Depth = DepthSettings;
    using CRTGuest = CRTGuestSettings;
    // `BlobSceneLook` keeps its own name; it is reached as EffectSettings::BlobSceneLook too.
    using BlobSceneLook = orvane::BlobSceneLook;

    // The stored string that means no effect.
    static constexpr std::string_view kNone = "none";

    std::string effect{kNone};
    Scope scope = Scope::frame;
    bool mixEnabled = false;
    bool mixRegular = false;
    std::vector<std::string> mixPool = defaultMixPool();
    std::map<std::string, double> mixChances = defaultMixChances();
    bool mixPerTrail = true;
    MixRest mixRest = MixRest::original;
    NightVision nightVision;
    Dither dither;
    CRT crt;
    Blob blob;
    Receipt receipt;
    Datamosh datamosh;
    Datamosh2 datamosh2;
    CCTVTracking cctv;
    SliceGlitch slice;
    Glyphs glyphs;
    Collage collage;
    SpecimenScan specimen;
    BlobSceneLook blobScene;
    Depth depth;
    CRTGuest crtGuest;

    bool operator==(const EffectSettings&) const = default;

    // Every kind's stored string, in kind order.
    static std::vector<std::string> defaultMixPool();
    // Every kind at 0.1.
    static std::map<std::string, double> defaultMixChances();

    // The kinds to render for a frame, in kind order without repeats. `previewing` is true
    // where the chosen effect is shown by itself rather than on dealt windows.
    std::vector<EffectKind> active(bool previewing) const;

    // The dealer's settings. The chances are the pool's kinds only (0.1 where the map has
    // none) and are not normalised here; `mixRest` is applied by the window director.
    EffectMix::Settings mix() const;

    Json encode() const;
    static Result<EffectSettings, JsonError> decode(const Json& j, std::string path = "$");

    template <class Self, class F>
    static void fields(Self& s, F&& f) {
        f("effect", s.effect);
        f("scope", s.scope);
        f("mixEnabled", s.mixEnabled);
        f("mixRegular", s.mixRegular);
        f("mixPool", s.mixPool);
        f("mixChances", s.mixChances);
        f("mixPerTrail", s.mixPerTrail);
        f("mixRest", s.mixRest);
        f("nightVision", s.nightVision);
        f("dither", s.dither);
        f("crt", s.crt);
        f("blob", s.blob);
        f("receipt", s.receipt);
        f("datamosh", s.datamosh);
        f("datamosh2", s.datamosh2);
        f("cctv", s.cctv);
        f("slice", s.slice);
        f("glyphs", s.glyphs);
        f("collage", s.collage);
        f("specimen", s.specimen);
        f("blobScene", s.blobScene);
        f("depth", s.depth);
        f("crtGuest", s.crtGuest);
    }
};

template <>
struct Choice<EffectSettings::Scope> {
    using E = EffectSettings::Scope;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {{{E::frame, "frame"}, {E::window, "window"}}};
    static constexpr E fallback = E::frame;
};

template <>
struct Choice<EffectSettings::MixRest> {
    using E = EffectSettings::MixRest;
    static constexpr std::array<ChoiceCase<E>, 2> cases = {
        {{E::original, "original"}, {E::effect, "effect"}}};
    static constexpr E fallback = E::original;
};

}  // namespace orvane

/*
 * Turns sound into a score for each class name, for a whole file or a live stream. `load` pairs an
 * ONNX network with its list of names and refuses a model whose declared input or trial scores do
 * not fit. `patch` turns samples into a log-mel picture and `scores` runs the network on it;
 * `classify` does both for windows along a file. For a stream, `feed` posts arrays to a serial
 * queue, where they are resampled into a rolling window that is scored whenever enough new sound
 * has come. That window, its counter and the resampler are used in the queue's blocks and so need
 * no lock, while the network has one of its own.
 */
#include "app/sound/yamnet_classifier.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "app/sound/audio_file_decoder.h"
#include "core/sound/audio_set_names.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr double melLow = 185.16953880526845;  // mel(125 Hz)
constexpr double melSpan = 2588.162314876207;  // mel(7 500 Hz) − mel(125 Hz)

// Hertz to mel with the natural logarithm; 125 Hz gives about 185.17, the lower edge above. Both
// constants must come from this same formula, since `melMatrix` compares their points with its
// results.
double mel(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

// Built once, on first use; the language makes that safe between threads.
const std::vector<float>& hannWindow() {
    static const std::vector<float> table = [] {
        // Divides by `window`, not `window − 1`, so this is the periodic form: it starts at 0,
        // reaches 1 at the middle and does not come back to 0 on its last value.
        std::vector<float> w(YAMNet::window);
        for (int i = 0; i < YAMNet::window; ++i)
            w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / YAMNet::window));
        return w;
    }();
    return table;
}

std::optional<std::vector<std::string>> readNames(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Told not to throw, the parser returns a discarded value for broken JSON. That is not an
    // array, so the next check covers it too.
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& item : json) {
        // One entry that is not a string rejects the whole list: names are matched to scores by
        // position, and skipping one would shift the rest.
        if (!item.is_string()) return std::nullopt;
        names.push_back(item.get<std::string>());
    }
    return names;
}

// Just enough of the protocol buffer wire format to walk an ONNX file's fields.
class WireReader {
public:
    explicit WireReader(std::string_view bytes) : rest_(bytes) {}

    struct Field {
        std::uint64_t number = 0;
        std::uint64_t value = 0;                // a varint's value
        std::optional<std::string_view> bytes;  // a length-delimited field's content
    };

    // The next field; none at the end or at bytes that do not parse (`failed` then tells).
    std::optional<Field> next() {
        if (rest_.empty() || failed_) return std::nullopt;
        const auto key = varint();
        if (!key) return fail();
        // The key holds the field number above three bits of wire type: 0x3A is 58, so number 7
        // and type 2, a length-delimited field.
        Field field{*key >> 3, 0, std::nullopt};
        switch (*key & 7) {
            case 0:
                if (auto v = varint()) {
                    field.value = *v;
                    return field;
                }
                return fail();
            // Fixed 8-byte and 4-byte values are stepped over, not read: the field comes back with
            // value 0 and no bytes.
            case 1:
                return skip(8) ? std::optional(field) : fail();
            case 2: {
                const auto length = varint();
                // The length comes from the file, so it is compared with what is left before
                // anything is cut off.
                if (!length || *length > rest_.size()) return fail();
                field.bytes = rest_.substr(0, *length);
                rest_.remove_prefix(*length);
                return field;
            }
            case 5:
                return skip(4) ? std::optional(field) : fail();
            // Other wire types have no length this reader knows, so it cannot find the next field
            // and gives up.
            default:
                return fail();
        }
    }
    bool failed() const { return failed_; }

private:
    std::optional<std::uint64_t> varint() {
        std::uint64_t v = 0;
        // Seven bits a byte, lowest first, until a byte without the top bit: 0x80 0x06 gives 0 +
        // (6 << 7) = 768. Ten bytes at most, so the shift stays below 64; running out of bytes or
        // a tenth byte that still continues gives nothing.
        for (int shift = 0; shift < 64 && !rest_.empty(); shift += 7) {
            const auto byte = static_cast<std::uint8_t>(rest_.front());
            rest_.remove_prefix(1);
            v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return v;
        }
        return std::nullopt;
    }
    bool skip(std::size_t n) {
        if (n > rest_.size()) return false;
        rest_.remove_prefix(n);
        return true;
    }
    std::optional<Field> fail() {
        failed_ = true;
        return std::nullopt;
    }

    // A view into the caller's buffer, as is the content of each field handed out, so the buffer
    // must outlive both.
    std::string_view rest_;
    bool failed_ = false;
};

// The first length-delimited field `number` of a message.
std::optional<std::string_view> firstMessage(std::string_view message, std::uint64_t number) {
    WireReader reader(message);
    // A field with the right number but another wire type is passed over.
    while (auto field = reader.next())
        if (field->number == number && field->bytes) return field->bytes;
    return std::nullopt;
}

// A graph input as the model declares it: its element type (0 when not given) and its sizes,
// 0 standing for a size left open.
struct DeclaredInput {
    std::uint64_t elementType = 0;
    std::vector<std::int64_t> sizes;
};

// The declared inputs of an ONNX model by name; none when the file is not one.
std::optional<std::map<std::string, DeclaredInput>> declaredInputs(std::string_view model) {
    const auto graph = firstMessage(model, 7);  // ModelProto.graph
    if (!graph) return std::nullopt;
    std::map<std::string, DeclaredInput> inputs;
    WireReader reader(*graph);
    while (auto field = reader.next()) {
        if (field->number != 11 || !field->bytes) continue;  // GraphProto.input
        std::string name;
        DeclaredInput input;
        WireReader info(*field->bytes);
        while (auto part = info.next()) {
            // Copied, since the map may outlive the model's bytes.
            if (part->number == 1 && part->bytes) name = std::string(*part->bytes);
            if (part->number != 2 || !part->bytes) continue;    // ValueInfoProto.type
            const auto tensor = firstMessage(*part->bytes, 1);  // TypeProto.tensor_type
            if (!tensor) continue;
            WireReader type(*tensor);
            while (auto t = type.next()) {
                if (t->number == 1 && !t->bytes) input.elementType = t->value;
                if (t->number != 2 || !t->bytes) continue;  // the shape
                WireReader shape(*t->bytes);
                while (auto dim = shape.next()) {
                    if (dim->number != 1 || !dim->bytes) continue;
                    // Each dimension adds exactly one entry, even an open one, so the number of
                    // sizes is the declared rank.
                    std::int64_t size = 0;  // a named size (dim_param) is open
                    WireReader d(*dim->bytes);
                    while (auto v = d.next())
                        if (v->number == 1 && !v->bytes) size = static_cast<std::int64_t>(v->value);
                    input.sizes.push_back(size);
                }
            }
        }
        // If a name is declared twice, the later input replaces the earlier one.
        inputs[name] = std::move(input);
    }
    // Only a break in the graph's own fields rejects the result. One inside a nested message
    // merely ends that message, keeping what was read before it.
    if (reader.failed()) return std::nullopt;
    return inputs;
}

std::string sizesText(const std::vector<std::int64_t>& sizes) {
    std::string text;
    // Sizes 1, 0 and 64 read "1 × ? × 64".
    for (std::size_t i = 0; i < sizes.size(); ++i)
        text += (i ? " × " : "") + (sizes[i] > 0 ? std::to_string(sizes[i]) : std::string("?"));
    return text;
}

// Why the model does not take a 1 × 96 × 64 float patch named "patch", as far as its file
// declares; nothing when it does or declares nothing readable.
std::optional<std::string> patchInputFault(const fs::path& model) {
    std::ifstream in(model, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto inputs = declaredInputs(bytes);
    // An unreadable declaration is no fault here: `load` still has the trial patch to judge the
    // model by.
    if (!inputs || inputs->empty()) return std::nullopt;
    const auto found = inputs->find("patch");
    if (found == inputs->end()) return "the model has no input \"patch\"";
    const DeclaredInput& patch = found->second;
    constexpr std::uint64_t kFloat = 1;
    // A type that was not given (0) passes; one that was must be float.
    if (patch.elementType != 0 && patch.elementType != kFloat)
        return std::string("the model's input \"patch\" does not take 32-bit floats");
    const std::vector<std::int64_t> wanted{1, YAMNet::frames, YAMNet::bands};
    // The rank must match, and each size must be open or equal: 1 × ? × 64 fits, 1 × 64 × 96 does
    // not. An input with no sizes at all is let through below.
    bool fits = patch.sizes.size() == wanted.size();
    for (std::size_t i = 0; fits && i < wanted.size(); ++i)
        fits = patch.sizes[i] <= 0 || patch.sizes[i] == wanted[i];
    if (!fits && !patch.sizes.empty())
        return "the model's input \"patch\" is " + sizesText(patch.sizes) + ", not " + sizesText(wanted);
    return std::nullopt;
}

// Why the model's scores for a patch of silence cannot be used; nothing when they can.
std::optional<std::string> trialFault(YAMNet& yamnet) {
    const auto scores =
        yamnet.scores(std::vector<float>(static_cast<std::size_t>(YAMNet::frames) * YAMNet::bands, 0.0f));
    if (!scores) return std::string("the model gives no scores for a 1 × 96 × 64 patch");
    if (std::ssize(*scores) != YAMNet::classCount)
        return "the model gives " + std::to_string(scores->size()) + " scores for a patch, not " +
               std::to_string(YAMNet::classCount);
    // Catches NaN and infinity, which would otherwise travel on into the confidences.
    if (!std::all_of(scores->begin(), scores->end(), [](double v) { return std::isfinite(v); }))
        return std::string("the model gives scores that are not finite numbers");
    return std::nullopt;
}

}  // namespace

fs::path YAMNet::modelFile() { return Paths::shared().supportFolder() / "Models" / "YAMNet.onnx"; }

// Works on a copy of the path and swaps only the extension, so "YAMNet.onnx" has its names beside
// it in "YAMNet.json".
fs::path YAMNet::classesFile(const fs::path& model) { return fs::path(model).replace_extension(".json"); }

bool YAMNet::isInstalled(const fs::path& model) {
    std::error_code ec;
    // On failure `file_size` returns the largest value, which is above 0, so the error code has to
    // be checked after it.
    return fs::is_regular_file(model, ec) && fs::file_size(model, ec) > 0 && !ec;
}

std::shared_ptr<YAMNet> YAMNet::load(const fs::path& model) {
    // A missing model or an unusable list of names gives null without a log line; the failures
    // further down are logged with their reason.
    if (!isInstalled(model)) return nullptr;
    auto names = readNames(classesFile(model));
    if (!names || std::ssize(*names) != classCount) return nullptr;
    std::shared_ptr<YAMNet> yamnet(new YAMNet());
    yamnet->names_ = std::move(*names);
    std::string error;
    if (const auto kit = VisionKit::open(); !kit) {
        error = kit.error();
    } else if (auto net = (*kit)->loadSoundNetwork(model); !net) {
        error = net.error();
    } else {
        yamnet->kit_ = *kit;
        yamnet->net_ = std::move(net).value();
    }
    if (error.empty()) {
        // Comes before the trial because it can say what is wrong with the input, where a failed
        // trial only shows that no scores came.
        if (auto fault = patchInputFault(model)) error = *fault;
    }
    // A trial patch of silence: a model that cannot score one would fail on every patch, and
    // scores that are not one finite number a class would be read against the wrong names.
    if (error.empty()) {
        if (auto fault = trialFault(*yamnet)) error = *fault;
    }
    if (!error.empty()) {
        if (Log::enabled()) Log::print("YAMNet failed to load: " + error);
        return nullptr;
    }
    return yamnet;
}

const std::vector<float>& YAMNet::melMatrix() {
    static const std::vector<float> table = [] {
        // One row of `bands` weights for each FFT bin, so the weight of bin k in band b is at k ×
        // bands + b, the index `patch` uses.
        std::vector<float> m(static_cast<std::size_t>(fftBins) * bands, 0.0f);
        std::vector<double> points(bands + 2);
        // Evenly spaced in mel, with two more points than bands, because each triangle needs a
        // left edge, a peak and a right edge. For 64 bands the step is 2588.16 / 65, about 39.82,
        // so band 0 peaks near 224.99.
        for (int j = 0; j < bands + 2; ++j) points[j] = melLow + j * melSpan / (bands + 1);
        // Bin 0, the constant part of the sound, keeps weight 0 in every band.
        for (int k = 1; k < fftBins; ++k) {
            const double value = mel(k * (rate / 2) / (fftBins - 1));
            for (int b = 0; b < bands; ++b) {
                const double l = points[b], c = points[b + 1], u = points[b + 2];
                // The lower of the rising and falling slopes, never below 0. Halfway between l and
                // c they are 0.5 and 1.5, giving 0.5; at c both are 1; outside l to u one of them
                // is negative.
                const double w = std::max(0.0, std::min((value - l) / (c - l), (u - value) / (u - c)));
                m[static_cast<std::size_t>(k) * bands + b] = static_cast<float>(w);
            }
        }
        return m;
    }();
    return table;
}

std::vector<float> YAMNet::patch(std::span<const float> samples) const {
    // Too few samples give an empty patch, which `scores` then refuses by its size. Extra samples
    // are ignored, so `classify` can hand over everything from a window's start.
    if (std::ssize(samples) < patchSamples) return {};
    const auto& hann = hannWindow();
    const auto& weights = melMatrix();
    std::vector<float> framesIn(static_cast<std::size_t>(frames) * fftSize, 0.0f);
    for (int f = 0; f < frames; ++f) {
        float* row = framesIn.data() + static_cast<std::size_t>(f) * fftSize;
        // Each frame starts `hop` samples after the one before. The rest of its row stays zero,
        // padding the window up to the FFT size.
        for (int i = 0; i < window; ++i) row[i] = samples[f * hop + i] * hann[i];
    }
    const std::vector<float> spectrum = kit_->rowSpectra(framesIn, frames, fftSize);
    if (spectrum.empty()) return {};
    std::vector<float> out(static_cast<std::size_t>(frames) * bands);
    std::vector<float> magnitude(fftBins);
    for (int f = 0; f < frames; ++f) {
        // (real, imaginary) pairs.
        const float* bins = spectrum.data() + static_cast<std::size_t>(f) * fftSize * 2;
        // The rows hold `fftSize` complex values, but the spectrum of real samples mirrors itself,
        // so the first `fftBins` are enough.
        for (int k = 0; k < fftBins; ++k) magnitude[k] = std::hypot(bins[2 * k], bins[2 * k + 1]);
        for (int b = 0; b < bands; ++b) {
            double e = 0;
            for (int k = 0; k < fftBins; ++k)
                e += magnitude[k] * weights[static_cast<std::size_t>(k) * bands + b];
            // The added 0.001 keeps the logarithm finite: a band with no energy becomes about
            // −6.91 instead of minus infinity.
            out[static_cast<std::size_t>(f) * bands + b] = static_cast<float>(std::log(e + 0.001));
        }
    }
    return out;
}

std::optional<std::vector<double>> YAMNet::scores(std::span<const float> patch) {
    // Checked before the network is called, because the shape passed below promises exactly this
    // many values.
    if (std::ssize(patch) != frames * bands) return std::nullopt;
    static constexpr int shape[] = {1, frames, bands};
    // One patch at a time goes through the network, whichever threads ask.
    std::lock_guard lock(netLock_);
    return net_->scores(patch, shape);
}

std::vector<YAMNet::Entry> YAMNet::classify(const fs::path& file) {
    auto samples = read(file, rate);
    if (!samples) return {};
    // A short file gets its silence in front, so its sound ends where the window ends, and the
    // loop below makes exactly one pass.
    if (std::ssize(*samples) < patchSamples)
        samples->insert(samples->begin(), patchSamples - samples->size(), 0.0f);
    std::vector<Entry> entries;
    constexpr std::ptrdiff_t step = static_cast<std::ptrdiff_t>(rate / 2);
    // Windows start half a second apart and must fit whole, so a remainder shorter than a step at
    // the end gets no window of its own.
    for (std::ptrdiff_t s = 0; s + patchSamples <= std::ssize(*samples); s += step) {
        const auto values = scores(patch(std::span(*samples).subspan(static_cast<std::size_t>(s))));
        if (!values) continue;
        // The time is the end of the window in seconds, not its start. A window that could not be
        // scored is left out rather than reported empty.
        entries.push_back({(s + patchSamples) / rate, AudioSetNames::confidences(names_, *values, 0)});
    }
    return entries;
}

std::optional<std::vector<float>> YAMNet::read(const fs::path& file, double rate) {
    // Written as a negated range so that NaN is refused too. The upper bound keeps the rounded
    // rate within an int.
    if (!(rate >= 1 && rate <= 1e6)) return std::nullopt;
    auto decoded = AudioFileDecoder::decode(file, 1, static_cast<int>(std::lround(rate)),
                                            std::numeric_limits<std::size_t>::max());
    if (!decoded) return std::nullopt;
    return std::move(decoded->samples);
}

struct StreamResampler::Converter {
    SwrContext* swr = nullptr;
    // Owns the context; `swr_free` accepts a null one, so an unfilled `Converter` can be destroyed
    // as well.
    ~Converter() { swr_free(&swr); }
};

StreamResampler::StreamResampler(double target) : target_(target) {}

StreamResampler::~StreamResampler() = default;

namespace {

// The sound library's converter at its highest quality: the SoX engine at its finest
// precision where the library has it, else its own engine with a long Kaiser-windowed filter.
SwrContext* makeConverter(int from, int to) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    for (const bool sox : {true, false}) {
        SwrContext* swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, to, &mono, AV_SAMPLE_FMT_FLT, from, 0,
                                nullptr) < 0)
            return nullptr;
        // Options take effect at `swr_init`, so they are set first. If setting one fails, or the
        // library turns out at init to lack the SoX engine, the context is freed and the second
        // pass tries the built-in one.
        const bool set = sox ? av_opt_set(swr, "resampler", "soxr", 0) >= 0 &&
                                   av_opt_set_double(swr, "precision", 28, 0) >= 0
                             : av_opt_set_int(swr, "filter_size", 64, 0) >= 0 &&
                                   av_opt_set_int(swr, "phase_shift", 14, 0) >= 0 &&
                                   av_opt_set_double(swr, "cutoff", 0.97, 0) >= 0;
        if (set && swr_init(swr) >= 0) return swr;
        swr_free(&swr);
    }
    return nullptr;
}

}  // namespace

std::vector<float> StreamResampler::process(std::span<const float> samples, double rate) {
    // `!(rate > 0)` also refuses NaN, which a plain `rate <= 0` would let through.
    if (samples.empty() || !(rate > 0) || !std::isfinite(rate)) return {};
    if (rate == target_) return {samples.begin(), samples.end()};
    // The converter keeps filter history between calls, so arrays of one stream join without a
    // seam. Because of that delay a call may return fewer samples than the ratio suggests, or
    // none. A new rate needs a new converter, as the ratio is fixed at init.
    if (!converter_ || rate != sourceRate_) {
        const bool whole = rate == std::round(rate) && rate <= std::numeric_limits<int>::max();
        if (SwrContext* swr =
                whole ? makeConverter(static_cast<int>(rate), static_cast<int>(target_)) : nullptr) {
            converter_ = std::make_unique<Converter>();
            converter_->swr = swr;
            sourceRate_ = rate;
        }
    }
    if (!converter_) return {};
    std::vector<float> out;
    constexpr std::size_t piece = 1 << 20;  // the converter counts in int
    // 2,500,000 samples go through as two pieces of 1,048,576 and one of 402,848.
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        const int count = static_cast<int>(std::min(piece, samples.size() - at));
        // An upper bound that includes samples the converter still holds. The output grows by this
        // much and is then cut back to what was really made.
        const int room = swr_get_out_samples(converter_->swr, count);
        if (room < 0) return out;
        const std::size_t before = out.size();
        out.resize(before + static_cast<std::size_t>(room));
        auto* to = reinterpret_cast<std::uint8_t*>(out.data() + before);
        const auto* from = reinterpret_cast<const std::uint8_t*>(samples.data() + at);
        const int made = swr_convert(converter_->swr, &to, room, &from, count);
        // On an error the piece's room is removed again, and the output of the pieces before it is
        // still returned.
        out.resize(before + static_cast<std::size_t>(std::max(made, 0)));
        if (made < 0) return out;
    }
    return out;
}

void StreamResampler::reset() {
    // Dropping the converter drops its history too, so sound from before the reset cannot leak
    // into what follows.
    converter_.reset();
    sourceRate_ = 0;
}

YAMNetClassifier::YAMNetClassifier(std::shared_ptr<YAMNet> yamnet, SoundHeard heard)
    : yamnet_(std::move(yamnet)),
      heard_(std::move(heard)),
      recent_(YAMNet::patchSamples, 0.0f),
      queue_(std::make_unique<SerialQueue>("orvane.yamnet")) {}

// Stopped before any member is destroyed, since the queued blocks use `this`.
YAMNetClassifier::~YAMNetClassifier() { queue_->stop(SerialQueue::StopMode::drop); }

void YAMNetClassifier::feed(std::vector<float> samples, double sampleRate) {
    queue_->async([this, samples = std::move(samples), sampleRate] { hear(samples, sampleRate); });
}

void YAMNetClassifier::reset() {
    // Queued like the arrays, so those fed before the reset are heard first and those fed after it
    // start from a silent window.
    queue_->async([this] {
        std::fill(recent_.begin(), recent_.end(), 0.0f);
        sinceLast_ = 0;
        resampler_.reset();
    });
}

void YAMNetClassifier::flush() {
    // An empty block run synchronously: on a serial queue it returns only once everything queued
    // before it is done.
    queue_->sync([] {});
}

void YAMNetClassifier::hear(const std::vector<float>& samples, double sampleRate) {
    assert(queue_->isCurrent());
    const auto resampled = resampler_.process(samples, sampleRate);
    if (resampled.empty()) return;
    const std::size_t size = recent_.size();
    // The window keeps its length: as many old samples leave the front as new ones join the end.
    // An array longer than the window replaces it with its own last `patchSamples` samples.
    const std::size_t taken = std::min(resampled.size(), size);
    recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(taken));
    recent_.insert(recent_.end(), resampled.end() - static_cast<std::ptrdiff_t>(taken), resampled.end());
    // Capped: one report is the most any array gives, and the count cannot overflow.
    sinceLast_ += static_cast<int>(std::min<std::size_t>(resampled.size(), reportEvery));
    // Counts resampled samples, so the pace of reports does not depend on the source's rate. An
    // early report may find part of the window still holding the silence it began with.
    if (sinceLast_ < reportEvery) return;
    // Restarted before the model is tried, so a missing model or a failed patch waits a full
    // interval rather than trying again on the next array.
    sinceLast_ = 0;
    if (!yamnet_) return;
    const auto values = yamnet_->scores(yamnet_->patch(recent_));
    if (!values) return;
    // Runs on the classifier's queue, so a slow handler delays the arrays waiting behind it.
    if (heard_) heard_(AudioSetNames::confidences(yamnet_->names(), *values, 0.05));
}

}  // namespace orvane

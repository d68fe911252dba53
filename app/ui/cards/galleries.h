#pragma once

#include <filesystem>
#include <memory>

class QWidget;

namespace orvane {

class AppModel;
struct StyleSamples;

// The views the picture exports render, each built when its export starts and laid out at
// its fitting size at one pixel per point. Main thread only, but for the samples' files.

// The take setup cards, bound to `model`.
std::unique_ptr<QWidget> makeSetupCards(AppModel& model);
// The sample light cards in a row, one for each state the card can be in.
std::unique_ptr<QWidget> makeLightCardSamples();
// Five sample sound cards in a row. Their files, as the style samples' below, go in `scratch`,
// a folder the caller owns and removes: a run that ends while a gallery is shown leaves nothing
// behind.
std::unique_ptr<QWidget> makeSoundCardSamples(const std::filesystem::path& scratch);
// The sample wallpapers of the style cards. Any thread: writing their copies takes a while, so
// an export makes them in the background.
std::shared_ptr<const StyleSamples> makeStyleSamples(const std::filesystem::path& scratch);
// Ten sample style cards in five rows of two, the sample wallpapers their own.
std::unique_ptr<QWidget> makeStyleCardSamples(std::shared_ptr<const StyleSamples> samples);
// Whether every picture of the style gallery's cards is drawn.
bool styleCardSamplesReady(const QWidget& gallery);
// The take-music design sample with its first values.
std::unique_ptr<QWidget> makeLanguageSample();

}  // namespace orvane

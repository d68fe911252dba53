/*
 * Checks how microphones are listed, sorted, given icons and kept up to date. The first tests call
 * the static functions on hand-made devices and need no audio system. The watching tests change a
 * fake audio system and then drain a fake main queue, because the model takes up a change only
 * when its queued work runs. The last test covers a model built from a fixed list, which follows
 * nothing.
 */
#include "app/sound/mic_devices.h"

#include <gtest/gtest.h>

#include "platform/audio/audio_system_fake.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"

namespace orvane {
namespace {

// Makes a hardware source unless told otherwise. monitorOf is left unset, so a test that wants a
// monitor sets it afterwards.
AudioDevice source(std::string name, std::string description, std::string bus, bool hardware = true,
                   std::string formFactor = "") {
    AudioDevice d;
    d.name = std::move(name);
    d.description = std::move(description);
    d.bus = std::move(bus);
    d.hardware = hardware;
    d.formFactor = std::move(formFactor);
    d.channels = 2;
    d.sampleRate = 48000;
    return d;
}

// Keeps the list's order, so comparing ids checks the sorting as well as the content.
std::vector<std::string> ids(const std::vector<MicDevices::Device>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.id);
    return out;
}

TEST(MicDevicesTest, SortsBuiltInThenOrdinaryThenVirtualAndLeavesMonitorsOut) {
    AudioDevice monitor = source("sink.monitor", "Monitor of Speakers", "pci");
    monitor.monitorOf = "sink";
    // Given out of order on purpose. Within the built-in group the description decides, without
    // regard to case: "alpha internal" comes before "Zeta Internal", though a plain byte
    // comparison would put the capital Z first.
    const auto list = MicDevices::devicesOf({
        source("combo", "Combined", "", false),
        source("usb", "USB Mic", "usb"),
        monitor,
        source("zeta", "Zeta Internal", "pci", true, "internal"),
        source("alpha", "alpha internal", "pci", true, "internal"),
    });
    EXPECT_EQ(ids(list), (std::vector<std::string>{"alpha", "zeta", "usb", "combo"}));
    EXPECT_TRUE(list[0].builtIn);
    EXPECT_EQ(list[3].icon, "waveform");
    EXPECT_TRUE(list[3].isVirtual);
}

TEST(MicDevicesTest, IconsFollowTheDeviceKindAndName) {
    struct Case {
        AudioDevice device;
        std::string icon;
    };
    // The form factor is not the only sign of a laptop: case c has none and is known by its
    // description, while d, on the same bus, becomes a desktop. Cases e and f contain the whole
    // name of g yet have icons of their own, so the longer names must win. Case h has no telling
    // name and falls back on its bus, and i shows that a display's name outweighs usb, which alone
    // gives the plain mic of j.
    const std::vector<Case> cases = {
        {source("a", "MacBook Pro Microphone", "pci", true, "internal"), "laptopcomputer"},
        {source("b", "Встроенный микрофон", "pci", true, "internal"), "laptopcomputer"},
        {source("c", "Built-in Audio Analog Stereo", "pci"), "laptopcomputer"},
        {source("d", "HDA Intel PCH", "pci"), "desktopcomputer"},
        {source("e", "AirPods Max", "bluetooth"), "airpodsmax"},
        {source("f", "Someone's AirPods Pro", "bluetooth"), "airpods.pro"},
        {source("g", "AirPods", "bluetooth"), "airpods"},
        {source("h", "WH-1000XM4", "bluetooth"), "headphones"},
        {source("i", "LG UltraFine Display Audio", "usb"), "display"},
        {source("j", "Blue Yeti", "usb"), "mic"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MicDevices::iconOf(c.device).first, c.icon) << c.device.description;
        EXPECT_FALSE(MicDevices::iconOf(c.device).second) << c.device.description;
    }
}

// Holds two ordinary microphones with "one" as the default, and counts the model's two signals
// apart.
class WatchingMicDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio->addSource(source("one", "One", "usb"));
        audio->addSource(source("two", "Two", "usb"));
        audio->setDefaults("one", std::nullopt);
    }

    // Connect after building the model and before the changes to be counted. The connections end
    // with the model, which each test keeps as a local, so the counters outlive them.
    void count(MicDevices& m) {
        QObject::connect(&m, &MicDevices::listChanged, [this] { ++listChanges; });
        QObject::connect(&m, &MicDevices::defaultInputChanged, [this] { ++defaultChanges; });
    }

    FakeClock clock;
    // Built from clock, which must therefore be declared before it.
    FakeMainQueue queue{clock};
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    int listChanges = 0;
    int defaultChanges = 0;
};

TEST_F(WatchingMicDevicesTest, FollowsDefaultAndListChangesSeparately) {
    MicDevices m(audio, &queue);
    EXPECT_EQ(ids(m.list()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(m.defaultName(), "One");
    // Counting begins before start, so the zero list changes expected below also show that
    // starting announces no new list.
    count(m);
    m.start();

    // Only the default moves here. The drain is needed before looking, as the news travels through
    // the queue.
    audio->setDefaults("two", std::nullopt);
    queue.drain();
    EXPECT_EQ(m.defaultID(), "two");
    EXPECT_EQ(m.defaultName(), "Two");
    EXPECT_EQ(listChanges, 0);
    EXPECT_EQ(defaultChanges, 1);

    // The reverse: a new device changes the list, and the default's count must stay at 1.
    audio->addSource(source("three", "Three", "usb"));
    queue.drain();
    EXPECT_EQ(m.list().size(), 3u);
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(defaultChanges, 1);

    // A monitor as the server's default is no default input.
    AudioDevice monitor = source("m.monitor", "Monitor", "pci");
    monitor.monitorOf = "m";
    audio->addSource(monitor);
    audio->setDefaults("m.monitor", std::nullopt);
    queue.drain();
    EXPECT_EQ(m.defaultID(), std::nullopt);
    EXPECT_EQ(m.defaultName(), std::nullopt);
    EXPECT_EQ(m.list().size(), 3u);
}

TEST_F(WatchingMicDevicesTest, StartsOnceAndStopsWatching) {
    MicDevices m(audio, &queue);
    m.start();
    // The second start must add nothing that outlives a single stop, which is checked below.
    m.start();
    audio->remove("two");
    queue.drain();
    EXPECT_EQ(ids(m.list()), (std::vector<std::string>{"one"}));

    m.stop();
    EXPECT_FALSE(m.watching());
    audio->addSource(source("two", "Two", "usb"));
    queue.drain();
    EXPECT_EQ(m.list().size(), 1u);
    // Starting again reads the list at once: the device added while stopped appears without a
    // drain.
    m.start();
    EXPECT_EQ(m.list().size(), 2u);

    // A model gone before its queued reload runs is left alone.
    {
        MicDevices gone(audio, &queue);
        gone.start();
        // Queues a reload for both models, and the inner one is destroyed before the drain. The
        // reload must not touch it, while the outer model still drops to one device.
        audio->remove("two");
    }
    queue.drain();
    EXPECT_EQ(m.list().size(), 1u);
}

// The default id is kept as given even when no listed device has it, but a name can come only from
// the list: "b" gives an id without a name.
TEST(FixedMicDevicesTest, NeverWatchesAndNamesOnlyAListedDefault) {
    const std::vector<MicDevices::Device> devices = {{"a", "A", "mic", false, false}};
    MicDevices listed(devices, "a");
    EXPECT_EQ(listed.defaultName(), "A");
    MicDevices unlisted(devices, "b");
    EXPECT_EQ(unlisted.defaultID(), "b");
    EXPECT_EQ(unlisted.defaultName(), std::nullopt);
    unlisted.start();
    EXPECT_FALSE(unlisted.watching());
    EXPECT_TRUE(unlisted.fixed());
}

}  // namespace
}  // namespace orvane

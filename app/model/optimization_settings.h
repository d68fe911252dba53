#pragma once

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/choice.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// Nine independent savings under one master switch. The settings window shows and toggles
// them; the command line can override them for one run without storing anything.
//
// Engines on other threads never touch the object: they read the published snapshot,
//
//     OptimizationSettings::current().inEffect(OptimizationSettings::Item::history8)
//
// which costs one lock and a small copy. The camera, for instance, caps itself at 30 frames
// a second while `camera30` is in effect (a positive `ORVANE_CAMERA_FPS` goes first); the
// shell restarts the source from `onChange` when the item changes.
//
// The object itself belongs to the main thread. Every real change of `enabled` or `items`
// sends `changed`, then publishes: stores the value (unless `persists` is off), replaces the
// shared snapshot and calls `onChange` with the old and new snapshots.
class OptimizationSettings : public QObject {
    Q_OBJECT

public:
    // Stored by these names; `all` lists them in the order the settings page shows.
    enum class Item {
        lightWindows,
        camera30,
        slowNets,
        fade12,
        noGroupOpacity,
        history8,
        noWidePass,
        opaqueBar,
        pool60
    };
    static constexpr std::array<Item, 9> all = {Item::lightWindows, Item::camera30,       Item::slowNets,
                                                Item::fade12,       Item::noGroupOpacity, Item::history8,
                                                Item::noWidePass,   Item::opaqueBar,      Item::pool60};

    static std::string_view title(Item item);
    static std::string_view hint(Item item);

    struct Snapshot {
        bool enabled = false;
        std::set<Item> items;

        // With the master switch off no item is in effect, whatever `items` holds.
        bool inEffect(Item item) const { return enabled && items.contains(item); }
        bool operator==(const Snapshot&) const = default;
    };

    // The copy that engines read, behind its own lock. The process has one (`processShared`);
    // tests hand each instance their own.
    class SharedSnapshot {
    public:
        explicit SharedSnapshot(Snapshot initial) : value_(std::move(initial)) {}
        Snapshot read() const {
            std::lock_guard lock(mutex_);
            return value_;
        }
        void write(Snapshot value) {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
        }

    private:
        mutable std::mutex mutex_;
        Snapshot value_;
    };

    enum class Property { enabled, items };

    static constexpr std::string_view enabledKey = "optimization";
    static constexpr std::string_view itemsKey = "optimizationItems";

    // Reads the stored choice: the master switch defaults to `machineIsWeak`, the items to all
    // nine. Replaces `shared`'s value with it.
    OptimizationSettings(std::shared_ptr<UserDefaults> defaults, bool machineIsWeak, SharedSnapshot& shared);
    OptimizationSettings(const OptimizationSettings&) = delete;
    OptimizationSettings& operator=(const OptimizationSettings&) = delete;

    // The process's instance, made on first use on the main thread from the standard user
    // defaults, so the file-backed store must be installed before.
    static OptimizationSettings& shared();

    // The process's published snapshot, from any thread. Until `shared()` exists it holds the
    // machine's default: the master switch on for a weak machine, all nine items.
    static SharedSnapshot& processShared();
    static Snapshot current() { return processShared().read(); }

    bool enabled() const { return enabled_; }
    const std::set<Item>& items() const { return items_; }
    Snapshot snapshot() const { return {enabled_, items_}; }

    void setEnabled(bool enabled);
    void setItems(std::set<Item> items);
    void set(Item item, bool on);

    // When false, changes are not written to the user defaults. A command-line run turns it
    // off so its choice stays with the run.
    bool persists() const { return persists_; }
    void setPersists(bool persists) { persists_ = persists; }

    // The value of `--optimize` for this run only: "off"/"none", "on"/"all", or a
    // comma-separated list of item names (unknown names ignored; none known means off).
    void override(std::string_view value);

    // The launch step: `--optimize` when given, else `--defaults` switches everything off;
    // neither is stored.
    void applyCommandLine(const std::optional<std::string>& optimize, bool defaults);

    // Called after every publication with the previous and the new snapshot.
    std::function<void(const Snapshot& old, const Snapshot& now)> onChange;

    // "optimization: off", or the items in effect by name, sorted, joined by ",".
    static std::string logLine(const Snapshot& snapshot);

signals:
    void changed(orvane::OptimizationSettings::Property property);

private:
    void publish(Property property);

    std::shared_ptr<UserDefaults> defaults_;
    SharedSnapshot& shared_;
    bool enabled_ = false;
    std::set<Item> items_;
    Snapshot published_;
    bool persists_ = true;
};

template <>
struct Choice<OptimizationSettings::Item> {
    using I = OptimizationSettings::Item;
    static constexpr std::array<ChoiceCase<I>, 9> cases{{{I::lightWindows, "lightWindows"},
                                                        {I::camera30, "camera30"},
                                                        {I::slowNets, "slowNets"},
                                                        {I::fade12, "fade12"},
                                                        {I::noGroupOpacity, "noGroupOpacity"},
                                                        {I::history8, "history8"},
                                                        {I::noWidePass, "noWidePass"},
                                                        {I::opaqueBar, "opaqueBar"},
                                                        {I::pool60, "pool60"}}};
};

}  // namespace orvane

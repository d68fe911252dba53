#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace orvane {

// Which looks at the windows a take's slots show. A tick names its own slot and the ones it
// missed, as far back as `catchUp` slots; each shows the last look at or before its time.
// Slots further back have no picture. `Look` carries its media time in `time`.
template <class Look>
class SlotLedger {
public:
    using Looks = std::deque<std::shared_ptr<const Look>>;
    using Owed = std::vector<std::pair<std::shared_ptr<const Look>, double>>;

    // Slot k is due at origin + k / rate.
    SlotLedger(double origin, double rate, std::int64_t catchUp) : origin_(origin), rate_(rate), catchUp_(catchUp) {}

    double at(std::int64_t slot) const { return origin_ + static_cast<double>(slot) / rate_; }
    std::int64_t slotOf(double time) const { return static_cast<std::int64_t>(std::floor((time - origin_) * rate_)); }

    // The frames the tick of `slot` makes from `looks` (oldest first). Without `room` (the
    // record queue still busy with earlier slots) it makes none: its slots stay owed, for the
    // next tick with room to make from the looks kept for them.
    Owed tick(std::int64_t slot, bool room, Looks& looks) {
        if (looks.empty()) return {};
        if (!room) {
            forgetBefore(slot - catchUp_ + 1, looks);
            return {};
        }
        Owed owed;
        const std::int64_t from = next_ < 0 ? slot : std::max(next_, slot - catchUp_ + 1);
        for (std::int64_t k = from; k <= slot; ++k) {
            auto seen = looks.front();
            for (const auto& look : looks)
                if (look->time <= at(k)) seen = look;
            owed.emplace_back(std::move(seen), at(k));
        }
        forgetBefore(slot, looks);
        next_ = std::max(next_, slot + 1);
        return owed;
    }

private:
    // Looks before the one `slot` shows are needed no more.
    void forgetBefore(std::int64_t slot, Looks& looks) const {
        while (looks.size() > 1 && looks[1]->time <= at(slot)) looks.pop_front();
    }

    double origin_;
    double rate_;
    std::int64_t catchUp_;
    std::int64_t next_ = -1;
};

}  // namespace orvane

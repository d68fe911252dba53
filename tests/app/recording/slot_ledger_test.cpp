#include "app/recording/slot_ledger.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

struct Look {
    std::string name;
    double time = 0;
};

using Ledger = SlotLedger<Look>;

std::shared_ptr<const Look> look(std::string name, double time) {
    return std::make_shared<const Look>(Look{std::move(name), time});
}

// The looks and slot times a tick made, as "A@3" (look A in slot 3).
std::vector<std::string> made(const Ledger& ledger, const Ledger::Owed& owed) {
    std::vector<std::string> out;
    for (const auto& [seen, due] : owed)
        out.push_back(seen->name + "@" + std::to_string(ledger.slotOf(due + 1e-9)));
    return out;
}

// Ten slots a second from 0; each look a little after a slot's time.
TEST(SlotLedger, ALateTickMakesTheSlotsItMissedFromTheLooksOfTheirTime) {
    Ledger ledger(0, 10, 30);
    Ledger::Looks looks{look("A", 0), look("B", 0.12), look("C", 0.35)};
    EXPECT_EQ(made(ledger, ledger.tick(0, true, looks)), (std::vector<std::string>{"A@0"}));
    EXPECT_EQ(made(ledger, ledger.tick(4, true, looks)),
              (std::vector<std::string>{"A@1", "B@2", "B@3", "C@4"}));
    EXPECT_EQ(looks.size(), 1u) << "only the look slot 4 shows is kept";
    EXPECT_TRUE(ledger.tick(4, true, looks).empty()) << "a slot is made once";
}

// A record queue still busy with earlier slots leaves the later ones owed, not dropped: the
// first tick with room makes every one of them, each from the look of its own time.
TEST(SlotLedger, SlotsTickedWhileTheQueueIsBusyAreMadeOnceItHasRoom) {
    Ledger ledger(0, 10, 30);
    Ledger::Looks looks{look("A", 0)};
    ASSERT_EQ(ledger.tick(0, true, looks).size(), 1u);
    std::vector<std::string> want;
    for (int slot = 1; slot <= 20; ++slot) {
        const std::string name = "L" + std::to_string(slot);
        looks.push_back(look(name, slot / 10.0 - 0.01));
        want.push_back(name + "@" + std::to_string(slot));
        EXPECT_TRUE(ledger.tick(slot, false, looks).empty());
    }
    looks.push_back(look("L21", 2.09));
    want.push_back("L21@21");
    EXPECT_EQ(made(ledger, ledger.tick(21, true, looks)), want);
}

// Behind for longer than the catch-up reach, the ledger makes the last `catchUp` slots and keeps
// no more looks than those need, however long the queue stays busy.
TEST(SlotLedger, ALongStallKeepsOnlyTheLooksItsReachNeeds) {
    Ledger ledger(0, 10, 5);
    Ledger::Looks looks{look("A", 0)};
    ASSERT_EQ(ledger.tick(0, true, looks).size(), 1u);
    for (int slot = 1; slot <= 100; ++slot) {
        looks.push_back(look("L" + std::to_string(slot), slot / 10.0 - 0.01));
        ASSERT_TRUE(ledger.tick(slot, false, looks).empty());
        EXPECT_LE(looks.size(), 6u) << "slot " << slot;
    }
    EXPECT_EQ(made(ledger, ledger.tick(101, true, looks)),
              (std::vector<std::string>{"L97@97", "L98@98", "L99@99", "L100@100", "L100@101"}));
}

}  // namespace
}  // namespace orvane

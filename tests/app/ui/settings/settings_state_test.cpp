/*
 * Checks which settings page is current, the way back and forward, and the page name kept in the
 * defaults. A SettingsState reads its first page from the store it is given. Moving through open,
 * goBack and goForward changes the page, the two history lists and the stored name together, while
 * setPage leaves the lists alone.
 */
#include "app/ui/settings/settings_state.h"

#include <gtest/gtest.h>

#include "platform/defaults/in_memory_defaults.h"

namespace orvane::settings {
namespace {

using P = SettingsPage;

// Empty when nothing is stored, which lets a test tell an untouched store from a written one.
std::optional<std::string> stored(const UserDefaults& d) { return d.getString(SettingsState::kPageKey); }

TEST(SettingsState, StartsOnTheStoredPageOrOnGeneral) {
    struct Case {
        std::optional<DefaultsValue> value;
        P page;
    };
    // A wrong capital, an unknown name and a value that is not text are all treated like a missing
    // one.
    const Case cases[] = {{std::nullopt, P::general},
                          {DefaultsValue(std::string("camera")), P::camera},
                          {DefaultsValue(std::string("Camera")), P::general},
                          {DefaultsValue(std::string("nowhere")), P::general},
                          {DefaultsValue(true), P::general}};
    for (const Case& c : cases) {
        auto d = std::make_shared<InMemoryDefaults>();
        if (c.value) d->set(SettingsState::kPageKey, *c.value);
        EXPECT_EQ(SettingsState(d).page(), c.page);
    }
}

TEST(SettingsState, HistoryGoesBackAndForwardAndStoresEveryPage) {
    auto d = std::make_shared<InMemoryDefaults>();
    SettingsState s(d);
    int pages = 0;
    QObject::connect(&s, &SettingsState::pageChanged, [&] { ++pages; });

    // Going to the page shown changes nothing, not even the stored page.
    s.open(P::general);
    EXPECT_FALSE(stored(*d));
    EXPECT_EQ(pages, 0);
    // With no history both steps do nothing and must not fail.
    s.goBack();
    s.goForward();
    EXPECT_EQ(s.page(), P::general);
    EXPECT_FALSE(s.canGoBack());
    EXPECT_FALSE(s.canGoForward());

    s.open(P::camera);
    EXPECT_EQ(stored(*d), "camera");
    s.open(P::recording);
    s.goBack();
    s.goBack();
    EXPECT_EQ(s.page(), P::general);
    // The next page to go forward to is at the end. Going back from recording puts recording in
    // the list, going back from camera adds camera, and goForward then takes camera.
    EXPECT_EQ(s.forwardPages(), (std::vector<P>{P::recording, P::camera}));
    EXPECT_EQ(stored(*d), "general");
    s.goForward();
    EXPECT_EQ(s.page(), P::camera);
    EXPECT_EQ(s.forwardPages(), (std::vector<P>{P::recording}));
    s.open(P::models);
    // Opening a page after going back drops the way forward.
    EXPECT_TRUE(s.forwardPages().empty());
    EXPECT_EQ(s.backPages(), (std::vector<P>{P::general, P::camera}));
    // Six changes: camera, recording, two steps back, one forward, and models. The calls that
    // changed nothing above are not counted.
    EXPECT_EQ(pages, 6);

    // No limit and no removal of repeats.
    SettingsState t(std::make_shared<InMemoryDefaults>());
    for (P p : {P::camera, P::general, P::camera}) t.open(p);
    EXPECT_EQ(t.backPages(), (std::vector<P>{P::general, P::camera, P::general}));

    // A direct write stores also an equal page and leaves the history alone.
    d->remove(SettingsState::kPageKey);
    s.setPage(P::models);
    EXPECT_EQ(stored(*d), "models");
    EXPECT_EQ(s.backPages().size(), 2u);
}

}  // namespace
}  // namespace orvane::settings

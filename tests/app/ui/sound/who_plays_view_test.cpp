/*
 * Tests the panel that shows who is playing, from its pure helpers up to the live widget.
 * whoplays::content turns an AppModel into rows of instruments, or into groups of tracks once
 * stems are set; the setters write a choice back to the model, and WhoPlaysView rebuilds itself
 * from the model's changes. Ordering, meter arithmetic and easing are checked without a model,
 * with times passed in as numbers. The rest shares ModelFixture, whose model keeps its settings in
 * memory and its presets in a temporary folder.
 */
#include "app/ui/sound/who_plays_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <memory>

#include "app/model/app_model.h"
#include "app/ui/sound/who_plays_panel.h"
#include "app/ui/sound/who_plays_snapshot.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

using whoplays::Content;
using R = InstrumentRole;
using I = Instrument;

// The application is set up first in the constructor body, before the model. folder is declared
// before model so that it is destroyed after it, and the directory lasts as long as the model that
// was given its path.
struct ModelFixture : ::testing::Test {
    ModelFixture() {
        offscreenApplication();
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        model = std::make_unique<AppModel>(std::move(env));
    }
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
};

TEST(WhoPlaysOrderTest, AllFifteenInstrumentsAppearOnceGroupedByRoleInOrder) {
    RoleMap roles;
    roles.roles[I::music] = R::hit;  // moves to the front group, after the standard hits
    const auto order = whoplays::instrumentOrder(roles);
    ASSERT_EQ(order.size(), 15u);
    std::set<I> seen(order.begin(), order.end());
    EXPECT_EQ(seen.size(), 15u);
    // rank holds the position in kRoleOrder of the previous instrument's role. It may never fall,
    // which proves that the roles come in order and that none is split into two groups.
    size_t rank = 0;
    for (I i : order) {
        const auto at = std::find(whoplays::kRoleOrder.begin(), whoplays::kRoleOrder.end(), roles.role(i)) -
                        whoplays::kRoleOrder.begin();
        EXPECT_GE(size_t(at), rank) << toString(i);
        rank = size_t(at);
    }
    // The search runs from the back, so it finds the last instrument of the hit group; music was
    // moved there by choice and must follow the ones that belong there by default.
    const auto lastHit =
        std::find_if(order.rbegin(), order.rend(), [&](I i) { return roles.role(i) == R::hit; });
    EXPECT_EQ(*lastHit, I::music);
}

TEST(WhoPlaysRowTest, HeardThresholdMeterLevelAndLight) {
    // An instrument is heard from a score of 0.3. Its meter is the role's level times score / 0.6,
    // capped at 1: a score of 0.3 with level 0.8 gives 0.5 * 0.8 = 0.4, and 0.95 gives the full
    // 0.8. Below the threshold the meter is 0 and the light stays off even if the role is lit.
    struct Case {
        const char* name;
        double score;  // < 0: no score
        // Empty means the sound has no entry for the role, which is different from an entry with
        // level 0: the meter then falls back to the overall level of 0.5.
        std::optional<RoleLevel> role;
        bool heard;
        bool lit;
        double meter;
    };
    // drums play `hit`; the overall level is 0.5
    const std::vector<Case> cases{
        {"no score", -1, RoleLevel{0.8, true, true}, false, false, 0},
        {"0.29 is not heard", 0.29, RoleLevel{0.8, true, true}, false, false, 0},
        {"0.3 is heard", 0.3, RoleLevel{0.8, true, true}, true, true, 0.5 * 0.8},
        {"0.6 gives the full factor", 0.6, RoleLevel{0.8, false, true}, true, false, 0.8},
        {"above 0.6 stays at one", 0.95, RoleLevel{0.8, false, true}, true, false, 0.8},
        {"no role entry uses the overall level", 0.6, std::nullopt, true, false, 0.5},
    };
    for (const Case& c : cases) {
        SoundReactor::State sound;
        sound.level = 0.5;
        if (c.score >= 0) sound.instruments[I::drums] = c.score;
        if (c.role) sound.roles[R::hit] = *c.role;
        const auto line = whoplays::instrumentLine(I::drums, sound, RoleMap::standard());
        EXPECT_EQ(line.heard, c.heard) << c.name;
        EXPECT_EQ(line.lit, c.lit) << c.name;
        EXPECT_NEAR(line.meter, c.meter, 1e-9) << c.name;
    }
    // An empty meter keeps a stub 2 points wide; half of 84 is 42.
    EXPECT_DOUBLE_EQ(whoplays::meterFillWidth(0, 84), 2);
    EXPECT_DOUBLE_EQ(whoplays::meterFillWidth(0.5, 84), 42);
}

// The lit background and the chevron ease out over 0.15 s, the meter moves linearly over 0.06 s;
// a change while moving starts from where the value stands.
TEST(WhoPlaysEasingTest, ValuesMoveOverTheirTimeInsteadOfJumping) {
    using whoplays::Eased;
    Eased light = Eased::light();
    // jump sets the value with no motion, while head starts a move toward a target at the given
    // time. The clock is passed in, so the test needs no waiting.
    light.jump(0);
    EXPECT_FALSE(light.moving(10));
    light.head(1, 10);
    struct Case {
        double at;
        double low, high;
    };
    // Ease-out: ahead of a straight line early on, at the target from 0.15 s on.
    for (const Case& c : {Case{10, 0, 0}, Case{10.03, 0.25, 0.4}, Case{10.075, 0.6, 0.8}, Case{10.15, 1, 1},
                          Case{11, 1, 1}}) {
        EXPECT_GE(light.at(c.at), c.low) << c.at;
        EXPECT_LE(light.at(c.at), c.high) << c.at;
    }
    EXPECT_TRUE(light.moving(10.1));
    // The end of the move is exclusive: at exactly 0.15 s the value has arrived and no more frames
    // are needed.
    EXPECT_FALSE(light.moving(10.15));

    Eased meter = Eased::meter();
    meter.jump(0.2);
    meter.head(0.8, 5);
    EXPECT_NEAR(meter.at(5.03), 0.5, 1e-9);
    // A restart from 0.5 would give 0.575 at 5.045. The 0.65 expected is the first move at three
    // quarters, 0.2 + 0.6 * 0.75, so repeating a target on each update doesn't slow the meter.
    meter.head(0.8, 5.03);  // the same target: the move goes on unchanged
    EXPECT_NEAR(meter.at(5.045), 0.65, 1e-9);
    // The new move takes its own full 0.06 s from 0.65 down to 0.2, so halfway, at 5.075, it
    // stands at 0.425.
    meter.head(0.2, 5.045);  // turns back from where it stands
    EXPECT_NEAR(meter.at(5.045), 0.65, 1e-9);
    EXPECT_NEAR(meter.at(5.075), 0.425, 1e-9);
    EXPECT_EQ(meter.at(5.2), 0.2);
    // A jump drops the move in progress, so the value is 0.7 even for a time inside it.
    meter.jump(0.7);
    EXPECT_EQ(meter.at(5.05), 0.7);
}

TEST_F(ModelFixture, TheRolesSwitchLeavesExactlyOneTriggerAndChangesTheHint) {
    MotionSettings motion = model->motion();
    motion.sound.triggers = {"loudness", "instruments", "zones"};
    model->setMotion(motion);
    // Counting starts after the setup write, so the two expected saves are one for each call of
    // setRolesTrigger.
    int saves = 0;
    QObject::connect(model.get(), &AppModel::motionChanged, [&] { ++saves; });
    whoplays::setRolesTrigger(*model, true);
    EXPECT_EQ(model->motion().sound.triggers, std::set<std::string>{"roles"});
    const Content on = whoplays::content(*model, {});
    EXPECT_TRUE(on.rolesOn);
    EXPECT_TRUE(on.hint.starts_with("Роль — поведение окон"));
    // Switching off leaves loudness alone; the three triggers set at the start are not brought
    // back.
    whoplays::setRolesTrigger(*model, false);
    EXPECT_EQ(model->motion().sound.triggers, std::set<std::string>{"loudness"});
    const Content off = whoplays::content(*model, {});
    EXPECT_FALSE(off.rolesOn);
    EXPECT_TRUE(off.hint.starts_with("Включи «Окна по ролям»"));
    EXPECT_EQ(saves, 2);
}

TEST_F(ModelFixture, LooksBelongToRolesAndTheDashRemovesThem) {
    // A look is stored for the role, not the instrument, so a single call changes each row that
    // plays hit. Silent rows have their look picker disabled.
    whoplays::setRoleLook(*model, R::hit, "crt");
    const Content c = whoplays::content(*model, {});
    ASSERT_EQ(c.instruments.size(), 15u);
    EXPECT_FALSE(c.stems);
    for (const auto& line : c.instruments) {
        if (line.role == R::hit) { EXPECT_EQ(line.look, "crt") << toString(line.instrument); }
        EXPECT_EQ(line.lookEnabled, line.role != R::silent);
    }
    whoplays::setRoleLook(*model, R::hit, "");
    EXPECT_FALSE(model->motion().sound.roles.effect(R::hit));
    // A role picked equal to the standard one is still stored.
    whoplays::setInstrumentRole(*model, I::drums, standardRole(I::drums));
    EXPECT_TRUE(model->motion().sound.roles.roles.contains(I::drums));
    whoplays::setInstrumentRole(*model, I::drums, R::silent);
    const auto lines = whoplays::content(*model, {}).instruments;
    const auto drums =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.instrument == I::drums; });
    ASSERT_NE(drums, lines.end());
    EXPECT_EQ(drums->role, R::silent);
    EXPECT_FALSE(drums->lookEnabled);
    // Silent is the last group, so from the drums row to the end of the list there may be no other
    // role.
    EXPECT_TRUE(std::all_of(drums, lines.end(), [](const auto& l) { return l.role == R::silent; }));
}

TEST_F(ModelFixture, StemGroupsFollowTheirRolesAndVanishWhenEmpty) {
    model->setStems(
        StemSet({Stem("kick.wav", R::hit), Stem("snare.wav", R::hit), Stem("vox.wav", R::voice)}));
    SoundReactor::State sound;
    // The three values are level, lit and present. Voice has a level of 0.4 but isn't present, so
    // its group stays listed with a meter of 0.
    sound.roles[R::hit] = {0.7, true, true};
    sound.roles[R::voice] = {0.4, false, false};
    model->setSound(sound);
    // The second argument is the set of roles whose groups are open; that state belongs to the
    // caller, not to the model.
    Content c = whoplays::content(*model, {R::hit});
    ASSERT_TRUE(c.stems);
    EXPECT_TRUE(c.instruments.empty());
    ASSERT_EQ(c.groups.size(), 2u);
    EXPECT_EQ(c.groups[0].role, R::hit);
    EXPECT_EQ(c.groups[0].tracks.size(), 2u);
    EXPECT_TRUE(c.groups[0].open && c.groups[0].sounding && c.groups[0].lit);
    EXPECT_DOUBLE_EQ(c.groups[0].meter, 0.7);
    EXPECT_EQ(c.groups[0].tracks[0].name, "kick");
    EXPECT_FALSE(c.groups[1].sounding);  // not present
    EXPECT_DOUBLE_EQ(c.groups[1].meter, 0);

    whoplays::setStemRole(*model, "vox.wav", R::hit);
    // vox.wav was the only voice track, so moving it removes the voice group and leaves three
    // tracks under hit.
    c = whoplays::content(*model, {});
    ASSERT_EQ(c.groups.size(), 1u);
    EXPECT_EQ(c.groups[0].tracks.size(), 3u);
    EXPECT_EQ(model->stems().role("vox.wav"), R::hit);
}

// The pickers on show; rows of an older shape may wait for deletion.
int pickers(const QWidget& view) {
    // isVisibleTo asks whether a box would show if the view were shown, so the count works on a
    // view that never is. Boxes awaiting deletion remain children of the view and have to be
    // filtered out this way.
    int n = 0;
    for (auto* box : view.findChildren<QComboBox*>())
        if (box->isVisibleTo(&view)) ++n;
    return n;
}

TEST_F(ModelFixture, APickerThatReshapesTheListOutlivesItsOwnSignal) {
    WhoPlaysView view(*model);
    QComboBox* role = nullptr;
    for (auto* box : view.findChildren<QComboBox*>())
        if (box->currentData().toString() == "hit") {
            role = box;
            break;
        }
    ASSERT_NE(role, nullptr);
    // QPointer turns null when the box is destroyed, which lets the test tell a deferred deletion
    // from an immediate one.
    QPointer<QComboBox> alive(role);
    const int silent = role->findData("silent");
    // Changing the index from code doesn't emit activated, which Qt keeps for the user's choice,
    // so the signal is emitted by hand next.
    role->setCurrentIndex(silent);
    emit role->activated(silent);  // moves the instrument to the last group: the rows are remade
    ASSERT_TRUE(alive);            // the combo box goes on signalling after this
    EXPECT_EQ(view.shown().instruments.back().role, InstrumentRole::silent);
    // Fifteen instruments with a role picker and a look picker each make 30.
    EXPECT_EQ(pickers(view), 30);
    // Runs the pending deleteLater calls now; the old box must go at this point and not before.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST_F(ModelFixture, TheViewFollowsTheModelAndOpensGroups) {
    WhoPlaysView view(*model);
    EXPECT_EQ(view.width(), WhoPlaysView::kWidth);
    const int instrumentsHeight = view.sizeHint().height();
    EXPECT_EQ(pickers(view), 30);

    // One look change shows in the look picker of every instrument of the role.
    whoplays::setRoleLook(*model, R::bass, "cctv");
    const auto bass = model->motion().sound.roles.instruments(R::bass);
    int matching = 0;
    for (auto* box : view.findChildren<QComboBox*>())
        if (box->currentData().toString() == "cctv") ++matching;
    EXPECT_EQ(matching, int(bass.size()));

    model->setStems(StemSet({Stem("a.wav", R::bass), Stem("b.wav", R::bass)}));
    EXPECT_EQ(view.shown().groups.size(), 1u);
    // A closed group shows just its look picker, so the one bass group leaves a single box in
    // place of 30.
    EXPECT_EQ(pickers(view), 1);
    EXPECT_LT(view.sizeHint().height(), instrumentsHeight);
    view.toggleGroup(R::bass);
    EXPECT_TRUE(view.shown().groups[0].open);
    EXPECT_EQ(pickers(view), 3);  // the look and two track roles
    view.toggleGroup(R::bass);
    EXPECT_EQ(pickers(view), 1);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Writes the panel to a PNG and reads it back, so the size and background are those of the saved
// file. The background's red of 0.13 is about 33 of 255, with one step allowed for rounding.
TEST_F(ModelFixture, ThePictureIsTheClosedPanel500Wide) {
    model->setStems(StemSet({Stem("kick.wav", InstrumentRole::hit), Stem("bass.wav", InstrumentRole::bass)}));
    const auto file = std::filesystem::path(folder.path().toStdString()) / "who-plays.png";
    ASSERT_TRUE(writeWhoPlaysPicture(*model, file));
    QImage picture(QString::fromStdString(file.string()));
    EXPECT_EQ(picture.width(), WhoPlaysView::kWidth);
    EXPECT_NEAR(picture.pixelColor(2, 2).red(), 0.13 * 255, 1);
    // Closed groups only: two header rows between the switch and the hint.
    EXPECT_LT(picture.height(), 200);
    // With the variable set, both forms of the panel are also kept in that folder for viewing:
    // first with stems, then with the instrument list. Neither write is checked.
    if (const char* keep = std::getenv("ORVANE_KEEP_PICTURES")) {
        picture.save(QString::fromUtf8(keep) + "/who-plays-stems.png");
        model->setStems({});
        writeWhoPlaysPicture(*model, std::filesystem::path(keep) / "who-plays.png");
    }
}

}  // namespace
}  // namespace orvane

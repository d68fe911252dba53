/*
 * Keeps one process-wide table of hot keys and runs their actions. install stores an action under
 * a number and asks the registrar for the key. A press comes back either through the registrar's
 * handler, which knows the number, or as a key that reached the application, which is matched to a
 * number by keysym and modifiers; both ways end in dispatch. The table has no lock. Numbers have
 * to stay distinct between commands, because installing under a used one replaces what was there.
 */
#include "app/shell/hot_keys.h"

#include <QEvent>
#include <QKeyEvent>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/kit/key_position.h"
#include "platform/dispatch/shutdown.h"
#include "platform/hotkeys/hot_keys_xcb.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// The three maps share the number as their key. actions and keys hold each installed number, refs
// only those whose registration succeeded.
struct State {
    std::map<std::uint32_t, HotKeys::Action> actions;
    std::map<std::uint32_t, HotKeyRegistrar::Handle> refs;
    // Keysym and modifiers by number.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint16_t>> keys;
    bool handlerInstalled = false;
    HotKeyRegistrar* registrar = nullptr;
    // std::_Exit ends the process without running exit handlers or static destructors.
    std::function<void(int)> exit = [](int status) { std::_Exit(status); };
};

State& state() {
    static State s;
    return s;
}

constexpr std::uint16_t kControlAlt = HotKeyRegistrar::kControl | HotKeyRegistrar::kAlt;

}  // namespace

HotKeyRegistrar& HotKeys::registrar() {
    State& s = state();
    if (s.registrar) return *s.registrar;
    // Made on first use and kept for the life of the process, as the grabs are.
    static auto* x = new XcbHotKeyRegistrar();
    return *x;
}

// Handles belong to the registrar that gave them, so none is carried over. Clearing the handler
// flag makes the next install give the new registrar its handler.
void HotKeys::setRegistrar(HotKeyRegistrar* registrar) {
    State& s = state();
    s.actions.clear();
    s.refs.clear();
    s.keys.clear();
    s.handlerInstalled = false;
    s.registrar = registrar;
}

void HotKeys::install(std::uint32_t number, std::uint32_t keysym, std::uint16_t modifiers, Action action) {
    State& s = state();
    HotKeyRegistrar& r = registrar();
    // The handler goes in once, ahead of the first registration, so that a press finds it in
    // place.
    if (!s.handlerInstalled) {
        s.handlerInstalled = true;
        r.installHandler([](std::uint32_t n) { HotKeys::dispatch(n); });
    }
    // Action and key are stored whatever the registration below returns, so pressed can still find
    // a refused key when it reaches the application itself.
    s.actions[number] = std::move(action);
    s.keys[number] = {keysym, modifiers};
    // The old registration is given up before the new one is asked for, so a number does not hold
    // two at once.
    if (auto old = s.refs.find(number); old != s.refs.end()) {
        r.unregisterHotKey(old->second);
        s.refs.erase(old);
    }
    if (auto handle = r.registerHotKey(keysym, modifiers, number)) s.refs[number] = *handle;
}

void HotKeys::uninstall(std::uint32_t number) {
    State& s = state();
    if (auto ref = s.refs.find(number); ref != s.refs.end()) {
        registrar().unregisterHotKey(ref->second);
        s.refs.erase(ref);
    }
    s.actions.erase(number);
    s.keys.erase(number);
}

void HotKeys::dispatch(std::uint32_t number) {
    const State& s = state();
    auto it = s.actions.find(number);
    // An empty function counts as no action, since calling it would throw.
    if (it == s.actions.end() || !it->second) {
        if (Log::enabled())
            Log::print("hotkey: a press of hot key " + std::to_string(number) + " has no action now");
        return;
    }
    // A copy, since the action may release its own hot key.
    const Action action = it->second;
    action();
}

namespace {

// Keysym and modifiers must both match exactly. If two numbers share a key, the lower one wins, as
// the map is ordered by number.
std::optional<std::uint32_t> numberOf(std::uint32_t keysym, std::uint16_t modifiers) {
    for (const auto& [number, key] : state().keys)
        if (key == std::pair(keysym, modifiers)) return number;
    return std::nullopt;
}

}  // namespace

bool HotKeys::pressed(std::uint32_t keysym, std::uint16_t modifiers) {
    const auto number = numberOf(keysym, modifiers);
    if (number) dispatch(*number);
    // True means that the key belongs to an installed hot key, even if dispatch found its action
    // empty.
    return number.has_value();
}

bool HotKeys::pressed(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress) return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Other modifiers are not looked at: Control+Alt+Shift+Q passes as Control+Alt+Q.
    if (!(mods & Qt::ControlModifier) || !(mods & Qt::AltModifier)) return false;
    std::optional<char> letter = keyAtPosition(event.nativeScanCode());
    // The key's own letter is used only when its position gives none. Qt's codes for A to Z equal
    // the ASCII capitals, so the cast gives the letter.
    if (!letter && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) letter = char(event.key());
    if (!letter || *letter < 'A' || *letter > 'Z') return false;
    // Letters are installed by their lower-case keysyms, which equal the ASCII codes: Q is 81 - 65
    // + 97 = 113, which is q.
    const auto number =
        numberOf(static_cast<std::uint32_t>(*letter - 'A' + 'a'), HotKeyRegistrar::kControl | HotKeyRegistrar::kAlt);
    if (!number) return false;
    // A held key repeats: it is one press, as the system-wide grab counts it.
    if (!event.isAutoRepeat()) dispatch(*number);
    return true;
}

// The type is tested before the cast, which is valid only for a key event.
bool HotKeys::takesWindowKey(QEvent* event) {
    // While one of our windows holds the keyboard (a card, a menu, a chooser) no system-wide key
    // fires: the press comes to the window instead. On X the registrar takes it as it reaches the
    // program; a key event that came another way (another platform, one handed on) is taken here.
    return event->type() == QEvent::KeyPress && pressed(static_cast<const QKeyEvent&>(*event));
}

void QuitHotKey::install() {
    HotKeys::install(number, HotKeyRegistrar::kKeyQ, kControlAlt, [] {
        if (Log::enabled()) Log::print("quit hotkey pressed");
        // The orderly stop has to come first, since the default exit below runs no cleanup of its
        // own.
        Shutdown::shared().prepare();
        state().exit(0);
    });
}

void QuitHotKey::setExit(std::function<void(int status)> exit) {
    // An empty function brings the default back, so the stored exit can be called without a test.
    state().exit = exit ? std::move(exit) : [](int status) { std::_Exit(status); };
}

// This install and the four after it differ only in number and letter; installing again swaps the
// action.
void PauseHotKey::install(HotKeys::Action action) {
    HotKeys::install(number, HotKeyRegistrar::kKeyP, kControlAlt, std::move(action));
}

void HUDHotKey::install(HotKeys::Action action) {
    HotKeys::install(number, HotKeyRegistrar::kKeyF, kControlAlt, std::move(action));
}

void RecordHotKey::install(HotKeys::Action action) {
    HotKeys::install(number, HotKeyRegistrar::kKeyR, kControlAlt, std::move(action));
}

void LayersHotKey::install(HotKeys::Action action) {
    HotKeys::install(number, HotKeyRegistrar::kKeyL, kControlAlt, std::move(action));
}

void LayerTimingHotKey::install(HotKeys::Action action) {
    HotKeys::install(number, HotKeyRegistrar::kKeyT, kControlAlt, std::move(action));
}

void EscapeHotKey::hold(HotKeys::Action action) {
    release();
    // With no modifiers, Escape is not matched by the key-event form of pressed, which wants
    // Control+Alt; it comes through the registrar or the keysym form.
    HotKeys::install(number, HotKeyRegistrar::kKeyEscape, HotKeyRegistrar::kNoModifiers, std::move(action));
}

void EscapeHotKey::release() { HotKeys::uninstall(number); }

}  // namespace orvane

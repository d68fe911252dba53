#pragma once

#include <cstdint>
#include <functional>

#include "platform/hotkeys/hot_keys_registrar.h"

class QEvent;
class QKeyEvent;

namespace orvane {

// The application's system-wide hot keys: one handler dispatches each press by its number to
// the action stored for it. Main thread only.
class HotKeys {
public:
    using Action = std::function<void()>;

    // Registers `keysym` with `modifiers` under `number` and stores `action` for it. A refused
    // registration keeps the action; the key simply never fires. Installing a number again
    // replaces its registration.
    static void install(std::uint32_t number, std::uint32_t keysym, std::uint16_t modifiers, Action action);
    // Unregisters `number` and forgets its action; harmless when it is not installed.
    static void uninstall(std::uint32_t number);
    // Runs the action of `number`, if any; the handler of every press.
    static void dispatch(std::uint32_t number);
    // A key that came to the application itself while a full-screen chooser holds the keyboard,
    // so that no system-wide key can fire: runs the action of the hot key installed for that
    // keysym and those modifiers. False when there is none.
    static bool pressed(std::uint32_t keysym, std::uint16_t modifiers);
    // The same for a key event: Control+Alt with a letter, the letter taken by where the key
    // sits so a Russian layout reaches it too. A repeat of a held key is taken without running
    // the action again.
    static bool pressed(const QKeyEvent& event);
    // For the application's event filter: true when `event` is a press of a hot key that came to
    // one of the application's windows, whose action has then run.
    static bool takesWindowKey(QEvent* event);

    // The registrar in use: the X server's unless a test set another.
    static HotKeyRegistrar& registrar();
    // Replaces the registrar (nullptr restores the X server's) and forgets every action,
    // registration and the installed handler (tests).
    static void setRegistrar(HotKeyRegistrar* registrar);
};

// Control+Alt+Q: logs "quit hotkey pressed", stops the application in order and ends the
// process with status 0.
struct QuitHotKey {
    static constexpr std::uint32_t number = 1;
    static void install();
    // How the process ends; `std::_Exit` unless a test replaced it.
    static void setExit(std::function<void(int status)> exit);
};

// Control+Alt+P: pause or resume.
struct PauseHotKey {
    static constexpr std::uint32_t number = 2;
    static void install(HotKeys::Action action);
};

// Control+Alt+F: show or hide the HUD.
struct HUDHotKey {
    static constexpr std::uint32_t number = 3;
    static void install(HotKeys::Action action);
};

// Control+Alt+R: start or stop a take.
struct RecordHotKey {
    static constexpr std::uint32_t number = 4;
    static void install(HotKeys::Action action);
};

// Control+Alt+L: switch between real and layer windows.
struct LayersHotKey {
    static constexpr std::uint32_t number = 5;
    static void install(HotKeys::Action action);
};

// Control+Alt+T: switch the layer timing.
struct LayerTimingHotKey {
    static constexpr std::uint32_t number = 6;
    static void install(HotKeys::Action action);
};

// Escape, held only while a take's countdown runs so that it reaches other programs at all
// other times.
struct EscapeHotKey {
    static constexpr std::uint32_t number = 9;
    // Registers Escape with `action`, replacing an earlier hold.
    static void hold(HotKeys::Action action);
    // Unregisters Escape and forgets its action; harmless when nothing is held.
    static void release();
};

}  // namespace orvane

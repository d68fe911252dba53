/*
 * Turns the core's enum values into texts for the interface. The four functions share one pattern:
 * a switch picks a Russian literal, and a single uiText call after it looks the literal up and
 * converts the result to UTF-8. They keep no state and can be called in any order.
 */
#include "app/ui/panel/display_titles.h"

#include "app/ui/kit/ui_text.h"

namespace orvane {

// The literal itself is what uiText receives, so rewording a title here also changes the text it
// is looked up by.
std::string kindTitle(WindowLifecycle::Kind kind) {
    using K = WindowLifecycle::Kind;
    const char* t = "";
    // There is no default case, which lets compilers that warn about unhandled enumerators point
    // out a new kind without a title. Until it gets one, the empty starting text goes to uiText.
    switch (kind) {
    case K::motion: t = "Движение"; break;
    case K::face: t = "Лицо"; break;
    case K::eye: t = "Глаза"; break;
    case K::brow: t = "Брови"; break;
    case K::mouth: t = "Рот"; break;
    case K::nose: t = "Нос"; break;
    case K::ear: t = "Уши"; break;
    case K::hand: t = "Кисти рук"; break;
    case K::body: t = "Суставы"; break;
    case K::arm: t = "Руки"; break;
    case K::leg: t = "Ноги"; break;
    case K::foot: t = "Стопы"; break;
    case K::torso: t = "Торс"; break;
    }
    return uiText(t).toStdString();
}

// The titles are written for the user and need not mirror the enumerator: `voice` reads as speech
// here, while the role of the same name in roleTitle reads as voice.
std::string instrumentTitle(Instrument instrument) {
    using I = Instrument;
    const char* t = "";
    switch (instrument) {
    case I::voice: t = "Речь"; break;
    case I::singing: t = "Пение"; break;
    case I::shout: t = "Крик"; break;
    case I::laughter: t = "Смех"; break;
    case I::clapping: t = "Хлопки"; break;
    case I::whistling: t = "Свист"; break;
    case I::drums: t = "Барабаны"; break;
    case I::cymbals: t = "Тарелки, хэт"; break;
    case I::guitar: t = "Гитара"; break;
    case I::bassGuitar: t = "Бас-гитара"; break;
    case I::keys: t = "Клавишные"; break;
    case I::synth: t = "Синтезатор"; break;
    case I::strings: t = "Струнные"; break;
    case I::winds: t = "Духовые"; break;
    case I::music: t = "Любая музыка"; break;
    }
    return uiText(t).toStdString();
}

std::string roleTitle(InstrumentRole role) {
    using R = InstrumentRole;
    const char* t = "";
    switch (role) {
    case R::hit: t = "Удар"; break;
    case R::bass: t = "Основа"; break;
    case R::voice: t = "Голос"; break;
    case R::sparkle: t = "Россыпь"; break;
    case R::silent: t = "Молчит"; break;
    }
    return uiText(t).toStdString();
}

// Explains the role that roleTitle names, so a new role needs a case in both functions.
std::string roleHint(InstrumentRole role) {
    using R = InstrumentRole;
    const char* t = "";
    switch (role) {
    case R::hit: t = "Крупные окна по центру, рождаются на удар, живут коротко"; break;
    case R::bass: t = "Низко в кадре, широкие, долгие, растут с громкостью"; break;
    case R::voice: t = "Окна изо рта, пока звучит"; break;
    case R::sparkle: t = "Мелкие, много, по краям, на каждое событие"; break;
    case R::silent: t = "Окон не даёт; считается в громкости и такте"; break;
    }
    return uiText(t).toStdString();
}

}  // namespace orvane

/*
 * Each setter stores its value before emitting `changed`, so a slot that reads the state sees the
 * new value, and setting an equal value emits nothing.
 */
#include "app/ui/picker/picker_state.h"

namespace orvane {

namespace {

template <class T>
bool assign(T& field, T value) {
    // Two empty optionals compare equal, so clearing an empty field is no change.
    if (field == value) return false;
    field = std::move(value);
    return true;
}

}  // namespace

void PickerState::setActive(std::optional<std::string> value) {
    if (assign(active_, std::move(value))) emit changed();
}

void PickerState::setLive(std::optional<Rect> value) {
    if (assign(live_, value)) emit changed();
}

void PickerState::setFromLeft(bool value) {
    if (assign(fromLeft_, value)) emit changed();
}

void PickerState::setSetup(bool value) {
    if (assign(setup_, value)) emit changed();
}

}  // namespace orvane

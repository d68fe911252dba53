#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace orvane {

// A value a control shows and changes but does not own: the host reads and writes it (often a
// field of the model). A control reads it afresh each time it draws.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    T operator()() const { return get ? get() : T{}; }
    void operator()(T value) const {
        if (set) set(std::move(value));
    }

    // A binding over a value it keeps itself: galleries and tests.
    static Binding stored(T initial) {
        auto value = std::make_shared<T>(std::move(initial));
        return {[value] { return *value; }, [value](T v) { *value = std::move(v); }};
    }
};

}  // namespace orvane

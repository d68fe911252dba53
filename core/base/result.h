/*
 * Carries either a value or an error in one variant, whose index tells which. A function returns
 * its plain value or fail(...), and both convert implicitly to Result. The caller tests ok()
 * before reading value() or error(); their asserts check that order in debug builds.
 */
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace orvane {

// A value or a typed failure; returned across module boundaries instead of throwing, and
// never dropped unread.
template <class E>
struct [[nodiscard]] Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    // Building by index keeps value and error apart even when T and E are the same type.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> f) : v_(std::in_place_index<1>, std::move(f.error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    // On an expiring Result the value can be moved out, as in std::move(r).value(), instead of
    // copied.
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    const E& error() const {
        assert(!ok());
        return std::get<1>(v_);
    }
    T valueOr(T fallback) const { return ok() ? std::get<0>(v_) : std::move(fallback); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> v_;
};

// Success without a value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

}  // namespace orvane

// How the parts of the guest's state list their fields, and what the lists are used for.
//
// Every part (Z80State, CrtcState, SoundState, SdCard, ...) names each of its fields once, beside
// them, in a static member template
//
//     template <class V, class... S> static void Fields(V& v, S&... s) {
//         v("AF", s.AF...);              // state: saved in a snapshot, compared, copied
//         v.Loaded("rom", s.rom...);     // loaded from a ROM image at reset: compared, not saved
//         v.Derived("output", s.output...); // worked out afresh from the rest: neither
//         v.Host("backing", s.backing...);  // a host resource living in the part: none of these
//     }
//
// called with one part (a snapshot writes or reads it) or two side by side (a comparison). The
// order of the list is the order of the part in a snapshot. A field the list misses is caught by
// the state-list tests, which count a part's members against its list.
//
// A field that another thread touches is a Relaxed atomic, copied and compared by value; a field
// that is a host resource (an open file, the sound ring, a lock) is HostOnly: a copy of its part
// leaves it where it is, so copying a machine's guest state over another keeps the other's
// resources.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

namespace vokrel {

// An atomic shared with other threads (relaxed order), copied and compared by its value.
template <class T> struct Relaxed : std::atomic<T> {
    Relaxed() : std::atomic<T>(T{}) {}
    Relaxed(T value) : std::atomic<T>(value) {}
    Relaxed(const Relaxed& other) : std::atomic<T>(other.load(std::memory_order_relaxed)) {}
    Relaxed& operator=(const Relaxed& other) {
        this->store(other.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    using std::atomic<T>::operator=;
    bool operator==(const Relaxed& other) const {
        return this->load(std::memory_order_relaxed) == other.load(std::memory_order_relaxed);
    }
    template <class U>
    requires std::is_arithmetic_v<U>
    bool operator==(const U& value) const { return this->load(std::memory_order_relaxed) == value; }
};

// A value kept in an allocation of its own (so that nothing else borders on it), copied whole.
template <class T> struct Boxed : std::unique_ptr<T> {
    Boxed() = default;
    Boxed(const Boxed& other) : std::unique_ptr<T>(other ? std::make_unique<T>(*other) : nullptr) {}
    Boxed& operator=(const Boxed& other) {
        if (!other) {
            this->reset();
        } else if (*this) {
            **this = *other;
        } else {
            std::unique_ptr<T>::operator=(std::make_unique<T>(*other));
        }
        return *this;
    }
    Boxed& operator=(std::unique_ptr<T>&& value) {
        std::unique_ptr<T>::operator=(std::move(value));
        return *this;
    }
};

// A host resource inside a part of the guest's state: a copy of the part gets a fresh one (an
// assignment keeps its own), and it takes no part in comparisons.
template <class T> struct HostOnly : T {
    HostOnly() = default;
    HostOnly(const HostOnly&) : T() {}
    HostOnly& operator=(const HostOnly&) { return *this; }
};

namespace fields {

// Whether T lists its fields.
struct Probe {
    template <class... T> void operator()(const char*, T&...) {}
    template <class... T> void Loaded(const char*, T&...) {}
    template <class... T> void Derived(const char*, T&...) {}
    template <class... T> void Host(const char*, T&...) {}
};
template <class T>
concept Listed = requires(Probe& p, T& t) {
    T::Fields(p, t);
};

template <class T> struct IsArray : std::false_type {};
template <class T, size_t N> struct IsArray<std::array<T, N>> : std::true_type {};

// The first field in which two parts differ, as "crtc.SinceHSync: 3 / 4", or nothing.
class Difference {
public:
    template <class T> void operator()(const char* name, const T& a, const T& b) { Compare(name, a, b); }
    template <class T> void Loaded(const char* name, const T& a, const T& b) { Compare(name, a, b); }
    template <class T> void Derived(const char*, const T&, const T&) {}
    template <class T> void Host(const char*, const T&, const T&) {}

    std::string first;

private:
    std::string path_;

    template <class T> void Compare(const char* name, const T& a, const T& b) {
        if (!first.empty()) return;
        const size_t length = path_.size();
        path_ += path_.empty() ? name : "." + std::string(name);
        Values(a, b);
        path_.resize(length);
    }

    template <class T> void Values(const T& a, const T& b) {
        if constexpr (Listed<T>) {
            T::Fields(*this, a, b);
        } else if constexpr (IsArray<T>::value) {
            if constexpr (std::is_scalar_v<typename T::value_type>) {
                if (a == b) return; // the common case, at memory speed
            }
            for (size_t i = 0; i < a.size() && first.empty(); ++i) {
                const size_t length = path_.size();
                path_ += "[" + std::to_string(i) + "]";
                Values(a[i], b[i]);
                path_.resize(length);
            }
        } else if constexpr (requires { a.load(); }) {
            Values(a.load(std::memory_order_relaxed), b.load(std::memory_order_relaxed));
        } else if constexpr (requires {
                                 *a;
                                 a.get();
                             }) {
            if (!a || !b) {
                if (bool(a) != bool(b)) first = path_ + ": one of them missing";
            } else {
                Values(*a, *b);
            }
        } else if (!(a == b)) {
            std::ostringstream text;
            text << path_ << ": ";
            if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
                text << int64_t(a) << " / " << int64_t(b);
            } else {
                text << '"' << a << "\" / \"" << b << '"';
            }
            first = text.str();
        }
    }
};

} // namespace fields

// The first field of a listed part (or of a whole guest state) in which `a` and `b` differ, named
// by its path; empty when every field the lists compare is equal.
template <fields::Listed T> std::string FirstDifference(const T& a, const T& b) {
    fields::Difference d;
    T::Fields(d, a, b);
    return d.first;
}

template <fields::Listed T> bool FieldsEqual(const T& a, const T& b) {
    return FirstDifference(a, b).empty();
}

} // namespace vokrel

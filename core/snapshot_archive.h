// The two directions of a snapshot section: Writer appends the values it is shown, Reader takes
// them back in the same order. The machine's parts are described once, by functions that show
// every field to an archive (snapshot_state.cpp), so saving and loading cannot drift apart.
//
// Values are little-endian, booleans one byte of 0 or 1. A Reader that runs out of bytes, meets a
// boolean that is neither, or is told by Require that a value cannot be right, fails and stays
// failed; the values it fills in are then not to be used.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace vokrel::snapshot {

class Writer {
public:
    static constexpr bool Loading = false;

    template <class T> void operator()(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            bytes.push_back(value ? 1 : 0);
        } else {
            static_assert(std::is_integral_v<T>);
            using U = std::make_unsigned_t<T>;
            const U v = U(value);
            for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        }
    }
    void Bytes(const uint8_t* data, size_t size) { bytes.insert(bytes.end(), data, data + size); }
    template <size_t N> void Bytes(const std::array<uint8_t, N>& a) { Bytes(a.data(), N); }
    void Text(const std::string& text) {
        (*this)(uint32_t(text.size()));
        Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    void Require(bool) {}

    std::vector<uint8_t> bytes;
};

class Reader {
public:
    static constexpr bool Loading = true;

    explicit Reader(std::span<const uint8_t> in) : in_(in) {}

    template <class T> void operator()(T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            uint8_t b = 0;
            (*this)(b);
            Require(b <= 1);
            value = b == 1;
        } else {
            static_assert(std::is_integral_v<T>);
            using U = std::make_unsigned_t<T>;
            U v = 0;
            if (!Take(sizeof(T))) return;
            for (size_t i = 0; i < sizeof(T); ++i) v = U(v | U(U(in_[pos_ - sizeof(T) + i]) << (8 * i)));
            value = T(v);
        }
    }
    void Bytes(uint8_t* data, size_t size) {
        if (Take(size)) std::memcpy(data, in_.data() + pos_ - size, size);
    }
    template <size_t N> void Bytes(std::array<uint8_t, N>& a) { Bytes(a.data(), N); }
    // A text of at most `limit` bytes.
    void Text(std::string& text, uint32_t limit = 4096) {
        uint32_t size = 0;
        (*this)(size);
        Require(size <= limit);
        if (!ok_ || !Take(size)) return;
        text.assign(reinterpret_cast<const char*>(in_.data() + pos_ - size), size);
    }
    void Require(bool condition) { ok_ = ok_ && condition; }

    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == in_.size(); }

private:
    bool Take(size_t size) {
        ok_ = ok_ && size <= in_.size() - pos_;
        if (ok_) pos_ += size;
        return ok_;
    }

    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace vokrel::snapshot

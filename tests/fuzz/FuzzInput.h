// Reads values out of a fuzzer's input bytes. Reals are taken as raw bit
// patterns, so NaN (quiet and signalling), both infinities, denormals and the
// largest finite values are all reachable, which a range-mapping reader would
// never produce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_p(data), m_nLeft(size) {}

    // The next sizeof(T) bytes as a T; bytes past the end read as zero.
    template <typename T>
    T Take() {
        T value{};
        unsigned char bytes[sizeof(T)] = {};
        const std::size_t n = m_nLeft < sizeof(T) ? m_nLeft : sizeof(T);
        if (n > 0) std::memcpy(bytes, m_p, n);
        m_p += n;
        m_nLeft -= n;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    bool Empty() const { return m_nLeft == 0; }
    std::size_t Left() const { return m_nLeft; }

private:
    const std::uint8_t* m_p;
    std::size_t m_nLeft;
};

// Stop the run with a message: libFuzzer keeps the input that got here.
[[noreturn]] void FuzzFail(const char* what);

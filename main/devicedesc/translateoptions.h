#pragma once
// The conversion options that travel with every request for a page or a data
// item. Held in one byte, bit n = member n, as the description files and the
// request queues expect.

#include <cstdint>

enum TTranslateOptionsType : uint8_t {
    toFixedPage = 0,
    toReadOnly = 1,
    toReloadOthers = 2,
    toDashes = 3,
    toByteValue = 4,
    toInstallerPage = 5,
};

struct TTranslateOptions {
    uint8_t Bits = 0;

    constexpr TTranslateOptions() = default;
    constexpr explicit TTranslateOptions(uint8_t bits) : Bits(static_cast<uint8_t>(bits & 0x3F)) {}

    constexpr bool Contains(TTranslateOptionsType m) const { return (Bits >> m) & 1u; }
    constexpr TTranslateOptions &Include(TTranslateOptionsType m)
    {
        Bits = static_cast<uint8_t>(Bits | (1u << m));
        return *this;
    }
    constexpr TTranslateOptions &Exclude(TTranslateOptionsType m)
    {
        Bits = static_cast<uint8_t>(Bits & ~(1u << m));
        return *this;
    }
    constexpr bool Empty() const { return Bits == 0; }
    constexpr bool operator==(const TTranslateOptions &) const = default;
};

constexpr TTranslateOptions operator+(TTranslateOptions s, TTranslateOptionsType m) { return s.Include(m); }

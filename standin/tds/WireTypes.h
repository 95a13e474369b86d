// Type tokens and small layout facts shared by the encoding and the decoding
// of values (internal to standin/tds).
#pragma once

#include <cstdint>

#include "Engine.h"

namespace standin::tds::wire {

enum WireToken : uint8_t {
    NullType = 0x1F, Int1 = 0x30, BitFixed = 0x32, Int2 = 0x34, Int4 = 0x38, DateTim4 = 0x3A, Flt4 = 0x3B,
    MoneyFixed = 0x3C, DateTimeFixed = 0x3D, Flt8 = 0x3E, Money4 = 0x7A, Int8 = 0x7F,
    GuidType = 0x24, IntN = 0x26, DecimalN = 0x6A, NumericN = 0x6C, BitN = 0x68, FltN = 0x6D, MoneyN = 0x6E,
    DateTimeN = 0x6F, DateN = 0x28, TimeN = 0x29, DateTime2N = 0x2A,
    BigVarBinary = 0xA5, BigVarChar = 0xA7, BigBinary = 0xAD, BigChar = 0xAF, NVarCharType = 0xE7, NCharType = 0xEF,
    TextType = 0x23, ImageType = 0x22, NTextType = 0x63,
};

constexpr uint16_t kMaxMarker = 0xFFFF;
constexpr uint64_t kPlpNull = ~uint64_t(0);
constexpr int32_t kDaysFrom0001To1900 = 693595;

inline uint8_t decimalSize(uint8_t precision) {
    if (precision <= 9) return 5;
    if (precision <= 19) return 9;
    if (precision <= 28) return 13;
    return 17;
}

inline uint8_t timeSize(uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

inline uint64_t pow10(int n) {
    uint64_t v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// Wire GUIDs keep the first three groups little-endian; the swap is its own inverse.
inline Guid swapGuidGroups(const uint8_t* in) {
    Guid g;
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) g[i] = in[order[i]];
    return g;
}

}  // namespace standin::tds::wire

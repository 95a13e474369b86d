// Deterministic pseudo-random numbers for the fixtures: the same seed gives
// the same databases on every machine, so nothing here uses the standard
// library's distributions, whose results differ between implementations.
#pragma once

#include <cstdint>
#include <string_view>

namespace fixtures {

inline uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline uint64_t Hash(uint64_t seed, std::string_view text)
{
    uint64_t h = Mix(seed ^ 0x5bd1e995ull);
    for (unsigned char c : text)
        h = Mix(h ^ c);
    return h;
}

inline uint64_t Hash(uint64_t a, uint64_t b) { return Mix(Mix(a) ^ (b * 0x2545F4914F6CDD1Dull)); }

// A stream of numbers from one seed.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() { return Mix(state_++ * 0xD1342543DE82EF95ull + 1); }
    // Uniform in [0, bound); bound > 0. The tiny modulo bias does not matter here.
    uint64_t Below(uint64_t bound) { return Next() % bound; }
    int64_t Between(int64_t low, int64_t high) { return low + static_cast<int64_t>(Below(static_cast<uint64_t>(high - low + 1))); }
    // True with the given chance in percent.
    bool Percent(unsigned chance) { return Below(100) < chance; }

private:
    uint64_t state_;
};

}  // namespace fixtures

// random.h: the one generator every drawn page takes its chance from.
//
// splitmix64: small, fast and the same on every machine and standard
// library (unlike the standard distributions), so that a page drawn from a
// seed is the same bytes everywhere and the figures measured on it stay
// comparable from run to run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace drawn {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // In [0, 1), from the top 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

    // A whole number from lo to hi inclusive.
    int32_t uniform(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }

    // Roughly normal: the sum of four uniforms, scaled to unit spread.
    double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0); }

private:
    uint64_t state_;
};

inline uint8_t clampLevel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace drawn

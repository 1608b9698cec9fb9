/*
 * Settles which kernels the process runs from three inputs: what the processor reports, an
 * environment variable and a cap set at run time. The first two are read once, on first use, and
 * kept in function-local statics; the cap is an atomic read at each simdLevel call, so it alone
 * can change the answer later. Both limits are applied as a minimum, so neither lifts the level
 * above the detected one.
 */
#include "host/engine/system/cpu_features.h"
#include "host/engine/system/simd_targets.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace host::engine {
namespace {

SimdLevel detect() {
#ifdef KESTRUM_WIDE_KERNELS
    __builtin_cpu_init();
    // __builtin_cpu_supports also checks that the system saves the wide registers (XCR0).
    // The AVX-512 kernels use AVX2's instructions too, so the level needs both.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
        return SimdLevel::Avx512;
    if (avx2)
        return SimdLevel::Avx2;
#endif
    return SimdLevel::Portable;
}

SimdLevel capFromEnvironment(SimdLevel level) {
    const char* value = std::getenv("KESTRUM_SIMD");
    if (!value) return level;
    if (std::strcmp(value, "portable") == 0) return SimdLevel::Portable;
    if (std::strcmp(value, "avx2") == 0) return std::min(level, SimdLevel::Avx2);
    // "avx512" ends here too, as does unknown text: neither lowers the level.
    return level;
}

// -1 means no cap, else a SimdLevel's number. Relaxed order is enough, as no other data is
// published through it.
std::atomic<int> cap{-1};

}  // namespace

SimdLevel detectedSimdLevel() {
    static const SimdLevel level = detect();
    return level;
}

SimdLevel simdLevel() {
    static const SimdLevel fromEnvironment = capFromEnvironment(detectedSimdLevel());
    int capped = cap.load(std::memory_order_relaxed);
    return capped < 0 ? fromEnvironment : std::min(fromEnvironment, static_cast<SimdLevel>(capped));
}

// Each call replaces the last cap: Portable and then Avx512 brings back the level the environment
// allows.
SimdLevel setSimdLevel(SimdLevel level) {
    cap.store(static_cast<int>(level), std::memory_order_relaxed);
    return simdLevel();
}

bool hasAvx512Vbmi2() {
#ifdef KESTRUM_WIDE_KERNELS
    // Tests the detected level, not the capped one, so this stays true under a lower cap; callers
    // check simdLevel() as well.
    static const bool present = detectedSimdLevel() == SimdLevel::Avx512 && __builtin_cpu_supports("avx512vbmi2") &&
                                __builtin_cpu_supports("avx512vbmi");
    return present;
#else
    return false;
#endif
}

const char* simdLevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Avx512: return "avx512";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Portable: break;
    }
    return "portable";
}

}  // namespace host::engine

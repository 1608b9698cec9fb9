// Which wide kernels this processor runs. The portable kernels are the reference; the wide ones
// are chosen at run time, so one build runs everywhere. The Windows build keeps the portable path.
#pragma once

namespace host::engine {

enum class SimdLevel { Portable = 0, Avx2 = 1, Avx512 = 2 };

// The widest level the processor and the operating system support, capped by KESTRUM_SIMD
// ("portable", "avx2" or "avx512") when it is set, and by setSimdLevel.
SimdLevel simdLevel();

// Caps the level for this process (tests compare the kernels on the same machine); the level is
// never raised above what the processor has. Returns the level now in force.
SimdLevel setSimdLevel(SimdLevel cap);

// The level the processor has, without any cap.
SimdLevel detectedSimdLevel();

const char* simdLevelName(SimdLevel level);

// Whether the AVX-512 level may also use the byte compress (VBMI2), as the data file's reading
// does where the level is Avx512.
bool hasAvx512Vbmi2();

}  // namespace host::engine

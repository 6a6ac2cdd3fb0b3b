// processor_x86.h - whether the processor and the system run AVX2, for the
// AVX2 pair set (yuv_pairs_avx2.cpp) and the shadow's AVX2 runs
// (peel_shadow_avx2.cpp). x86 only.
#pragma once

namespace peel {

// ProcessorHasAvx (roll_lanes_x86.h: AVX, and the system saves the upper
// halves of the vector registers) and cpuid leaf 7's AVX2 bit. Asked once per
// process, as the answer cannot change while it runs and each cpuid is slow
// under a hypervisor. Defined in processor_x86.cpp, which is built without AVX.
bool ProcessorHasAvx2();

}  // namespace peel

// The AVX2 question, asked once. Not in roll_lanes_sse2.cpp: the Windows
// module links that and never asks it. x86 only.
#include "peel/processor_x86.h"

#include <cpuid.h>

#include "peel/roll_lanes_x86.h"

namespace peel {
namespace {

bool AskAvx2() {
  if (!ProcessorHasAvx()) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // False where the processor has no leaf 7.
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned kAvx2 = 1u << 5;
  return (ebx & kAvx2) != 0;
}

}  // namespace

bool ProcessorHasAvx2() {
  static const bool has = AskAvx2();
  return has;
}

}  // namespace peel

// Writes the hash of every frame request, rendered by this build, one line
// each: "<index> <hash> <request>". The wine host compares the 32-bit module
// against this file.
#include <cinttypes>
#include <cstdio>

#include "frame_requests.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  const auto& requests = peel_test::FrameRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    const uint64_t hash = peel_test::HashOfRequest(requests[i], i, vxDLLApplyEffect);
    std::fprintf(out, "%zu %016" PRIx64 " %s\n", i, hash, peel_test::Describe(requests[i]).c_str());
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}

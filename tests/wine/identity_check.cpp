// Under wine: the 32-bit fast renderer, as RenderPeel chooses it and with each
// set of lanes the processor can run, against the 32-bit reference renderer,
// byte for byte over the identity tables of the native suite.
//
//   peel_identity_check
//
// Prints each difference (the first few), then "N passed, M failed"; exits 0
// only when every request matched.
#include <cstdio>
#include <string>
#include <vector>

#include "identity_requests.h"

int main() {
  using namespace peel_test;
  const std::vector<FastVariant> variants = FastVariants();
  for (const FastVariant& v : variants) std::printf("checking %s\n", v.name.c_str());
  int passed = 0;
  int failed = 0;
  for (const auto& table : {RandomRequests(), EdgeSizeRequests(), DirectArgumentRequests(),
                            LastRowRequests(), NarrowBoxRequests(), FoldEndRequests(),
                            OverhangRequests()}) {
    for (const IdentityRequest& q : table) {
      const std::string difference = FirstDifference(q, variants);
      if (difference.empty()) {
        ++passed;
        continue;
      }
      if (++failed <= 10) std::printf("FAIL: %s\n", difference.c_str());
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

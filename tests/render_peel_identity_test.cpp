// RenderPeel, and each set of lanes it may choose, against the plain reference
// renderer: byte for byte, guard bytes and the frame around the region included.
#include <gtest/gtest.h>

#include "identity_requests.h"

namespace peel_test {
namespace {

void ExpectIdentical(const std::vector<IdentityRequest>& table) {
  const std::vector<FastVariant> variants = FastVariants();
  int failures = 0;
  for (const IdentityRequest& q : table) {
    const std::string difference = FirstDifference(q, variants);
    if (difference.empty()) continue;
    ADD_FAILURE() << difference;
    if (++failures == 5) return;  // a few reports are enough to go on
  }
}

TEST(RenderPeelIdentity, MatchesTheReferenceOnARandomTable) { ExpectIdentical(RandomRequests()); }

TEST(RenderPeelIdentity, MatchesTheReferenceOnEdgeSizes) { ExpectIdentical(EdgeSizeRequests()); }

TEST(RenderPeelIdentity, MatchesTheReferenceOnDirectArguments) {
  ExpectIdentical(DirectArgumentRequests());
}

}  // namespace
}  // namespace peel_test

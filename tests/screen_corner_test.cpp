/*
 * Checks how corner names become ScreenCorner values and then the numeric codes, which depend on
 * whether memory starts with the top or bottom row. Bad names must be rejected, and the printed
 * list of choices must match the table.
 */
#include <gtest/gtest.h>

#include <string>

#include "peel/screen_corner.h"

namespace peel {
namespace {

// Code 1 peels memory row 0 and the last column, 2 the last row and column 0,
// 3 row 0 and column 0, 4 the last row and column.
TEST(ScreenCorner, CodeDependsOnWhichRowComesFirst) {
  // Reversing the row order swaps 1 with 4 and 2 with 3: the top edge is row 0 in one order and
  // the last row in the other.
  const struct {
    const char* name;
    PeelCorner topRowFirst, bottomRowFirst;
  } cases[] = {{"top-right", 1, 4},
               {"bottom-left", 2, 3},
               {"top-left", 3, 2},
               {"bottom-right", 4, 1}};
  for (const auto& c : cases) {
    ScreenCorner corner{};
    ASSERT_TRUE(ParseScreenCorner(c.name, &corner)) << c.name;
    EXPECT_STREQ(ScreenCornerName(corner), c.name);
    EXPECT_EQ(CornerCode(corner, RowOrder::topRowFirst), c.topRowFirst) << c.name;
    EXPECT_EQ(CornerCode(corner, RowOrder::bottomRowFirst), c.bottomRowFirst) << c.name;
  }
}

TEST(ScreenCorner, UnknownNamesLeaveTheCornerAlone) {
  // The cast gives the list a single element type; a bare nullptr would stop its deduction.
  for (const char* name : {static_cast<const char*>(nullptr), "", "Top-Left", "top-left ",
                           "topleft", "top", "bottom-right-"}) {
    ScreenCorner corner = ScreenCorner::TopRight;
    EXPECT_FALSE(ParseScreenCorner(name, &corner)) << (name ? name : "(null)");
    EXPECT_EQ(corner, ScreenCorner::TopRight);
  }
}

TEST(ScreenCorner, ChoicesNameEveryCornerInTableOrder) {
  std::string listed;
  // The reference matters: a copy's address would never equal that of entry 3, which takes " or "
  // instead of a comma.
  for (const NamedScreenCorner& e : kScreenCorners) {
    if (!listed.empty()) listed += &e == &kScreenCorners[3] ? " or " : ", ";
    listed += e.name;
  }
  EXPECT_EQ(listed, kScreenCornerChoices);
}

}  // namespace
}  // namespace peel

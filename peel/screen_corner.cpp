#include "peel/screen_corner.h"

#include <cstring>

namespace peel {

const char* ScreenCornerName(ScreenCorner corner) {
  for (const NamedScreenCorner& e : kScreenCorners) {
    if (e.corner == corner) return e.name;
  }
  return "?";
}

bool ParseScreenCorner(const char* name, ScreenCorner* corner) {
  if (name == nullptr) return false;
  for (const NamedScreenCorner& e : kScreenCorners) {
    if (std::strcmp(name, e.name) == 0) {
      *corner = e.corner;
      return true;
    }
  }
  return false;
}

PeelCorner CornerCode(ScreenCorner corner, RowOrder order) {
  // Codes by the corner they peel in memory: 1 row 0 and the last column,
  // 2 the last row and column 0, 3 row 0 and column 0, 4 the last row and column.
  const bool top = corner == ScreenCorner::TopLeft || corner == ScreenCorner::TopRight;
  const bool left = corner == ScreenCorner::TopLeft || corner == ScreenCorner::BottomLeft;
  const bool rowZero = top == (order == RowOrder::topRowFirst);
  if (rowZero) return left ? 3 : 1;
  return left ? 2 : 4;
}

}  // namespace peel

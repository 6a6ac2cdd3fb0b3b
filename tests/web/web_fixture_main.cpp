// peel_web_fixture DIR: the page test's pictures and the library's frames of
// them. Writes a.png and b.png (what the page is given), a.rgba and b.rgba,
// frame-K.rgba for each case (RGBA, rows top first) and cases.json, the table
// the page test walks: each case's settings as the page's controls take them.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frame_match.h"
#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "peel/screen_corner.h"
#include "png_file.h"

namespace {

// The same row drives Frame, which renders the expected picture, and the JSON entry the page
// reads. The corner stands in it twice, as the library's enum and as the page's number, and the
// two must agree: the table pairs BottomRight with 0, BottomLeft with 1, TopRight with 2 and
// TopLeft with 3.
struct Case {
  peel::ScreenCorner corner;
  int cornerParameter;  // the page's corner choice
  bool reverse;
  uint8_t back[3];      // red, green, blue
  bool smooth;
  int shadowPercent;
  int progressPermille;
};

// A row's position gives its frame file its number, so inserting a row renames the later files;
// cases.json is built in the same loop and follows. The last two rows hold the ends of the
// progress range, 0 and 1000.
constexpr Case kCases[] = {
    {peel::ScreenCorner::BottomRight, 0, false, {255, 255, 255}, true, 60, 400},
    {peel::ScreenCorner::TopLeft, 3, true, {255, 200, 64}, true, 60, 250},
    {peel::ScreenCorner::BottomLeft, 1, false, {40, 90, 220}, true, 0, 750},
    {peel::ScreenCorner::TopRight, 2, false, {255, 255, 255}, false, 100, 550},
    {peel::ScreenCorner::BottomRight, 0, false, {255, 255, 255}, true, 60, 0},
    {peel::ScreenCorner::BottomRight, 0, true, {255, 255, 255}, true, 60, 1000},
};

constexpr int32_t kWidth = 517, kHeight = 291;

// A stream that could not be opened stays in the failed state through the write, so the one test
// at the end also reports a bad path.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Both pictures must hold kWidth x kHeight RGBA pixels without row padding, 517 * 291 * 4 = 601788
// bytes; the result takes its size from the first.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                           const Case& c) {
  peel::PeelRequest request{};
  request.progress = static_cast<float>(c.progressPermille) / 1000.0f;
  request.reverse = c.reverse;
  // The code for a corner depends on which row comes first in memory, so the row order given here
  // must match the buffers.
  request.corner = peel::CornerCode(c.corner, peel::RowOrder::topRowFirst);
  // Byte 0 is red: the colour goes in with red and blue swapped.
  request.backColour = {static_cast<double>(c.back[2]), static_cast<double>(c.back[1]),
                        static_cast<double>(c.back[0])};
  std::vector<uint8_t> out(a.size());
  // The look takes the shadow as a fraction, so 60 percent goes in as 0.6. The stride is 517 * 4 =
  // 2068 bytes.
  peel::RenderPeelLookRequest(request,
                              peel::PeelLook{c.smooth, static_cast<double>(c.shadowPercent) / 100.0},
                              a.data(), b.data(), out.data(), kWidth, kHeight, 4, kWidth * 4);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: peel_web_fixture DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<uint8_t> pictures[2] = {peel_test::StructuredPicture(kWidth, kHeight, 3),
                                            peel_test::StructuredPicture(kWidth, kHeight, 40)};
  const char* names[2] = {"a", "b"};
  for (int k = 0; k < 2; ++k) {
    peel_test::RgbaPicture png;
    png.width = kWidth;
    png.height = kHeight;
    png.bytes = pictures[k];
    // The PNG and the raw file are written from the same bytes, so the page's input and the stored
    // pixels cannot drift apart.
    if (!peel_test::WritePng(dir + "/" + names[k] + ".png", png) ||
        !WriteBytes(dir + "/" + names[k] + ".rgba", pictures[k])) {
      std::fprintf(stderr, "peel_web_fixture: cannot write into %s\n", dir.c_str());
      return 1;
    }
  }
  std::string json = "{\"width\": " + std::to_string(kWidth) + ", \"height\": " +
                     std::to_string(kHeight) + ", \"cases\": [\n";
  int k = 0;
  for (const Case& c : kCases) {
    const std::string file = "frame-" + std::to_string(k) + ".rgba";
    if (!WriteBytes(dir + "/" + file, Frame(pictures[0], pictures[1], c))) return 1;
    // Exactly '#', six digits and the terminating zero: {255, 200, 64} becomes "#ffc840".
    char back[8];
    std::snprintf(back, sizeof back, "#%02x%02x%02x", c.back[0], c.back[1], c.back[2]);
    // The separator goes before every entry but the first, as JSON allows no trailing comma.
    // Corner, shadow and progress are written as strings, the two switches as booleans. Nothing is
    // escaped, so the names joined in must hold no quotes or backslashes.
    json += std::string(k == 0 ? "" : ",\n") + "  {\"name\": \"" +
            peel::ScreenCornerName(c.corner) + (c.reverse ? " reverse" : " forward") +
            " at " + std::to_string(c.progressPermille) + "\", \"corner\": \"" +
            std::to_string(c.cornerParameter) + "\", \"reverse\": " +
            (c.reverse ? "true" : "false") + ", \"backColor\": \"" + back +
            "\", \"smoothEdges\": " + (c.smooth ? "true" : "false") +
            ", \"shadow\": \"" + std::to_string(c.shadowPercent) + "\", \"progress\": \"" +
            std::to_string(c.progressPermille) + "\", \"frame\": \"" + file + "\"}";
    ++k;
  }
  json += "\n]}\n";
  std::ofstream out(dir + "/cases.json");
  out << json;
  return out ? 0 : 1;
}

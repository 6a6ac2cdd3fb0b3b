/*
 * Runs the whole preview tool in process and inspects what it prints and leaves on disk. A fixture
 * gives each test a fresh temporary folder, and a helper calls RunPreview with string streams and
 * returns the exit code and both outputs. Frames are decoded again and compared with ones rendered
 * in memory, while animations are examined through stb_image, ffmpeg and ffprobe when those
 * programs are found. Some tests replace PATH for a scope to hide ffmpeg; it is process-wide
 * state, so tests here must not run concurrently within one process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include <stb_image.h>
#include <stb_image_write.h>

#include "tools/peel_preview/animation.h"
#include "tools/peel_preview/preview_run.h"

namespace peel_preview {
namespace {

namespace fs = std::filesystem;

// Replaces PATH for the lifetime of the object and puts the earlier text back at the end of the
// scope, also when a failed ASSERT returns early. The text is copied into a string first because a
// pointer from getenv may stop being valid once setenv changes the variable.
class ScopedPath {
 public:
  explicit ScopedPath(const char* value) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", value, 1);
  }
  ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

Picture DecodePng(const std::string& path) {
  int width = 0, height = 0, channels = 0;
  // The last argument asks for three channels whatever the file holds, so the buffer has width *
  // height * 3 bytes and fits Picture::rgb; channels receives the file's own count.
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
  if (!pixels) return Picture();
  Picture picture(width, height);
  std::copy(pixels, pixels + picture.rgb.size(), picture.rgb.begin());
  stbi_image_free(pixels);
  return picture;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the caller goes on.
  std::ofstream(path, std::ios::binary) << text;
}

// Sorted because directory_iterator gives no fixed order. The order is by byte, so "Frame_005.png"
// comes before "contact_sheet.png", and expected lists must be written that way. Folders are
// listed too but not entered.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct RunOutput {
  int code;
  std::string out;
  std::string err;
};

RunOutput RunTool(const std::vector<std::string>& args, bool terminal = false) {
  std::ostringstream out, err;
  const int code = RunPreview(args, out, err, terminal);
  return {code, out.str(), err.str()};
}

class PreviewRun : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "peel-preview-test-XXXXXX").string();
    // mkdtemp replaces the six X's inside the string itself and creates the folder, so pattern
    // holds the real path only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const std::string& name) const { return (fs::path(dir_) / name).string(); }

  std::string dir_;
};

// The full stderr of a successful run that finds no ffmpeg. Tests compare it for equality, so any
// further output there fails them.
const char kNoFfmpeg[] = "peel-preview: ffmpeg is not on PATH, so no preview.gif or preview.mp4\n";

TEST_F(PreviewRun, WrittenPicturesAreTheFramesRenderedInMemory) {
  fs::create_directory(At("out"));
  // An input inside the output folder, under a name the tool does not write;
  // its left 16 columns are transparent.
  const Picture a = BuiltInTo(40, 30);
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    // i counts bytes, so i / 3 is the pixel and its remainder by 40 the column: i = 165 is pixel
    // 55, column 15, alpha 0, while i = 168 is column 16, alpha 255.
    rgba.insert(rgba.end(), {a.rgb[i], a.rgb[i + 1], a.rgb[i + 2],
                             static_cast<uint8_t>((i / 3) % 40 < 16 ? 0 : 255)});
  }
  ASSERT_TRUE(stbi_write_png(At("out/a.png").c_str(), 40, 30, 4, rgba.data(), 160));
  const Picture b = BuiltInFrom(17, 23);
  ASSERT_TRUE(stbi_write_jpg(At("b.jpg").c_str(), 17, 23, 3, b.rgb.data(), 90));
  const std::string aBytes = Contents(At("out/a.png"));
  // The settings the frames must show, given on the command line and again here.
  struct Case {
    std::vector<std::string> options;
    // Written out by hand rather than derived from options, so a wrong step from command line to
    // renderer settings shows up as different frames.
    PeelSettings settings;
    Rgb bars;  // both pictures are narrower than 21x13: bars left and right,
               // and a.png's transparent part shows it too
  };
  // --from must stay first in options, since options[1] is read below as the path of the opening
  // picture.
  const Case cases[] = {
      {{"--from", At("out/a.png"), "--to", At("b.jpg"), "--corner", "top-left", "--colour",
        "00ff80"},
       PeelSettings{ScreenCorner::TopLeft, false, Rgb{0, 255, 128}},
       Rgb{0, 0, 0}},
      {{"--from", At("b.jpg"), "--to", At("out/a.png"), "--corner", "bottom-left", "--reverse",
        "--smooth", "--background", "3366cc"},
       PeelSettings{ScreenCorner::BottomLeft, true, Rgb{255, 255, 255}, 1, true},
       Rgb{0x33, 0x66, 0xcc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--size", "21x13", "--frames", "4", "--out", At("out")});
    RunOutput run;
    {
      // Hides ffmpeg so that the run adds PNG files alone; the block restores PATH as soon as the
      // run ends.
      ScopedPath noFfmpeg("/nonexistent");
      run = RunTool(args);
    }
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, kNoFfmpeg);
    EXPECT_NE(run.out.find("contact_sheet.png"), std::string::npos);

    // Loads the fitted pictures through the tool's own loader. For b.jpg this matters: JPEG is
    // lossy, so the array it was written from would not match.
    const FramePictures pictures = LoadFramePictures(ParsePreviewOptions(args));
    ASSERT_EQ(pictures.from.width, 21);
    ASSERT_EQ(pictures.to.height, 13);
    PeelRenderer renderer(pictures.from, pictures.to, c.settings);
    for (int32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(DecodePng(At("out/" + FrameName(k, 4))), renderer.Render(FrameProgress(k, 4)));
    }
    const Picture first = DecodePng(At("out/frame_000.png"));
    const Picture last = DecodePng(At("out/frame_003.png"));
    EXPECT_EQ(first, pictures.from);
    EXPECT_EQ(last, pictures.to);
    ASSERT_EQ(first.width, 21);
    const Picture& withA = c.options[1] == At("out/a.png") ? first : last;
    // Bars on both sides, and in a.png's transparent part (left of its middle).
    for (const auto& [picture, column] : {std::pair{&first, 0}, {&first, 20}, {&withA, 4}}) {
      // Row 6 is the middle of 13. a.png, 40x30, shrinks to about 17.3x13 and starts near column
      // 1.8, so column 4 falls at about source column 6, inside the 16 transparent ones.
      const uint8_t* px = picture->Pixel(6, column);
      EXPECT_EQ(testing::PrintToString(std::vector<int>(px, px + 3)),
                testing::PrintToString(std::vector<int>{c.bars.red, c.bars.green, c.bars.blue}))
          << "column " << column;
    }
    const Picture sheet = DecodePng(At("out/contact_sheet.png"));
    EXPECT_EQ(sheet, ContactSheet(renderer, 21, 13));
    EXPECT_EQ(sheet.width, 3 * 21 + 4 * 6);
    EXPECT_EQ(Contents(At("out/a.png")), aBytes);
    // Nothing else: no temporary or probe file is left behind.
    EXPECT_EQ(Names(At("out")), (std::vector<std::string>{"a.png", "contact_sheet.png",
                                                           "frame_000.png", "frame_001.png",
                                                           "frame_002.png", "frame_003.png"}));
  }
}

// The GIF's frame delays in hundredths of a second (its graphic control blocks).
int32_t GifDelays(const std::string& gif) {
  int32_t total = 0;
  // The pattern is the block's introducer, label and length 4. A flags byte follows, then the
  // delay in two bytes, low one first, at offsets 4 and 5; the size test keeps both inside the
  // string.
  for (size_t at = gif.find("\x21\xf9\x04"); at != std::string::npos && at + 5 < gif.size();
       at = gif.find("\x21\xf9\x04", at + 1)) {
    total += static_cast<uint8_t>(gif[at + 4]) | static_cast<uint8_t>(gif[at + 5]) << 8;
  }
  return total;
}

TEST_F(PreviewRun, AnimationsWhenFfmpegIsOnPath) {
  if (FindOnPath("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  const std::string ffprobe = FindOnPath("ffprobe");
  for (const char* size : {"32x18", "33x17"}) {  // odd sides are padded for the video
    SCOPED_TRACE(size);
    const std::string out = At(size);
    const RunOutput run = RunTool({"--size", size, "--frames", "6", "--out", out, "--quiet"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Names(out), (std::vector<std::string>{
                              "contact_sheet.png", "frame_000.png", "frame_001.png",
                              "frame_002.png", "frame_003.png", "frame_004.png", "frame_005.png",
                              "preview.gif", "preview.mp4"}));
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info((out + "/preview.gif").c_str(), &width, &height, &channels));
    EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), size);
    // 15 frames a second: six frames last 0.4 s, in whole hundredths per frame.
    const int32_t delays = GifDelays(Contents(out + "/preview.gif"));
    // A frame lasts 100 / 15 = 6.67 hundredths, which a GIF can hold only as whole numbers such as
    // 6 and 7; the total should still be 40, give or take one.
    EXPECT_TRUE(delays >= 39 && delays <= 41) << delays << " hundredths for 6 frames";
    EXPECT_GT(fs::file_size(out + "/preview.mp4"), 0u);
    if (ffprobe.empty()) continue;
    const ProgramResult rate =
        RunProgram({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=r_frame_rate", "-of", "csv=p=0", out + "/preview.mp4"},
                   true);
    EXPECT_EQ(rate.output, "15/1\n");
  }
}

TEST_F(PreviewRun, StaleFramesOfAnEarlierRunGoAndNothingElse) {
  ScopedPath noFfmpeg("/nonexistent");
  const std::string out = At("out");
  ASSERT_EQ(RunTool({"--size", "8x6", "--frames", "7", "--out", out, "--quiet"}).code, 0);
  fs::copy_file(out + "/frame_006.png", At("input.png"));
  // Names beside the frames that are not the tool's own, an input inside the
  // folder under a frame's name, and a folder of that pattern.
  for (const char* name : {"frame_1.png", "frame_0x1.png", "frame_004.png.bak", "notes.txt",
                           "Frame_005.png", "frame_0005.jpg"}) {
    WriteText(out + "/" + name, "keep");
  }
  fs::copy_file(out + "/frame_006.png", out + "/frame_0100.png");  // an earlier 1000-frame run
  // A folder whose name fits the pattern must survive, so removal has to look at the entry's type
  // as well as its name.
  fs::create_directory(out + "/frame_050.png");
  fs::rename(out + "/frame_005.png", out + "/frame_020.png");
  const std::vector<std::string> args = {"--size", "8x6", "--frames", "3", "--out", out,
                                         "--to", out + "/frame_020.png"};
  const RunOutput run = RunTool(args);
  ASSERT_EQ(run.code, 0) << run.err;
  // Of the earlier names, 000 to 002 are written again and 005 has become frame_020.png, kept
  // because it is the --to input. That leaves 003, 004, 006 and 0100 to remove, hence 4.
  EXPECT_NE(run.out.find("removed 4 frame_*.png of an earlier run"), std::string::npos) << run.out;
  EXPECT_EQ(Names(out), (std::vector<std::string>{
                            "Frame_005.png", "contact_sheet.png", "frame_000.png",
                            "frame_0005.jpg", "frame_001.png", "frame_002.png",
                            "frame_004.png.bak", "frame_020.png", "frame_050.png", "frame_0x1.png",
                            "frame_1.png", "notes.txt"}));
  // A run that leaves nothing stale says nothing about it.
  EXPECT_EQ(RunTool(args).out.find("removed"), std::string::npos);
}

// Decodes the first frame of a video to RGB with ffmpeg.
Picture FirstVideoFrame(const std::string& ffmpeg, const std::string& video, int32_t width,
                        int32_t height) {
  const ProgramResult r = RunProgram({ffmpeg, "-v", "error", "-i", video, "-frames:v", "1", "-f",
                                      "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
                                     true);
  Picture frame(width, height);
  // Raw video has no header, so the byte count is the evidence of the frame's size: 34x18 needs 34
  // * 18 * 3 = 1836. A failed run or another count gives an empty Picture.
  if (r.exitStatus != 0 || r.output.size() != frame.rgb.size()) return Picture();
  std::copy(r.output.begin(), r.output.end(), frame.rgb.begin());
  return frame;
}

TEST_F(PreviewRun, OddSizedVideoIsPaddedWithTheBackgroundNotTheEdge) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty() || !HasMp4Encoder(ffmpeg)) GTEST_SKIP() << "no ffmpeg with libx264";
  Picture white(8, 8);
  std::fill(white.rgb.begin(), white.rgb.end(), 255);
  ASSERT_TRUE(stbi_write_png(At("white.png").c_str(), 8, 8, 3, white.rgb.data(), 24));
  // Stretching a white square fills all of 33x17 and leaves no bars, so red can come only from the
  // padding; a repeated edge would be white.
  const RunOutput run = RunTool({"--from", At("white.png"), "--to", At("white.png"), "--size",
                                 "33x17", "--fit", "stretch", "--background", "ff0000",
                                 "--frames", "2", "--out", At("out"), "--quiet"});
  ASSERT_EQ(run.code, 0) << run.err;
  const Picture frame = FirstVideoFrame(ffmpeg, At("out/preview.mp4"), 34, 18);
  ASSERT_EQ(frame.width, 34) << "the video is not 34x18";
  for (int32_t row : {0, 8, 16}) {
    // The limits are loose because the video is lossy: white has high green, red has low green and
    // high red. Column 32, the picture's last one beside the padding, is left out.
    EXPECT_GT(frame.Pixel(row, 31)[1], 200) << row;  // the picture
    EXPECT_LT(frame.Pixel(row, 33)[1], 60) << row;   // the padding column, red
    EXPECT_GT(frame.Pixel(row, 33)[0], 100) << row;
  }
  for (int32_t column : {0, 16, 31}) {
    EXPECT_LT(frame.Pixel(17, column)[1], 60) << column;
    EXPECT_GT(frame.Pixel(17, column)[0], 100) << column;
  }
}

TEST_F(PreviewRun, ExtremeShapesComplete) {
  const bool ffmpeg = !FindOnPath("ffmpeg").empty();
  // The long side is the largest allowed. Scaled to 800 columns, 16384x16 would have 16 * 800 /
  // 16384 = 0.78 rows, so the GIF's height has to be kept at one or more.
  for (const char* size : {"16384x16", "3x16384"}) {
    SCOPED_TRACE(size);
    const std::string out = At(size);
    const RunOutput run = RunTool({"--size", size, "--frames", "2", "--out", out, "--quiet"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(out + "/frame_001.png"));
    EXPECT_TRUE(fs::exists(out + "/contact_sheet.png"));
    if (!ffmpeg) continue;
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info((out + "/preview.gif").c_str(), &width, &height, &channels));
    EXPECT_LE(width, 800);
    if (HasMp4Encoder(FindOnPath("ffmpeg"))) EXPECT_GT(fs::file_size(out + "/preview.mp4"), 0u);
  }
}

TEST_F(PreviewRun, ProgressBarOnlyOnATerminalAndWithoutQuiet) {
  ScopedPath noFfmpeg("/nonexistent");
  const std::vector<std::string> args = {"--size", "8x8", "--frames", "3", "--out", At("o")};
  const RunOutput onTerminal = RunTool(args, true);
  EXPECT_NE(onTerminal.err.find("\r["), std::string::npos);
  EXPECT_NE(onTerminal.err.find("3/3 frames  elapsed "), std::string::npos);
  EXPECT_NE(onTerminal.err.find("  left "), std::string::npos);
  EXPECT_EQ(RunTool(args, false).err, kNoFfmpeg);
  std::vector<std::string> quiet = args;
  quiet.push_back("--quiet");
  // --quiet turns off the bar and stdout even on a terminal, but the ffmpeg notice still appears.
  const RunOutput quietRun = RunTool(quiet, true);
  EXPECT_EQ(quietRun.err, kNoFfmpeg);
  EXPECT_EQ(quietRun.out, "");
}

TEST_F(PreviewRun, BadInputGivesOneLineAndCodeTwoAndTouchesNothing) {
  const Picture small = BuiltInFrom(6, 4);
  ASSERT_TRUE(stbi_write_png(At("good.png").c_str(), 6, 4, 3, small.rgb.data(), 18));
  const std::string png = Contents(At("good.png"));
  WriteText(At("garbage.png"), "this is not a picture");
  WriteText(At("truncated.png"), png.substr(0, png.size() / 2));
  WriteText(At("a-file"), "x");
  fs::create_directory(At("folder"));
  fs::create_directory(At("full"));
  fs::copy_file(At("good.png"), At("full/frame_001.png"));
  fs::copy_file(At("good.png"), At("full/contact_sheet.png"));
  // Other names of the files in full/: the same file, not the same path.
  fs::create_symlink(At("full/frame_001.png"), At("link.png"));
  // A hard link has no target to resolve, so comparing resolved paths cannot reveal it; the tool
  // has to compare the files themselves.
  fs::create_hard_link(At("full/contact_sheet.png"), At("hard.png"));
  fs::create_directory_symlink(At("full"), At("full-link"));
  {
    // One pixel past the limit, so the message names 16385x1. With a single row, the stride
    // argument of 0 is not needed to reach a next row.
    Picture wide(kMaxSide + 1, 1);
    ASSERT_TRUE(stbi_write_png(At("wide.png").c_str(), wide.width, 1, 3, wide.rgb.data(), 0));
  }

  struct Case {
    std::vector<std::string> args;
    std::string named;  // part of the message
  };
  std::vector<Case> cases = {
      {{"--from", At("missing.png")}, "cannot read " + At("missing.png") + ": No such file"},
      {{"--to", At("garbage.png")}, At("garbage.png") + " does not decode"},
      {{"--from", At("truncated.png")}, At("truncated.png") + " does not decode"},
      {{"--to", At("folder")}, At("folder") + ": not a file"},
      {{"--from", At("wide.png")}, "16385x1"},
      {{"--out", At("a-file")}, "is not a folder"},
      {{"--out", At("a-file/sub")}, "cannot create output folder"},
      {{"--from", At("full/frame_001.png"), "--out", At("full")}, "would overwrite the input"},
      {{"--to", At("full/contact_sheet.png"), "--out", At("full")}, "would overwrite the input"},
      {{"--from", At("link.png"), "--out", At("full")}, "would overwrite the input"},
      {{"--to", At("hard.png"), "--out", At("full")}, "would overwrite the input"},
      {{"--from", At("folder/../full/frame_001.png"), "--out", At("full")}, "would overwrite"},
      {{"--to", At("full/frame_001.png"), "--out", At("full-link")}, "would overwrite the input"},
      {{"--frames", "1"}, "--frames"},
      {{"--size", "0x0"}, "--size"},
      {{"--corner", "sideways"}, "--corner"},
      {{"--colour", "xyz"}, "--colour"},
      {{"--unknown"}, "--unknown"},
  };
  if (geteuid() != 0) {  // root may write anywhere
    fs::create_directory(At("locked"));
    // Readable but not writable. It stays empty, so TearDown can still remove it.
    fs::permissions(At("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({{"--out", At("locked")}, "cannot write in output folder"});
  }
  const std::vector<std::string> before = Names(dir_);
  const std::vector<std::string> fullBefore = Names(At("full"));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    // Rows without --out get a folder that does not exist yet. Its appearance would show in
    // Names(dir_), whereas the default "out" would land in the working directory, where nothing
    // looks.
    if (std::find(args.begin(), args.end(), "--out") == args.end()) {
      args.insert(args.end(), {"--out", At("new-out")});
    }
    const RunOutput run = RunTool(args, true);  // on a terminal: no progress line first
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("peel-preview: ", 0), 0u) << testing::PrintToString(run.err);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(Names(dir_), before);  // no output folder appeared
  }
  // Names does not enter folders, so full/ is checked by itself. Its two files began as copies of
  // good.png, which is why one saved string serves for all three.
  EXPECT_EQ(Names(At("full")), fullBefore);
  EXPECT_EQ(Contents(At("full/frame_001.png")), png);
  EXPECT_EQ(Contents(At("full/contact_sheet.png")), png);
  EXPECT_EQ(Contents(At("good.png")), png);
}

}  // namespace
}  // namespace peel_preview

// The native MLT transition (libmltpeel.so) inside melt: its frames in each
// pixel format against the frei0r plug-in's on the same pictures (PSNR of
// every plane of every frame), its properties, the progress at the first and
// last frames, MLT's slice threads, the look controls (drawn in rgba, so
// byte for byte the plug-in's frames) and a project as Kdenlive saves it.
//
// melt finds the build's module through MLT_REPOSITORY and MLT_DATA: a
// scratch folder of links to the system's modules and data next to the
// build's (PEEL_MLT_MODULE_DIR and PEEL_MLT_DATA_DIR when set: an installed
// package's). Skipped when melt is not installed, unless PEEL_REQUIRE_MELT is set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frei0r_host.h"
#include "melt_fixture.h"
#include "oriented_jpeg.h"
#include "peel/peel_types.h"
#include "png_file.h"

namespace {

namespace fs = std::filesystem;
using peel_test::RgbaPicture;

// A picture with smooth gradients and hard-edged blocks of saturated colour:
// the peel's edges cross both. The blocks are large: the frei0r plug-in's
// frames go through RGB and back, which blurs chroma at fine detail.
RgbaPicture ScenePicture(int32_t width, int32_t height, int seed) {
  RgbaPicture p;
  p.width = width;
  p.height = height;
  p.bytes.resize(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* px = p.Pixel(y, x);
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      double r = 0.5 + 0.5 * std::sin(6.0 * fx + seed), g = fy,
             b = 0.5 + 0.5 * std::cos(4.0 * (fx + fy) * (seed + 1));
      const int cell = (x * 8 / width + y * 6 / height + seed) % 5;
      if (cell == 0) r = 1.0, g = 0.1, b = 0.1;
      if (cell == 3) r = 0.1, g = 0.2, b = 0.9;
      px[0] = static_cast<uint8_t>(r * 255.0);
      px[1] = static_cast<uint8_t>(g * 255.0);
      px[2] = static_cast<uint8_t>(b * 255.0);
      px[3] = 255;
    }
  }
  return p;
}

struct Format {
  const char* name;    // MLT's mlt_image_format, asked of the transition
  const char* pixFmt;  // the raw frames written
  int planes;
  int chromaShiftX, chromaShiftY;  // 4:2:2 is shown as planes too
};
constexpr Format kYuv422{"yuv422", "yuv422p", 3, 1, 0};
constexpr Format kYuv420{"yuv420p", "yuv420p", 3, 1, 1};
constexpr Format kRgba{"rgba", "rgba", 1, 0, 0};

class MltPeel : public peel_test::MeltFixture {
 protected:
  MltPeel() : MeltFixture("peel-mlt") {}

  void SetUp() override {
    MeltFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* modules = std::getenv("PEEL_MLT_MODULE_DIR");
    const char* data = std::getenv("PEEL_MLT_DATA_DIR");
    repository_ = Links(PEEL_MLT_SYSTEM_MODULES, modules ? modules : PEEL_MLT_BUILD_MODULES,
                        "modules", "libmltpeel.so");
    data_ = Links(PEEL_MLT_SYSTEM_DATA, data ? data : PEEL_MLT_BUILD_DATA, "data", "peel");
  }

  // A folder of links to every entry of `system` but `own`, and to `own` of `build`.
  std::string Links(const std::string& system, const std::string& build, const std::string& name,
                    const std::string& own) {
    const fs::path dir = fs::path(dir_) / name;
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(system)) {
      if (entry.path().filename() == own) continue;
      fs::create_symlink(entry.path(), dir / entry.path().filename());
    }
    fs::create_symlink(fs::path(build) / own, dir / own);
    return dir.string();
  }

  std::string Melt(std::vector<std::string> args, const std::string& logName) {
    args.insert(args.begin(), melt_);
    std::string output;
    const int status = peel_test::RunProgram(
        args,
        {"MLT_REPOSITORY=" + repository_, "MLT_DATA=" + data_, "FREI0R_PATH=" PEEL_FREI0R_DIR},
        dir_ + "/" + logName, &output);
    EXPECT_EQ(status, 0) << "melt failed:\n" << output;
    return output;
  }

  std::string WritePicture(const std::string& name, const RgbaPicture& p) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(peel_test::WritePng(path, p));
    return path;
  }

  std::string WriteProfile(int32_t width, int32_t height, int colorspace) {
    const std::string path = dir_ + "/profile" + std::to_string(colorspace);
    std::ofstream(path) << "description=peel test\nframe_rate_num=25\nframe_rate_den=1\n"
                        << "width=" << width << "\nheight=" << height << "\nprogressive=1\n"
                        << "sample_aspect_num=1\nsample_aspect_den=1\n"
                        << "display_aspect_num=" << width << "\ndisplay_aspect_den=" << height
                        << "\ncolorspace=" << colorspace << "\n";
    return path;
  }

  // melt's arguments that write raw frames of `format` to `out`.
  static std::vector<std::string> Consumer(const Format& format, const std::string& out) {
    return {"-consumer",
            "avformat:" + out,
            "f=rawvideo",
            "vcodec=rawvideo",
            std::string("pix_fmt=") + format.pixFmt,
            std::string("mlt_image_format=") + format.name,
            "real_time=0"};
  }

  // The two pictures on two tracks, with `service` and its properties between
  // them over `frames` frames; the frames' bytes.
  std::vector<uint8_t> Render(const std::string& service, const std::vector<std::string>& props,
                              const Format& format, int frames, const std::string& name,
                              int colorspace = 709) {
    const std::string last = std::to_string(frames - 1);
    std::vector<std::string> args = {
        "-profile",         WriteProfile(a_.width, a_.height, colorspace),
        "pixbuf:" + aPath_, "out=" + last, "-track",
        "pixbuf:" + bPath_, "out=" + last};
    if (quiet_) args.insert(args.begin(), "-quiet");
    if (!service.empty()) {
      args.insert(args.end(),
                  {"-transition", service, "in=0", "out=" + last, "a_track=0", "b_track=1"});
      args.insert(args.end(), props.begin(), props.end());
    }
    const std::string out = dir_ + "/" + name + ".raw";
    const std::vector<std::string> consumer = Consumer(format, out);
    args.insert(args.end(), consumer.begin(), consumer.end());
    return MeltFrames(args, out, name);
  }

  // melt's run of `args`, whose consumer writes `out`, and the bytes written.
  // Under load melt has twice ended with status 0 and an empty log before its
  // consumer wrote a frame: such a run is
  // made once more, with a line saying so.
  std::vector<uint8_t> MeltFrames(const std::vector<std::string>& args, const std::string& out,
                                  const std::string& name) {
    lastOutput_ = Melt(args, name + ".log");
    std::vector<uint8_t> bytes = ReadBytes(out);
    if (bytes.empty()) {
      std::fprintf(stderr, "melt wrote no frame for %s; running it again\n", name.c_str());
      lastOutput_ = Melt(args, name + ".again.log");
      bytes = ReadBytes(out);
    }
    return bytes;
  }

  static std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  void UsePictures(int32_t width, int32_t height) {
    a_ = ScenePicture(width, height, 1);
    b_ = ScenePicture(width, height, 4);
    aPath_ = WritePicture("a.png", a_);
    bPath_ = WritePicture("b.png", b_);
  }

  size_t FrameBytes(const Format& f) const {
    const size_t luma = static_cast<size_t>(a_.width) * a_.height;
    if (f.planes == 1) return luma * 4;
    return luma +
           2 * ((a_.width >> f.chromaShiftX) * static_cast<size_t>(a_.height >> f.chromaShiftY));
  }

  // The lowest PSNR over every plane of every frame (rgba: one plane of all
  // four bytes), and where.
  struct Worst {
    double psnr = 1000.0;
    int frame = -1, plane = -1;
  };
  Worst LowestPsnr(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y, const Format& f,
                   int frames) const {
    Worst w;
    const size_t frameBytes = FrameBytes(f);
    EXPECT_EQ(x.size(), frameBytes * frames);
    EXPECT_EQ(y.size(), frameBytes * frames);
    if (x.size() != frameBytes * frames || y.size() != x.size()) return {0.0, -1, -1};
    const size_t luma = static_cast<size_t>(a_.width) * a_.height;
    const size_t chroma = (frameBytes - luma) / 2;
    for (int n = 0; n < frames; ++n) {
      size_t start = frameBytes * n;
      for (int p = 0; p < f.planes; ++p) {
        const size_t size = f.planes == 1 ? frameBytes : (p == 0 ? luma : chroma);
        double sum = 0.0;
        for (size_t k = start; k < start + size; ++k) {
          const double d = static_cast<double>(x[k]) - static_cast<double>(y[k]);
          sum += d * d;
        }
        start += size;
        const double mse = sum / static_cast<double>(size);
        const double psnr = mse == 0.0 ? 1000.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
        if (psnr < w.psnr) w = {psnr, n, p};
      }
    }
    return w;
  }

  RgbaPicture a_, b_;
  std::string aPath_, bPath_;
  std::string repository_, data_;
  bool quiet_ = true;       // Render's melt runs with -quiet (MLT's log silent)
  std::string lastOutput_;  // what MeltFrames' last melt run printed
};

TEST_F(MltPeel, ListsTheTransitionWithItsProperties) {
  const std::string text = Melt({"-query", "transition=peel"}, "query.log");
  for (const char* line : {"identifier: peel", "type: transition", "identifier: corner",
                           "identifier: roll_down", "identifier: reverse", "identifier: color",
                           "identifier: smooth", "identifier: shadow", "identifier: threads",
                           "identifier: fold_angle", "identifier: roll_size",
                           "identifier: see_through", "identifier: back_picture",
                           "identifier: resource", "identifier: light"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in:\n" << text;
  }
}

// The frei0r plug-in's properties for the same frames: its progress is a
// keyframed property, "reverse" is its roll_down, and playing backwards
// runs its progress from 1 to 0.
std::vector<std::string> Frei0rProps(const std::vector<std::string>& native, int frames) {
  const std::string last = std::to_string(frames - 1);
  std::string progress = "progress=0=0;" + last + "=1";
  std::vector<std::string> out;
  for (const std::string& p : native) {
    if (p == "reverse=1") {
      progress = "progress=0=1;" + last + "=0";
    } else if (p.rfind("roll_down=", 0) == 0) {
      out.push_back("reverse=" + p.substr(10));
    } else if (p.rfind("threads=", 0) != 0) {
      out.push_back(p);
    }
  }
  out.push_back(progress);
  return out;
}

// Every property and format, each frame against the frei0r plug-in's frame
// converted to the same format: at least 40 dB in every plane is asked; the
// frames reach 56 dB in 4:2:2 and 47 in 4:2:0 (the plug-in's frames are
// converted to RGB and back, the chroma filtered), so a floor of 50 and 45
// also catches a back colour in the wrong matrix.
TEST_F(MltPeel, FramesMatchTheFrei0rPlugInInEveryFormat) {
  UsePictures(320, 180);
  constexpr int kFrames = 7;
  struct Case {
    const Format* format;
    std::vector<std::string> props;
    int colorspace;
  };
  const Case cases[] = {
      {&kYuv422, {}, 709},
      {&kYuv422, {"corner=top-left", "roll_down=1", "color=#ff8800"}, 709},
      {&kYuv422, {"corner=bottom-left", "reverse=1", "smooth=0", "shadow=1"}, 709},
      {&kYuv422, {"corner=top-right", "color=#2060ff", "shadow=0"}, 601},
      {&kYuv420, {}, 709},
      {&kYuv420, {"corner=bottom-left", "roll_down=1", "reverse=1", "color=#00ff40"}, 601},
      {&kYuv420, {"corner=top-right", "smooth=0", "shadow=0.3"}, 709},
      {&kRgba, {"corner=top-left", "reverse=1", "color=#ff8800", "shadow=0.9"}, 709},
      // Animated shadow and back colour.
      {&kYuv422, {"shadow=0=0;6=1", "color=0=#ff0000;6=#0000ff"}, 709},
  };
  int run = 0;
  for (const Case& c : cases) {
    std::string label = c.format->name;
    for (const std::string& p : c.props) label += " " + p;
    SCOPED_TRACE(label + " colorspace " + std::to_string(c.colorspace));
    const std::string name = "case" + std::to_string(run++);
    const auto native = Render("peel", c.props, *c.format, kFrames, name + "-native", c.colorspace);
    const auto frei0r = Render("frei0r.peel", Frei0rProps(c.props, kFrames), *c.format, kFrames,
                               name + "-frei0r", c.colorspace);
    const Worst w = LowestPsnr(native, frei0r, *c.format, kFrames);
    const double floor = c.format == &kYuv422 ? 50.0 : c.format == &kYuv420 ? 45.0 : 40.0;
    EXPECT_GE(w.psnr, floor) << "frame " << w.frame << " plane " << w.plane;
    if (c.format == &kRgba) EXPECT_EQ(native, frei0r) << "rgba is drawn by the same renderer";
  }
}

// The first frame is the outgoing picture and the last the incoming one,
// exactly as melt shows each track alone; playing backwards swaps them.
TEST_F(MltPeel, FirstAndLastFramesAreThePictures) {
  UsePictures(160, 90);
  constexpr int kFrames = 5;
  for (const Format* f : {&kYuv422, &kYuv420, &kRgba}) {
    SCOPED_TRACE(f->name);
    const size_t size = FrameBytes(*f);
    const auto top = Render("", {}, *f, 1, std::string("top-") + f->name);
    const auto forward = Render("peel", {}, *f, kFrames, std::string("fwd-") + f->name);
    const auto backward = Render("peel", {"reverse=1"}, *f, kFrames, std::string("bwd-") + f->name);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(forward.size(), size * kFrames);
    ASSERT_EQ(backward.size(), size * kFrames);
    const std::vector<uint8_t> first(forward.begin(), forward.begin() + size);
    const std::vector<uint8_t> last(forward.end() - size, forward.end());
    const std::vector<uint8_t> backFirst(backward.begin(), backward.begin() + size);
    const std::vector<uint8_t> backLast(backward.end() - size, backward.end());
    // melt with two tracks and no transition shows the upper one, B.
    EXPECT_EQ(last, top);
    EXPECT_EQ(backFirst, top);
    EXPECT_EQ(first, backLast);
    EXPECT_NE(first, last);
    const std::vector<uint8_t> middle(forward.begin() + 2 * size, forward.begin() + 3 * size);
    EXPECT_NE(middle, first);
    EXPECT_NE(middle, last);
  }
}

// MLT's slice threads: any number of slices gives the one thread's frames.
// The looks off their defaults are drawn in rgba whatever the format asked.
TEST_F(MltPeel, SlicesGiveTheOneThreadsFrames) {
  UsePictures(480, 270);
  constexpr int kFrames = 4;
  const std::string back = WritePicture("back.png", ScenePicture(150, 100, 2));
  const std::vector<std::string> looks[] = {
      {"corner=top-left"},
      {"corner=top-left", "fold_angle=70", "roll_size=1.5", "see_through=0.5",
       "back_picture=" + back, "light=0.3"},
  };
  int run = 0;
  for (const std::vector<std::string>& look : looks) {
    for (const Format* f : {&kYuv422, &kYuv420, &kRgba}) {
      SCOPED_TRACE(std::string(f->name) + (look.size() > 1 ? " looks" : ""));
      const std::string name = std::to_string(run++) + "-" + f->name;
      std::vector<std::string> props = look;
      props.push_back("threads=1");
      const auto one = Render("peel", props, *f, kFrames, "t1-" + name);
      for (const char* threads : {"threads=3", "threads=7"}) {
        props.back() = threads;
        const auto many = Render("peel", props, *f, kFrames, threads + ("-" + name));
        EXPECT_EQ(one, many) << threads;
      }
    }
  }
}

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// The fold angle that the frei0r plug-in's parameter (0..1) gives.
double Frei0rFoldAngle(double param) {
  return peel::kMinFoldAngle + (peel::kMaxFoldAngle - peel::kMinFoldAngle) * param;
}

// Each look control off its default, with the other properties about: the
// frames are byte for byte the frei0r plug-in's at the matching parameters
// (both drawn in rgba and converted alike by MLT), and not the usual look's.
TEST_F(MltPeel, LookControlsDrawTheFrei0rPlugInsFrames) {
  UsePictures(320, 180);
  constexpr int kFrames = 6;
  // Another size and shape than the frames': scaled to them.
  const std::string back = WritePicture("back.png", ScenePicture(97, 61, 2));
  struct Case {
    const Format* format;
    std::vector<std::string> props;         // the native transition's, and through Frei0rProps
    std::vector<std::string> native, frei0r;  // the look, by each one's names
  };
  const Case cases[] = {
      {&kYuv422, {}, {"fold_angle=" + Number(Frei0rFoldAngle(0.25))}, {"fold angle=0.25"}},
      {&kYuv420, {"corner=top-left", "smooth=0"}, {"fold_angle=" + Number(peel::kMaxFoldAngle)},
       {"fold angle=1"}},
      {&kYuv422, {"corner=bottom-left", "shadow=0"}, {"roll_size=2"}, {"roll size=0.75"}},
      {&kRgba, {"roll_down=1"}, {"roll_size=0.625"}, {"roll size=0.25"}},
      // No picture: the A frame seen through.
      {&kYuv422, {"corner=top-right", "color=#2060ff"}, {"see_through=0.7"}, {"see-through=0.7"}},
      {&kYuv420, {"reverse=1"}, {"see_through=1", "back_picture=" + back},
       {"see-through=1", "back picture=" + back}},
      {&kYuv422, {"color=#ff8800", "shadow=1"}, {"light=0"}, {"light=0"}},
      // The picture as the transition's resource, as Kdenlive's panel sets it.
      {&kRgba, {"corner=top-left", "smooth=0"},
       {"light=0.5", "see_through=0.4", "resource=" + back},
       {"light=0.5", "see-through=0.4", "back picture=" + back}},
  };
  int run = 0;
  for (const Case& c : cases) {
    std::string label = c.format->name;
    for (const std::string& p : c.native) label += " " + p;
    SCOPED_TRACE(label);
    const std::string name = "look" + std::to_string(run++);
    std::vector<std::string> native = c.props;
    native.insert(native.end(), c.native.begin(), c.native.end());
    std::vector<std::string> frei0r = Frei0rProps(c.props, kFrames);
    frei0r.insert(frei0r.end(), c.frei0r.begin(), c.frei0r.end());
    const auto got = Render("peel", native, *c.format, kFrames, name + "-native");
    const auto want = Render("frei0r.peel", frei0r, *c.format, kFrames, name + "-frei0r");
    const auto usual = Render("peel", c.props, *c.format, kFrames, name + "-usual");
    ASSERT_EQ(got.size(), FrameBytes(*c.format) * kFrames);
    EXPECT_TRUE(got == want) << "not the frei0r plug-in's frames";
    EXPECT_FALSE(got == usual) << "the control changed nothing";
  }
}

// At their defaults the look controls leave every frame drawn in the frame's
// own format: the bytes of a transition without them (a back picture that
// see-through does not show among them), not the frei0r plug-in's, whose
// frames went through RGB.
TEST_F(MltPeel, LookControlsAtTheirDefaultsKeepTheFrames) {
  UsePictures(320, 180);
  constexpr int kFrames = 5;
  const std::string back = WritePicture("back.png", ScenePicture(64, 64, 3));
  const std::string fold = "fold_angle=" + Number(peel::kDefaultFoldAngle);
  for (const Format* f : {&kYuv422, &kYuv420, &kRgba}) {
    SCOPED_TRACE(f->name);
    const std::string name = f->name;
    const auto plain = Render("peel", {"corner=top-right"}, *f, kFrames, "plain-" + name);
    const auto defaults = Render("peel",
                                 {"corner=top-right", fold, "roll_size=1", "see_through=0",
                                  "back_picture=", "light=1"},
                                 *f, kFrames, "defaults-" + name);
    const auto unseen = Render("peel", {"corner=top-right", "back_picture=" + back}, *f, kFrames,
                               "unseen-" + name);
    ASSERT_EQ(plain.size(), FrameBytes(*f) * kFrames);
    EXPECT_TRUE(plain == defaults);
    EXPECT_TRUE(plain == unseen);
    if (f != &kRgba) {
      const auto frei0r = Render("frei0r.peel", Frei0rProps({"corner=top-right"}, kFrames), *f,
                                 kFrames, "frei0r-" + name);
      EXPECT_FALSE(plain == frei0r) << "the usual look was drawn through rgba";
    }
  }
}

// A back picture that cannot be read (no such file, a file that is no
// picture): one line on MLT's log for the path, not one a frame, and the back
// in its colour, so the frames are the usual look's, drawn in Y'CbCr.
TEST_F(MltPeel, UnreadableBackPictureShowsTheColourAndSaysSo) {
  UsePictures(160, 90);
  constexpr int kFrames = 5;
  const std::string notPicture = dir_ + "/notes.png";
  std::ofstream(notPicture) << "not a picture\n";
  const auto colour = Render("peel", {}, kYuv422, kFrames, "colour");
  int run = 0;
  for (const std::string& path : {dir_ + "/missing.png", notPicture}) {
    SCOPED_TRACE(path);
    quiet_ = false;
    const auto got = Render("peel", {"see_through=1", "back_picture=" + path}, kYuv422, kFrames,
                            "bad" + std::to_string(run++));
    quiet_ = true;
    const std::string line = "cannot read the back picture " + path;
    size_t lines = 0;
    for (size_t at = lastOutput_.find(line); at != std::string::npos;
         at = lastOutput_.find(line, at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << lastOutput_;
    EXPECT_TRUE(got == colour) << "the back is not the colour";
  }
}

// A phone photo stored turned a quarter and tagged 8 shows on the back as
// the photo stored upright, in every frame; without its tag it shows otherwise.
TEST_F(MltPeel, BackPhotoIsUprightByItsExifOrientation) {
  UsePictures(160, 90);
  constexpr int kFrames = 4;
  const peel_test::Pixels upright = peel_test::BlockPicture(4, 3);
  const peel_test::Pixels stored = peel_test::StoredAs(upright, 8);
  const std::string plain = dir_ + "/upright.jpg", phone = dir_ + "/phone.jpg",
                    untagged = dir_ + "/untagged.jpg";
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(plain, upright, peel_test::kNoExif));
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(phone, stored, 8, false));
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(untagged, stored, peel_test::kNoExif));
  const auto draw = [&](const std::string& path) {
    return Render("peel", {"see_through=1", "light=0.5", "back_picture=" + path}, kRgba, kFrames,
                  fs::path(path).stem().string());
  };
  const auto want = draw(plain);
  ASSERT_EQ(want.size(), FrameBytes(kRgba) * kFrames);
  EXPECT_TRUE(draw(phone) == want) << "the photo is not upright";
  EXPECT_FALSE(draw(untagged) == want);
}

// An animated fold angle takes each frame's value from its keyframes: the
// frames of the frei0r plug-in's animated parameter, and the middle one that
// of the midway angle set alone.
TEST_F(MltPeel, AnimatedFoldAngleFollowsItsKeyframes) {
  UsePictures(320, 180);
  constexpr int kFrames = 7;
  const size_t size = FrameBytes(kYuv422);
  const std::string fold = "fold_angle=0=" + Number(peel::kMinFoldAngle) + ";6=" +
                           Number(peel::kMaxFoldAngle);
  const auto animated = Render("peel", {fold}, kYuv422, kFrames, "animated");
  const auto frei0r = Render("frei0r.peel", Frei0rProps({"fold angle=0=0;6=1"}, kFrames), kYuv422,
                             kFrames, "frei0r");
  const auto midway = Render("peel", {"fold_angle=" + Number(Frei0rFoldAngle(0.5))}, kYuv422,
                             kFrames, "midway");
  const auto first = Render("peel", {"fold_angle=" + Number(peel::kMinFoldAngle)}, kYuv422,
                            kFrames, "first");
  ASSERT_EQ(animated.size(), size * kFrames);
  ASSERT_EQ(midway.size(), size * kFrames);
  ASSERT_EQ(first.size(), size * kFrames);
  EXPECT_TRUE(animated == frei0r);
  auto frame = [&](const std::vector<uint8_t>& v, int n) {
    return std::vector<uint8_t>(v.begin() + n * size, v.begin() + (n + 1) * size);
  };
  EXPECT_TRUE(frame(animated, 3) == frame(midway, 3));
  EXPECT_FALSE(frame(animated, 3) == frame(first, 3));
}

// A project as Kdenlive saves it with the native Page Peel (its panel's
// property names, Kdenlive's colour form, each track a tractor of two
// playlists, paths under the project's folder relative to its root): its
// frames are those of the same transition on melt's command line, the look
// controls and the back picture among them, with melt run from elsewhere.
TEST_F(MltPeel, KdenliveProjectRendersAsTheCommandLine) {
  UsePictures(320, 180);
  constexpr int kFrames = 5;
  const std::string last = std::to_string(kFrames - 1);
  WritePicture("back.png", ScenePicture(120, 80, 2));
  auto producer = [&](const std::string& id, const std::string& path) {
    return "  <producer id=\"" + id + "\" in=\"0\" out=\"" + last +
           "\">\n"
           "    <property name=\"length\">" +
           std::to_string(kFrames) +
           "</property>\n"
           "    <property name=\"resource\">" +
           path +
           "</property>\n"
           "    <property name=\"mlt_service\">pixbuf</property>\n  </producer>\n";
  };
  auto track = [&](const std::string& n, const std::string& producerId) {
    return "  <playlist id=\"playlist" + n + "a\">\n    <entry producer=\"" + producerId +
           "\" in=\"0\" out=\"" + last + "\"/>\n  </playlist>\n  <playlist id=\"playlist" + n +
           "b\"/>\n  <tractor id=\"tractor" + n + "\" in=\"0\" out=\"" + last +
           "\">\n    <track producer=\"playlist" + n + "a\"/>\n    <track producer=\"playlist" + n +
           "b\"/>\n  </tractor>\n";
  };
  struct Case {
    std::vector<std::pair<std::string, std::string>> saved;  // as Kdenlive writes them
    std::vector<std::string> commandLine;
  };
  const Case cases[] = {
      {{{"reverse", "0"}, {"corner", "top-left"}, {"roll_down", "1"}, {"color", "#ffff8800"},
        {"smooth", "1"}, {"shadow", "0.45"}},
       {"corner=top-left", "roll_down=1", "color=#ff8800", "shadow=0.45"}},
      // Every control of the panel, the picture relative to the project's folder.
      {{{"reverse", "0"}, {"corner", "bottom-left"}, {"roll_down", "0"}, {"color", "0xffffffff"},
        {"smooth", "1"}, {"shadow", "0.6"}, {"threads", "0"}, {"fold_angle", "69"},
        {"roll_size", "1.5"}, {"see_through", "0.8"}, {"resource", "back.png"}, {"light", "0.4"}},
       {"corner=bottom-left", "fold_angle=69", "roll_size=1.5", "see_through=0.8",
        "back_picture=" + dir_ + "/back.png", "light=0.4"}},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string name = "project" + std::to_string(run++);
    SCOPED_TRACE(name);
    std::string properties;
    for (const auto& [key, value] : c.saved) {
      properties += "      <property name=\"" + key + "\">" + value + "</property>\n";
    }
    const std::string project =
        "<?xml version='1.0' encoding='utf-8'?>\n<mlt LC_NUMERIC=\"C\" producer=\"main_bin\" "
        "version=\"7.12.0\" root=\"" +
        dir_ +
        "\">\n"
        " <profile description=\"peel\" width=\"320\" height=\"180\" progressive=\"1\" "
        "sample_aspect_num=\"1\" sample_aspect_den=\"1\" display_aspect_num=\"16\" "
        "display_aspect_den=\"9\" frame_rate_num=\"25\" frame_rate_den=\"1\" "
        "colorspace=\"709\"/>\n" +
        producer("clipA", "a.png") + producer("clipB", "b.png") + track("1", "clipA") +
        track("2", "clipB") + "  <tractor id=\"maintractor\" in=\"0\" out=\"" + last +
        "\">\n"
        "    <track producer=\"tractor1\"/>\n    <track producer=\"tractor2\"/>\n"
        "    <transition id=\"transition0\" in=\"00:00:00.000\" out=\"00:00:00.160\">\n"
        "      <property name=\"a_track\">0</property>\n"
        "      <property name=\"b_track\">1</property>\n" +
        properties +
        "      <property name=\"mlt_service\">peel</property>\n"
        "      <property name=\"kdenlive_id\">peel</property>\n"
        "    </transition>\n  </tractor>\n</mlt>\n";
    const std::string path = dir_ + "/" + name + ".kdenlive";
    std::ofstream(path) << project;
    const std::string out = dir_ + "/" + name + ".raw";
    std::vector<std::string> args = {"-quiet", path};
    const auto consumer = Consumer(kYuv422, out);
    args.insert(args.end(), consumer.begin(), consumer.end());
    const auto fromProject = MeltFrames(args, out, name);
    const auto fromCommandLine =
        Render("peel", c.commandLine, kYuv422, kFrames, name + "-command-line");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(fromProject.size(), FrameBytes(kYuv422) * kFrames);
    EXPECT_TRUE(fromProject == fromCommandLine);
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An untouched panel, saved as Kdenlive saves it (every parameter's default
// as written in the panel), draws the default shadow 0.6, not the darkest.
TEST_F(MltPeel, UntouchedKdenlivePanelDrawsTheDefaultShadow) {
  UsePictures(320, 180);
  constexpr int kFrames = 5;
  const std::string panel = ReadText(PEEL_MLT_KDENLIVE_XML);
  const std::regex param(R"re(<parameter type="\w+" name="(\w+)" default="([^"]*)")re");
  std::vector<std::string> saved;
  for (std::sregex_iterator it(panel.begin(), panel.end(), param), end; it != end; ++it) {
    saved.push_back((*it)[1].str() + "=" + (*it)[2].str());
  }
  ASSERT_FALSE(saved.empty());
  const auto untouched = Render("peel", saved, kYuv422, kFrames, "untouched");
  const auto shadow06 = Render("peel", {"shadow=0.6"}, kYuv422, kFrames, "shadow06");
  const auto shadow1 = Render("peel", {"shadow=1"}, kYuv422, kFrames, "shadow1");
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(untouched == shadow06) << "an untouched panel does not draw shadow 0.6";
  EXPECT_FALSE(untouched == shadow1) << "an untouched panel draws the darkest shadow";
}

// Kdenlive 22.12 hands every second same-track mix its clips the other way
// round (the incoming one on a_track) and sets no property of the peel. With
// "Play backwards" and "Roll back down" ticked such a mix draws exactly the
// forward mix, in each format; without them it plays backwards.
TEST_F(MltPeel, SwappedMixWithBothTicksDrawsTheForwardMix) {
  UsePictures(320, 180);
  constexpr int kFrames = 6;
  for (const Format& f : {kYuv422, kYuv420, kRgba}) {
    SCOPED_TRACE(f.name);
    const std::string name = f.name;
    const auto forward = Render("peel", {"corner=top-left"}, f, kFrames, "forward-" + name);
    std::swap(aPath_, bPath_);
    const auto ticked = Render("peel", {"corner=top-left", "reverse=1", "roll_down=1"}, f, kFrames,
                               "ticked-" + name);
    const auto unticked = Render("peel", {"corner=top-left"}, f, kFrames, "unticked-" + name);
    std::swap(aPath_, bPath_);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(forward.size(), FrameBytes(f) * kFrames);
    EXPECT_TRUE(ticked == forward) << "the ticked swapped mix is not the forward mix";
    EXPECT_FALSE(unticked == forward);
  }
}

// Kdenlive's panel names the transition's own properties with their
// defaults, and offers every one but threads. Kdenlive saves an untouched
// default as written and shows it times the factor, so the shadow's default
// is the transition's 0.6, shown as 60 %.
TEST(MltKdenlivePanel, NamesTheTransitionsPropertiesWithTheirDefaults) {
  const std::string panel = ReadText(PEEL_MLT_KDENLIVE_XML);
  const std::string yml = ReadText(PEEL_MLT_SERVICE_YML);
  ASSERT_FALSE(panel.empty());
  ASSERT_FALSE(yml.empty());
  EXPECT_NE(panel.find("<transition tag=\"peel\" id=\"peel\">"), std::string::npos);
  // Each yml parameter's default, as "identifier default".
  std::map<std::string, std::string> defaults;
  const std::regex parameter(R"re(- identifier: (\w+)[\s\S]*?default: "?([^"\n]*)"?)re");
  for (std::sregex_iterator it(yml.begin(), yml.end(), parameter), end; it != end; ++it) {
    defaults[(*it)[1]] = (*it)[2];
  }
  const std::map<std::string, std::string> want = {
      {"corner", "bottom-right"}, {"roll_down", "0"},  {"reverse", "0"},
      {"color", "0xffffffff"},    {"smooth", "1"},     {"shadow", "0.6"},
      {"fold_angle", "60"},       {"roll_size", "1"},  {"see_through", "0"},
      {"resource", ""},           {"light", "1"}};
  const std::regex param(R"re(<parameter type="(\w+)" name="(\w+)" default="([^"]*)")re");
  std::map<std::string, std::string> offered;
  for (std::sregex_iterator it(panel.begin(), panel.end(), param), end; it != end; ++it) {
    offered[(*it)[2]] = (*it)[3];
    EXPECT_EQ(defaults.count((*it)[2]), 1u) << (*it)[2] << " is not a property of the transition";
  }
  EXPECT_EQ(offered, want);
  EXPECT_EQ(defaults["shadow"], "0.6");
  EXPECT_EQ(defaults["smooth"], "1");
  EXPECT_EQ(defaults["corner"], "bottom-right");
  EXPECT_EQ(defaults["color"], "#ffffff");
  for (const char* look : {"fold_angle", "roll_size", "see_through", "resource", "light"}) {
    EXPECT_EQ(defaults[look], want.at(look)) << look;
  }
  EXPECT_EQ(defaults["back_picture"], "");
}

// The panel's number ranges are the service description's in the panel's
// units (the property times the factor), and the back picture has a file
// chooser for PNG and JPEG.
TEST(MltKdenlivePanel, RangesAreTheTransitionsAndThePictureHasAChooser) {
  const std::string panel = ReadText(PEEL_MLT_KDENLIVE_XML);
  const std::string yml = ReadText(PEEL_MLT_SERVICE_YML);
  ASSERT_FALSE(panel.empty());
  ASSERT_FALSE(yml.empty());
  struct Range {
    double minimum, maximum;
  };
  std::map<std::string, Range> described;
  const std::regex block(R"re(- identifier: (\w+)\n([\s\S]*?)(?=\n  - identifier|$))re");
  const std::regex minimum(R"re(\n    minimum: ([-0-9.]+))re");
  const std::regex maximum(R"re(\n    maximum: ([-0-9.]+))re");
  for (std::sregex_iterator it(yml.begin(), yml.end(), block), end; it != end; ++it) {
    const std::string body = (*it)[2];
    std::smatch lo, hi;
    if (std::regex_search(body, lo, minimum) && std::regex_search(body, hi, maximum)) {
      described[(*it)[1]] = {std::stod(lo[1]), std::stod(hi[1])};
    }
  }
  const std::regex constant(
      R"re(<parameter type="constant" name="(\w+)" default="([^"]*)" min="([^"]*)" )re"
      R"re(max="([^"]*)"( factor="([^"]*)")?)re");
  std::set<std::string> ranged;
  for (std::sregex_iterator it(panel.begin(), panel.end(), constant), end; it != end; ++it) {
    const std::string name = (*it)[1];
    SCOPED_TRACE(name);
    ranged.insert(name);
    ASSERT_EQ(described.count(name), 1u) << "no range in the service description";
    const double factor = (*it)[6].matched ? std::stod((*it)[6]) : 1.0;
    EXPECT_EQ(std::stod((*it)[3]), described[name].minimum * factor);
    EXPECT_EQ(std::stod((*it)[4]), described[name].maximum * factor);
    const double shown = std::stod((*it)[2]) * factor;
    EXPECT_GE(shown, std::stod((*it)[3]));
    EXPECT_LE(shown, std::stod((*it)[4]));
  }
  EXPECT_EQ(ranged, (std::set<std::string>{"shadow", "fold_angle", "roll_size", "see_through",
                                           "light"}));
  EXPECT_EQ(described["fold_angle"].minimum, 15.0);
  EXPECT_EQ(described["fold_angle"].maximum, 75.0);
  // Kdenlive's url chooser takes "patterns|description"; a Qt-style
  // "Images (*.png)" hides every picture.
  EXPECT_NE(panel.find("<parameter type=\"url\" name=\"resource\" default=\"\" "
                       "filter=\"*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG|PNG and JPEG pictures\">"),
            std::string::npos);
}

// The frei0r plug-in's panel installed again, hidden, under a name Kdenlive
// reads after the plug-in's own: the same panel but for type="hidden".
TEST(MltKdenlivePanel, HidesTheFrei0rPanelAndKeepsItWhole) {
  const std::string frei0r = ReadText(PEEL_FREI0R_KDENLIVE_XML);
  const std::string hidden = ReadText(PEEL_KDENLIVE_HIDDEN_FREI0R);
  ASSERT_FALSE(frei0r.empty());
  std::string expected = frei0r;
  const std::string tag = "<transition tag=\"frei0r.peel\"";
  ASSERT_NE(expected.find(tag), std::string::npos);
  expected.replace(expected.find(tag), tag.size(),
                   "<transition type=\"hidden\" tag=\"frei0r.peel\"");
  EXPECT_EQ(hidden, expected);
  EXPECT_LT(std::string("frei0r_peel.xml"),
            fs::path(PEEL_KDENLIVE_HIDDEN_FREI0R).filename().string());
}

}  // namespace

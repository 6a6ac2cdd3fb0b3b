// peel-join end to end: clips made by the ffmpeg program, joined by the built
// tool, and the result read back through the tool's own readers.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "tools/peel_join/clip_source.h"
#include "tools/peel_join/join_options.h"
#include "tools/peel_join/peel_frames.h"

namespace peel_join {
namespace {

struct Result {
  int exitCode = -1;
  std::string errors;  // stderr
};

// Runs a program with these arguments, stdout to /dev/null, stderr kept.
Result RunProgram(const std::vector<std::string>& args, std::atomic<pid_t>* started = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDIN_FILENO);
    close(pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (started) *started = pid;
  close(pipeFds[1]);
  Result result;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.errors.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Names in `folder` that are peel-join's temporary files.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    const std::string name = entry->d_name;
    if (name.find(".peel-join-") != std::string::npos) names.push_back(name);
  }
  if (dir) closedir(dir);
  return names;
}

void Ffmpeg(const std::string& args) {
  const std::string command = "ffmpeg -nostdin -v error -y " + args;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

constexpr int kWidth = 320, kHeight = 240;
constexpr int kClipFrames = 50;  // 2 s at 25 fps
constexpr int kJoin = 10;        // --duration 0.4 at 25 fps

// Every frame of a video as RGBA at the output's size and rate, in the colours
// a player shows for its tags.
std::vector<FramePtr> RgbaFrames(const std::string& path, int width = kWidth, int height = kHeight,
                                 int fps = 25, ColourSpace space = ColourSpace::Auto) {
  const ClipInfo info = ProbeClip(path);
  const OutputColour colour = ColourFor(space, width, height);
  VideoReader reader(info, VideoTarget{width, height, {fps, 1}, FitMode::Contain, Rgb{0, 0, 0}, colour});
  RgbaConverter converter(width, height, colour.matrix);
  std::vector<FramePtr> frames;
  while (FramePtr yuv = reader.Next()) {
    frames.push_back(NewRgbaFrame(width, height));
    converter.ToRgba(*yuv, *frames.back());
  }
  return frames;
}

// Mean absolute difference of the colour bytes, 0 to 255.
double Difference(const AVFrame& a, const AVFrame& b) {
  double sum = 0;
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* p = a.data[0] + y * a.linesize[0];
    const uint8_t* q = b.data[0] + y * b.linesize[0];
    for (int x = 0; x < a.width * 4; ++x) {
      if (x % 4 != 3) sum += std::abs(p[x] - q[x]);
    }
  }
  return sum / (a.width * a.height * 3.0);
}

// Root mean square of both channels over [from, to) seconds.
double Level(const std::vector<float>& left, const std::vector<float>& right, int rate,
             double from, double to) {
  double sum = 0;
  const size_t first = static_cast<size_t>(from * rate), end = static_cast<size_t>(to * rate);
  for (size_t i = first; i < end; ++i) sum += left[i] * left[i] + right[i] * right[i];
  return std::sqrt(sum / (2.0 * static_cast<double>(end - first)));
}

// Three clips: a tone over a pattern, a pattern with no audio, and one of
// another size, rate and sample rate; joined once for the whole suite.
class Join : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/peel-join-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100"
           " -t 2 -c:v libx264 -crf 10 -preset veryfast -pix_fmt yuv420p -c:a aac " + dir_ + "/a.mp4");
    Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg4 -q:v 2 " + dir_ + "/b.mkv");
    Ffmpeg("-f lavfi -i mandelbrot=size=240x320:rate=30 -f lavfi -i sine=frequency=660:sample_rate=48000"
           " -t 2 -c:v libx264 -crf 10 -preset veryfast -pix_fmt yuv420p -c:a aac " + dir_ + "/c.mov");
    args_ = {dir_ + "/a.mp4", dir_ + "/b.mkv", dir_ + "/c.mov", "--out", dir_ + "/joined.mp4",
             "--duration", "0.4", "--corner", "top-left,bottom-right", "--colour", "2060c0", "--crf", "12", "--quiet"};
    std::vector<std::string> command = args_;
    command.insert(command.begin(), PEEL_JOIN_PATH);
    const Result result = RunProgram(command);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
  }
  static void TearDownTestSuite() {
    const std::string command = "rm -rf " + dir_;
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  static std::string dir_;
  static std::vector<std::string> args_;
};
std::string Join::dir_;
std::vector<std::string> Join::args_;

TEST_F(Join, StreamsSizeLengthAndFrames) {
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(avformat_open_input(&raw, (dir_ + "/joined.mp4").c_str(), nullptr, nullptr), 0);
  InputPtr input(raw);
  ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
  ASSERT_EQ(input->nb_streams, 2u);
  const AVCodecParameters* video = input->streams[0]->codecpar;
  const AVCodecParameters* audio = input->streams[1]->codecpar;
  EXPECT_EQ(video->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(video->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(video->width, kWidth);
  EXPECT_EQ(video->height, kHeight);
  EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AAC);
  EXPECT_EQ(audio->sample_rate, 44100);  // the first clip's
  // 3 x 2 s less 2 x 0.4 s.
  EXPECT_NEAR(static_cast<double>(input->duration) / AV_TIME_BASE, 5.2, 0.05);
  EXPECT_EQ(RgbaFrames(dir_ + "/joined.mp4").size(), 3u * kClipFrames - 2 * kJoin);
  // The index (moov) ahead of the media (mdat), so a player can start at once.
  std::ifstream file(dir_ + "/joined.mp4", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_NE(bytes.find("mdat"), std::string::npos);
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

// Output frame ranges: a alone [0, 40), join 0 [40, 50), b alone [50, 80),
// join 1 [80, 90), c alone [90, 130).
TEST_F(Join, FramesAreTheClipsAndThePeelOfThem) {
  const std::vector<FramePtr> out = RgbaFrames(dir_ + "/joined.mp4");
  const std::vector<FramePtr> a = RgbaFrames(dir_ + "/a.mp4");
  const std::vector<FramePtr> b = RgbaFrames(dir_ + "/b.mkv");
  const std::vector<FramePtr> c = RgbaFrames(dir_ + "/c.mov");
  ASSERT_EQ(out.size(), 130u);
  ASSERT_EQ(c.size(), 50u);  // 30 fps resampled to 25
  constexpr double kLoss = 3.0;  // encoding loss at crf 12, in mean byte steps
  EXPECT_LT(Difference(*out[20], *a[20]), kLoss);
  EXPECT_LT(Difference(*out[65], *b[25]), kLoss);
  EXPECT_LT(Difference(*out[110], *c[30]), kLoss);  // fitted: pillarboxed, 180x240 centred
  EXPECT_GT(Difference(*out[110], *c[20]), kLoss);  // and in step with its clip

  // Frame k of a join of K frames is progress k / (K - 1), drawn top row first
  // with the back colour 2060c0 in the renderer's byte order (its blue is byte 0, red here).
  const auto request = [](peel::ScreenCorner corner, int k) {
    return peel::PeelRequest{static_cast<float>(k / (kJoin - 1.0)), false,
                             peel::CornerCode(corner, peel::RowOrder::topRowFirst),
                             peel::BackColour{0xc0, 0x60, 0x20}};
  };
  PeelRenderer renderer(kWidth, kHeight, 0);
  FramePtr expected = NewRgbaFrame(kWidth, kHeight);
  FramePtr elsewhere = NewRgbaFrame(kWidth, kHeight);
  struct Middle {
    peel::ScreenCorner corner;
    const std::vector<FramePtr>& outgoing;
    const std::vector<FramePtr>& incoming;
    int first;  // the join's first output frame
  };
  // By default the editors' look: smooth edges and the default shadow.
  const peel::PeelLook look{true, peel::kDefaultShadow};
  const peel::PeelLook unshaded{true, 0.0};
  FramePtr shadowless = NewRgbaFrame(kWidth, kHeight);
  for (const Middle& m : {Middle{peel::ScreenCorner::TopLeft, a, b, 40},
                          Middle{peel::ScreenCorner::BottomRight, b, c, 80}}) {
    const int k = kJoin / 2;
    renderer.Render(request(m.corner, k), look, *m.outgoing[40 + k], *m.incoming[k], *expected);
    renderer.Render(request(m.corner, k), unshaded, *m.outgoing[40 + k], *m.incoming[k],
                    *shadowless);
    renderer.Render(request(m.corner, k - 2), look, *m.outgoing[40 + k - 2], *m.incoming[k - 2],
                    *elsewhere);
    const double loss = Difference(*out[m.first + k], *expected);
    EXPECT_LT(loss, kLoss) << "join at " << m.first;
    // Nearer the shaded frame than the unshaded one by a clear step: the shadow is drawn.
    EXPECT_GT(Difference(*out[m.first + k], *shadowless), loss + 1.0) << "join at " << m.first;
    EXPECT_GT(Difference(*out[m.first + k], *elsewhere), 2 * kLoss) << "join at " << m.first;
    // The join's first frame is the outgoing clip, its last the incoming one.
    EXPECT_LT(Difference(*out[m.first], *m.outgoing[40]), kLoss);
    EXPECT_LT(Difference(*out[m.first + kJoin - 1], *m.incoming[kJoin - 1]), kLoss);
  }
}

TEST_F(Join, AudioRunsThroughAndCrossfadesWithEqualPower) {
  const ClipInfo info = ProbeClip(dir_ + "/joined.mp4");
  ASSERT_TRUE(info.hasAudio);
  AudioReader reader(info, info.sampleRate);
  const int rate = info.sampleRate;
  std::vector<float> left(static_cast<size_t>(rate * 6)), right(left.size());
  reader.Read(static_cast<int32_t>(left.size()), left.data(), right.data());
  const double a = Level(left, right, rate, 0.2, 1.4);
  const double c = Level(left, right, rate, 4.0, 5.0);
  ASSERT_GT(a, 0.05);
  ASSERT_GT(c, 0.05);
  EXPECT_LT(Level(left, right, rate, 2.2, 2.8), 0.001);  // b has no audio
  // Mid-join, one clip sounds at cos(pi/4) of its level.
  EXPECT_NEAR(Level(left, right, rate, 1.77, 1.83) / a, std::sqrt(0.5), 0.05);
  EXPECT_NEAR(Level(left, right, rate, 3.37, 3.43) / c, std::sqrt(0.5), 0.05);
  EXPECT_GT(Level(left, right, rate, 5.1, 5.18), 0.05);  // to the end
  EXPECT_LT(Level(left, right, rate, 5.25, 5.5), 0.001);
}

// Surround clips with the same tone at half scale in every channel but the
// LFE: FFmpeg's downmix (centre and surrounds at -3 dB) scaled so that its sum
// stays in range gives that tone at half scale outside the join, where the
// plain sum passes full scale (5.1: 1.21).
TEST_F(Join, SurroundIsMixedDownWithoutClipping) {
  struct Case {
    const char* layout;
    const char* channels;
  };
  const std::string tone = "0.5*sin(2*PI*440*t)";
  for (const Case& c : {Case{"5.1", "FL FR FC LFE BL BR"}, Case{"7.1", "FL FR FC LFE BL BR SL SR"}}) {
    std::string expression;
    for (const char* ch = c.channels; *ch != '\0';) {
      const char* end = std::strchr(ch, ' ');
      const std::string name(ch, end ? end : ch + std::strlen(ch));
      expression += (expression.empty() ? "" : "|") + (name == "LFE" ? std::string("0") : tone);
      ch = end ? end + 1 : ch + name.size();
    }
    const std::string clip = dir_ + "/surround.mp4", out = dir_ + "/surround-joined.mp4";
    Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25:d=1 -f lavfi -i \"aevalsrc=" + expression + ":c=" +
           c.layout + ":s=48000:d=1\" -c:v libx264 -preset ultrafast -c:a aac -b:a 512k " + clip);
    const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--duration",
                                      "0.2", clip, clip, "--out", out});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const ClipInfo info = ProbeClip(out);
    AudioReader reader(info, 48000);
    std::vector<float> left(48000 * 2), right(left.size());
    reader.Read(static_cast<int32_t>(left.size()), left.data(), right.data());
    float peak = 0;  // outside the join, 0.8 to 1 s
    for (size_t i = 0; i < 48000 * 18 / 10; ++i) {
      if (i < 48000 * 3 / 4 || i > 48000 * 21 / 20) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    }
    EXPECT_LT(peak, 0.56f) << c.layout;
    EXPECT_GT(peak, 0.45f) << c.layout;
    // A sine of amplitude 0.5 has a level of 0.5 / sqrt(2).
    EXPECT_NEAR(Level(left, right, 48000, 0.1, 0.6), 0.5 / std::sqrt(2.0), 0.02) << c.layout;
  }
}

// Matroska out, at another size and rate, with the exact frames rolled back down.
TEST_F(Join, SizeRateExactAndReverseInMatroska) {
  const std::string out = dir_ + "/small.mkv";
  const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--size", "160x120", "--fps", "20",
                                    "--exact", "--reverse", "--corner", "top-right", "--crf", "12",
                                    "--duration", "0.5", dir_ + "/a.mp4", dir_ + "/b.mkv", "--out", out});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(avformat_open_input(&raw, out.c_str(), nullptr, nullptr), 0);
  InputPtr input(raw);
  EXPECT_STREQ(input->iformat->name, "matroska,webm");
  const std::vector<FramePtr> joined = RgbaFrames(out, 160, 120, 20);
  const std::vector<FramePtr> a = RgbaFrames(dir_ + "/a.mp4", 160, 120, 20);
  const std::vector<FramePtr> b = RgbaFrames(dir_ + "/b.mkv", 160, 120, 20);
  ASSERT_EQ(joined.size(), 40u + 40u - 10u);
  const int k = 4;  // of 10: progress 4/9, from output frame 30
  const peel::PeelRequest request{static_cast<float>(k / 9.0), true,
                                  peel::CornerCode(peel::ScreenCorner::TopRight, peel::RowOrder::topRowFirst),
                                  peel::BackColour{255, 255, 255}};
  PeelRenderer renderer(160, 120, 1);
  FramePtr expected = NewRgbaFrame(160, 120);
  renderer.Render(request, peel::PeelLook{false, 0.0}, *a[30 + k], *b[k], *expected);  // --exact
  EXPECT_LT(Difference(*joined[30 + k], *expected), 4.0);
  EXPECT_LT(Difference(*joined[60], *b[30]), 4.0);
}

// A 3:1 clip of red, green and blue thirds in a 4:3 frame, fitted as
// peel-preview fits pictures: contain 320x107 at row 66 on the background,
// cover the middle 267 of its 600 columns, stretch the whole clip.
TEST_F(Join, ClipsOfAnotherShapeAreFitted) {
  const std::string wide = dir_ + "/wide.mp4";
  Ffmpeg("-filter_complex \"color=red:s=200x200:d=1[r];color=lime:s=200x200:d=1[g];"
         "color=blue:s=200x200:d=1[b];[r][g][b]hstack=3\" -c:v libx264 -crf 0 -pix_fmt yuv420p " + wide);
  struct Spot {
    int row, column;
    uint8_t red, green, blue;
  };
  struct Case {
    FitMode fit;
    std::vector<Spot> spots;
  };
  const Rgb magenta{255, 0, 255};
  const Case cases[] = {
      {FitMode::Contain,
       {{20, 160, 255, 0, 255}, {220, 160, 255, 0, 255}, {62, 50, 255, 0, 255},
        {70, 50, 255, 0, 0}, {120, 160, 0, 255, 0}, {168, 270, 0, 0, 255}, {176, 270, 255, 0, 255}}},
      {FitMode::Cover,
       {{5, 5, 255, 0, 0}, {5, 36, 255, 0, 0}, {120, 50, 0, 255, 0}, {235, 160, 0, 255, 0},
        {120, 270, 0, 255, 0}, {120, 290, 0, 0, 255}}},
      {FitMode::Stretch,
       {{5, 5, 255, 0, 0}, {235, 100, 255, 0, 0}, {5, 160, 0, 255, 0}, {235, 220, 0, 0, 255}}},
  };
  const ClipInfo info = ProbeClip(wide);
  FramePtr rgba = NewRgbaFrame(kWidth, kHeight);
  // In either output colour space the bars are the background colour, as players show it.
  for (const ColourSpace space : {ColourSpace::Bt601, ColourSpace::Bt709}) {
    const OutputColour colour = ColourFor(space, kWidth, kHeight);
    RgbaConverter converter(kWidth, kHeight, colour.matrix);
    for (const Case& c : cases) {
      VideoReader reader(info, VideoTarget{kWidth, kHeight, {25, 1}, c.fit, magenta, colour});
      const FramePtr frame = reader.Next();
      ASSERT_TRUE(frame);
      converter.ToRgba(*frame, *rgba);
      for (const Spot& s : c.spots) {
        const uint8_t* p = rgba->data[0] + s.row * rgba->linesize[0] + s.column * 4;
        const int off = std::abs(p[0] - s.red) + std::abs(p[1] - s.green) + std::abs(p[2] - s.blue);
        EXPECT_LT(off, 20) << "fit " << static_cast<int>(c.fit) << " at row " << s.row << " column "
                           << s.column << " in " << av_color_space_name(colour.matrix) << ": " << +p[0]
                           << " " << +p[1] << " " << +p[2];
      }
    }
  }
}

// A clip whose left half is transparent shows the background there, as peel-preview does.
TEST_F(Join, TransparentPixelsShowTheBackground) {
  const std::string clear = dir_ + "/clear.mov";
  Ffmpeg("-f lavfi -i \"color=c=red:s=320x240:r=25:d=2,format=rgba,"
         "geq=r=255:g=0:b=0:a='if(lt(X,160),0,255)'\" -c:v png " + clear);
  const ClipInfo info = ProbeClip(clear);
  EXPECT_TRUE(info.hasAlpha);
  VideoReader reader(info, VideoTarget{kWidth, kHeight, {25, 1}, FitMode::Contain, Rgb{0, 0, 255},
                                           ColourFor(ColourSpace::Auto, kWidth, kHeight)});
  RgbaConverter converter(kWidth, kHeight, AVCOL_SPC_SMPTE170M);
  FramePtr rgba = NewRgbaFrame(kWidth, kHeight);
  int frames = 0;
  while (FramePtr frame = reader.Next()) {
    if (frames++ != 10) continue;
    converter.ToRgba(*frame, *rgba);
    const uint8_t* left = rgba->data[0] + 120 * rgba->linesize[0] + 40 * 4;
    const uint8_t* right = rgba->data[0] + 120 * rgba->linesize[0] + 280 * 4;
    EXPECT_LT(left[0], 30);
    EXPECT_GT(left[2], 220);
    EXPECT_GT(right[0], 220);
    EXPECT_LT(right[2], 30);
  }
  EXPECT_EQ(frames, 50);
}

// 1.5 s of red at 30 fps, then 1.5 s of blue at 10 fps, read at 25 fps:
// each output frame shows what plays at its time.
TEST_F(Join, VariableRateIsResampled) {
  const std::string vfr = dir_ + "/vfr.mp4";
  Ffmpeg("-filter_complex \"color=red:s=320x240:r=30:d=1.5,settb=1/1000[a];"
         "color=blue:s=320x240:r=10:d=1.5,settb=1/1000[b];[a][b]concat=n=2:v=1[v]\" -map [v]"
         " -vsync vfr -c:v libx264 -pix_fmt yuv420p " + vfr);
  const std::vector<FramePtr> frames = RgbaFrames(vfr);
  // The last frame's own length is not stored, so the clip may end a frame or two early.
  ASSERT_GE(frames.size(), 72u);
  EXPECT_LE(frames.size(), 75u);
  for (size_t i = 0; i < 72; ++i) {
    const uint8_t* p = frames[i]->data[0] + 120 * frames[i]->linesize[0] + 160 * 4;
    const bool red = i <= 37;  // 37 is at 1.48 s, 38 at 1.52 s
    EXPECT_GT(red ? p[0] : p[2], 200) << "frame " << i;
    EXPECT_LT(red ? p[2] : p[0], 50) << "frame " << i;
  }
}

// Each clip stores the picture turned one way and a rotation tag that turns
// it back; the frames shown equal the upright clip's.
// The output's frame rate from a first clip's: a constant rate of its own is
// kept; a variable one (frames 38 or 39 ms apart, 25.96 on average, a base of
// 26) becomes the nearest standard rate.
TEST_F(Join, VariableRateFirstClipGivesTheNearestStandardRate) {
  struct Case {
    const char* filters;
    AVRational expected;
  };
  for (const Case& c : {Case{"settb=1/1000,setpts='floor(N*38.5)'", {25, 1}},
                        Case{"fps=15", {15, 1}}, Case{"fps=12.5", {25, 2}}}) {
    const std::string clip = dir_ + "/rate.mp4", out = dir_ + "/rate-joined.mp4";
    Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25:d=2 -vf \"" + std::string(c.filters) +
           "\" -vsync vfr -enc_time_base 1/1000 -c:v libx264 -preset ultrafast " + clip);
    const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--duration",
                                      "0.5", clip, clip, "--out", out});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(avformat_open_input(&raw, out.c_str(), nullptr, nullptr), 0);
    InputPtr input(raw);
    ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    const AVRational rate = input->streams[0]->avg_frame_rate;
    EXPECT_EQ(av_cmp_q(rate, c.expected), 0) << c.filters << ": " << rate.num << "/" << rate.den;
  }
}

// An 853x479 first clip gives an 852x478 frame, filled to every edge.
TEST_F(Join, OddSizedFirstClipFillsTheFrame) {
  const std::string clip = dir_ + "/853x479.mp4", out = dir_ + "/853x479-joined.mp4";
  Ffmpeg("-f lavfi -i color=white:s=854x480:r=25:d=1 -vf scale=853:479,format=yuv444p -c:v libx264 "
         "-preset ultrafast -crf 0 " + clip);
  const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--duration",
                                    "0.2", clip, clip, "--out", out});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const ClipInfo info = ProbeClip(out);
  EXPECT_EQ(info.width, 852);
  EXPECT_EQ(info.height, 478);
  const std::vector<FramePtr> frames = RgbaFrames(out, 852, 478);
  ASSERT_FALSE(frames.empty());
  const AVFrame& f = *frames[2];
  for (const auto& spot : {std::make_pair(0, 0), std::make_pair(239, 850), std::make_pair(239, 851),
                           std::make_pair(477, 426), std::make_pair(476, 851), std::make_pair(239, 0)}) {
    EXPECT_GT(f.data[0][spot.first * f.linesize[0] + spot.second * 4], 230)
        << "row " << spot.first << " column " << spot.second;
  }
}

// Fields of a 50 fps picture interleaved into 25 frames and flagged so: shown
// deinterlaced, without the comb of two moments in one frame.
TEST_F(Join, InterlacedClipIsDeinterlaced) {
  const std::string clip = dir_ + "/interlaced.mp4";
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=50:d=1 -vf tinterlace=interleave_top,fieldorder=tff"
         " -c:v libx264 -preset ultrafast -crf 10 -flags +ildct+ilme -x264opts tff=1 " + clip);
  ClipInfo info = ProbeClip(clip);
  EXPECT_TRUE(info.interlaced);
  // Rows against the mean of their neighbours: large where fields of two moments meet.
  const auto comb = [](const AVFrame& frame) {
    double sum = 0;
    for (int y = 1; y + 1 < frame.height; ++y) {
      const uint8_t* row = frame.data[0] + y * frame.linesize[0];
      for (int x = 0; x < frame.width; ++x) {
        sum += std::abs(2 * row[x] - row[x - frame.linesize[0]] - row[x + frame.linesize[0]]);
      }
    }
    return sum / (frame.width * (frame.height - 2));
  };
  const VideoTarget target{kWidth, kHeight, {25, 1}, FitMode::Contain, Rgb{0, 0, 0},
                           ColourFor(ColourSpace::Auto, kWidth, kHeight)};
  VideoReader shown(info, target);
  info.interlaced = false;
  VideoReader woven(info, target);
  int frames = 0;
  while (FramePtr frame = shown.Next()) {
    const FramePtr raw = woven.Next();
    ASSERT_TRUE(raw);
    if (++frames == 12) EXPECT_LT(comb(*frame), comb(*raw) / 2);
  }
  EXPECT_EQ(frames, 25);
}

TEST_F(Join, RotatedClipIsShownUpright) {
  const std::string upright = dir_ + "/upright.mp4";
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -crf 10 -pix_fmt yuv420p " + upright);
  const std::vector<FramePtr> original = RgbaFrames(upright);
  struct Case {
    const char* stored;  // the filter that turned the stored picture
    int tag;             // the container's rotate tag (counter-clockwise)
    int rotation;        // the clockwise turn that shows it upright
  };
  for (const Case& c : {Case{"transpose=clock", 90, 270}, Case{"hflip,vflip", 180, 180},
                        Case{"transpose=cclock", 270, 90}}) {
    const std::string stored = dir_ + "/stored.mp4", turned = dir_ + "/turned.mp4";
    Ffmpeg("-i " + upright + " -vf " + c.stored + " -c:v libx264 -crf 10 -pix_fmt yuv420p " + stored);
    Ffmpeg("-i " + stored + " -c copy -metadata:s:v:0 rotate=" + std::to_string(c.tag) + " " + turned);
    const ClipInfo info = ProbeClip(turned);
    EXPECT_EQ(info.rotation, c.rotation);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    const std::vector<FramePtr> shown = RgbaFrames(turned);
    ASSERT_EQ(shown.size(), original.size());
    EXPECT_LT(Difference(*shown[12], *original[12]), 4.0) << c.stored;
  }
}

// A copy of a clip with a display matrix: turned counter-clockwise by `angle`,
// then mirrored left to right, as libavutil writes it.
void WithDisplayMatrix(const std::string& from, const std::string& to, double angle) {
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(avformat_open_input(&raw, from.c_str(), nullptr, nullptr), 0);
  InputPtr input(raw);
  ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
  AVFormatContext* output = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, nullptr, to.c_str()), 0);
  AVStream* stream = avformat_new_stream(output, nullptr);
  ASSERT_GE(avcodec_parameters_copy(stream->codecpar, input->streams[0]->codecpar), 0);
  stream->codecpar->codec_tag = 0;
  stream->time_base = input->streams[0]->time_base;
  auto* matrix = reinterpret_cast<int32_t*>(
      av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
  ASSERT_NE(matrix, nullptr);
  av_display_rotation_set(matrix, angle);
  av_display_matrix_flip(matrix, 1, 0);
  ASSERT_GE(avio_open(&output->pb, to.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(output, nullptr), 0);
  PacketPtr packet = NewPacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == 0) {
      av_packet_rescale_ts(packet.get(), input->streams[0]->time_base, stream->time_base);
      ASSERT_GE(av_interleaved_write_frame(output, packet.get()), 0);
    }
    av_packet_unref(packet.get());
  }
  ASSERT_GE(av_write_trailer(output), 0);
  avio_closep(&output->pb);
  avformat_free_context(output);
}

// Front-camera clips: the stored picture and a mirrored display matrix, with
// every quarter turn; shown as players show them, the upright picture. The
// matrix flips after it turns, so turned by 90 and mirrored shows the
// stored picture's transpose.
TEST_F(Join, MirroredClipIsShownAsPlayersShowIt) {
  const std::string upright = dir_ + "/upright-m.mp4";
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -crf 10 -pix_fmt yuv420p " + upright);
  const std::vector<FramePtr> original = RgbaFrames(upright);
  struct Case {
    double angle;
    const char* stored;  // the filter that made the stored picture (each is its own inverse)
  };
  for (const Case& c : {Case{0, "hflip"}, Case{90, "transpose=cclock_flip"}, Case{180, "vflip"},
                        Case{270, "transpose=clock_flip"}}) {
    const std::string stored = dir_ + "/stored-m.mp4", mirrored = dir_ + "/mirrored.mp4";
    Ffmpeg("-i " + upright + " -vf " + c.stored + " -c:v libx264 -crf 10 -pix_fmt yuv420p " + stored);
    WithDisplayMatrix(stored, mirrored, c.angle);
    const ClipInfo info = ProbeClip(mirrored);
    EXPECT_EQ(info.width, 320) << c.angle;
    EXPECT_EQ(info.height, 240) << c.angle;
    const std::vector<FramePtr> shown = RgbaFrames(mirrored);
    ASSERT_EQ(shown.size(), original.size());
    EXPECT_LT(Difference(*shown[12], *original[12]), 4.0) << c.angle;
  }
}

// A 600x206 white clip in a 320x240 frame: round(206 * 320 / 600) = 110 rows
// of picture (109.87), centred between black bars.
TEST_F(Join, FittedSizeIsRoundedNotTruncated) {
  const std::string wide = dir_ + "/600x206.mp4";
  Ffmpeg("-f lavfi -i color=white:s=600x206:r=25:d=0.2 -c:v libx264 -crf 0 -pix_fmt yuv444p " + wide);
  VideoReader reader(ProbeClip(wide), VideoTarget{kWidth, kHeight, {25, 1}, FitMode::Contain, Rgb{0, 0, 0},
                                                         ColourFor(ColourSpace::Auto, kWidth, kHeight)});
  const FramePtr frame = reader.Next();
  ASSERT_TRUE(frame);
  int first = -1, rows = 0;
  for (int y = 0; y < kHeight; ++y) {
    if (frame->data[0][y * frame->linesize[0] + kWidth / 2] > 128) {
      if (first < 0) first = y;
      ++rows;
    }
  }
  EXPECT_EQ(rows, 110);
  EXPECT_NEAR(first, 65, 1);
}

// Camera clips of non-square pixels in an HD frame: converted from BT.601 and
// shown at their display shape, also where that shape's width is odd or not
// a whole number of 4:1:1 chroma samples (DV).
TEST_F(Join, NonSquarePixelsShowAtTheirDisplayShape) {
  struct Case {
    const char* size;
    const char* rate;
    const char* aspect;  // sample aspect ratio
    const char* codec;
    int columns;  // white columns of the 1280x720 frame
  };
  const Case cases[] = {
      {"720x576", "25", "64/45", "libx264 -crf 0 -pix_fmt yuv420p", 1280},            // 1024 wide
      {"720x576", "25", "59/54", "libx264 -crf 0 -pix_fmt yuv420p", 984},             // 787 wide
      {"720x480", "30000/1001", "10/11", "libx264 -crf 0 -pix_fmt yuv420p", 983},     // 655 wide
      {"720x480", "30000/1001", "32/27", "dvvideo -pix_fmt yuv411p", 1280},           // 853 wide
  };
  const VideoTarget target{1280, 720, {25, 1}, FitMode::Contain, Rgb{0, 0, 0},
                           ColourFor(ColourSpace::Auto, 1280, 720)};
  for (const Case& c : cases) {
    const std::string clip = dir_ + "/sar-" + std::to_string(&c - cases) + ".avi";
    Ffmpeg(std::string("-f lavfi -i color=white:s=") + c.size + ":r=" + c.rate + ":d=0.2 -vf setsar=" +
           c.aspect + " -c:v " + c.codec + " " + clip);
    try {
      VideoReader reader(ProbeClip(clip), target);
      const FramePtr frame = reader.Next();
      ASSERT_TRUE(frame) << c.aspect;
      int columns = 0;
      for (int x = 0; x < 1280; ++x) columns += frame->data[0][360 * frame->linesize[0] + x] > 128;
      EXPECT_NEAR(columns, c.columns, 1) << c.aspect;
    } catch (const JoinError& e) {
      ADD_FAILURE() << c.aspect << ": " << e.what();
    }
  }
}

// 29.97 fps clips joined over 1 s: the join is round(29.97) = 30 frames, so
// two clips of n frames give 2n - 30.
TEST_F(Join, JoinFramesAtNtscRatesAreRounded) {
  const std::string clip = dir_ + "/ntsc.mp4", out = dir_ + "/ntsc-joined.mp4";
  Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=30000/1001 -t 2 -c:v libx264 -preset veryfast "
         "-pix_fmt yuv420p " + clip);
  const auto frames = [](const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0) return -1;
    InputPtr input(raw);
    PacketPtr packet = NewPacket();
    int count = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
      count += input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      av_packet_unref(packet.get());
    }
    return count;
  };
  const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", clip, clip,
                                    "--out", out});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const int n = frames(clip);
  ASSERT_EQ(n, 60);
  EXPECT_EQ(frames(out), 2 * n - 30);
}

// The finished file has the mode a new file gets under the caller's umask.
TEST_F(Join, OutputModeFollowsTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
    const std::string out = dir_ + "/mode.mkv";
    std::remove(out.c_str());
    const mode_t before = umask(mask);
    const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--size",
                                      "64x48", dir_ + "/a.mp4", dir_ + "/b.mkv", "--out", out});
    umask(before);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

// Frame n of a video as the ffmpeg program shows it (its scale reads the
// colour tags), RGB bytes, top row first.
std::vector<uint8_t> ShownRgb(const std::string& path, int n) {
  const std::string command = "ffmpeg -nostdin -v error -i " + path + " -vf \"select=eq(n\\," +
                              std::to_string(n) + "),scale,format=rgb24\" -frames:v 1 -f rawvideo -";
  std::vector<uint8_t> bytes;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  pclose(pipe);
  return bytes;
}

// The colour tags of a file's video stream, as ffprobe prints them.
std::string ColourTags(const std::string& path) {
  const std::string command = "ffprobe -v error -select_streams v -show_entries "
                              "stream=color_range,color_space,color_transfer,color_primaries -of csv=p=0 " + path;
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  return text;
}

// Bars of green, magenta, cyan and grey at 191 of 255, stored with the BT.601
// matrix in one clip and BT.709 in the other, each tagged so. Joined into an
// SD (BT.601) and an HD-matrix (BT.709) output, every bar shows its colour in
// both clips and inside the join, where the part the peel leaves alone equals
// the plain frame.
TEST_F(Join, ColoursAreConvertedIntoTheOutputsSpaceAndTagged) {
  const std::string bars = "color=c=0x00BF00:s=80x240:d=2[g];color=c=0xBF00C0:s=80x240:d=2[m];"
                           "color=c=0x00BFBF:s=80x240:d=2[c];color=c=0xBFBFBF:s=80x240:d=2[w];"
                           "[g][m][c][w]hstack=4,format=rgb24,";
  for (const char* matrix : {"smpte170m", "bt709"}) {
    Ffmpeg("-filter_complex \"" + bars + "scale=out_color_matrix=" + (matrix[0] == 's' ? "bt601" : "bt709") +
           ":out_range=tv,format=yuv420p,setparams=colorspace=" + matrix + ":color_primaries=" + matrix +
           ":color_trc=" + matrix + ":range=tv\" -c:v libx264 -crf 0 " + dir_ + "/bars-" + matrix + ".mp4");
  }
  const uint8_t colours[4][3] = {{0, 191, 0}, {191, 0, 192}, {0, 191, 191}, {191, 191, 191}};
  struct Case {
    const char* option;
    const char* tags;
  };
  for (const Case& c : {Case{"bt601", "tv,smpte170m,smpte170m,smpte170m"},
                        Case{"bt709", "tv,bt709,bt709,bt709"}}) {
    const std::string out = dir_ + "/bars-" + c.option + "-out.mp4";
    const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--duration", "0.4", "--crf", "0",
                                      "--preset", "ultrafast", "--colour-space", c.option,
                                      dir_ + "/bars-bt709.mp4", dir_ + "/bars-smpte170m.mp4", "--out", out});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(ColourTags(out), std::string(c.tags) + "\n");
    // Frame 42 is 2 of the 10 of the join, whose peel starts at the bottom right.
    const std::vector<uint8_t> first = ShownRgb(out, 20), join = ShownRgb(out, 42), second = ShownRgb(out, 70);
    ASSERT_EQ(first.size(), 320u * 240 * 3);
    ASSERT_EQ(join.size(), first.size());
    ASSERT_EQ(second.size(), first.size());
    for (int bar = 0; bar < 4; ++bar) {
      const size_t at = (30 * 320 + 40 + 80 * bar) * 3;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(first[at + ch], colours[bar][ch], 5) << c.option << " bar " << bar << " byte " << ch;
        EXPECT_NEAR(second[at + ch], colours[bar][ch], 5) << c.option << " bar " << bar << " byte " << ch;
        EXPECT_NEAR(join[at + ch], first[at + ch], 2) << c.option << " bar " << bar << " byte " << ch;
      }
    }
  }
  // Without --colour-space the standard follows the size: BT.601 below HD.
  EXPECT_EQ(ColourTags(dir_ + "/joined.mp4"), "tv,smpte170m,smpte170m,smpte170m\n");
}

// Overwrites the bytes of packets [first, first + count) of a file's audio stream.
void DamageAudioPackets(const std::string& path, int first, int count) {
  std::vector<std::pair<int64_t, int>> spans;
  {
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    InputPtr input(raw);
    PacketPtr packet = NewPacket();
    int audio = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
      if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
          audio++ >= first && static_cast<int>(spans.size()) < count) {
        spans.emplace_back(packet->pos, packet->size);
      }
      av_packet_unref(packet.get());
    }
  }
  ASSERT_EQ(static_cast<int>(spans.size()), count);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& span : spans) {
    file.seekp(span.first);
    for (int i = 0; i < span.second; ++i) file.put(static_cast<char>(0xA5 ^ (i * 7)));
  }
}

// A beep from 1 s under a flash at frame 25 (1 s); three of the AAC packets
// before it are damaged, so the decoder drops 64 ms of sound. The beep stays
// on the flash.
TEST_F(Join, DamagedAudioKeepsItsGapsAsSilence) {
  const std::string clip = dir_ + "/damaged.mp4", out = dir_ + "/damaged-joined.mp4";
  Ffmpeg("-f lavfi -i \"color=black:s=64x48:r=25:d=2,geq=lum='if(between(N,25,26),235,16)':cb=128:cr=128\""
         " -f lavfi -i \"aevalsrc='if(between(t,1,1.1),0.5*sin(2*PI*1000*t),0)':s=48000:d=2\""
         " -c:v libx264 -preset ultrafast -c:a aac " + clip);
  DamageAudioPackets(clip, 20, 3);
  const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--duration",
                                    "0.2", clip, dir_ + "/a.mp4", "--out", out});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const std::vector<FramePtr> frames = RgbaFrames(out, 64, 48);
  ASSERT_GT(frames.size(), 26u);
  EXPECT_LT(frames[24]->data[0][24 * frames[24]->linesize[0] + 128], 64);
  EXPECT_GT(frames[25]->data[0][24 * frames[25]->linesize[0] + 128], 192);
  const ClipInfo info = ProbeClip(out);
  AudioReader reader(info, 48000);
  std::vector<float> left(48000 * 3 / 2), right(left.size());
  reader.Read(static_cast<int32_t>(left.size()), left.data(), right.data());
  size_t onset = 0;
  while (onset < left.size() && std::abs(left[onset]) < 0.1f) ++onset;
  EXPECT_NEAR(static_cast<double>(onset) / 48000, 1.0, 0.005);
}

// The first frames of the flashes (white) of a 64x48 clip, and the times at which
// its sound's first `seconds` turn loud (a beep), as the tool reads them.
std::vector<size_t> FlashFrames(const std::string& path) {
  std::vector<size_t> flashes;  // each flash's first frame
  const std::vector<FramePtr> frames = RgbaFrames(path, 64, 48);
  bool was = false;
  for (size_t f = 0; f < frames.size(); ++f) {
    const bool white = frames[f]->data[0][24 * frames[f]->linesize[0] + 128] > 192;
    if (white && !was) flashes.push_back(f);
    was = white;
  }
  return flashes;
}

std::vector<double> BeepOnsets(const std::string& path, int seconds) {
  AudioReader reader(ProbeClip(path), 48000);
  std::vector<float> left(48000 * static_cast<size_t>(seconds)), right(left.size());
  reader.Read(static_cast<int32_t>(left.size()), left.data(), right.data());
  std::vector<double> onsets;
  size_t quiet = 48000;  // samples since the last loud one
  for (size_t i = 0; i < left.size(); ++i) {
    if (std::abs(left[i]) >= 0.1f && quiet > 4800) onsets.push_back(static_cast<double>(i) / 48000);
    quiet = std::abs(left[i]) >= 0.1f ? 0 : quiet + 1;
  }
  return onsets;
}

// A flash at 2 s (frames 50 and 51 at 25 fps) over a beep from 2 s, in MPEG-TS
// with a key frame each second.
void FlashAndBeepStream(const std::string& path) {
  Ffmpeg("-f lavfi -i \"color=black:s=64x48:r=25:d=3,geq=lum='if(between(N,50,51),235,16)':cb=128:cr=128\""
         " -f lavfi -i \"aevalsrc='if(between(t,2,2.1),0.5*sin(2*PI*1000*t),0)':s=48000:d=3\""
         " -c:v libx264 -preset ultrafast -g 25 -sc_threshold 0 -c:a aac " + path);
}

// A stream cut by copying from 0.6 s, inside a group of pictures: its video
// decodes from the key frame at 1 s, and its sound is taken from there too, so
// the beep stays on the flash, 1 s in.
TEST_F(Join, StreamCutInsideAGroupKeepsItsSoundInStep) {
  const std::string whole = dir_ + "/gop.ts", cut = dir_ + "/gop-cut.ts";
  FlashAndBeepStream(whole);
  Ffmpeg("-ss 0.6 -i " + whole + " -c copy -copyinkf " + cut);
  const std::vector<size_t> flashes = FlashFrames(cut);
  ASSERT_EQ(flashes, std::vector<size_t>{25});  // from the key frame at 1 s
  const std::vector<double> beeps = BeepOnsets(cut, 2);
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_NEAR(beeps[0], 1.0, 0.01);
}

// Two streams put end to end byte by byte (a camera's files joined with cat):
// the clock starts again halfway; the second half follows the first, picture
// and sound, instead of being dropped as a step back in time.
TEST_F(Join, StreamWhoseClockStartsAgainPlaysOn) {
  const std::string part = dir_ + "/part.ts", both = dir_ + "/both.ts";
  FlashAndBeepStream(part);
  {
    std::ifstream in(part, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(both, std::ios::binary) << bytes << bytes;
  }
  EXPECT_EQ(RgbaFrames(both, 64, 48).size(), 150u);
  EXPECT_EQ(FlashFrames(both), (std::vector<size_t>{50, 125}));
  const std::vector<double> beeps = BeepOnsets(both, 6);
  ASSERT_EQ(beeps.size(), 2u);
  EXPECT_NEAR(beeps[0], 2.0, 0.01);
  EXPECT_NEAR(beeps[1], 5.0, 0.05);  // the first half's sound ends within an AAC frame of its picture
}

// A faststart MP4 cut in half: what decodes is joined, with a line on stderr.
TEST_F(Join, CutFileJoinsWhatDecodes) {
  const std::string whole = dir_ + "/whole.mp4", cut = dir_ + "/cut.mp4", out = dir_ + "/cut-joined.mp4";
  Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:d=5 -f lavfi -i sine=d=5 -c:v libx264 -preset ultrafast "
         "-c:a aac -movflags +faststart " + whole);
  {
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  const size_t decodes = RgbaFrames(cut, 160, 120).size();
  ASSERT_GT(decodes, 25u);
  ASSERT_LT(decodes, 100u);
  const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--duration",
                                    "0.4", cut, dir_ + "/a.mp4", "--out", out});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_NE(result.errors.find("cut.mp4 is cut short or damaged: joined as far as its video decodes"),
            std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("of its 5.00 s"), std::string::npos) << result.errors;
  EXPECT_EQ(RgbaFrames(out, 160, 120).size(), decodes + kClipFrames - kJoin);
}

// Raw H.264 and HEVC (as dashcams and drones write them) carry no times: the
// frames follow one another at the stream's rate, none dropped, in order.
TEST_F(Join, StreamWithoutTimesPlaysAtItsRate) {
  struct Case {
    const char* extension;
    const char* encoder;
  };
  for (const Case& c : {Case{"h264", "libx264"}, Case{"hevc", "libx265 -x265-params log-level=error"}}) {
    const std::string clip = dir_ + "/raw." + c.extension;
    Ffmpeg("-f lavfi -i \"color=black:s=64x64:r=25:d=2,geq=lum='if(eq(N,20),235,16)':cb=128:cr=128\" -c:v " +
           std::string(c.encoder) + " -preset ultrafast " + clip);
    EXPECT_EQ(RgbaFrames(clip, 64, 48).size(), 50u) << c.extension;
    EXPECT_EQ(FlashFrames(clip), std::vector<size_t>{20}) << c.extension;
  }
}

// What stderr says of whole clips: nothing of a Matroska clip whose sound
// runs 2 s past its picture (its container's length is its sound's, its
// picture's is the track's own), and one line of a clip whose sound's codec
// this FFmpeg does not know (its Matroska codec name altered), which is silent.
TEST_F(Join, LinesOnStderrSayOnlyWhatIsLost) {
  struct Case {
    const char* name;
    const char* audio;  // ffmpeg's encoder
    std::string codecFrom, codecTo;  // bytes replaced in the file
    std::string said;   // after "peel-join: CLIP"; "" for nothing
  };
  const Case cases[] = {
      {"long-sound", "aac", "", "", ""},
      {"unknown-sound", "pcm_s16le", "A_PCM/INT/LIT", "A_QQQ/INT/LIT",
       ": its sound cannot be decoded (its codec is unknown to this FFmpeg): silent in its place\n"},
  };
  for (const Case& c : cases) {
    const std::string clip = dir_ + "/" + c.name + ".mkv", out = dir_ + "/" + c.name + "-joined.mp4";
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:d=2 -f lavfi -i sine=d=4 -c:v libx264 -preset ultrafast "
           "-c:a " + std::string(c.audio) + " " + clip);
    if (!c.codecFrom.empty()) {
      std::string bytes;
      {
        std::ifstream in(clip, std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      }
      const size_t at = bytes.find(c.codecFrom);
      ASSERT_NE(at, std::string::npos) << c.name;
      bytes.replace(at, c.codecFrom.size(), c.codecTo);
      std::ofstream(clip, std::ios::binary) << bytes;
    }
    const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--duration",
                                      "0.4", clip, dir_ + "/a.mp4", "--out", out});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, c.said.empty() ? "" : "peel-join: " + clip + c.said) << c.name;
    EXPECT_NEAR(ProbeClip(clip).duration, 2.0, 0.05) << c.name;
  }
}

// The amplitude of the tone at `frequency` in the left channel over [from, to) seconds.
double ToneAmplitude(const std::vector<float>& samples, int rate, double frequency, double from, double to) {
  double re = 0, im = 0;
  const size_t first = static_cast<size_t>(from * rate), end = static_cast<size_t>(to * rate);
  for (size_t i = first; i < end; ++i) {
    const double phase = 2 * M_PI * frequency * static_cast<double>(i) / rate;
    re += samples[i] * std::cos(phase);
    im += samples[i] * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(end - first);
}

// Inserts an EXIF block holding only an orientation tag: a JPEG's APP1
// segment after its start, a PNG's eXIf chunk before its pixels, or a WebP's
// EXIF chunk (the file made extended, VP8X, with its EXIF flag).
void TagOrientation(const std::string& path, int tag) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Little-endian TIFF: one IFD entry, Orientation (0x0112), SHORT, 1 value.
  const std::string tiff = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) +
                           static_cast<char>(tag) + std::string(7, '\0');
  const auto bigEndian = [](uint32_t v, int size) {
    std::string out;
    for (int i = size - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  const auto littleEndian = [](uint32_t v, int size) {
    std::string out;
    for (int i = 0; i < size; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  if (bytes.compare(0, 4, "RIFF") == 0) {
    // VP8L's header (after its chunk head and signature byte) holds the size: 14 bits a side, less one.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 21;
    const uint32_t bits = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    const uint32_t width = (bits & 0x3fff) + 1, height = ((bits >> 14) & 0x3fff) + 1;
    const std::string vp8x = "VP8X" + littleEndian(10, 4) + std::string("\x08\0\0\0", 4) +
                             littleEndian(width - 1, 3) + littleEndian(height - 1, 3);
    const std::string exif = "EXIF" + littleEndian(static_cast<uint32_t>(tiff.size()), 4) + tiff;
    const std::string body = "WEBP" + vp8x + bytes.substr(12) + exif;
    bytes = "RIFF" + littleEndian(static_cast<uint32_t>(body.size()), 4) + body;
  } else if (bytes.compare(1, 3, "PNG") == 0) {
    const std::string body = "eXIf" + tiff;
    uint32_t crc = 0xffffffffu;  // PNG's CRC-32, bit by bit
    for (const char byte : body) {
      crc ^= static_cast<uint8_t>(byte);
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    bytes.insert(bytes.find("IDAT") - 4, bigEndian(static_cast<uint32_t>(tiff.size()), 4) + body + bigEndian(crc, 4));
  } else {
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    bytes.insert(2, "\xff\xe1" + bigEndian(static_cast<uint32_t>(app1.size() + 2), 2) + app1);
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// Three photos for a second each (JPEG, PNG, WebP), with a soundtrack: a
// portrait picture, red over blue, stored turned and tagged so (6: a quarter
// clockwise, 3: half round, 8: a quarter anticlockwise); each shows upright.
// The soundtrack is cut to the video and fades out over its last second.
TEST_F(Join, PhotosWithASoundtrackMakeASlideshow) {
  const std::string upright = "color=red:s=240x160:d=0.04[top];color=blue:s=240x160:d=0.04[bottom];"
                              "[top][bottom]vstack";
  Ffmpeg("-filter_complex \"" + upright + ",transpose=cclock\" -frames:v 1 -q:v 2 " + dir_ + "/photo.jpg");
  TagOrientation(dir_ + "/photo.jpg", 6);
  Ffmpeg("-filter_complex \"" + upright + ",hflip,vflip\" -frames:v 1 " + dir_ + "/photo.png");
  TagOrientation(dir_ + "/photo.png", 3);
  Ffmpeg("-filter_complex \"" + upright + ",transpose=clock\" -frames:v 1 -lossless 1 " + dir_ + "/photo.webp");
  TagOrientation(dir_ + "/photo.webp", 8);
  Ffmpeg("-f lavfi -i sine=frequency=660:sample_rate=44100:d=5 -c:a libmp3lame " + dir_ + "/song.mp3");
  const std::string out = dir_ + "/slideshow.mp4";
  const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--still", "1",
                                    "--duration", "0.4", dir_ + "/photo.jpg", dir_ + "/photo.png",
                                    dir_ + "/photo.webp", "--audio", dir_ + "/song.mp3", "--out", out});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const ClipInfo info = ProbeClip(out);
  EXPECT_EQ(info.width, 240);  // the first photo as shown
  EXPECT_EQ(info.height, 320);
  EXPECT_NEAR(info.duration, 3 * 1 - 2 * 0.4, 0.02);
  const std::vector<FramePtr> frames = RgbaFrames(out, 240, 320);
  ASSERT_EQ(frames.size(), 55u);
  for (const int f : {5, 27, 47}) {  // plain frames of each photo
    const uint8_t* top = frames[f]->data[0] + 60 * frames[f]->linesize[0] + 120 * 4;
    const uint8_t* bottom = frames[f]->data[0] + 260 * frames[f]->linesize[0] + 120 * 4;
    EXPECT_GT(top[0], 200) << "frame " << f;
    EXPECT_LT(top[2], 60) << "frame " << f;
    EXPECT_LT(bottom[0], 60) << "frame " << f;
    EXPECT_GT(bottom[2], 200) << "frame " << f;
  }
  ASSERT_TRUE(info.hasAudio);
  EXPECT_EQ(info.sampleRate, 44100);  // the soundtrack's
  AudioReader reader(info, 44100);
  std::vector<float> left(44100 * 3), right(left.size());
  reader.Read(static_cast<int32_t>(left.size()), left.data(), right.data());
  const double full = ToneAmplitude(left, 44100, 660, 0.1, 1.1);
  // FFmpeg's sine source is an eighth of full scale; mono goes to each side at -3 dB.
  EXPECT_NEAR(full, 0.125 * std::sqrt(0.5), 0.01);
  // Linear over 1.2 s to 2.2 s: half way at 1.7 s, silent after the end.
  EXPECT_NEAR(ToneAmplitude(left, 44100, 660, 1.65, 1.75) / full, 0.5, 0.06);
  EXPECT_LT(ToneAmplitude(left, 44100, 660, 2.1, 2.19) / full, 0.1);
  EXPECT_LT(Level(left, right, 44100, 2.25, 2.9), 0.001);
}

// --audio replaces the clips' sound (a's 440 Hz); --audio-mix keeps it under
// the soundtrack's 660 Hz, each at half. Both are mono tones at an eighth of
// full scale, at -3 dB on each side.
TEST_F(Join, SoundtrackReplacesOrMixesWithTheClipsSound) {
  Ffmpeg("-f lavfi -i sine=frequency=660:sample_rate=44100:d=9 -c:a aac " + dir_ + "/track.m4a");
  for (const bool mix : {false, true}) {
    const std::string out = dir_ + "/track-joined.mp4";
    std::vector<std::string> command = {PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--duration",
                                        "0.4", dir_ + "/a.mp4", dir_ + "/b.mkv", "--audio",
                                        dir_ + "/track.m4a", "--out", out};
    if (mix) command.push_back("--audio-mix");
    const Result result = RunProgram(command);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const ClipInfo info = ProbeClip(out);
    AudioReader reader(info, 44100);
    std::vector<float> left(44100 * 4), right(left.size());
    reader.Read(static_cast<int32_t>(left.size()), left.data(), right.data());
    const double clip = ToneAmplitude(left, 44100, 440, 0.2, 1.2);
    const double track = ToneAmplitude(left, 44100, 660, 0.2, 1.2);
    const double tone = 0.125 * std::sqrt(0.5);
    EXPECT_NEAR(track, mix ? tone / 2 : tone, 0.006) << mix;
    EXPECT_NEAR(clip, mix ? tone / 2 : 0.0, 0.006) << mix;
    EXPECT_NEAR(info.duration, 3.6, 0.05);
  }
}

// Phone HDR clips made by FFmpeg's filters: HEVC 10-bit BT.2020 with PQ or
// HLG, white at HDR's reference white (203 nits), green and magenta at 75 %,
// and in the PQ clip two highlights of 500 and 1000 nits. In the SDR output,
// read as a player reads it: white stays near white, the colours keep their
// 191, and the highlights stay apart, neither clipped into the other.
TEST_F(Join, HdrClipsAreToneMappedIntoSdr) {
  // An RGB bar of colour c at `nits` for white, into `transfer`, limited-range 10-bit BT.2020.
  const auto bar = [](const char* c, int nits, const char* transfer, const char* name) {
    const std::string display = std::string(transfer) == "smpte2084" ? std::to_string(nits) : "1000";
    return std::string("color=c=") + c + ":s=64x240:d=1,format=gbrpf32le,zscale=tin=iec61966-2-1:pin=709:"
           "min=gbr:rin=full:t=linear:p=709:m=gbr:r=full:npl=" + std::to_string(nits) +
           ",format=gbrpf32le,zscale=p=2020:t=" + transfer + ":m=2020_ncl:r=tv:npl=" + display +
           ",format=yuv420p10le[" + name + "];";
  };
  struct Case {
    const char* transfer;
    bool highlights;
  };
  for (const Case& c : {Case{"smpte2084", true}, Case{"arib-std-b67", false}}) {
    std::string graph = bar("0xFFFFFF", 203, c.transfer, "w") + bar("0x00BF00", 203, c.transfer, "g") +
                        bar("0xBF00C0", 203, c.transfer, "m");
    if (c.highlights) {
      graph += bar("0xFFFFFF", 500, c.transfer, "h") + bar("0xFFFFFF", 1000, c.transfer, "p") +
               "[w][g][m][h][p]hstack=5";
    } else {
      graph += "[w][g][m]hstack=3";
    }
    const std::string clip = dir_ + "/hdr.mp4", out = dir_ + "/hdr-joined.mp4";
    Ffmpeg("-filter_complex \"" + graph + ",setparams=colorspace=bt2020nc:color_primaries=bt2020:color_trc=" +
           c.transfer + ":range=tv\" -c:v libx265 -x265-params log-level=error:lossless=1 -color_primaries bt2020"
           " -color_trc " + c.transfer + " -colorspace bt2020nc " + clip);
    const Result result = RunProgram({PEEL_JOIN_PATH, "--quiet", "--preset", "ultrafast", "--crf", "0",
                                      "--colour-space", "bt709", "--duration", "0.2", clip, clip, "--out", out});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(ColourTags(out), "tv,bt709,bt709,bt709\n");
    const std::vector<uint8_t> rgb = ShownRgb(out, 3);
    const int width = c.highlights ? 320 : 192;
    ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * 240 * 3);
    const auto at = [&](int bar, int channel) { return static_cast<int>(rgb[(60 * width + 32 + 64 * bar) * 3 + channel]); };
    for (int ch = 0; ch < 3; ++ch) EXPECT_GE(at(0, ch), 225) << c.transfer << " white";
    EXPECT_NEAR(at(1, 1), 191, 6) << c.transfer << " green";
    EXPECT_LT(std::max(at(1, 0), at(1, 2)), 12) << c.transfer << " green";
    EXPECT_NEAR(at(2, 0), 191, 6) << c.transfer << " magenta";
    EXPECT_NEAR(at(2, 2), 192, 6) << c.transfer << " magenta";
    EXPECT_LT(at(2, 1), 12) << c.transfer << " magenta";
    if (c.highlights) {
      EXPECT_GT(at(3, 1), at(0, 1) + 8) << "500 nits above white";
      EXPECT_GT(at(4, 1), at(3, 1)) << "1000 nits above 500";
    }
  }
}

TEST_F(Join, BadInputWritesNothing) {
  const std::string a = dir_ + "/a.mp4", b = dir_ + "/b.mkv", c = dir_ + "/c.mov";
  const std::string out = dir_ + "/bad.mp4";
  std::ofstream(dir_ + "/text.mp4") << "not a video\n";
  Ffmpeg("-f lavfi -i sine=frequency=440 -t 2 -c:a aac " + dir_ + "/tone.m4a");
  ASSERT_EQ(link(a.c_str(), (dir_ + "/same.mp4").c_str()), 0);
  // MPEG-4 video in AVI, its codec tag made AVS2's, which Debian's FFmpeg has no decoder for.
  Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25:d=2 -c:v mpeg4 -vtag FMP4 " + dir_ + "/fmp4.avi");
  {
    std::ifstream in(dir_ + "/fmp4.avi", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at)) {
      bytes.replace(at, 4, "AVS2");
    }
    std::ofstream(dir_ + "/avs2.avi", std::ios::binary) << bytes;
  }
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{a, dir_ + "/missing.mp4", "--out", out}, "cannot read"},
      {{a, dir_ + "/text.mp4", "--out", out}, "is not a video file"},
      {{a, dir_ + "/tone.m4a", "--out", out}, "has no video stream"},
      {{a, dir_ + "/avs2.avi", "--out", out},
       "avs2.avi: its video cannot be decoded: this FFmpeg has no decoder for avs2 (AVS2-P2/IEEE1857.4)"},
      {{a, b, "--duration", "2.4", "--out", out}, "shorter than the 2.4 s its join needs"},
      {{a, b, c, "--duration", "1.2", "--out", out}, "shorter than the 2.4 s its two joins need"},
      {{a, b, "--bogus", "--out", out}, "unknown option"},
      {{a, b, "--corner", "middle", "--out", out}, "--corner must be"},
      {{a, b, "--duration", "0.04", "--out", out}, "under two frames"},
      {{a, b, "--out", dir_ + "/same.mp4"}, "is the input"},
      {{a, b, "--out", dir_ + "/no/such/folder/x.mp4"}, "cannot write"},
      {{a, b, "--out", dir_}, "it is a folder"},
      {{a, b, "--out", dir_ + "/x.unknownext"}, "cannot tell the container"},
      {{a, b, "--out", dir_ + "/x.webm"},
       "x.webm: the webm container cannot hold H.264 video and AAC sound (use .mp4, .mkv or .mov)"},
      {{a, b, "--out", dir_ + "/x.png"}, "container cannot hold H.264 video and AAC sound"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> command = k.args;
    command.insert(command.begin(), PEEL_JOIN_PATH);
    const Result result = RunProgram(command);
    EXPECT_EQ(result.exitCode, 2) << k.message;
    EXPECT_NE(result.errors.find(k.message), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << result.errors;
    EXPECT_FALSE(Exists(out)) << k.message;
    EXPECT_FALSE(Exists(dir_ + "/x.unknownext")) << k.message;
    EXPECT_FALSE(Exists(dir_ + "/x.webm")) << k.message;
    EXPECT_FALSE(Exists(dir_ + "/x.png")) << k.message;
    EXPECT_TRUE(Leftovers(dir_).empty()) << k.message;
  }
  EXPECT_EQ(RgbaFrames(dir_ + "/same.mp4").size(), 50u);  // the input named as --out is whole
}

// Every signal that ends the process removes the temporary file.
TEST_F(Join, InterruptedRunLeavesNoFile) {
  const std::string out = dir_ + "/slow.mp4";
  std::vector<std::string> command = {PEEL_JOIN_PATH, "--quiet", "--preset", "placebo", "--out", out};
  for (int i = 0; i < 6; ++i) command.push_back(dir_ + "/a.mp4");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) {
    std::atomic<pid_t> pid{0};
    std::thread stopper([&] {
      // Once the temporary file is there, the run is under way.
      for (int i = 0; i < 2000 && (pid.load() == 0 || Leftovers(dir_).empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(pid.load(), signal);
    });
    const Result result = RunProgram(command, &pid);
    stopper.join();
    EXPECT_EQ(result.exitCode, 128 + signal) << strsignal(signal) << ": " << result.errors;
    EXPECT_FALSE(Exists(out)) << strsignal(signal);
    EXPECT_TRUE(Leftovers(dir_).empty()) << strsignal(signal);
  }
}

}  // namespace
}  // namespace peel_join

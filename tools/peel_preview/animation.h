// animation.h - the animated previews, encoded by ffmpeg from frames piped in.
//
//   std::string ffmpeg = FindOnPath("ffmpeg");               // "" when absent
//   GifEncoders g = GifEncoders::Start(ffmpeg, {800, 450}, "out/preview.gif");
//   g.palette->Feed(sample.rgb); ...                          // a few frames: the colours
//   g.palette->EndInput();                                    // before the GIF's frames
//   g.gif->Feed(frame.rgb); ...                               // every frame, RGB, top row first
//   g.palette->Finish([] {});
//   g.gif->Finish([] { /* redraw progress */ });              // renames into place
//
// ffmpeg runs from an argument vector, never through a shell, reading raw
// frames on its stdin: nothing is decoded twice. Each output is written under
// a temporary name and renamed into place only when ffmpeg succeeded.
// Failures throw PreviewError with one line.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/peel_preview/output_files.h"
#include "tools/peel_preview/picture.h"

namespace peel_preview {

// Full path of an executable named `program` in a folder of PATH, or "".
std::string FindOnPath(const std::string& program);

struct ProgramResult {
  int exitStatus;      // the program's exit code; 128 + signal when killed
  std::string output;  // what it wrote to the captured stream
};

// Runs `argv` (argv[0] a full path) with stdin from /dev/null, capturing its
// stdout (captureStdout) or its stderr; the other stream is discarded.
ProgramResult RunProgram(const std::vector<std::string>& argv, bool captureStdout);

// True when this ffmpeg lists the H.264 encoder the MP4 needs.
bool HasMp4Encoder(const std::string& ffmpeg);

constexpr int32_t kGifMaxWidth = 800;
constexpr int32_t kVideoMaxSide = 4096;

struct Size {
  int32_t width;
  int32_t height;
};

// The GIF's size for frames of `frame`: at most 800 wide, the same shape.
Size GifSize(Size frame);
// The video's picture: at most 4096 on the long side, the same shape; the
// encoded size rounds each side up to even (PaddedVideoSize).
Size VideoSize(Size frame);
Size PaddedVideoSize(Size frame);

// One ffmpeg run that encodes the frames fed to it, 15 a second.
class Encoder {
 public:
  // Fed 4:2:0 frames of an even size (frame_scaler.h), tagged BT.709.
  static std::unique_ptr<Encoder> Mp4(const std::string& ffmpeg, Size size,
                                      const std::string& outPath);
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();  // an unfinished run is killed and its output removed

  // Sends one frame of the encoder's size and format. A failed ffmpeg shows in Finish.
  void Feed(const std::vector<uint8_t>& frame);
  // No more frames: ffmpeg finishes on its own.
  void EndInput();
  // Frames ffmpeg reports done so far.
  int32_t FramesEncoded() const { return encoded_.load(); }
  // Ends the input, waits (calling `tick` about every 100 ms) and renames the output
  // into place. Throws PreviewError naming the output when ffmpeg failed.
  void Finish(const std::function<void()>& tick);

 private:
  friend struct GifEncoders;
  Encoder(const std::string& outPath, std::optional<TempFile> temp);
  // childFd3, when not -1, becomes the child's descriptor 3.
  void Start(std::vector<std::string> argv, int childFd3 = -1);
  std::string outPath_;
  std::optional<TempFile> temp_;  // none for the palette, which goes to the GIF's ffmpeg
  pid_t child_ = -1;
  int input_ = -1;
  bool broken_ = false;  // ffmpeg stopped reading
  std::atomic<int32_t> encoded_{0};
  std::string errors_;  // its stderr, read by errorReader_
  std::thread errorReader_;
  std::thread progressReader_;
};

// The GIF in two ffmpeg runs, both started at once: the first draws a palette
// of 256 colours from the RGB frames fed to it and hands it over a pipe to
// the second, which encodes every frame fed to it with that palette. Feed the
// palette's frames and end its input first: the GIF's ffmpeg waits for the palette.
struct GifEncoders {
  static GifEncoders Start(const std::string& ffmpeg, Size size, const std::string& outPath);
  std::unique_ptr<Encoder> palette;
  std::unique_ptr<Encoder> gif;
};

}  // namespace peel_preview

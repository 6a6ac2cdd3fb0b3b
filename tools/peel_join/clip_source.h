// clip_source.h - a clip's facts, its video as output frames, its audio as samples.
//
//   ClipInfo info = ProbeClip("a.mov");                  // throws JoinError
//   VideoReader video(info, VideoTarget{1280, 720, {25, 1}, FitMode::Contain, Rgb{0, 0, 0},
//                                       ColourFor(ColourSpace::Auto, 1280, 720)});
//   while (FramePtr frame = video.Next()) { ... }        // yuv420p, 1280x720, upright, 25 fps
//   AudioReader audio(info, 48000);
//   audio.Read(1920, left, right);                       // silence past the end or without audio
//
// Video frames are the clip from its first frame, with square pixels, turned
// upright by its rotation metadata, resampled to the target rate (frames repeated or dropped), fitted to
// the target size (a clip with alpha over the background colour), converted into
// the target's colour space and in yuv420p. Audio is stereo float at the target rate, from
// the time of the clip's first video frame. Failures throw JoinError naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/peel_join/av_handles.h"
#include "tools/peel_join/join_options.h"

namespace peel_join {

struct ClipInfo {
  std::string path;
  int32_t width = 0;   // as shown, after the rotation
  int32_t height = 0;
  AVRational frameRate{0, 1};  // the stream's average rate (its guess when variable)
  bool variableRate = false;   // frames not evenly spaced
  bool interlaced = false;     // fields, deinterlaced by bwdif
  double duration = 0;         // seconds; 0 when the container does not say
  double videoStart = 0;       // seconds: the first video frame that decodes, where its sound starts
  int32_t rotation = 0;        // 0, 90, 180 or 270: clockwise turn that shows it upright
  std::string orientation;     // the filters that show it so, mirrored if its display is
  int32_t squareWidth = 0;     // pixels not square: the stored width they span when square
  bool hasAlpha = false;       // composited over the background colour
  bool hasAudio = false;       // sound that decodes
  std::string soundNote;       // else, sound that does not: a line saying so
  int32_t sampleRate = 0;
  bool still = false;          // a photo: shown for `duration` (set by the plan), no sound
  bool soundOnly = false;      // a soundtrack: its sound from its own start
  // Its colours, untagged ones as players guess them (BT.709 from 1280 wide or
  // above 576 rows, else BT.601; limited range unless a JPEG-style format).
  bool rgb = false;
  AVColorSpace matrix = AVCOL_SPC_BT709;
  AVColorRange range = AVCOL_RANGE_MPEG;
  AVColorPrimaries primaries = AVCOL_PRI_BT709;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;
  double peakNits = 1000;      // HDR: its brightest light, from its metadata
};

// The output's colours, always limited range: BT.709 or BT.601 (525 lines).
struct OutputColour {
  AVColorSpace matrix = AVCOL_SPC_BT709;
  AVColorPrimaries primaries = AVCOL_PRI_BT709;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;
};

// BT.709 for HD sizes (1280 wide or more, or above 576 rows), else BT.601; or as asked.
OutputColour ColourFor(ColourSpace asked, int32_t width, int32_t height);

// Opens the clip and decodes its first video frame.
ClipInfo ProbeClip(const std::string& path);

// A soundtrack: any file with sound FFmpeg decodes (its pictures, if any, unused).
ClipInfo ProbeSoundtrack(const std::string& path);

struct VideoTarget {
  int32_t width;
  int32_t height;
  AVRational fps;
  FitMode fit;
  Rgb background;
  OutputColour colour;
};

// The filters after the decoder, as libavfilter text: upright, at the target
// rate, in the target's colours (HDR tone-mapped), fitted as peel-preview fits
// pictures (alpha over the background), yuv420p tagged with the target's colours.
std::string VideoFilters(const ClipInfo& clip, const VideoTarget& target);

class VideoReader {
 public:
  VideoReader(const ClipInfo& clip, const VideoTarget& target);
  // The next frame, or null after the last.
  FramePtr Next();
  // After the last frame: a line saying the file was cut short or damaged, or
  // "" when it was read to its end.
  std::string CutNote() const;

 private:
  void OpenFilters(const AVFrame& first);
  bool Feed();  // decodes more into the filters; false at the end
  FramePtr NextFiltered();

  ClipInfo clip_;
  VideoTarget target_;
  InputPtr input_;
  CodecPtr decoder_;
  int stream_ = -1;
  GraphPtr graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  PacketPtr packet_;
  FramePtr decoded_;
  int64_t endPts_ = INT64_MIN;  // the end of the latest frame, in the stream's time base
  int64_t startPts_ = AV_NOPTS_VALUE;
  int64_t shift_ = 0;            // added to the times after a clock that started again
  bool inputDone_ = false;
  int readError_ = 0;          // a read that failed before the end
  bool flushed_ = false;
  FramePtr still_;            // a photo's one frame, shown stillFrames_ times
  int64_t stillFrames_ = 0;
  int64_t stillShown_ = 0;
};

class AudioReader {
 public:
  AudioReader(const ClipInfo& clip, int32_t sampleRate);
  // Fills count samples of each channel; zeros past the clip's audio.
  void Read(int32_t count, float* left, float* right);

 private:
  bool Decode();  // more samples into pending_; false at the end

  ClipInfo clip_;
  int32_t rate_;
  InputPtr input_;
  CodecPtr decoder_;
  int stream_ = -1;
  SwrPtr resampler_;
  PacketPtr packet_;
  FramePtr decoded_;
  std::vector<float> pending_[2];  // resampled, not yet read
  size_t pendingStart_ = 0;
  int64_t skip_ = 0;               // samples before the first video frame, to drop
  int64_t nextInput_ = AV_NOPTS_VALUE;  // where the next decoded frame should start, in its samples
  bool inputDone_ = false;
  int readError_ = 0;
  bool done_ = false;
};

}  // namespace peel_join

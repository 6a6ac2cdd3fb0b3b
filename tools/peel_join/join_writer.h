// join_writer.h - the joined video: H.264 (libx264) and AAC, muxed into a file.
//
//   JoinWriter writer(OutputSpec{"out.mp4", "out/.tmp", 1280, 720, {25, 1}, 48000, 23, "medium"});
//   writer.WriteVideo(std::move(frame));      // yuv420p, in order; its time is set here
//   writer.WriteAudio(left, right, count);    // stereo float, in order
//   writer.Finish();                          // flushes the encoders, writes the index
//
// The container comes from `name`'s extension (MP4 gets its index at the
// front) and is written to `path`. sampleRate 0: no audio stream. Failures
// throw JoinError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/peel_join/av_handles.h"
#include "tools/peel_join/clip_source.h"

namespace peel_join {

struct OutputSpec {
  std::string name;  // the file the user asked for: its extension picks the container
  std::string path;  // where it is written
  int32_t width;
  int32_t height;
  AVRational fps;
  int32_t sampleRate;  // 0: no audio
  double crf;
  std::string preset;
  OutputColour colour;  // tagged on the video, limited range
};

struct OutputClose {
  void operator()(AVFormatContext* f) const;
};

class JoinWriter {
 public:
  explicit JoinWriter(const OutputSpec& spec);
  void WriteVideo(FramePtr frame);
  void WriteAudio(const float* left, const float* right, int32_t count);
  void Finish();

 private:
  void OpenVideo();
  void OpenAudio();
  void EncodeAudioFrame(int32_t count);
  void Drain(AVCodecContext* encoder, AVStream* stream);

  OutputSpec spec_;
  std::unique_ptr<AVFormatContext, OutputClose> output_;
  CodecPtr video_;
  CodecPtr audio_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  PacketPtr packet_;
  int64_t videoFrames_ = 0;
  int64_t audioSamples_ = 0;
  std::vector<float> pending_[2];  // audio not yet in a whole encoder frame
};

}  // namespace peel_join

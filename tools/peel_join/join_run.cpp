/*
 * Plans and runs a whole join: the clips are probed to settle the size, rates and join length,
 * then the video is written to a temporary file that is committed once all has succeeded. Each
 * clip is decoded by its own thread into a bounded queue. The calling thread takes the frames in
 * clip order, draws the peels and passes the results through a second queue to one encoder thread,
 * which also mixes the sound under each frame. The first failure in these threads is kept, all
 * queues are aborted, and the error is thrown again once the threads have ended.
 */
#include "tools/peel_join/join_run.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/peel_join/bounded_queue.h"
#include "tools/peel_join/join_writer.h"
#include "tools/peel_join/output_file.h"
#include "tools/peel_join/peel_frames.h"

namespace peel_join {
namespace {

constexpr size_t kDecodedFrames = 6;  // per clip, ahead of the join
constexpr size_t kEncoderFrames = 8;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// One output frame: a plain frame of `clip`, or frame k of the join after it.
struct OutputFrame {
  FramePtr frame;
  int32_t clip = 0;
  // In a join k runs from 0 to joinFrames - 1, `clip` is the outgoing clip and clip + 1 the
  // incoming one.
  int64_t k = -1;  // -1: plain
};

// The first failure of any thread, and the queues it stops.
class Failure {
 public:
  // Only the first message is kept: once the queues are aborted, other threads fail in turn and
  // would hide the cause. The flag is set after the message, so whoever sees Failed() finds the
  // message in place.
  void Set(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message_.empty()) message_ = message;
    failed_ = true;
  }
  bool Failed() const { return failed_; }
  std::string Message() {
    std::lock_guard<std::mutex> lock(mutex_);
    return message_;
  }

 private:
  std::mutex mutex_;
  std::string message_;
  std::atomic<bool> failed_{false};
};

// A bar on stderr with frames done, time so far and time left, at most ten times a second.
class ProgressBar {
 public:
  ProgressBar(bool shown, int64_t total) : shown_(shown), total_(total) {}
  void Update(int64_t done, bool last) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - shownAt_ < std::chrono::milliseconds(100)) return;
    shownAt_ = now;
    const double spent = std::chrono::duration<double>(now - start_).count();
    // The expected count is an estimate from the clips' durations, so the total grows with `done`
    // when it proves too low.
    const int64_t total = std::max(total_, done);
    const double left = done > 0 ? spent * static_cast<double>(total - done) / done : 0;
    constexpr int kWidth = 30;
    const int filled = total > 0 ? static_cast<int>(kWidth * done / total) : kWidth;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r[%s] %lld/%lld frames  %s elapsed  %s left ", bar.c_str(),
                 static_cast<long long>(done), static_cast<long long>(total),
                 Clock(spent).c_str(), Clock(left).c_str());
    if (last) std::fprintf(stderr, "\n");
    std::fflush(stderr);
  }

 private:
  static std::string Clock(double seconds) {
    const long whole = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
  }
  bool shown_;
  int64_t total_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shownAt_{};
};

// The samples of output frame f: [SampleOf(f), SampleOf(f + 1)).
int64_t SampleOf(int64_t frame, AVRational fps, int32_t rate) {
  // Each boundary is rounded from the frame number itself, so rounding errors don't add up and
  // neighbouring frames share a boundary. At 30000/1001 fps and 48000 Hz the boundaries are 0,
  // 1602, 3203, 4805, 6406 and 8008: five frames take 1602 or 1601 samples each and exactly 8008
  // together.
  return av_rescale_rnd(frame, static_cast<int64_t>(rate) * fps.den, fps.num, AV_ROUND_NEAR_INF);
}

// One run of a join. The converter, renderer and RGBA frames belong to the thread in Sequence; the
// audio readers, sample buffers and encoded_ belong to the encoder thread until Run has joined it.
// That is why they have no locks. The options and plan are held by reference and must outlive the
// object.
class Join {
 public:
  Join(const JoinOptions& options, const JoinPlan& plan, const std::string& path)
      : options_(options),
        plan_(plan),
        writer_(OutputSpec{options.outPath, path, plan.video.width, plan.video.height,
                           plan.video.fps, plan.sampleRate, options.crf, options.preset,
                           plan.video.colour}),
        feeds_(plan.clips.size()),
        encoderQueue_(kEncoderFrames),
        progress_(!options.quiet && isatty(STDERR_FILENO), plan.expectedFrames) {
    for (auto& feed : feeds_) feed.reset(new Feed);
    if (options.audioPath.empty() || options.audioMix) {
      for (const ClipInfo& clip : plan.clips) {
        if (!clip.soundNote.empty()) notes_.push_back(clip.soundNote);
      }
    }
  }

  void Run() {
    std::thread encoder([this] { Guard([this] { Encode(); }); });
    Guard([this] { Sequence(); });
    encoderQueue_.Close();
    if (failure_.Failed()) StopAll();
    encoder.join();
    // After a good run Sequence has already joined these threads. After a failure a decoder may
    // still be waiting on a full queue, so the queue is aborted first; a thread left joinable
    // would end the program when destroyed.
    for (auto& feed : feeds_) {
      feed->queue.Abort();
      if (feed->thread.joinable()) feed->thread.join();
    }
    // Reported only when no thread is left running. Throwing here skips the steps below, and with
    // them RunJoin's commit.
    if (failure_.Failed()) throw JoinError(failure_.Message());
    FinishAudio();
    writer_.Finish();
    progress_.Update(encoded_, true);
    // After the bar, so that a line is not broken by it.
    for (const std::string& note : notes_) std::fprintf(stderr, "peel-join: %s\n", note.c_str());
  }

 private:
  struct Feed {
    BoundedQueue<FramePtr> queue{kDecodedFrames};
    std::thread thread;
  };

  template <class Work>
  void Guard(const Work& work) {
    // An exception that left a thread's function would end the program, so it becomes a recorded
    // message, and all queues are stopped to release the other threads.
    try {
      work();
    } catch (const std::exception& e) {
      failure_.Set(e.what());
      StopAll();
    }
  }

  void StopAll() {
    encoderQueue_.Abort();
    for (auto& feed : feeds_) feed->queue.Abort();
  }

  void StartFeed(size_t clip) {
    if (clip >= feeds_.size() || feeds_[clip]->thread.joinable()) return;
    Feed& feed = *feeds_[clip];
    const ClipInfo& info = plan_.clips[clip];
    // The reader is built inside the thread, so that a failure to open the clip also goes through
    // Guard.
    feed.thread = std::thread([this, &feed, info] {
      Guard([&] {
        VideoReader reader(info, plan_.video);
        while (FramePtr frame = reader.Next()) {
          // Push fails when the queue was aborted; the clip isn't finished then, so its queue
          // isn't closed and no note is made.
          if (!feed.queue.Push(std::move(frame))) return;
        }
        const std::string cut = reader.CutNote();
        if (!cut.empty()) {
          std::lock_guard<std::mutex> lock(notesMutex_);
          notes_.push_back(cut);
        }
        feed.queue.Close();
      });
    });
  }

  void Emit(OutputFrame item) {
    // Throwing unwinds Sequence from any depth. The message is the first failure's, so recording
    // it again in Guard changes nothing.
    if (!encoderQueue_.Push(std::move(item))) throw JoinError(failure_.Message());
  }

  // The frame of join `join` at k from the outgoing and incoming frames; the
  // end frames are the clips' own.
  FramePtr JoinFrame(size_t join, int64_t k, FramePtr& outgoing, FramePtr& incoming) {
    const peel::PeelRequest request = JoinRequest(options_, join, k, plan_.joinFrames);
    const peel::EndFrame end = peel::EndFrameOf(request.progress);
    // The end frames are passed on untouched, without a trip through RGBA and back that could
    // alter their colours. The frame handed over is null in the caller afterwards.
    if (end == peel::EndFrame::sourceA) return std::move(outgoing);
    if (end == peel::EndFrame::sourceB) return std::move(incoming);
    if (!converter_) {
      const int32_t w = plan_.video.width, h = plan_.video.height;
      converter_.reset(new RgbaConverter(w, h, plan_.video.colour.matrix));
      renderer_.reset(new PeelRenderer(w, h, options_.workers));
      for (FramePtr& frame : rgba_) frame = NewRgbaFrame(w, h);
    }
    converter_->ToRgba(*outgoing, *rgba_[0]);
    converter_->ToRgba(*incoming, *rgba_[1]);
    Render(request, *rgba_[0], *rgba_[1], *rgba_[2]);
    return converter_->ToYuv(*rgba_[2]);
  }

  void Render(const peel::PeelRequest& request, const AVFrame& a, const AVFrame& b, AVFrame& out) {
    renderer_->Render(request, LookOf(options_), a, b, out);
  }

  // Each clip gives K frames to every join it has and shows the others plain. With K = 25, three
  // clips of 100 frames give 75 plain, 25 joined, 50 plain, 25 joined and 75 plain, 250 in all,
  // which is 300 - 2 * 25.
  void Sequence() {
    const size_t clips = plan_.clips.size();
    const int64_t K = plan_.joinFrames;
    std::deque<FramePtr> tail;  // the outgoing clip's last K frames
    StartFeed(0);
    for (size_t c = 0; c < clips; ++c) {
      StartFeed(c + 1);
      const bool last = c + 1 == clips;
      int64_t got = 0;
      std::deque<FramePtr> held;
      FramePtr frame;
      while (feeds_[c]->queue.Pop(frame)) {
        // The count check at the end of the previous turn ensures that tail holds exactly K
        // frames, so got is both a valid index and the join's k.
        if (c > 0 && got < K) {
          FramePtr& outgoing = tail[static_cast<size_t>(got)];
          Emit(OutputFrame{JoinFrame(c - 1, got, outgoing, frame), static_cast<int32_t>(c - 1), got});
          outgoing.reset();
          ++got;
          continue;
        }
        ++got;
        if (last) {
          Emit(OutputFrame{std::move(frame), static_cast<int32_t>(c), -1});
          continue;
        }
        held.push_back(std::move(frame));
        // Which frames are the last K is known only at the end of the clip, so K are kept back;
        // when one more arrives, the oldest can't belong to the next join and goes out plain.
        if (static_cast<int64_t>(held.size()) > K) {
          Emit(OutputFrame{std::move(held.front()), static_cast<int32_t>(c), -1});
          held.pop_front();
        }
      }
      // Pop also ends when the queue is aborted, so a failure has to be told apart from a short
      // clip before frames are counted.
      if (failure_.Failed()) return;
      // A middle clip needs 2K frames so that its two joins don't share any; the first and last
      // need K. PlanJoin compared durations, but a container may give none, so the real frames are
      // counted here.
      const int64_t needed = (c > 0 ? K : 0) + (last ? 0 : K);
      if (got < needed) {
        throw JoinError(plan_.clips[c].path + " has " + std::to_string(got) +
                        (got == 1 ? " frame" : " frames") + ", fewer than the " +
                        std::to_string(needed) + " its joins need");
      }
      tail = std::move(held);
      feeds_[c]->thread.join();
    }
  }

  // Each reader is read straight on, so after a join the incoming clip's sound continues where the
  // join left it. A join uses the readers of two neighbouring clips, so only those before clip - 1
  // are freed.
  AudioReader& Audio(size_t clip) {
    while (audio_.size() <= clip) audio_.emplace_back();
    if (!audio_[clip]) audio_[clip].reset(new AudioReader(plan_.clips[clip], plan_.sampleRate));
    for (size_t c = 0; c + 1 < clip; ++c) audio_[c].reset();  // done with
    return *audio_[clip];
  }

  // The audio under output frame f: its clip's, or both clips' crossfaded with
  // equal power (cos and sin of a quarter turn) over the join; or the
  // soundtrack instead, or the soundtrack and the clips' at half each.
  void WriteAudio(int64_t f, const OutputFrame& item) {
    const int32_t rate = plan_.sampleRate;
    const AVRational fps = plan_.video.fps;
    const int64_t first = SampleOf(f, fps, rate);
    const int32_t count = static_cast<int32_t>(SampleOf(f + 1, fps, rate) - first);
    if (count <= 0) return;
    mix_[0].resize(static_cast<size_t>(count));
    mix_[1].resize(static_cast<size_t>(count));
    const bool track = plan_.soundtrack.hasAudio;
    if (track && !options_.audioMix) {
      std::fill(mix_[0].begin(), mix_[0].end(), 0.0f);
      std::fill(mix_[1].begin(), mix_[1].end(), 0.0f);
    } else {
      ClipAudio(f, item, first, count);
    }
    if (!track) {
      writer_.WriteAudio(mix_[0].data(), mix_[1].data(), count);
      return;
    }
    if (!soundtrack_) soundtrack_.reset(new AudioReader(plan_.soundtrack, rate));
    in_[0].resize(static_cast<size_t>(count));
    in_[1].resize(static_cast<size_t>(count));
    soundtrack_->Read(count, in_[0].data(), in_[1].data());
    // The last second is held back until the end is known, for the fade.
    for (int ch = 0; ch < 2; ++ch) {
      held_[ch].insert(held_[ch].end(), mix_[ch].begin(), mix_[ch].end());
      heldTrack_[ch].insert(heldTrack_[ch].end(), in_[ch].begin(), in_[ch].end());
    }
    // At 48000 Hz, 48000 held samples and 1920 new ones send the oldest 1920 out unfaded and leave
    // one second behind.
    if (held_[0].size() > static_cast<size_t>(rate)) WriteHeld(held_[0].size() - static_cast<size_t>(rate), 0);
  }

  // The first `count` held samples, the soundtrack faded over `fade` samples to the end.
  void WriteHeld(size_t count, size_t fade) {
    const double weight = options_.audioMix ? 0.5 : 1.0;
    const size_t start = held_[0].size() - fade;  // where the fade begins
    for (int ch = 0; ch < 2; ++ch) {
      for (size_t i = 0; i < count; ++i) {
        // With a fade of 4 the gains are 4/5, 3/5, 2/5 and 1/5, so the ramp repeats neither full
        // level nor zero. With a fade of 0 `start` is the end, and the gain stays 1. The clips'
        // sound keeps its weight throughout.
        const double gain = i < start ? 1.0 : static_cast<double>(held_[0].size() - i) / static_cast<double>(fade + 1);
        held_[ch][i] = static_cast<float>(weight * (held_[ch][i] + gain * heldTrack_[ch][i]));
      }
    }
    writer_.WriteAudio(held_[0].data(), held_[1].data(), static_cast<int32_t>(count));
    for (int ch = 0; ch < 2; ++ch) {
      held_[ch].erase(held_[ch].begin(), held_[ch].begin() + static_cast<ptrdiff_t>(count));
      heldTrack_[ch].erase(heldTrack_[ch].begin(), heldTrack_[ch].begin() + static_cast<ptrdiff_t>(count));
    }
  }

  // The soundtrack's last second (or all of it, when shorter) faded out.
  void FinishAudio() {
    if (plan_.soundtrack.hasAudio && !held_[0].empty()) WriteHeld(held_[0].size(), held_[0].size());
  }

  void ClipAudio(int64_t f, const OutputFrame& item, int64_t first, int32_t count) {
    const int32_t rate = plan_.sampleRate;
    const AVRational fps = plan_.video.fps;
    Audio(item.clip).Read(count, mix_[0].data(), mix_[1].data());
    if (item.k >= 0) {
      in_[0].resize(static_cast<size_t>(count));
      in_[1].resize(static_cast<size_t>(count));
      Audio(item.clip + 1).Read(count, in_[0].data(), in_[1].data());
      // Output frame f - k is the first of this join, so t runs from 0 to 1 over the whole join
      // and not over each frame.
      const int64_t start = SampleOf(f - item.k, fps, rate);
      const double span = static_cast<double>(SampleOf(f - item.k + plan_.joinFrames, fps, rate) - start);
      for (int32_t i = 0; i < count; ++i) {
        // The half takes the middle of each sample. At t = 0.5 both gains are about 0.707, and
        // their squares add up to 1 at every t.
        const double t = (static_cast<double>(first + i - start) + 0.5) / span;
        const double out = std::cos(t * M_PI / 2), in = std::sin(t * M_PI / 2);
        for (int ch = 0; ch < 2; ++ch) {
          mix_[ch][i] = static_cast<float>(mix_[ch][i] * out + in_[ch][i] * in);
        }
      }
    }
  }

  void Encode() {
    OutputFrame item;
    while (encoderQueue_.Pop(item)) {
      const int64_t f = encoded_;
      // Only the frame is moved out; the item's clip and k are still needed for the sound.
      writer_.WriteVideo(std::move(item.frame));
      if (plan_.sampleRate > 0) WriteAudio(f, item);
      ++encoded_;
      progress_.Update(encoded_, false);
    }
  }

  const JoinOptions& options_;
  const JoinPlan& plan_;
  JoinWriter writer_;
  std::vector<std::unique_ptr<Feed>> feeds_;
  BoundedQueue<OutputFrame> encoderQueue_;
  Failure failure_;
  ProgressBar progress_;
  int64_t encoded_ = 0;
  std::unique_ptr<RgbaConverter> converter_;
  std::unique_ptr<PeelRenderer> renderer_;
  FramePtr rgba_[3];
  std::vector<std::unique_ptr<AudioReader>> audio_;
  std::vector<float> mix_[2];
  std::vector<float> in_[2];
  std::unique_ptr<AudioReader> soundtrack_;
  std::mutex notesMutex_;
  std::vector<std::string> notes_;  // what was cut or is silent, said when the file is done
  std::vector<float> held_[2];       // the clips' sound of the last second written
  std::vector<float> heldTrack_[2];  // the soundtrack's under it
};

AVRational OutputRate(const JoinOptions& options, const ClipInfo& first) {
  if (options.fpsNum > 0) {
    AVRational rate{options.fpsNum, options.fpsDen};
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 30);
    return rate;
  }
  const AVRational rate = first.frameRate;
  if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > kMaxFps) return AVRational{25, 1};
  // A rate of its own (constant, whole or NTSC: 12.5, 15, 29.97, 120) is kept;
  // a variable one's average (25.965) becomes the standard rate nearest it.
  const double fps = av_q2d(rate);
  const auto near = [fps](double clean) { return std::abs(fps / clean - 1) < 1e-4; };
  // 30000/1001 passes the second test: 29.97003 * 1.001 rounds to 30, and 30 / 1.001 is the rate
  // again. 12.5 passes the third. A rate that rounds to 0 gives an infinite quotient in `near` and
  // so fails that test.
  const bool clean = near(std::round(fps)) || near(std::round(fps * 1.001) / 1.001) ||
                     near(std::round(fps * 2) / 2);
  if (!first.variableRate && clean) return rate;
  static const AVRational kStandard[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                         {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  AVRational best = kStandard[0];
  for (const AVRational& standard : kStandard) {
    // 25.965 is 0.965 from 25 and about 4 from 29.97, so it becomes 25; a rate above 60 that gets
    // here becomes 60.
    if (std::abs(av_q2d(standard) - fps) < std::abs(av_q2d(best) - fps)) best = standard;
  }
  return best;
}

}  // namespace

JoinPlan PlanJoin(const JoinOptions& options) {
  JoinPlan plan;
  for (const std::string& path : options.clips) plan.clips.push_back(ProbeClip(path));
  const ClipInfo& first = plan.clips.front();
  // Odd sides lose a pixel, as yuv420p halves both for its colour planes: 1281 becomes 1280, while
  // a side of 1 becomes 2.
  const int32_t width = options.width > 0 ? options.width : std::max(2, first.width & ~1);
  const int32_t height = options.height > 0 ? options.height : std::max(2, first.height & ~1);
  plan.video = VideoTarget{width, height, OutputRate(options, first), options.fit, options.background,
                           ColourFor(options.colourSpace, width, height)};
  for (ClipInfo& clip : plan.clips) {
    if (clip.still) clip.duration = options.still;
    // The first clip with sound sets the rate. It stays 0 when no clip has sound and no soundtrack
    // is given, and Encode then writes no audio.
    if (clip.hasAudio && plan.sampleRate == 0) plan.sampleRate = clip.sampleRate;
  }
  if (first.hasAudio) plan.sampleRate = first.sampleRate;
  if (!options.audioPath.empty()) {
    plan.soundtrack = ProbeSoundtrack(options.audioPath);
    plan.sampleRate = plan.soundtrack.sampleRate;
  }

  const double fps = av_q2d(plan.video.fps);
  // One second at 30000/1001 fps rounds to 30 frames, and the length check below uses the time
  // those frames really take, 1.001 s.
  plan.joinFrames = std::llround(options.duration * fps);
  if (plan.joinFrames < 2) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g fps", fps);
    throw JoinError("--duration " + Seconds(options.duration) + " is under two frames at " + rate);
  }
  const double join = static_cast<double>(plan.joinFrames) / fps;
  const size_t n = plan.clips.size();
  for (size_t i = 0; i < n; ++i) {
    const ClipInfo& clip = plan.clips[i];
    // One for the first and last clip, two for those between. A duration of 0 is unknown and
    // passes the check; Sequence counts the real frames later.
    const int joins = (i > 0) + (i + 1 < n);
    // Half a frame of slack: containers round their durations.
    if (clip.duration > 0 && clip.duration + 0.5 / fps < joins * join) {
      throw JoinError(clip.path + " lasts " + Seconds(clip.duration) + ", shorter than the " +
                      Seconds(joins * join) + " its " + (joins == 2 ? "two joins need" : "join needs"));
    }
    plan.expectedFrames += std::llround(clip.duration * fps);
  }
  plan.expectedFrames -= static_cast<int64_t>(n - 1) * plan.joinFrames;
  return plan;
}

void RunJoin(const JoinOptions& options, const JoinPlan& plan) {
  std::vector<std::string> inputs = options.clips;
  if (!options.audioPath.empty()) inputs.push_back(options.audioPath);
  CheckNotAnInput(options.outPath, inputs);
  TempOutput temp(options.outPath);
  {
    // The inner scope destroys Join, and its writer with it, before the temporary file is
    // committed; if Run throws, Commit isn't reached.
    Join join(options, plan, temp.Path());
    join.Run();
  }
  temp.Commit();
}

}  // namespace peel_join

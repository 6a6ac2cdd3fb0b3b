#include "tools/peel_preview/preview_run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "tools/peel_preview/animation.h"
#include "tools/peel_preview/frame_scaler.h"
#include "tools/peel_preview/ordered_pool.h"
#include "tools/peel_preview/output_files.h"
#include "workers/worker_pool.h"

namespace peel_preview {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kBuiltInWidth = 640;
constexpr int32_t kBuiltInHeight = 360;
constexpr int32_t kTileLimit = 640;
constexpr int32_t kSheetGap = 6;
constexpr int32_t kSheetTiles = 9;
constexpr int kExitFailure = 2;

std::string SizeText(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

void FrameSize(const PreviewOptions& options, const std::optional<Picture>& from,
               const std::optional<Picture>& to, int32_t& width, int32_t& height) {
  if (options.width > 0) {
    width = options.width;
    height = options.height;
    return;
  }
  const Picture* first = from ? &*from : (to ? &*to : nullptr);
  if (!first) {
    width = kBuiltInWidth;
    height = kBuiltInHeight;
    return;
  }
  if (first->width > kMaxSide || first->height > kMaxSide) {
    throw PreviewError((from ? options.fromPath : options.toPath) + " is " +
                       SizeText(first->width, first->height) + ", frames are at most " +
                       std::to_string(kMaxSide) + " a side; choose a --size");
  }
  width = first->width;
  height = first->height;
}

}  // namespace

InputPictures LoadInputs(const PreviewOptions& options) {
  InputPictures inputs;
  if (!options.fromPath.empty()) inputs.from = LoadPicture(options.fromPath, options.background);
  if (!options.toPath.empty()) inputs.to = LoadPicture(options.toPath, options.background);
  if (!options.backPath.empty()) inputs.back = LoadPicture(options.backPath, options.background);
  FrameSize(options, inputs.from, inputs.to, inputs.width, inputs.height);
  return inputs;
}

FramePictures FitFramePictures(InputPictures inputs, const PreviewOptions& options,
                               const std::function<void(int32_t)>& done) {
  const int32_t width = inputs.width, height = inputs.height;
  FramePictures pictures;
  pictures.from = inputs.from
                      ? FitPicture(*inputs.from, width, height, options.fit, options.background)
                      : BuiltInFrom(width, height);
  inputs.from.reset();
  if (done) done(1);
  pictures.to = inputs.to ? FitPicture(*inputs.to, width, height, options.fit, options.background)
                          : BuiltInTo(width, height);
  if (inputs.back) {
    pictures.back = FitPicture(*inputs.back, width, height, FitMode::Stretch, options.background);
  }
  if (done) done(2);
  return pictures;
}

FramePictures LoadFramePictures(const PreviewOptions& options,
                                const std::function<void(int32_t)>& done) {
  return FitFramePictures(LoadInputs(options), options, done);
}

std::string FrameName(int32_t index, int32_t count) {
  int digits = 3;
  for (int32_t last = count - 1; last >= 1000; last /= 10) ++digits;
  char name[32];
  // A 32-bit count has at most 10 digits; the bound tells the compiler so too.
  std::snprintf(name, sizeof name, "frame_%0*d.png", std::min(digits, 10), static_cast<int>(index));
  return name;
}

namespace {

// frame_ and at least three digits, then .png: every name FrameName can give.
bool IsFrameName(const std::string& name) {
  const std::string head = "frame_", tail = ".png";
  if (name.size() < head.size() + 3 + tail.size() || name.rfind(head, 0) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  for (size_t i = head.size(); i < name.size() - tail.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// One of the names a run of `count` frames writes.
bool IsOwnFrame(const std::string& name, int32_t count) {
  const std::string digits = name.substr(6, name.size() - 10);
  if (digits.size() > 9) return false;
  const long index = std::strtol(digits.c_str(), nullptr, 10);
  return index < count && FrameName(static_cast<int32_t>(index), count) == name;
}

void TileSize(int32_t width, int32_t height, int32_t& tileWidth, int32_t& tileHeight) {
  tileWidth = width;
  tileHeight = height;
  if (width <= kTileLimit && height <= kTileLimit) return;
  const int64_t w = width, h = height;
  if (width >= height) {
    tileWidth = kTileLimit;
    tileHeight = static_cast<int32_t>(std::max<int64_t>(1, h * kTileLimit / w));
  } else {
    tileHeight = kTileLimit;
    tileWidth = static_cast<int32_t>(std::max<int64_t>(1, w * kTileLimit / h));
  }
}

void Paste(Picture& sheet, const Picture& tile, int32_t top, int32_t left) {
  for (int32_t row = 0; row < tile.height; ++row) {
    std::memcpy(sheet.Pixel(top + row, left), tile.Pixel(row, 0),
                static_cast<size_t>(tile.width) * 3);
  }
}

Picture EmptySheet(int32_t tileWidth, int32_t tileHeight) {
  Picture sheet(3 * tileWidth + 4 * kSheetGap, 3 * tileHeight + 4 * kSheetGap);
  for (size_t i = 0; i < sheet.rgb.size(); ++i) sheet.rgb[i] = 40;
  return sheet;
}

void PasteTile(Picture& sheet, const Picture& tile, int32_t k) {
  Paste(sheet, tile, kSheetGap + (k / 3) * (tile.height + kSheetGap),
        kSheetGap + (k % 3) * (tile.width + kSheetGap));
}

// `shrunk` is the frame at its video size (VideoSize), which huge frames go through.
Picture SheetTile(const Picture& shrunk, Size frame) {
  int32_t tileWidth = 0, tileHeight = 0;
  TileSize(frame.width, frame.height, tileWidth, tileHeight);
  return ShrinkPicture(shrunk, tileWidth, tileHeight);
}

Picture AtVideoSize(const HostFrame& frame) {
  const Size video = VideoSize({frame.width, frame.height});
  return ShrinkHostFrame(frame, video.width, video.height);
}

}  // namespace

Picture ContactSheet(PeelRenderer& renderer, int32_t width, int32_t height) {
  int32_t tileWidth = 0, tileHeight = 0;
  TileSize(width, height, tileWidth, tileHeight);
  Picture sheet = EmptySheet(tileWidth, tileHeight);
  for (int32_t k = 0; k < kSheetTiles; ++k) {
    PasteTile(sheet,
              SheetTile(AtVideoSize(renderer.RenderFrame(FrameProgress(k, kSheetTiles))),
                        {width, height}),
              k);
  }
  return sheet;
}

namespace {

// One line on stderr that redraws itself: the step, its count done of total,
// time so far and an estimate of the rest; only when stderr is a terminal.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

  void Start(const std::string& label, int32_t total) {
    label_ = label;
    total_ = total;
    start_ = std::chrono::steady_clock::now();
    Update(0);
  }

  void Update(int32_t done) {
    if (!enabled_) return;
    const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start_)
                                  .count();
    const int64_t leftMs = done > 0 ? elapsedMs * (total_ - done) / done : 0;
    constexpr int32_t kBarWidth = 30;
    const int32_t filled = static_cast<int32_t>(int64_t{kBarWidth} * done / total_);
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                       "] " + std::to_string(done) + "/" + std::to_string(total_) + " " + label_ +
                       "  elapsed " + Clock(elapsedMs) + "  left " + Clock(leftMs);
    const size_t shown = line.size();
    if (line.size() < width_) line += std::string(width_ - line.size(), ' ');
    width_ = shown;
    err_ << "\r" << line << std::flush;
  }

  void Finish() {
    if (enabled_ && width_ > 0) err_ << "\n" << std::flush;
    width_ = 0;
  }

  // A step cut short by an error is wiped, so that its message is the only line.
  ~ProgressBar() {
    if (enabled_ && width_ > 0) err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
  }

 private:
  static std::string Clock(int64_t ms) {
    const int64_t seconds = (ms + 500) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
  }

  std::ostream& err_;
  bool enabled_;
  std::string label_;
  int32_t total_ = 1;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point start_;
};

std::string Join(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

std::vector<std::string> OutputNames(int32_t frames) {
  std::vector<std::string> names;
  for (int32_t k = 0; k < frames; ++k) names.push_back(FrameName(k, frames));
  names.insert(names.end(), {"contact_sheet.png", "preview.gif", "preview.mp4"});
  return names;
}

std::vector<std::string> InputPaths(const PreviewOptions& options) {
  std::vector<std::string> inputs;
  for (const std::string& input : {options.fromPath, options.toPath}) {
    if (!input.empty()) inputs.push_back(input);
  }
  return inputs;
}

// An output renamed onto an input's name would replace it: refuse before writing.
void RefuseOverwritingInputs(const PreviewOptions& options) {
  for (const std::string& input : InputPaths(options)) {
    for (const std::string& name : OutputNames(options.frames)) {
      const std::string output = Join(options.outDir, name);
      if (SameFile(input, output)) {
        throw PreviewError("--out " + options.outDir + " would overwrite the input " + input +
                           " (as " + output + ")");
      }
    }
  }
}

void PrepareOutputFolder(const std::string& folder) {
  std::error_code error;
  if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
    throw PreviewError("output folder " + folder + " exists and is not a folder");
  }
  fs::create_directories(folder, error);
  if (error) throw PreviewError("cannot create output folder " + folder + ": " + error.message());
  // Find out now, not after rendering, whether files can be made there.
  const std::string probe = Join(folder, ".peel-preview-probe-" + std::to_string(getpid()));
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw PreviewError("cannot write in output folder " + folder + ": " + std::strerror(errno));
  }
  close(fd);
  unlink(probe.c_str());
}

// What the run can make of ffmpeg on this machine.
struct Encoders {
  std::string ffmpeg;  // "" when absent
  bool mp4 = false;
};

// Asks ffmpeg for its encoders while the pictures load; Get() says what was found.
class EncoderSearch {
 public:
  EncoderSearch() : ffmpeg_(FindOnPath("ffmpeg")) {
    if (!ffmpeg_.empty()) mp4_ = std::async(std::launch::async, HasMp4Encoder, ffmpeg_);
  }

  Encoders Get(std::ostream& err) {
    Encoders found{ffmpeg_, false};
    if (ffmpeg_.empty()) {
      err << "peel-preview: ffmpeg is not on PATH, so no preview.gif or preview.mp4\n";
      return found;
    }
    found.mp4 = mp4_.get();
    if (!found.mp4) err << "peel-preview: ffmpeg has no libx264 encoder, so no preview.mp4\n";
    return found;
  }

 private:
  std::string ffmpeg_;
  std::future<bool> mp4_;
};

// What one task hands back: sheet tasks a tile and a palette sample, frame
// tasks (their PNG already written) the animations' frames.
struct TaskOutput {
  Picture tile;
  Picture gif;
  std::vector<uint8_t> video;
};

// Every picture derived from one rendered frame, as far as the run needs it.
TaskOutput Derive(const HostFrame& frame, const Encoders& encoders, bool sheetTask,
                  Rgb background) {
  TaskOutput output;
  const Size size{frame.width, frame.height};
  if (!sheetTask && encoders.ffmpeg.empty()) return output;
  // Big frames shrink once to the video's size; the tile and the GIF come from that.
  Picture shrunk = AtVideoSize(frame);
  if (sheetTask) output.tile = SheetTile(shrunk, size);
  if (encoders.ffmpeg.empty()) return output;
  const Size gif = GifSize(size);
  output.gif = ShrinkPicture(shrunk, gif.width, gif.height);
  if (sheetTask || !encoders.mp4) return output;
  const Size padded = PaddedVideoSize(size);
  if (padded.width != shrunk.width || padded.height != shrunk.height) {
    shrunk = PadPicture(shrunk, padded.width, padded.height, background);
  }
  output.video = ToVideoFrame(shrunk);
  return output;
}

// Threads for frames of this size: a few, fewer for huge frames, so that what
// each thread holds (its destination and the frame at the video's size) stays
// within about 1 GB in all.
int32_t WorkerCount(int32_t width, int32_t height) {
  const Size video = VideoSize({width, height});
  const int64_t perThread = (int64_t{width} * height + int64_t{video.width} * video.height) * 3;
  const int64_t byMemory = (int64_t{1} << 30) / perThread;
  const int64_t threads = std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, 8);
  return static_cast<int32_t>(std::clamp<int64_t>(byMemory, 1, threads));
}

// Frames side by side and threads per frame's rows, for --workers: automatic
// rows are 1 while frames already run side by side (the processors are busy),
// else the plug-in's automatic; asked-for rows take their share of the frames'
// threads, so that the two together stay about the same number of threads.
struct Threads {
  int32_t frames;
  int32_t rows;
};
Threads ThreadsFor(int32_t requestedRows, int32_t width, int32_t height) {
  const int32_t frames = WorkerCount(width, height);
  if (requestedRows == 0) {
    return {frames, frames > 1 ? 1 : peel_workers::WorkersFor(0, width, height)};
  }
  return {std::max<int32_t>(1, frames / requestedRows), requestedRows};
}

// Removes frame_<digits>.png files that this run did not write (an earlier run's
// extra frames); no other name, no input, nothing but files and links.
int32_t RemoveStaleFrames(const PreviewOptions& options) {
  int32_t removed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(options.outDir, error)) {
    const std::string name = entry.path().filename().string();
    if (!IsFrameName(name) || IsOwnFrame(name, options.frames)) continue;
    if (!entry.is_symlink(error) && !entry.is_regular_file(error)) continue;
    bool input = false;
    for (const std::string& path : InputPaths(options))
      input = input || SameFile(path, entry.path());
    if (input) continue;
    if (unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

struct RunSummary {
  std::vector<std::string> animations;
  int32_t staleRemoved = 0;
};

// The ffmpeg runs of one preview, all started at once so that their start-up
// overlaps the rendering; any of them may be absent.
struct Animations {
  std::unique_ptr<Encoder> palette;
  std::unique_ptr<Encoder> gif;
  std::unique_ptr<Encoder> mp4;

  static Animations Start(const Encoders& encoders, Size frame, const std::string& outDir) {
    Animations started;
    if (!encoders.ffmpeg.empty()) {
      GifEncoders both =
          GifEncoders::Start(encoders.ffmpeg, GifSize(frame), Join(outDir, "preview.gif"));
      started.palette = std::move(both.palette);
      started.gif = std::move(both.gif);
    }
    if (encoders.mp4) {
      started.mp4 =
          Encoder::Mp4(encoders.ffmpeg, PaddedVideoSize(frame), Join(outDir, "preview.mp4"));
    }
    return started;
  }

  // Waits for each, its progress on the bar; the names of those written.
  std::vector<std::string> Finish(ProgressBar& bar, int32_t frames) {
    std::vector<std::string> written;
    if (palette) palette->Finish([] {});
    for (Encoder* encoder : {gif.get(), mp4.get()}) {
      if (!encoder) continue;
      const std::string name = encoder == gif.get() ? "preview.gif" : "preview.mp4";
      bar.Start(name, frames);
      encoder->Finish([&] { bar.Update(encoder->FramesEncoded()); });
      bar.Update(frames);
      bar.Finish();
      written.push_back(name);
    }
    return written;
  }
};

using Pool = OrderedPool<TaskOutput>;

// Takes the sheet tasks' results: the tiles into the sheet, the GIF-sized
// frames into the palette's ffmpeg.
void WriteContactSheet(Pool& pool, Size frame, Animations& animations, const std::string& outDir,
                       ProgressBar& bar) {
  bar.Start("contact sheet", kSheetTiles);
  int32_t tileWidth = 0, tileHeight = 0;
  TileSize(frame.width, frame.height, tileWidth, tileHeight);
  Picture sheet = EmptySheet(tileWidth, tileHeight);
  for (int32_t k = 0; k < kSheetTiles; ++k) {
    const TaskOutput output = pool.Next();
    PasteTile(sheet, output.tile, k);
    if (animations.palette) animations.palette->Feed(output.gif.rgb);
    bar.Update(k + 1);
  }
  // The GIF's ffmpeg waits for the palette, which is made at the end of its input.
  if (animations.palette) animations.palette->EndInput();
  WritePng(sheet, Join(outDir, "contact_sheet.png"));
  bar.Finish();
}

// Takes the frame tasks' results (their PNGs written) and feeds the encoders.
void FeedFrames(Pool& pool, int32_t frames, Animations& animations, ProgressBar& bar) {
  bar.Start("frames", frames);
  for (int32_t k = 0; k < frames; ++k) {
    const TaskOutput output = pool.Next();
    if (animations.mp4) animations.mp4->Feed(output.video);
    if (animations.gif) animations.gif->Feed(output.gif.rgb);
    bar.Update(k + 1);
  }
  bar.Finish();
}

// The contact sheet's nine frames, then every frame, on a pool of threads; the
// main thread takes the results in order, writes the sheet and feeds the encoders.
// workers: frames rendered side by side (ThreadsFor).
RunSummary RenderEverything(const PreviewOptions& options, PeelRenderer renderer, int32_t workers,
                            Size size, const Encoders& encoders, ProgressBar& bar) {
  std::vector<PeelRenderer> renderers;
  renderers.reserve(workers);
  renderers.push_back(std::move(renderer));
  for (int32_t w = 1; w < workers; ++w) renderers.emplace_back(renderers[0]);

  Animations animations = Animations::Start(encoders, size, options.outDir);
  Pool pool(workers, workers + 2, kSheetTiles + options.frames, [&](int32_t task, int32_t worker) {
    const bool sheetTask = task < kSheetTiles;
    const int32_t k = sheetTask ? task : task - kSheetTiles;
    const HostFrame& frame =
        renderers[worker].RenderFrame(FrameProgress(k, sheetTask ? kSheetTiles : options.frames));
    if (!sheetTask) WritePng(frame, Join(options.outDir, FrameName(k, options.frames)));
    return Derive(frame, encoders, sheetTask, options.background);
  });
  WriteContactSheet(pool, size, animations, options.outDir, bar);
  FeedFrames(pool, options.frames, animations, bar);

  RunSummary summary;
  summary.staleRemoved = RemoveStaleFrames(options);
  summary.animations = animations.Finish(bar, options.frames);
  return summary;
}

// A broken pipe to ffmpeg must be an error to report, not a signal that kills the tool.
void IgnoreBrokenPipes() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool showProgress) {
  if (peel_cli::AnswersVersion("peel-preview", args, out)) return 0;
  const PreviewOptions options = ParsePreviewOptions(args);
  if (options.help) {
    out << UsageText();
    return 0;
  }
  RemoveTemporariesOnSignals();
  EncoderSearch search;
  // Every check of the inputs and the folder comes before the first progress
  // line, so that bad input gives its one line and nothing else.
  InputPictures inputs = LoadInputs(options);
  RefuseOverwritingInputs(options);
  PrepareOutputFolder(options.outDir);
  ProgressBar bar(err, showProgress && !options.quiet);
  // Fitting both pictures, then turning them into host frames for the renderer.
  bar.Start("pictures", 3);
  FramePictures pictures =
      FitFramePictures(std::move(inputs), options, [&](int32_t k) { bar.Update(k); });
  const int32_t width = pictures.from.width, height = pictures.from.height;
  const Threads threads = ThreadsFor(options.workers, width, height);
  const PeelSettings settings{options.corner,    options.reverse,  options.backColour,
                              threads.rows,      options.smooth,   options.shadow,
                              options.foldAngle, options.rollSize, options.seeThrough,
                              options.light};
  PeelRenderer renderer =
      pictures.back ? PeelRenderer(std::move(pictures.from), std::move(pictures.to),
                                   std::move(*pictures.back), settings)
                    : PeelRenderer(std::move(pictures.from), std::move(pictures.to), settings);
  bar.Update(3);
  bar.Finish();
  const Encoders encoders = search.Get(err);

  IgnoreBrokenPipes();
  const RunSummary summary =
      RenderEverything(options, std::move(renderer), threads.frames, {width, height}, encoders,
                       bar);
  if (!options.quiet) {
    out << "wrote " << Join(options.outDir, FrameName(0, options.frames)) << " ... "
        << FrameName(options.frames - 1, options.frames) << " (" << options.frames << " frames, "
        << SizeText(width, height) << ", " << CornerName(options.corner)
        << (options.reverse ? ", reverse" : "") << ")\n";
    out << "wrote " << Join(options.outDir, "contact_sheet.png") << "\n";
    for (const std::string& name : summary.animations) {
      out << "wrote " << Join(options.outDir, name) << "\n";
    }
    if (summary.staleRemoved > 0) {
      out << "removed " << summary.staleRemoved << " frame_*.png of an earlier run from "
          << options.outDir << "\n";
    }
  }
  return 0;
}

}  // namespace

int RunPreview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool showProgress) {
  try {
    return Run(args, out, err, showProgress);
  } catch (const PreviewError& e) {
    err << "peel-preview: " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    err << "peel-preview: out of memory\n";
  } catch (const std::exception& e) {
    err << "peel-preview: " << e.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace peel_preview

#include "tools/peel_preview/preview_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

#include "tools/peel_preview/animation.h"
#include "tools/peel_preview/output_files.h"

namespace peel_preview {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kBuiltInWidth = 640;
constexpr int32_t kBuiltInHeight = 360;
constexpr int32_t kTileLimit = 640;
constexpr int32_t kSheetGap = 6;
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

FramePictures LoadFramePictures(const PreviewOptions& options) {
  std::optional<Picture> from, to;
  if (!options.fromPath.empty()) from = LoadPicture(options.fromPath);
  if (!options.toPath.empty()) to = LoadPicture(options.toPath);
  int32_t width = 0, height = 0;
  FrameSize(options, from, to, width, height);
  FramePictures pictures;
  pictures.from = from ? ResizePicture(*from, width, height) : BuiltInFrom(width, height);
  pictures.to = to ? ResizePicture(*to, width, height) : BuiltInTo(width, height);
  return pictures;
}

std::string FrameName(int32_t index, int32_t count) {
  int digits = 3;
  for (int32_t last = count - 1; last >= 1000; last /= 10) ++digits;
  char name[32];
  // A 32-bit count has at most 10 digits; the bound tells the compiler so too.
  std::snprintf(name, sizeof name, "frame_%0*d.png", std::min(digits, 10),
                static_cast<int>(index));
  return name;
}

namespace {

std::string FramePattern(int32_t count) {
  const std::string first = FrameName(0, count);
  const size_t digits = first.size() - std::string("frame_.png").size();
  return "frame_%0" + std::to_string(digits) + "d.png";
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

}  // namespace

Picture ContactSheet(PeelRenderer& renderer, int32_t width, int32_t height) {
  int32_t tileWidth = 0, tileHeight = 0;
  TileSize(width, height, tileWidth, tileHeight);
  Picture sheet(3 * tileWidth + 4 * kSheetGap, 3 * tileHeight + 4 * kSheetGap);
  for (size_t i = 0; i < sheet.rgb.size(); ++i) sheet.rgb[i] = 40;
  for (int32_t k = 0; k < 9; ++k) {
    const Picture tile = ResizePicture(renderer.Render(FrameProgress(k, 9)), tileWidth, tileHeight);
    Paste(sheet, tile, kSheetGap + (k / 3) * (tileHeight + kSheetGap),
          kSheetGap + (k % 3) * (tileWidth + kSheetGap));
  }
  return sheet;
}

namespace {

// Frames done of total, time so far and an estimate of the rest, on one line
// that redraws itself; only when stderr is a terminal.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool enabled, int32_t total)
      : err_(err), enabled_(enabled), total_(total), start_(std::chrono::steady_clock::now()) {}

  void Update(int32_t done) {
    if (!enabled_) return;
    const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start_)
                                  .count();
    const int64_t leftMs = done > 0 ? elapsedMs * (total_ - done) / done : 0;
    constexpr int32_t kBarWidth = 30;
    const int32_t filled = static_cast<int32_t>(int64_t{kBarWidth} * done / total_);
    err_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] "
         << done << "/" << total_ << " frames  elapsed " << Clock(elapsedMs) << "  left "
         << Clock(leftMs) << "   " << std::flush;
  }

  void Finish() {
    if (enabled_) err_ << "\n" << std::flush;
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
  int32_t total_;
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

// An output renamed onto an input's name would replace it: refuse before writing.
void RefuseOverwritingInputs(const PreviewOptions& options) {
  for (const std::string& input : {options.fromPath, options.toPath}) {
    if (input.empty()) continue;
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

void WriteFrames(const PreviewOptions& options, PeelRenderer& renderer, bool showProgress,
                 std::ostream& err) {
  ProgressBar bar(err, showProgress && !options.quiet, options.frames);
  bar.Update(0);
  for (int32_t k = 0; k < options.frames; ++k) {
    WritePng(renderer.Render(FrameProgress(k, options.frames)),
             Join(options.outDir, FrameName(k, options.frames)));
    bar.Update(k + 1);
  }
  bar.Finish();
}

// The written animations' names; a note on err when ffmpeg or its encoder is missing.
std::vector<std::string> WriteAnimations(const PreviewOptions& options, std::ostream& err) {
  const std::string ffmpeg = FindOnPath("ffmpeg");
  if (ffmpeg.empty()) {
    err << "peel-preview: ffmpeg is not on PATH, so no preview.gif or preview.mp4\n";
    return {};
  }
  const std::string pattern = FramePattern(options.frames);
  MakeGif(ffmpeg, options.outDir, pattern, options.frames, Join(options.outDir, "preview.gif"));
  if (!HasMp4Encoder(ffmpeg)) {
    err << "peel-preview: ffmpeg has no libx264 encoder, so no preview.mp4\n";
    return {"preview.gif"};
  }
  MakeMp4(ffmpeg, options.outDir, pattern, options.frames, Join(options.outDir, "preview.mp4"));
  return {"preview.gif", "preview.mp4"};
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool showProgress) {
  const PreviewOptions options = ParsePreviewOptions(args);
  if (options.help) {
    out << UsageText();
    return 0;
  }
  const FramePictures pictures = LoadFramePictures(options);
  RefuseOverwritingInputs(options);
  PrepareOutputFolder(options.outDir);

  PeelRenderer renderer(pictures.from, pictures.to,
                        PeelSettings{options.corner, options.reverse, options.backColour});
  WriteFrames(options, renderer, showProgress, err);
  WritePng(ContactSheet(renderer, pictures.from.width, pictures.from.height),
           Join(options.outDir, "contact_sheet.png"));
  const std::vector<std::string> animations = WriteAnimations(options, err);

  if (!options.quiet) {
    out << "wrote " << Join(options.outDir, FrameName(0, options.frames)) << " ... "
        << FrameName(options.frames - 1, options.frames) << " (" << options.frames
        << " frames, " << SizeText(pictures.from.width, pictures.from.height) << ", "
        << CornerName(options.corner) << (options.reverse ? ", reverse" : "") << ")\n";
    out << "wrote " << Join(options.outDir, "contact_sheet.png") << "\n";
    for (const std::string& name : animations) out << "wrote " << Join(options.outDir, name) << "\n";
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

// preview_run.h - the whole peel-preview run, and its parts for tests.
//
//   int code = RunPreview({"--frames", "12"}, std::cout, std::cerr, isatty(2));
//
// Returns 0 on success and 2 on any failure, after writing one line
// "peel-preview: <problem>" to err. Output files appear only complete.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/peel_preview/host_frame.h"
#include "tools/peel_preview/picture.h"
#include "tools/peel_preview/preview_options.h"

namespace peel_preview {

struct FramePictures {
  Picture from;
  Picture to;
  std::optional<Picture> back;  // --back, stretched to the frame
};

// --from and --to as decoded (absent when not given) and the frame size.
struct InputPictures {
  std::optional<Picture> from;
  std::optional<Picture> to;
  std::optional<Picture> back;
  int32_t width = 0;
  int32_t height = 0;
};

// Decodes --from and --to and settles the frame size; throws PreviewError for
// an input that cannot be read or decoded, or a size that cannot be.
InputPictures LoadInputs(const PreviewOptions& options);

// The inputs fitted to the frame size, built-in pictures for those not given;
// `done` (if any) hears 1 and 2 as each is ready.
FramePictures FitFramePictures(InputPictures inputs, const PreviewOptions& options,
                               const std::function<void(int32_t)>& done = nullptr);

// LoadInputs, then FitFramePictures.
FramePictures LoadFramePictures(const PreviewOptions& options,
                                const std::function<void(int32_t)>& done = nullptr);

// frame_000.png ...; at least three digits, more when the count needs them.
std::string FrameName(int32_t index, int32_t count);

// Nine frames from progress 0 to 1, left to right and top to bottom, on a dark
// ground; frames wider or taller than 640 are scaled down to fit 640x640.
Picture ContactSheet(PeelRenderer& renderer, int32_t width, int32_t height);

int RunPreview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool showProgress);

}  // namespace peel_preview

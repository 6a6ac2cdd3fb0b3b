/*
 * Turns pictures into the host's bitmap layout and back, and renders frames of the peel between
 * two of them. A PeelRenderer converts its sources once, in its constructor, and shares them
 * read-only with its copies. RenderFrame builds a request and a look from the settings, then draws
 * into the renderer's own destination, either on the calling thread or on its worker pool. That
 * destination is reused by every call, so one renderer must not be used by two threads at once.
 */
#include "tools/peel_preview/host_frame.h"

#include "peel/peel_request.h"
#include "plugin/effect_api.h"
#include "workers/peel_look_pool.h"

namespace peel_preview {
namespace {

// Zeroed bytes with kBufferSlack of room after them.
std::vector<uint8_t> SlackBytes(size_t size) {
  std::vector<uint8_t> bytes;
  // The slack is capacity, not size, so bits.size() remains stride times height. Moving the vector
  // keeps the room; a copy need not.
  bytes.reserve(size + kBufferSlack);
  bytes.resize(size);
  return bytes;
}

}  // namespace

// Rows are written in reverse: with a height of 3, picture row 0 lands in memory row 2. Only width
// * 3 bytes of each row are set, so the padding stays zero.
HostFrame ToHostFrame(const Picture& picture) {
  HostFrame frame;
  frame.width = picture.width;
  frame.height = picture.height;
  frame.stride = peel::FrameStride(picture.width);
  frame.bits = SlackBytes(static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.height));
  for (int32_t row = 0; row < picture.height; ++row) {
    uint8_t* out = frame.bits.data() + static_cast<size_t>(picture.height - 1 - row) * frame.stride;
    const uint8_t* in = picture.Pixel(row, 0);
    for (int32_t column = 0; column < picture.width; ++column, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return frame;
}

// Undoes ToHostFrame: the same row reversal and red-blue swap, with the padding skipped.
Picture FromHostFrame(const HostFrame& frame) {
  Picture picture(frame.width, frame.height);
  for (int32_t row = 0; row < frame.height; ++row) {
    const uint8_t* in =
        frame.bits.data() + static_cast<size_t>(frame.height - 1 - row) * frame.stride;
    uint8_t* out = picture.Pixel(row, 0);
    for (int32_t column = 0; column < frame.width; ++column, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return picture;
}

float FrameProgress(int32_t index, int32_t count) {
  // Also covers a count of 1, where the division below would be by zero: a single frame shows the
  // finished peel. With a count of 5 the frames get 0, 0.25, 0.5, 0.75 and 1.
  if (index >= count - 1) return 1.0f;
  return static_cast<float>(static_cast<double>(index) / static_cast<double>(count - 1));
}

namespace {

// Converts and frees the picture, so only one copy of a large source lives at once.
std::shared_ptr<const HostFrame> TakeAsHostFrame(Picture& picture) {
  auto frame = std::make_shared<const HostFrame>(ToHostFrame(picture));
  picture = Picture();
  return frame;
}

// Same size as `like`; the renderer writes every pixel of it on each call.
HostFrame BlankLike(const HostFrame& like) {
  HostFrame frame;
  frame.width = like.width;
  frame.height = like.height;
  frame.stride = like.stride;
  frame.bits = SlackBytes(like.bits.size());
  return frame;
}

}  // namespace

// Members are initialised in the order the class declares them, so from_ is ready when BlankLike
// reads it; keep destination_ declared after it.
PeelRenderer::PeelRenderer(Picture from, Picture to, PeelSettings settings)
    : from_(TakeAsHostFrame(from)),
      to_(TakeAsHostFrame(to)),
      destination_(BlankLike(*from_)),
      settings_(settings) {
  StartPool();
}

PeelRenderer::PeelRenderer(Picture from, Picture to, Picture back, PeelSettings settings)
    : from_(TakeAsHostFrame(from)),
      to_(TakeAsHostFrame(to)),
      back_(TakeAsHostFrame(back)),
      destination_(BlankLike(*from_)),
      settings_(settings) {
  StartPool();
}

// Copies the pointers to the sources, not their pixels. The destination, column table and pool are
// made anew, which is what lets each copy render on its own thread.
PeelRenderer::PeelRenderer(const PeelRenderer& other)
    : from_(other.from_),
      to_(other.to_),
      back_(other.back_),
      destination_(BlankLike(*other.from_)),
      settings_(other.settings_) {
  StartPool();
}

void PeelRenderer::StartPool() {
  columnTable_.resize(peel::PeelColumnTableSize(destination_.width));
  // A null pool_ is how RenderFrame knows to draw on the calling thread; lookFrame_ is needed only
  // along with the pool.
  if (settings_.rowWorkers <= 1) return;
  pool_ = std::make_unique<peel_workers::WorkerPool>(settings_.rowWorkers);
  lookFrame_ = std::make_unique<peel::PeelLookFrame>();
}

const HostFrame& PeelRenderer::RenderFrame(float progress) {
  // Host frames are bottom row first, blue, green, red: the colour goes as it is.
  peel::PeelRequest request{};
  request.progress = progress;
  request.reverse = settings_.reverse;
  // The corner is named as seen on screen, while the rows in memory run upwards, so the code is
  // asked for in that row order.
  request.corner = peel::CornerCode(settings_.corner, peel::RowOrder::bottomRowFirst);
  const Rgb c = settings_.backColour;
  request.backColour = {static_cast<double>(c.red), static_cast<double>(c.green),
                        static_cast<double>(c.blue)};
  peel::PeelLook look{settings_.smooth, settings_.shadow};
  look.foldAngle = settings_.foldAngle;
  look.rollSize = settings_.rollSize;
  look.seeThrough = settings_.seeThrough;
  look.light = settings_.light;
  // No size or stride goes with this pointer, so the back picture must have the same layout as the
  // sources. back_ keeps the bytes alive during the call.
  if (back_ != nullptr) look.backPicture = back_->bits.data();
  if (pool_ == nullptr) {
    peel::RenderPeelLookRequest(request, look, from_->bits.data(), to_->bits.data(),
                                destination_.bits.data(), destination_.width,
                                destination_.height, 3, destination_.stride,
                                columnTable_.data(), columnTable_.size());
    return destination_;
  }
  // Both paths take the same request, look and buffers; this one also needs the pool and the look
  // frame held for it.
  peel_workers::RenderPeelLookOnPool(*pool_, lookFrame_.get(), columnTable_.data(),
                                     columnTable_.size(), request, look, from_->bits.data(),
                                     to_->bits.data(), destination_.bits.data(),
                                     destination_.width, destination_.height, 3,
                                     destination_.stride);
  return destination_;
}

}  // namespace peel_preview

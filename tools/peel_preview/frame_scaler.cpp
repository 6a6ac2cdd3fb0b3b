/*
 * Resizes and converts preview frames with libswscale. Two functions shrink to packed RGB, one
 * from a Picture and one straight from a host's bottom-up BGR frame, while ToVideoFrame produces
 * the planar 4:2:0 bytes for the MP4 encoder. Each conversion builds a context for that call
 * alone, and its buffers come from Padded or WithSlack, so there is spare memory past the last
 * row.
 */
#include "tools/peel_preview/frame_scaler.h"

#include <algorithm>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "tools/peel_preview/preview_options.h"

namespace peel_preview {
namespace {

// libswscale's vector code reads and writes a little past a row's end, as
// ffmpeg's own frames allow: every buffer it sees has kBufferSlack after it.
constexpr size_t kSlack = kBufferSlack;

std::vector<uint8_t> Padded(size_t size) {
  std::vector<uint8_t> bytes;
  // The slack is capacity beyond size(), so size() stays the exact length of the frame, which is
  // what Encoder::Feed sends. Reserving first lets the resize keep this allocation.
  bytes.reserve(size + kSlack);
  bytes.resize(size);
  return bytes;
}

Picture PaddedPicture(int32_t width, int32_t height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb = Padded(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  return picture;
}

// `bytes` itself when its allocation has the slack, else a copy that has.
const uint8_t* WithSlack(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& copy) {
  // Copying a vector does not carry over its spare capacity, so a picture that began with slack
  // may arrive without it.
  if (bytes.capacity() - bytes.size() >= kSlack) return bytes.data();
  // The copy lives in the caller's vector, which must last until sws_scale has run.
  copy = Padded(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  return copy.data();
}

struct ContextFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Context = std::unique_ptr<SwsContext, ContextFree>;

Context MakeContext(int32_t fromWidth, int32_t fromHeight, AVPixelFormat fromFormat, int32_t width,
                    int32_t height, AVPixelFormat format, int flags) {
  Context context(sws_getContext(fromWidth, fromHeight, fromFormat, width, height, format, flags,
                                 nullptr, nullptr, nullptr));
  if (!context) {
    throw PreviewError("cannot scale a " + std::to_string(fromWidth) + "x" +
                       std::to_string(fromHeight) + " frame to " + std::to_string(width) + "x" +
                       std::to_string(height));
  }
  return context;
}

Context MakeContext(const Picture& from, int32_t width, int32_t height, AVPixelFormat format,
                    int flags) {
  return MakeContext(from.width, from.height, AV_PIX_FMT_RGB24, width, height, format, flags);
}

}  // namespace

Picture ShrinkPicture(const Picture& picture, int32_t width, int32_t height) {
  if (picture.width == width && picture.height == height) return picture;
  Picture shrunk = PaddedPicture(width, height);
  // SWS_AREA averages the source pixels that each output pixel covers, which suits shrinking.
  const Context context = MakeContext(picture, width, height, AV_PIX_FMT_RGB24, SWS_AREA);
  std::vector<uint8_t> copy;
  const uint8_t* in[1] = {WithSlack(picture.rgb, copy)};
  const int inStride[1] = {picture.width * 3};
  uint8_t* out[1] = {shrunk.rgb.data()};
  const int outStride[1] = {width * 3};
  sws_scale(context.get(), in, inStride, 0, picture.height, out, outStride);
  return shrunk;
}

Picture ShrinkHostFrame(const HostFrame& frame, int32_t width, int32_t height) {
  if (frame.width == width && frame.height == height) return FromHostFrame(frame);
  Picture shrunk = PaddedPicture(width, height);
  const Context context = MakeContext(frame.width, frame.height, AV_PIX_FMT_BGR24, width, height,
                                      AV_PIX_FMT_RGB24, SWS_AREA);
  // From the top row of the picture, the last in memory, upward.
  std::vector<uint8_t> copy;
  // Starts at the last row in memory and steps back by a negative stride: for 450 rows it begins
  // at row 449 and ends at row 0, so the picture is turned upright while it is scaled.
  const uint8_t* in[1] = {WithSlack(frame.bits, copy) +
                          static_cast<size_t>(frame.height - 1) * frame.stride};
  const int inStride[1] = {-frame.stride};
  uint8_t* out[1] = {shrunk.rgb.data()};
  const int outStride[1] = {width * 3};
  sws_scale(context.get(), in, inStride, 0, frame.height, out, outStride);
  return shrunk;
}

std::vector<uint8_t> ToVideoFrame(const Picture& picture) {
  const int32_t w = picture.width, h = picture.height;
  // Both sides must be even, as PaddedVideoSize makes them. 802x450 has 360900 luma bytes and
  // 90225 in each chroma plane, which is 401 * 225.
  const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
  std::vector<uint8_t> planes = Padded(luma + 2 * chroma);
  const Context context =
      MakeContext(picture, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND);
  // RGB in full range, video out in limited range with the coefficients the MP4 is tagged with.
  sws_setColorspaceDetails(context.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                           sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> copy;
  const uint8_t* in[1] = {WithSlack(picture.rgb, copy)};
  const int inStride[1] = {w * 3};
  // Y, U and V follow one another with no gap between rows or planes, the layout that ffmpeg's
  // rawvideo input expects for yuv420p.
  uint8_t* out[3] = {planes.data(), planes.data() + luma, planes.data() + luma + chroma};
  const int outStride[3] = {w, w / 2, w / 2};
  sws_scale(context.get(), in, inStride, 0, h, out, outStride);
  return planes;
}

}  // namespace peel_preview

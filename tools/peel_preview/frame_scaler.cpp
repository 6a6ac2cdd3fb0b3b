#include "tools/peel_preview/frame_scaler.h"

#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "tools/peel_preview/preview_options.h"

namespace peel_preview {
namespace {

struct ContextFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Context = std::unique_ptr<SwsContext, ContextFree>;

Context MakeContext(const Picture& from, int32_t width, int32_t height, AVPixelFormat format,
                    int flags) {
  Context context(sws_getContext(from.width, from.height, AV_PIX_FMT_RGB24, width, height, format,
                                 flags, nullptr, nullptr, nullptr));
  if (!context) {
    throw PreviewError("cannot scale a " + std::to_string(from.width) + "x" +
                       std::to_string(from.height) + " frame to " + std::to_string(width) + "x" +
                       std::to_string(height));
  }
  return context;
}

}  // namespace

Picture ShrinkPicture(const Picture& picture, int32_t width, int32_t height) {
  if (picture.width == width && picture.height == height) return picture;
  Picture shrunk(width, height);
  const Context context = MakeContext(picture, width, height, AV_PIX_FMT_RGB24, SWS_AREA);
  const uint8_t* in[1] = {picture.rgb.data()};
  const int inStride[1] = {picture.width * 3};
  uint8_t* out[1] = {shrunk.rgb.data()};
  const int outStride[1] = {width * 3};
  sws_scale(context.get(), in, inStride, 0, picture.height, out, outStride);
  return shrunk;
}

std::vector<uint8_t> ToVideoFrame(const Picture& picture) {
  const int32_t w = picture.width, h = picture.height;
  const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
  std::vector<uint8_t> planes(luma + 2 * chroma);
  const Context context =
      MakeContext(picture, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND);
  // RGB in full range, video out in limited range with the coefficients the MP4 is tagged with.
  sws_setColorspaceDetails(context.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                           sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  const uint8_t* in[1] = {picture.rgb.data()};
  const int inStride[1] = {w * 3};
  uint8_t* out[3] = {planes.data(), planes.data() + luma, planes.data() + luma + chroma};
  const int outStride[3] = {w, w / 2, w / 2};
  sws_scale(context.get(), in, inStride, 0, h, out, outStride);
  return planes;
}

}  // namespace peel_preview

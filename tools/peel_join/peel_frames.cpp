/*
 * Draws the frames of a join as RGBA pictures and converts between those and yuv420p. JoinRequest
 * turns a frame's place in the join into the renderer's settings, PeelRenderer draws from two RGBA
 * frames into a third, and RgbaConverter does the conversion on either side. Converters, column
 * table, look frame and pool are set up once for a size and used again by each call, so one object
 * serves one call at a time.
 */
#include "tools/peel_join/peel_frames.h"

#include <algorithm>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
}

#include "peel/render_peel.h"
#include "peel/screen_corner.h"
#include "workers/peel_look_pool.h"

namespace peel_join {
namespace {

SwsPtr MakeConverter(int32_t width, int32_t height, AVPixelFormat from, AVPixelFormat to,
                     AVColorSpace matrix) {
  SwsPtr context(sws_alloc_context());
  if (!context) throw JoinError("out of memory for a frame converter");
  // hardware_concurrency may return 0, which becomes 1 thread; 16 cores give 8.
  const int threads = std::max(1, std::min(8, static_cast<int>(std::thread::hardware_concurrency())));
  SwsContext* c = context.get();
  av_opt_set_int(c, "srcw", width, 0);
  av_opt_set_int(c, "srch", height, 0);
  av_opt_set_int(c, "src_format", from, 0);
  av_opt_set_int(c, "dstw", width, 0);
  av_opt_set_int(c, "dsth", height, 0);
  av_opt_set_int(c, "dst_format", to, 0);
  av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0);
  av_opt_set_int(c, "threads", threads, 0);
  Check(sws_init_context(c, nullptr, nullptr), "cannot convert frames");
  // A matrix other than BT.709 is converted with the BT.601 coefficients.
  const int* table = sws_getCoefficients(matrix == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // Limited-range yuv, full-range RGB.
  const bool toRgb = to == AV_PIX_FMT_RGBA;
  // Range 0 is limited and 1 is full, so the pair swaps with the direction. Brightness 0 with
  // contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point, leaves the picture
  // unadjusted.
  Check(sws_setColorspaceDetails(c, table, toRgb ? 0 : 1, table, toRgb ? 1 : 0, 0, 1 << 16, 1 << 16),
        "cannot convert frames");
  return context;
}

}  // namespace

// The first frame gets exactly 0 and the last exactly 1: with 5 frames, k from 0 to 4 gives 0,
// 0.25, 0.5, 0.75, 1. Fewer than 2 frames return 0, so the division never has frames - 1 at 0.
float JoinProgress(int64_t k, int64_t frames) {
  if (frames < 2 || k <= 0) return 0.0f;
  if (k >= frames - 1) return 1.0f;
  return static_cast<float>(static_cast<double>(k) / static_cast<double>(frames - 1));
}

// Top row first, as the frei0r plug-in: the renderer writes the back colour's
// blue into byte 0, which is red here, so red and blue change places.
peel::PeelRequest JoinRequest(const JoinOptions& options, size_t join, int64_t k, int64_t frames) {
  peel::PeelRequest request{};
  request.progress = JoinProgress(k, frames);
  request.reverse = options.reverse;
  request.corner = peel::CornerCode(CornerOfJoin(options, join), peel::RowOrder::topRowFirst);
  request.backColour = {static_cast<double>(options.backColour.blue),
                        static_cast<double>(options.backColour.green),
                        static_cast<double>(options.backColour.red)};
  return request;
}

FramePtr NewRgbaFrame(int32_t width, int32_t height) {
  FramePtr frame = NewFrame();
  frame->format = AV_PIX_FMT_RGBA;
  frame->width = width;
  frame->height = height;
  Check(av_frame_get_buffer(frame.get(), 64), "out of memory for a frame");
  return frame;
}

RgbaConverter::RgbaConverter(int32_t width, int32_t height, AVColorSpace matrix)
    : toRgba_(MakeConverter(width, height, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA, matrix)),
      toYuv_(MakeConverter(width, height, AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV420P, matrix)),
      width_(width),
      height_(height) {}

void RgbaConverter::ToRgba(const AVFrame& yuv, AVFrame& rgba) {
  Check(sws_scale_frame(toRgba_.get(), &rgba, &yuv), "cannot convert a frame");
}

FramePtr RgbaConverter::ToYuv(const AVFrame& rgba) {
  FramePtr yuv = NewFrame();
  yuv->format = AV_PIX_FMT_YUV420P;
  yuv->width = width_;
  yuv->height = height_;
  Check(av_frame_get_buffer(yuv.get(), 64), "out of memory for a frame");
  Check(sws_scale_frame(toYuv_.get(), yuv.get(), &rgba), "cannot convert a frame");
  return yuv;
}

PeelRenderer::PeelRenderer(int32_t width, int32_t height, int32_t workers)
    : width_(width),
      height_(height),
      columnTable_(peel::PeelColumnTableSize(width)),
      lookFrame_(new peel::PeelLookFrame),
      pool_(peel_workers::WorkersFor(workers, width, height)) {}

// Only out's linesize is passed on, so the outgoing and incoming frames must share it and have the
// constructor's width and height; frames of one size from NewRgbaFrame do. The 4 is the bytes of
// an RGBA pixel.
void PeelRenderer::Render(const peel::PeelRequest& request, peel::PeelLook look,
                          const AVFrame& outgoing, const AVFrame& incoming, AVFrame& out) {
  peel_workers::RenderPeelLookOnPool(pool_, lookFrame_.get(), columnTable_.data(),
                                     columnTable_.size(), request, look, outgoing.data[0],
                                     incoming.data[0], out.data[0], width_, height_, 4,
                                     out.linesize[0]);
}

}  // namespace peel_join

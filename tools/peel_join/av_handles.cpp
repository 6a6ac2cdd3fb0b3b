/*
 * Allocates FFmpeg frames and packets into owning pointers and turns a null or a negative code
 * into a JoinError, so callers need no checks of their own.
 */
#include "tools/peel_join/av_handles.h"

extern "C" {
#include <libavutil/error.h>
}

namespace peel_join {

FramePtr NewFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw JoinError("out of memory for a frame");
  return frame;
}

PacketPtr NewPacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw JoinError("out of memory for a packet");
  return packet;
}

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // A code FFmpeg does not know still gets a generic text.
  av_strerror(code, text, sizeof text);
  return text;
}

int Check(int code, const std::string& what) {
  if (code < 0) throw JoinError(what + ": " + AvErrorText(code));
  return code;
}

}  // namespace peel_join

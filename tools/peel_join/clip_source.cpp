#include "tools/peel_join/clip_source.h"

#include "tools/peel_join/still_picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace peel_join {
namespace {

InputPtr OpenInput(const std::string& path) {
  struct stat info {};
  // Checked before FFmpeg sees the path, so a missing file is reported with the system's reason
  // and a directory is refused as not a file.
  if (stat(path.c_str(), &info) != 0) {
    throw JoinError("cannot read " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) throw JoinError("cannot read " + path + ": not a file");
  AVFormatContext* raw = nullptr;
  // On failure FFmpeg frees the context itself, so raw gets its owner only after a successful
  // open; from there a throw closes it.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    throw JoinError(path + " is not a video file FFmpeg can read");
  }
  InputPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) {
    throw JoinError(path + " is not a video file FFmpeg can read");
  }
  return input;
}

// Why the best stream of `type`, which has no decoder here, cannot be decoded.
std::string NoDecoderReason(AVFormatContext* input, AVMediaType type) {
  const int found = av_find_best_stream(input, type, -1, -1, nullptr, 0);
  const AVCodecID id = found >= 0 ? input->streams[found]->codecpar->codec_id : AV_CODEC_ID_NONE;
  if (id == AV_CODEC_ID_NONE) return "its codec is unknown to this FFmpeg";
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  return std::string("this FFmpeg has no decoder for ") + avcodec_get_name(id) +
         (descriptor != nullptr && descriptor->long_name != nullptr
              ? std::string(" (") + descriptor->long_name + ")"
              : std::string());
}

// The best stream of `type` with its decoder open, or -1 when there is none.
// A video stream this FFmpeg has no decoder for is an error that names its codec.
int OpenStream(AVFormatContext* input, AVMediaType type, const std::string& path,
               CodecPtr& decoder) {
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(input, type, -1, -1, &codec, 0);
  if (stream == AVERROR_DECODER_NOT_FOUND && type == AVMEDIA_TYPE_VIDEO) {
    throw JoinError(path + ": its video cannot be decoded: " + NoDecoderReason(input, type));
  }
  if (stream < 0 || codec == nullptr) return -1;
  decoder.reset(avcodec_alloc_context3(codec));
  if (!decoder) throw JoinError("out of memory for a decoder");
  Check(avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar),
        "cannot decode " + path);
  decoder->thread_count = 0;  // as many as the processors
  decoder->pkt_timebase = input->streams[stream]->time_base;
  Check(avcodec_open2(decoder.get(), codec, nullptr), "cannot decode " + path);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (static_cast<int>(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
  }
  return stream;
}

// The next decoded frame of `stream` into `frame`; false after the last.
// Packets and frames the decoder calls broken are passed over, as players do;
// a read that fails before the end (a cut or damaged file) ends the stream
// there with its code in readError.
bool ReceiveFrame(AVFormatContext* input, AVCodecContext* decoder, int stream, AVPacket* packet,
                  AVFrame* frame, bool& inputDone, int& readError, const std::string& path) {
  int broken = 0;  // in a row: a decoder that only fails is given up on
  const auto passOver = [&](int code) {
    if (code == AVERROR(ENOMEM) || ++broken > 1000) Check(code, "cannot decode " + path);
  };
  while (true) {
    const int received = avcodec_receive_frame(decoder, frame);
    if (received >= 0) return true;
    if (received == AVERROR_EOF) return false;
    if (received != AVERROR(EAGAIN)) {
      passOver(received);
      continue;
    }
    if (inputDone) return false;
    const int read = av_read_frame(input, packet);
    if (read < 0) {
      inputDone = true;
      if (read != AVERROR_EOF) readError = read;
      avcodec_send_packet(decoder, nullptr);
      continue;
    }
    if (packet->stream_index == stream) {
      const int sent = avcodec_send_packet(decoder, packet);
      if (sent < 0) passOver(sent);
    }
    av_packet_unref(packet);
  }
}

// The clockwise quarter turn that shows the stream as players show it, from
// its display matrix, and the filters that turn (and mirror) it so.
int32_t OrientationOf(const AVStream* stream, std::string& filters) {
  filters.clear();
  const uint8_t* side = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (side == nullptr) return 0;
  const int32_t* m = reinterpret_cast<const int32_t*>(side);
  // The matrix turns counter-clockwise; the picture needs the opposite turn.
  const double degrees = -av_display_rotation_get(m);
  if (!std::isfinite(degrees)) return 0;
  const long quarters = std::lround(degrees / 90.0);
  const int32_t rotation = static_cast<int32_t>(((quarters % 4) + 4) % 4 * 90);
  // A mirrored matrix (front cameras) reads as a turn with one axis flipped
  // after it; the signs of its entries say which.
  switch (rotation) {
    case 90:
      filters = m[3] > 0 ? "transpose=cclock_flip," : "transpose=clock,";
      break;
    case 270:
      filters = m[3] < 0 ? "transpose=clock_flip," : "transpose=cclock,";
      break;
    case 180:
      filters = std::string(m[0] < 0 ? "hflip," : "") + (m[4] < 0 ? "vflip," : "");
      break;
    default:
      filters = m[4] < 0 ? "vflip," : "";
  }
  return rotation;
}

// Whether a jump of `delta` (microseconds) from where a stream's times should
// be is its clock starting again, in formats whose clock may (MPEG-TS): more
// than a second back or ten seconds on, as ffmpeg takes it.
bool ClockStartsAgain(const AVFormatContext& input, int64_t delta) {
  return (input.iformat->flags & AVFMT_TS_DISCONT) != 0 && (delta < -AV_TIME_BASE || delta > 10 * AV_TIME_BASE);
}

double StartSeconds(const AVStream* stream) {
  // A stream that does not state its start is taken to begin at zero.
  if (stream->start_time == AV_NOPTS_VALUE) return 0;
  return static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
}

// round(a * b / c) for positive sides, at least 1 (peel-preview's rule for fitted sides).
int32_t ScaledSide(int64_t a, int64_t b, int64_t c) {
  // Adding half the divisor in integers rounds halves up without floating point: 3 * 1 / 2 becomes
  // (6 + 2) / 4 = 2.
  return static_cast<int32_t>(std::max<int64_t>(1, (2 * a * b + c) / (2 * c)));
}

std::string Size(int32_t width, int32_t height) {
  return std::to_string(width) + ":" + std::to_string(height);
}

bool IsHd(int32_t width, int32_t height) { return width >= 1280 || height > 576; }

bool IsBt601Matrix(AVColorSpace matrix) {
  return matrix == AVCOL_SPC_SMPTE170M || matrix == AVCOL_SPC_BT470BG;
}

constexpr double kReferenceWhite = 203;  // nits: HDR's diffuse white (ITU-R BT.2408)

bool IsHdr(AVColorTransferCharacteristic transfer) {
  return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

// Transfers with the same curve as BT.709's.
bool IsBt709Curve(AVColorTransferCharacteristic transfer) {
  return transfer == AVCOL_TRC_BT709 || transfer == AVCOL_TRC_SMPTE170M ||
         transfer == AVCOL_TRC_BT2020_10 || transfer == AVCOL_TRC_BT2020_12 ||
         transfer == AVCOL_TRC_GAMMA22;
}

// BT.601's primaries (525 and 625 lines) and BT.709's are taken as one, as
// players and broadcast converters take them: the matrix changes, not the gamut.
bool IsVideoGamut(AVColorPrimaries primaries) {
  return primaries == AVCOL_PRI_BT709 || primaries == AVCOL_PRI_SMPTE170M ||
         primaries == AVCOL_PRI_BT470BG || primaries == AVCOL_PRI_SMPTE240M;
}

// Whether a clip's pixels already are the output's colours.
bool SameColours(const ClipInfo& clip, const OutputColour& out) {
  const bool sameMatrix = clip.matrix == out.matrix ||
                          (IsBt601Matrix(clip.matrix) && IsBt601Matrix(out.matrix));
  return !clip.rgb && sameMatrix && IsVideoGamut(clip.primaries) && clip.range == AVCOL_RANGE_MPEG &&
         IsBt709Curve(clip.transfer);
}

const char* ScaleMatrixName(const OutputColour& out) {
  return out.matrix == AVCOL_SPC_BT709 ? "bt709" : "bt601";
}

// zscale from the clip's tags (numbers as in the stream) to the output's, limited range.
std::string ZscaleTo(const ClipInfo& clip, const OutputColour& out) {
  const int primaries = IsVideoGamut(clip.primaries) ? out.primaries : clip.primaries;
  const int transfer = IsBt709Curve(clip.transfer) ? out.transfer : clip.transfer;
  return "zscale=min=" + std::to_string(clip.matrix) + ":pin=" + std::to_string(primaries) +
         ":tin=" + std::to_string(transfer) + ":rin=" +
         std::string(clip.range == AVCOL_RANGE_JPEG ? "full" : "limited") +
         ":m=" + std::to_string(out.matrix) + ":p=" + std::to_string(out.primaries) +
         ":t=" + std::to_string(out.transfer) + ":r=limited";
}

// Pictures into the output's colours, yuv; empty when they already are.
std::string ColourFilters(const ClipInfo& clip, const OutputColour& out) {
  if (IsHdr(clip.transfer)) {
    // Light in linear terms with HDR's reference white (203 nits) as SDR's
    // white, the primaries narrowed, then Mobius's curve: linear up to 0.6
    // of white (colours as they are), above it rolled off so that the clip's
    // peak is full scale (white 232 of 255, nothing clipped), saturation
    // kept; then the output's curve and matrix.
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.4f", std::max(1.0, clip.peakNits / kReferenceWhite));
    // zscale reads HLG's light relative to its display's peak, BT.2100's 1000
    // nits, which puts HLG's reference white (75 % signal) at 1 too.
    const int nominal = clip.transfer == AVCOL_TRC_ARIB_STD_B67 ? 1000 : static_cast<int>(kReferenceWhite);
    return "zscale=min=" + std::to_string(clip.matrix) + ":pin=" + std::to_string(clip.primaries) +
           ":tin=" + std::to_string(clip.transfer) + ":rin=" +
           std::string(clip.range == AVCOL_RANGE_JPEG ? "full" : "limited") +
           ":p=" + std::to_string(clip.primaries) + ":t=linear:npl=" + std::to_string(nominal) +
           ",format=gbrpf32le,zscale=p=" + std::to_string(out.primaries) +
           ",tonemap=tonemap=mobius:param=0.6:desat=0:peak=" + peak + ",zscale=t=" +
           std::to_string(out.transfer) + ":m=" + std::to_string(out.matrix) +
           ":r=limited,format=yuv420p,";
  }
  if (SameColours(clip, out)) return "";
  if (clip.rgb) {
    return std::string("scale=out_color_matrix=") + ScaleMatrixName(out) + ":out_range=tv,format=yuv444p,";
  }
  return ZscaleTo(clip, out) + ",";
}

std::string HexColour(Rgb c) {
  char colour[16];
  std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", c.red, c.green, c.blue);
  return colour;
}

std::string FitFilters(int32_t w, int32_t h, const VideoTarget& t, const std::string& padColour) {
  const int64_t W = t.width, H = t.height;
  const bool wider = w * H >= h * W;  // width-limited
  if (t.fit == FitMode::Stretch || w * H == h * W) return "scale=" + Size(t.width, t.height);
  if (t.fit == FitMode::Cover) {
    // The centred part of the clip with the frame's shape; the rest is cropped.
    const int32_t cw = wider ? std::min(w, ScaledSide(h, W, H)) : w;
    const int32_t ch = wider ? h : std::min(h, ScaledSide(w, H, W));
    return "crop=" + Size(cw, ch) + ":" + Size((w - cw) / 2, (h - ch) / 2) +
           ",scale=" + Size(t.width, t.height);
  }
  int32_t iw = wider ? t.width : std::min(t.width, ScaledSide(w, H, h));
  int32_t ih = wider ? std::min(t.height, ScaledSide(h, W, w)) : t.height;
  // Bars of a pixel or two (an odd side made even) would show as dark lines: fill instead.
  if (t.width - iw <= 2) iw = t.width;
  if (t.height - ih <= 2) ih = t.height;
  return "scale=" + Size(iw, ih) + ",pad=" + Size(t.width, t.height) + ":" +
         Size((t.width - iw) / 2, (t.height - ih) / 2) + ":color=" + padColour;
}

}  // namespace

ClipInfo ProbeClip(const std::string& path) {
  InputPtr input = OpenInput(path);
  CodecPtr decoder;
  const int stream = OpenStream(input.get(), AVMEDIA_TYPE_VIDEO, path, decoder);
  if (stream < 0) throw JoinError(path + " has no video stream");
  const AVStream* video = input->streams[stream];
  PacketPtr packet = NewPacket();
  FramePtr frame = NewFrame();
  bool inputDone = false;
  int readError = 0;
  bool decoded = false;
  try {
    decoded = ReceiveFrame(input.get(), decoder.get(), stream, packet.get(), frame.get(),
                           inputDone, readError, path);
  } catch (const JoinError&) {
  }
  if (!decoded) throw JoinError(path + " has no video frame that decodes");

  ClipInfo info;
  info.path = path;
  // A clip that starts inside a group of pictures (a cut stream) decodes from
  // its first key frame, later than the stream's start: its sound starts there too.
  info.videoStart = frame->best_effort_timestamp != AV_NOPTS_VALUE
                        ? static_cast<double>(frame->best_effort_timestamp) * av_q2d(video->time_base)
                        : StartSeconds(video);
  info.still = IsStillInput(*input);
  int32_t photoTag = 1;
  if (info.still) {
    photoTag = PhotoOrientation(path);
    info.orientation = OrientationFilters(photoTag);
    info.rotation = OrientationTurns(photoTag) ? 90 : 0;
  } else {
    info.rotation = OrientationOf(video, info.orientation);
  }
  const AVRational aspect = av_guess_sample_aspect_ratio(input.get(), const_cast<AVStream*>(video),
                                                         frame.get());
  int32_t width = frame->width;
  if (aspect.num > 0 && aspect.den > 0 && av_cmp_q(aspect, AVRational{1, 1}) != 0) {
    const int64_t square = av_rescale(frame->width, aspect.num, aspect.den);
    width = static_cast<int32_t>(std::max<int64_t>(2, std::min<int64_t>(square, kMaxSide)));
    info.squareWidth = width;
  }
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  info.hasAlpha = format != nullptr && (format->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  info.rgb = format != nullptr && (format->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  const bool hd = IsHd(frame->width, frame->height);
  info.matrix = frame->colorspace;
  if (info.matrix == AVCOL_SPC_UNSPECIFIED || info.matrix == AVCOL_SPC_RESERVED ||
      info.matrix == AVCOL_SPC_RGB) {
    info.matrix = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  }
  info.primaries = frame->color_primaries;
  if (info.primaries == AVCOL_PRI_UNSPECIFIED || info.primaries == AVCOL_PRI_RESERVED ||
      info.primaries == AVCOL_PRI_RESERVED0) {
    info.primaries = hd || info.rgb ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  }
  info.transfer = frame->color_trc;
  if (info.transfer == AVCOL_TRC_UNSPECIFIED || info.transfer == AVCOL_TRC_RESERVED ||
      info.transfer == AVCOL_TRC_RESERVED0) {
    info.transfer = AVCOL_TRC_BT709;
  }
  // The brightest light the clip says it holds; 1000 nits (phones' HDR) when it does not say.
  info.peakNits = 1000;
  if (const uint8_t* light = av_stream_get_side_data(video, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr)) {
    const auto* level = reinterpret_cast<const AVContentLightMetadata*>(light);
    if (level->MaxCLL > 0) info.peakNits = level->MaxCLL;
  } else if (const uint8_t* display =
                 av_stream_get_side_data(video, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr)) {
    const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(display);
    if (mastering->has_luminance && mastering->max_luminance.num > 0) {
      info.peakNits = av_q2d(mastering->max_luminance);
    }
  }
  const AVPixelFormat pixels = static_cast<AVPixelFormat>(frame->format);
  const bool jpeg = pixels == AV_PIX_FMT_YUVJ420P || pixels == AV_PIX_FMT_YUVJ422P ||
                    pixels == AV_PIX_FMT_YUVJ444P || pixels == AV_PIX_FMT_YUVJ440P ||
                    pixels == AV_PIX_FMT_YUVJ411P;
  info.range = frame->color_range == AVCOL_RANGE_JPEG || (frame->color_range != AVCOL_RANGE_MPEG && jpeg)
                   ? AVCOL_RANGE_JPEG
                   : AVCOL_RANGE_MPEG;
  const bool turned = info.still ? OrientationTurns(photoTag) : info.rotation == 90 || info.rotation == 270;
  info.width = turned ? frame->height : width;
  info.height = turned ? width : frame->height;
  info.frameRate = av_guess_frame_rate(input.get(), const_cast<AVStream*>(video), frame.get());
  // Variable: its frames' base rate is not their average.
  const AVRational average = video->avg_frame_rate, base = video->r_frame_rate;
  info.variableRate = average.num > 0 && average.den > 0 && base.num > 0 && base.den > 0 &&
                      std::abs(av_q2d(average) / av_q2d(base) - 1) > 0.001;
  info.interlaced = frame->interlaced_frame != 0 ||
                    (video->codecpar->field_order != AV_FIELD_UNKNOWN &&
                     video->codecpar->field_order != AV_FIELD_PROGRESSIVE);
  // Matroska keeps each track's length in a tag (lost, with the container's
  // own, when a file is cut); the container's is its longest track's.
  const AVDictionaryEntry* tagged = av_dict_get(video->metadata, "DURATION", nullptr, 0);
  int64_t taggedLength = 0;
  if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
    info.duration = static_cast<double>(video->duration) * av_q2d(video->time_base);
  } else if (tagged != nullptr && av_parse_time(&taggedLength, tagged->value, 1) == 0 && taggedLength > 0) {
    info.duration = static_cast<double>(taggedLength) / AV_TIME_BASE;
  } else if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
    info.duration = static_cast<double>(input->duration) / AV_TIME_BASE;
  }
  const AVCodec* audioCodec = nullptr;
  const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &audioCodec, 0);
  if (audio >= 0 && audioCodec != nullptr && !info.still) {
    info.hasAudio = true;
    info.sampleRate = input->streams[audio]->codecpar->sample_rate;
  } else if (audio == AVERROR_DECODER_NOT_FOUND && !info.still) {
    info.soundNote = path + ": its sound cannot be decoded (" +
                     NoDecoderReason(input.get(), AVMEDIA_TYPE_AUDIO) + "): silent in its place";
  }
  return info;
}

OutputColour ColourFor(ColourSpace asked, int32_t width, int32_t height) {
  const bool hd = asked == ColourSpace::Auto ? IsHd(width, height) : asked == ColourSpace::Bt709;
  if (hd) return OutputColour{};
  return OutputColour{AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M};
}

ClipInfo ProbeSoundtrack(const std::string& path) {
  InputPtr input = OpenInput(path);
  const AVCodec* codec = nullptr;
  const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (audio < 0 || codec == nullptr) throw JoinError("--audio " + path + " has no sound FFmpeg can decode");
  ClipInfo info;
  info.path = path;
  info.hasAudio = true;
  info.soundOnly = true;
  info.sampleRate = input->streams[audio]->codecpar->sample_rate;
  if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
    info.duration = static_cast<double>(input->duration) / AV_TIME_BASE;
  }
  return info;
}

std::string VideoFilters(const ClipInfo& clip, const VideoTarget& target) {
  std::string filters = "setpts=PTS-STARTPTS,";
  // Fields to frames at the clip's frame rate; frames not flagged interlaced pass as they are.
  if (clip.interlaced && !clip.still) filters += "bwdif=mode=send_frame:parity=auto:deint=interlaced,";
  if (!clip.still) {  // a photo's one frame is repeated as it is
    filters += "fps=fps=" + std::to_string(target.fps.num) + "/" + std::to_string(target.fps.den) + ",";
  }
  const OutputColour& out = target.colour;
  // Colours at the stored size, before the square-pixel width: zscale wants
  // whole chroma samples, which a width like DV's 853 or 655 does not keep.
  if (!clip.hasAlpha) filters += ColourFilters(clip, out);
  if (clip.squareWidth > 0) filters += "scale=" + std::to_string(clip.squareWidth) + ":ih,setsar=1,";
  filters += clip.orientation;
  if (clip.hasAlpha) {
    // Fitted and laid over a plane of the background in RGB, then converted.
    const std::string colour = HexColour(target.background);
    filters += "format=rgba," + FitFilters(clip.width, clip.height, target, colour);
    filters += "[clip];color=c=" + colour + ":s=" + std::to_string(target.width) + "x" +
               std::to_string(target.height) + ":r=" + std::to_string(target.fps.num) + "/" +
               std::to_string(target.fps.den) + ",format=rgba[under];[under][clip]overlay=shortest=1:format=rgb," +
               "scale=out_color_matrix=" + ScaleMatrixName(out) + ":out_range=tv";
  } else if (target.fit != FitMode::Contain || (target.background.red == target.background.green &&
                                                 target.background.green == target.background.blue)) {
    // No bars, or grey ones, the same in every matrix: pad's yuv (BT.601) is right in any output.
    filters += FitFilters(clip.width, clip.height, target, HexColour(target.background));
  } else {
    // Other colours are padded in RGB, to and from the output's matrix.
    const std::string matrix = ScaleMatrixName(out);
    filters += "scale=in_color_matrix=" + matrix + ":in_range=tv,format=gbrp," +
               FitFilters(clip.width, clip.height, target, HexColour(target.background)) +
               ",scale=out_color_matrix=" + matrix + ":out_range=tv";
  }
  return filters + ",format=yuv420p,setparams=colorspace=" + av_color_space_name(out.matrix) +
         ":color_primaries=" + av_color_primaries_name(out.primaries) +
         ":color_trc=" + av_color_transfer_name(out.transfer) + ":range=tv,setsar=1";
}

VideoReader::VideoReader(const ClipInfo& clip, const VideoTarget& target)
    : clip_(clip), target_(target) {
  input_ = OpenInput(clip.path);
  stream_ = OpenStream(input_.get(), AVMEDIA_TYPE_VIDEO, clip.path, decoder_);
  if (stream_ < 0) throw JoinError(clip.path + " has no video stream");
  packet_ = NewPacket();
  decoded_ = NewFrame();
  if (clip.still) {
    stillFrames_ = std::max<int64_t>(1, std::llround(clip.duration * av_q2d(target.fps)));
  }
}

// Waits for a decoded frame because the buffer source must be told the real size, pixel format and
// pixel aspect. The graph owns source_ and sink_, which are valid only as long as graph_ is.
void VideoReader::OpenFilters(const AVFrame& first) {
  graph_.reset(avfilter_graph_alloc());
  if (!graph_) throw JoinError("out of memory for filters");
  // Set before the filter text is parsed, since that is when the scale filters take up these
  // flags.
  graph_->scale_sws_opts = av_strdup("flags=bicubic");
  const AVRational timeBase = input_->streams[stream_]->time_base;
  const AVRational aspect = first.sample_aspect_ratio.num > 0 ? first.sample_aspect_ratio
                                                              : AVRational{1, 1};
  const std::string args =
      "video_size=" + std::to_string(first.width) + "x" + std::to_string(first.height) +
      ":pix_fmt=" + std::to_string(first.format) + ":time_base=" + std::to_string(timeBase.num) +
      "/" + std::to_string(timeBase.den) + ":pixel_aspect=" + std::to_string(aspect.num) + "/" +
      std::to_string(aspect.den);
  const std::string what = "cannot set up the filters for " + clip_.path;
  Check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(),
                                     nullptr, graph_.get()),
        what);
  Check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph_.get()),
        what);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  if (outputs == nullptr || inputs == nullptr) {
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    throw JoinError("out of memory for filters");
  }
  // Names are seen from the filter text's side: the source's open output feeds the text's start,
  // and the text's end feeds the sink.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = source_;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink_;
  const std::string filters = VideoFilters(clip_, target_);
  const int parsed =
      avfilter_graph_parse_ptr(graph_.get(), filters.c_str(), &inputs, &outputs, nullptr);
  // Parsing may leave entries in either list, so both are freed before the result is checked and
  // can throw.
  avfilter_inout_free(&outputs);
  avfilter_inout_free(&inputs);
  Check(parsed, what);
  Check(avfilter_graph_config(graph_.get(), nullptr), what);
}

bool VideoReader::Feed() {
  if (!ReceiveFrame(input_.get(), decoder_.get(), stream_, packet_.get(), decoded_.get(),
                    inputDone_, readError_, clip_.path)) {
    return false;
  }
  if (!graph_) OpenFilters(*decoded_);
  AVFrame& frame = *decoded_;
  frame.pts = frame.best_effort_timestamp;
  // A stream without times (raw H.264 or HEVC, as dashcams and drones
  // write): each frame follows the one before, at the clip's rate.
  if (frame.pts == AV_NOPTS_VALUE) frame.pts = endPts_ == INT64_MIN ? 0 : endPts_ - shift_;
  // A stream whose clock starts again (a camera's files put end to end, a
  // recording's clock reset) goes on from where it was, as players show it;
  // the sound, read on in sequence, stays with it.
  const AVStream* stream = input_->streams[stream_];
  if (endPts_ != INT64_MIN &&
      ClockStartsAgain(*input_, av_rescale_q(frame.pts + shift_ - endPts_, stream->time_base, AV_TIME_BASE_Q))) {
    shift_ = endPts_ - frame.pts;
  }
  frame.pts += shift_;
  if (startPts_ == AV_NOPTS_VALUE) startPts_ = frame.pts;
  // The end of the clip is the last frame's end, so the rate change keeps its time.
  int64_t duration = frame.pkt_duration;
  if (duration <= 0 && clip_.frameRate.num > 0) {
    duration = av_rescale_q(1, av_inv_q(clip_.frameRate), stream->time_base);
  }
  endPts_ = std::max(endPts_, frame.pts + std::max<int64_t>(duration, 0));
  Check(av_buffersrc_add_frame(source_, decoded_.get()), "cannot filter " + clip_.path);
  return true;
}

std::string VideoReader::CutNote() const {
  if (clip_.still) return "";
  const double tb = av_q2d(input_->streams[stream_]->time_base);
  const double decoded = endPts_ == INT64_MIN ? 0 : static_cast<double>(endPts_ - startPts_) * tb;
  // Half a second short of the container's length: more than rounding or a last frame's length.
  const bool short_ = clip_.duration > 0 && decoded + 0.5 < clip_.duration;
  if (readError_ == 0 && !short_) return "";
  char text[96];
  if (short_) {
    std::snprintf(text, sizeof text, "%.2f s of its %.2f s", decoded, clip_.duration);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", decoded);
  }
  return clip_.path + " is cut short or damaged" +
         (readError_ != 0 ? " (" + AvErrorText(readError_) + ")" : std::string()) +
         ": joined as far as its video decodes, " + text;
}

FramePtr VideoReader::Next() {
  if (!clip_.still) return NextFiltered();
  if (!still_) {
    still_ = NextFiltered();
    if (!still_) throw JoinError(clip_.path + " has no picture that decodes");
  }
  if (stillShown_ >= stillFrames_) return nullptr;
  ++stillShown_;
  // The frames share the picture: nothing after this writes into them.
  FramePtr copy(av_frame_clone(still_.get()));
  if (!copy) throw JoinError("out of memory for a frame");
  return copy;
}

FramePtr VideoReader::NextFiltered() {
  FramePtr frame = NewFrame();
  while (true) {
    if (graph_) {
      const int got = av_buffersink_get_frame(sink_, frame.get());
      if (got >= 0) return frame;
      if (got == AVERROR_EOF) return nullptr;
      if (got != AVERROR(EAGAIN)) Check(got, "cannot filter " + clip_.path);
    }
    if (!Feed()) {
      if (!graph_) throw JoinError(clip_.path + " has no video frame that decodes");
      if (flushed_) return nullptr;
      flushed_ = true;
      Check(endPts_ == INT64_MIN ? av_buffersrc_add_frame(source_, nullptr)
                                 : av_buffersrc_close(source_, endPts_, AV_BUFFERSRC_FLAG_PUSH),
            "cannot filter " + clip_.path);
    }
  }
}

AudioReader::AudioReader(const ClipInfo& clip, int32_t sampleRate) : clip_(clip), rate_(sampleRate) {
  if (!clip.hasAudio) {
    done_ = true;
    return;
  }
  input_ = OpenInput(clip.path);
  stream_ = OpenStream(input_.get(), AVMEDIA_TYPE_AUDIO, clip.path, decoder_);
  if (stream_ < 0) {
    done_ = true;
    return;
  }
  AVChannelLayout in{};
  if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, decoder_->ch_layout.nb_channels);
  } else {
    Check(av_channel_layout_copy(&in, &decoder_->ch_layout), "cannot read the audio of " + clip.path);
  }
  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, 2);
  SwrContext* raw = nullptr;
  const int made = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLTP, rate_, &in,
                                       decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  resampler_.reset(raw);
  Check(made, "cannot resample the audio of " + clip.path);
  // FFmpeg's standard downmix, scaled so that no sum of channels passes full
  // scale (as FFmpeg does for integer samples; float would carry it to a clip).
  Check(av_opt_set_double(resampler_.get(), "rematrix_maxval", 1.0, 0),
        "cannot resample the audio of " + clip.path);
  Check(swr_init(resampler_.get()), "cannot resample the audio of " + clip.path);
  packet_ = NewPacket();
  decoded_ = NewFrame();
  // Audio that starts after the first video frame is preceded by silence; before it, cut.
  if (!clip.soundOnly) {
    const double offset = StartSeconds(input_->streams[stream_]) - clip.videoStart;
    const int64_t samples = std::llround(std::max(-10.0, std::min(10.0, offset)) * rate_);
    if (samples > 0) {
      pending_[0].assign(static_cast<size_t>(samples), 0.0f);
      pending_[1].assign(static_cast<size_t>(samples), 0.0f);
    }
    skip_ = samples < 0 ? -samples : 0;
  }
}

bool AudioReader::Decode() {
  bool got = false;
  try {
    got = ReceiveFrame(input_.get(), decoder_.get(), stream_, packet_.get(), decoded_.get(),
                       inputDone_, readError_, clip_.path);
  } catch (const JoinError&) {
    got = false;  // audio that stops decoding ends there; the rest is silence
  }
  if (got && decoded_->best_effort_timestamp != AV_NOPTS_VALUE && decoder_->sample_rate > 0) {
    // Frames lost to damage leave a gap in the times: silence there keeps the sound in step.
    const int32_t inRate = decoder_->sample_rate;
    const int64_t at = av_rescale_q(decoded_->best_effort_timestamp,
                                    input_->streams[stream_]->time_base, AVRational{1, inRate});
    // (A clock that starts again goes on in sequence, as the picture does.)
    if (nextInput_ != AV_NOPTS_VALUE && at - nextInput_ > inRate / 200 &&
        !ClockStartsAgain(*input_, av_rescale(at - nextInput_, AV_TIME_BASE, inRate))) {
      const int64_t gap = std::min<int64_t>(at - nextInput_, int64_t{10} * inRate);
      Check(swr_inject_silence(resampler_.get(), static_cast<int>(gap)),
            "cannot resample the audio of " + clip_.path);
    }
    nextInput_ = at + decoded_->nb_samples;
  }
  const int room = swr_get_out_samples(resampler_.get(), got ? decoded_->nb_samples : 0);
  if (room < 0) return false;
  float buffer0[4096], buffer1[4096];
  std::vector<float> big0, big1;
  float* out[2] = {buffer0, buffer1};
  if (room > 4096) {
    big0.resize(static_cast<size_t>(room));
    big1.resize(static_cast<size_t>(room));
    out[0] = big0.data();
    out[1] = big1.data();
  }
  const int made = swr_convert(resampler_.get(), reinterpret_cast<uint8_t**>(out), std::max(room, 1),
                               got ? const_cast<const uint8_t**>(decoded_->extended_data) : nullptr,
                               got ? decoded_->nb_samples : 0);
  if (got) av_frame_unref(decoded_.get());
  for (int i = 0; i < std::max(made, 0); ++i) {
    if (skip_ > 0) {
      --skip_;
      continue;
    }
    pending_[0].push_back(out[0][i]);
    pending_[1].push_back(out[1][i]);
  }
  return got || made > 0;
}

void AudioReader::Read(int32_t count, float* left, float* right) {
  const size_t want = static_cast<size_t>(count);
  // Decoding may run past what is asked; the surplus stays pending for the next call.
  while (!done_ && pending_[0].size() - pendingStart_ < want) {
    if (!Decode()) done_ = true;
  }
  const size_t have = std::min(want, pending_[0].size() - pendingStart_);
  std::copy_n(pending_[0].begin() + static_cast<ptrdiff_t>(pendingStart_), have, left);
  std::copy_n(pending_[1].begin() + static_cast<ptrdiff_t>(pendingStart_), have, right);
  // Reached only when the audio ran out: the part it could not cover becomes silence, which is the
  // whole request for a clip without audio.
  std::fill(left + have, left + want, 0.0f);
  std::fill(right + have, right + want, 0.0f);
  pendingStart_ += have;
  // Samples already read are erased only in large lumps, since each erase moves the rest of the
  // vector. With reads of 1920, pendingStart_ passes 65536 at the 35th (67200), and both channels
  // are then cut by the same amount.
  if (pendingStart_ > (1u << 16)) {
    for (std::vector<float>& channel : pending_) {
      channel.erase(channel.begin(), channel.begin() + static_cast<ptrdiff_t>(pendingStart_));
    }
    pendingStart_ = 0;
  }
}

}  // namespace peel_join

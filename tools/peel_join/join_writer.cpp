/*
 * Two encoders feed one output context. The constructor settles the container, opens the encoders,
 * then the file, and writes the header, for which each stream must already exist. WriteVideo and
 * WriteAudio stamp times from running counters and send frames to their encoder; Drain then
 * carries finished packets into the file through the shared packet_. Finish comes last and once:
 * it empties both encoders before the trailer is written and the file closed.
 */
#include "tools/peel_join/join_writer.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace peel_join {
namespace {

constexpr const char* kContainers = "use .mp4, .mkv or .mov";

}  // namespace

void OutputClose::operator()(AVFormatContext* f) const {
  // pb is still set when Finish did not get to close the file, such as after a throw; it has to be
  // closed before the context that holds it is freed.
  if (f->pb != nullptr) avio_closep(&f->pb);
  avformat_free_context(f);
}

JoinWriter::JoinWriter(const OutputSpec& spec) : spec_(spec) {
  const AVOutputFormat* format = av_guess_format(nullptr, spec.name.c_str(), nullptr);
  if (format == nullptr) {
    throw JoinError("cannot tell the container of " + spec.name + " from its name (" + kContainers + ")");
  }
  // Formats that say they cannot hold either codec, and picture sequences, are refused up front.
  const bool holds = (format->flags & AVFMT_NOFILE) == 0 &&
                     avformat_query_codec(format, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) != 0 &&
                     (spec.sampleRate == 0 ||
                      avformat_query_codec(format, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL) != 0);
  const std::string cannotHold = "--out " + spec.name + ": the " + format->name +
                                 " container cannot hold H.264 video and AAC sound (" + kContainers + ")";
  // A negative answer from avformat_query_codec means the format does not know, and passes here;
  // if the header then fails with EINVAL, the same message is thrown.
  if (!holds) throw JoinError(cannotHold);
  AVFormatContext* raw = nullptr;
  Check(avformat_alloc_output_context2(&raw, format, nullptr, spec.path.c_str()),
        "cannot write " + spec.name);
  output_.reset(raw);
  packet_ = NewPacket();
  OpenVideo();
  if (spec.sampleRate > 0) OpenAudio();
  Check(avio_open(&output_->pb, spec.path.c_str(), AVIO_FLAG_WRITE), "cannot write " + spec.name);
  AVDictionary* options = nullptr;
  if (std::string(format->name).find("mp4") != std::string::npos ||
      std::string(format->name).find("mov") != std::string::npos) {
    av_dict_set(&options, "movflags", "+faststart", 0);
  }
  const int written = avformat_write_header(output_.get(), &options);
  // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
  // before either check can throw.
  av_dict_free(&options);
  if (written == AVERROR(EINVAL)) throw JoinError(cannotHold);
  Check(written, "cannot write " + spec.name);
}

void JoinWriter::OpenVideo() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) throw JoinError("this FFmpeg has no libx264 encoder");
  video_.reset(avcodec_alloc_context3(codec));
  if (!video_) throw JoinError("out of memory for the encoder");
  AVCodecContext* c = video_.get();
  c->width = spec_.width;
  c->height = spec_.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame: 30000/1001 fps gives a time base of 1001/30000, so WriteVideo can use
  // the frame number as pts.
  c->time_base = av_inv_q(spec_.fps);
  c->framerate = spec_.fps;
  c->sample_aspect_ratio = AVRational{1, 1};
  c->colorspace = spec_.colour.matrix;
  c->color_primaries = spec_.colour.primaries;
  c->color_trc = spec_.colour.transfer;
  c->color_range = AVCOL_RANGE_MPEG;
  c->thread_count = 0;  // libx264's own choice, as the ffmpeg program asks
  // Containers such as MP4 keep the codec's headers once, outside the packets. The flag must be
  // set before avcodec_open2, which then fills the extradata that avcodec_parameters_from_context
  // copies to the stream.
  if (output_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "preset", spec_.preset.c_str(), 0);
  av_opt_set_double(c->priv_data, "crf", spec_.crf, 0);
  Check(avcodec_open2(c, codec, nullptr), "cannot open the H.264 encoder");
  videoStream_ = avformat_new_stream(output_.get(), nullptr);
  if (videoStream_ == nullptr) throw JoinError("out of memory for a stream");
  videoStream_->time_base = c->time_base;
  videoStream_->avg_frame_rate = spec_.fps;
  Check(avcodec_parameters_from_context(videoStream_->codecpar, c), "cannot write " + spec_.name);
}

void JoinWriter::OpenAudio() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) throw JoinError("this FFmpeg has no AAC encoder");
  audio_.reset(avcodec_alloc_context3(codec));
  if (!audio_) throw JoinError("out of memory for the encoder");
  AVCodecContext* c = audio_.get();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = spec_.sampleRate;
  av_channel_layout_default(&c->ch_layout, 2);
  c->time_base = AVRational{1, spec_.sampleRate};
  if (output_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(c, codec, nullptr), "cannot open the AAC encoder");
  audioStream_ = avformat_new_stream(output_.get(), nullptr);
  if (audioStream_ == nullptr) throw JoinError("out of memory for a stream");
  audioStream_->time_base = c->time_base;
  Check(avcodec_parameters_from_context(audioStream_->codecpar, c), "cannot write " + spec_.name);
}

// Every packet the encoder has ready, into the file.
void JoinWriter::Drain(AVCodecContext* encoder, AVStream* stream) {
  while (true) {
    const int got = avcodec_receive_packet(encoder, packet_.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    Check(got, "cannot encode " + spec_.name);
    // Writing the header may have changed the stream's time base: if 1/25 became 1/12800, pts 50
    // turns into 25600, still 2 seconds.
    av_packet_rescale_ts(packet_.get(), encoder->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    Check(av_interleaved_write_frame(output_.get(), packet_.get()), "cannot write " + spec_.name);
  }
}

void JoinWriter::WriteVideo(FramePtr frame) {
  frame->pts = videoFrames_++;
  // A decoded frame can still carry its clip's picture type, which libx264 would take as a forced
  // one; NONE leaves the choice to the encoder.
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  Check(avcodec_send_frame(video_.get(), frame.get()), "cannot encode " + spec_.name);
  Drain(video_.get(), videoStream_);
}

void JoinWriter::EncodeAudioFrame(int32_t count) {
  FramePtr frame = NewFrame();
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->nb_samples = count;
  frame->sample_rate = spec_.sampleRate;
  Check(av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout), "out of memory");
  Check(av_frame_get_buffer(frame.get(), 0), "out of memory for audio");
  for (int c = 0; c < 2; ++c) {
    std::copy_n(pending_[c].begin(), count, reinterpret_cast<float*>(frame->data[c]));
    pending_[c].erase(pending_[c].begin(), pending_[c].begin() + count);
  }
  // The time base is one sample, so pts is the number of samples sent before: 0, 1024, 2048 with
  // frames of 1024.
  frame->pts = audioSamples_;
  audioSamples_ += count;
  Check(avcodec_send_frame(audio_.get(), frame.get()), "cannot encode " + spec_.name);
  Drain(audio_.get(), audioStream_);
}

// A call may bring any count. With a frame size of 1024 and nothing pending, 1500 samples send one
// frame and leave 476 for the next call or Finish.
void JoinWriter::WriteAudio(const float* left, const float* right, int32_t count) {
  if (!audio_) return;
  pending_[0].insert(pending_[0].end(), left, left + count);
  pending_[1].insert(pending_[1].end(), right, right + count);
  const int32_t size = audio_->frame_size > 0 ? audio_->frame_size : 1024;
  while (static_cast<int32_t>(pending_[0].size()) >= size) EncodeAudioFrame(size);
}

void JoinWriter::Finish() {
  if (audio_) {
    // The remainder goes out as one short frame, which the encoder accepts only as the last one,
    // so no WriteAudio may follow.
    if (!pending_[0].empty()) EncodeAudioFrame(static_cast<int32_t>(pending_[0].size()));
    Check(avcodec_send_frame(audio_.get(), nullptr), "cannot encode " + spec_.name);
    Drain(audio_.get(), audioStream_);
  }
  Check(avcodec_send_frame(video_.get(), nullptr), "cannot encode " + spec_.name);
  Drain(video_.get(), videoStream_);
  Check(av_write_trailer(output_.get()), "cannot write " + spec_.name);
  // Closing writes out what is still buffered, so its result is checked too; it also sets pb to
  // null, which keeps OutputClose from closing it again.
  Check(avio_closep(&output_->pb), "cannot write " + spec_.name);
}

}  // namespace peel_join

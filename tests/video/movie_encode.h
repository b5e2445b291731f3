// A movie made with FFmpeg's encoders (MPEG-4 unless another is asked for): `frames`
// pictures of width by height in one colour, at `fps`, written to an MP4 file; with a
// tone above 0 Hz, a mono AAC sound track of that sine, as long as the pictures.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillon::test {

// False when the movie could not be made. The colour is given as Y, U and V.
inline bool encodeMovie(const std::string& path, int width, int height, int frames, int fps, uint8_t y, uint8_t u,
                        uint8_t v, AVCodecID id = AV_CODEC_ID_MPEG4, int toneHz = 0) {
  const AVCodec* encoder = avcodec_find_encoder(id);
  AVFormatContext* format = nullptr;
  // Naming the muxer makes the file MP4 whatever the extension of the path. On either failure
  // nothing has been allocated that needs freeing.
  if (encoder == nullptr || avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0) return false;
  AVCodecContext* codec = avcodec_alloc_context3(encoder);
  codec->width = width;
  codec->height = height;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one picture, so the picture's index serves as its timestamp: at 25 fps, picture 50
  // is shown at 2 s.
  codec->time_base = {1, fps};
  codec->framerate = {fps, 1};
  codec->bit_rate = 200000;
  codec->gop_size = 5;
  // The muxer wants the codec's setup data in the file header rather than in the packets; the
  // encoder must know this before it is opened.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVStream* stream = avformat_new_stream(format, nullptr);
  // From here a failure only clears `ok`: later stages are skipped and control still reaches the
  // clean-up at the end. The parameters are copied after opening, when the encoder has filled them
  // in.
  bool ok = avcodec_open2(codec, encoder, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
  stream->time_base = codec->time_base;
  constexpr int kToneRate = 44100;
  AVCodecContext* sound = nullptr;
  AVStream* soundStream = nullptr;
  if (ok && toneHz > 0) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    sound = aac != nullptr ? avcodec_alloc_context3(aac) : nullptr;
    ok = sound != nullptr;
    if (ok) {
      sound->sample_rate = kToneRate;
      sound->sample_fmt = AV_SAMPLE_FMT_FLTP;
      sound->bit_rate = 96000;
      sound->time_base = {1, kToneRate};
      av_channel_layout_default(&sound->ch_layout, 1);
      if (format->oformat->flags & AVFMT_GLOBALHEADER) sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      soundStream = avformat_new_stream(format, nullptr);
      ok = avcodec_open2(sound, aac, nullptr) >= 0 &&
           avcodec_parameters_from_context(soundStream->codecpar, sound) >= 0;
      soundStream->time_base = sound->time_base;
    }
  }
  // Both streams must exist before the header is written, and writing it may change their time
  // bases.
  ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // Takes packets until the encoder wants more input or has ended. Timestamps go from encoder
  // ticks to stream ticks: at 25 fps and a stream base of 1/12800, 3 becomes 1536. The
  // interleaving write takes over the packet's data and leaves it blank for reuse.
  auto drainOf = [&](AVCodecContext* from, AVStream* to) {
    while (avcodec_receive_packet(from, packet) == 0) {
      av_packet_rescale_ts(packet, from->time_base, to->time_base);
      packet->stream_index = to->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  auto drain = [&] { drainOf(codec, stream); };
  for (int i = 0; ok && i < frames; ++i) {
    frame->format = codec->pix_fmt;
    frame->width = width;
    frame->height = height;
    // Rows may be padded beyond the width, so the fills below step by linesize.
    av_frame_get_buffer(frame, 0);
    for (int row = 0; row < height; ++row) std::fill_n(frame->data[0] + row * frame->linesize[0], width, y);
    // In 4:2:0 the U and V planes have half the width and height: 32 by 24 for a 64 by 48 picture.
    for (int row = 0; row < height / 2; ++row) {
      std::fill_n(frame->data[1] + row * frame->linesize[1], width / 2, u);
      std::fill_n(frame->data[2] + row * frame->linesize[2], width / 2, v);
    }
    frame->pts = i;
    avcodec_send_frame(codec, frame);
    // Drops only this reference, as the encoder keeps its own, and resets the fields, which is why
    // each round sets them again.
    av_frame_unref(frame);
    drain();
  }
  if (ok) {
    // A null frame ends the input and releases the pictures the encoder still holds back.
    avcodec_send_frame(codec, nullptr);
    drain();
  }
  if (ok && sound != nullptr) {
    // Multiplied before dividing, to keep the fraction: 10 pictures at 25 fps need 17640 samples.
    // The loop sends whole frames, so with 1024 samples each it sends 18, or 18432 samples.
    const int64_t total = int64_t(frames) * kToneRate / fps;
    for (int64_t t = 0; t < total; t += sound->frame_size) {
      frame->format = sound->sample_fmt;
      frame->nb_samples = sound->frame_size;
      frame->sample_rate = kToneRate;
      av_channel_layout_copy(&frame->ch_layout, &sound->ch_layout);
      av_frame_get_buffer(frame, 0);
      float* samples = reinterpret_cast<float*>(frame->data[0]);
      // The phase comes from the position in the whole track, t + k, so the sine runs on without a
      // jump between frames.
      for (int k = 0; k < sound->frame_size; ++k)
        samples[k] = 0.5f * float(std::sin(2 * M_PI * toneHz * double(t + k) / kToneRate));
      frame->pts = t;
      avcodec_send_frame(sound, frame);
      av_frame_unref(frame);
      drainOf(sound, soundStream);
    }
    avcodec_send_frame(sound, nullptr);
    drainOf(sound, soundStream);
  }
  // Writes the index of the samples, without which an MP4 file cannot be played; the output must
  // still be open.
  if (ok) av_write_trailer(format);
  avcodec_free_context(&sound);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  if (format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

// The bytes of such a movie, made at `path` and read back; the file is removed. Empty
// when the movie could not be made.
inline std::vector<uint8_t> encodeMovieBytes(const std::string& path, int width, int height, int frames, int fps,
                                             uint8_t y, uint8_t u, uint8_t v, AVCodecID id = AV_CODEC_ID_MPEG4) {
  std::vector<uint8_t> bytes;
  if (encodeMovie(path, width, height, frames, fps, y, u, v, id)) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Also runs after a failed encoding, which may have left a partial file. The reading stream is
  // already closed by then.
  std::remove(path.c_str());
  return bytes;
}

}  // namespace quillon::test

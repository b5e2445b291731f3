// Tiny compressed fixtures made in the test with FFmpeg's encoders: a sine of `hz` for
// `ms` milliseconds, mono 16-bit in, as the bytes of an MP3 or ADTS AAC stream.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quillon::test {

// Empty when the encoder is missing.
inline std::vector<uint8_t> encodeSine(const char* encoderName, const char* container, double hz, uint32_t ms,
                                       int rate = 44100) {
  std::vector<uint8_t> out;
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
  if (encoder == nullptr) return out;
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, container, nullptr) < 0) return out;
  AVCodecContext* codec = avcodec_alloc_context3(encoder);
  codec->sample_rate = rate;
  av_channel_layout_default(&codec->ch_layout, 1);
  // Takes the first format the encoder lists, and the sample loop below writes in whichever that
  // is.
  codec->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  codec->bit_rate = 96000;
  // One tick is one sample, so a frame's pts is simply the index of its first sample.
  codec->time_base = {1, rate};
  AVStream* stream = avformat_new_stream(format, nullptr);
  if (avcodec_open2(codec, encoder, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, codec) < 0 ||
      avio_open_dyn_buf(&format->pb) < 0 || avformat_write_header(format, nullptr) < 0) {
    avcodec_free_context(&codec);
    avformat_free_context(format);
    return out;
  }
  stream->time_base = codec->time_base;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // Widened before the multiplication so that long durations do not overflow; 250 ms at 44100 Hz
  // gives 11025 samples.
  const int64_t total = int64_t(rate) * ms / 1000;
  // An encoder that reports 0 sets no frame size, and then 1024 is used.
  const int size = codec->frame_size > 0 ? codec->frame_size : 1024;
  // Writes out the packets that are ready and stops when the encoder wants more input or has
  // ended. The write takes over the packet's data, so the same packet can be used again.
  auto drain = [&] {
    while (avcodec_receive_packet(codec, packet) == 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  for (int64_t at = 0; at < total; at += size) {
    // The last frame may be short: with frames of 1152, 44100 samples make 38 full ones and one of
    // 324.
    frame->nb_samples = int(std::min<int64_t>(size, total - at));
    // The unref at the end of each round clears these fields, and av_frame_get_buffer needs them
    // to size the buffer.
    frame->format = codec->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    frame->sample_rate = rate;
    frame->pts = at;
    av_frame_get_buffer(frame, 0);
    for (int i = 0; i < frame->nb_samples; ++i) {
      // Counting from `at` keeps the sine's phase unbroken across frames. The peak is half of full
      // scale.
      const double v = 0.5 * std::sin(2 * std::numbers::pi * hz * double(at + i) / rate);
      // With one channel, planar and packed samples lie alike in data[0].
      if (codec->sample_fmt == AV_SAMPLE_FMT_FLTP || codec->sample_fmt == AV_SAMPLE_FMT_FLT)
        reinterpret_cast<float*>(frame->data[0])[i] = float(v);
      else if (codec->sample_fmt == AV_SAMPLE_FMT_S32P || codec->sample_fmt == AV_SAMPLE_FMT_S32)
        reinterpret_cast<int32_t*>(frame->data[0])[i] = int32_t(v * 2147483647.0);
      else
        reinterpret_cast<int16_t*>(frame->data[0])[i] = int16_t(v * 32767.0);
    }
    avcodec_send_frame(codec, frame);
    av_frame_unref(frame);
    drain();
  }
  // A null frame tells the encoder that the input is over, so the drain after it gets the packets
  // still held back.
  avcodec_send_frame(codec, nullptr);
  drain();
  av_write_trailer(format);
  uint8_t* bytes = nullptr;
  // Comes after the trailer, which still writes to this buffer. The bytes now belong to this
  // function, which frees them once copied.
  const int length = avio_close_dyn_buf(format->pb, &bytes);
  format->pb = nullptr;
  out.assign(bytes, bytes + length);
  av_free(bytes);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  avformat_free_context(format);
  return out;
}

}  // namespace quillon::test

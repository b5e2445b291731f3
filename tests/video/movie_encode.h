// A movie made with FFmpeg's encoders (MPEG-4 unless another is asked for): `frames`
// pictures of width by height in one colour, at `fps`, written to an MP4 file.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillon::test {

// False when the movie could not be made. The colour is given as Y, U and V.
inline bool encodeMovie(const std::string& path, int width, int height, int frames, int fps, uint8_t y, uint8_t u,
                        uint8_t v, AVCodecID id = AV_CODEC_ID_MPEG4) {
  const AVCodec* encoder = avcodec_find_encoder(id);
  AVFormatContext* format = nullptr;
  if (encoder == nullptr || avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0) return false;
  AVCodecContext* codec = avcodec_alloc_context3(encoder);
  codec->width = width;
  codec->height = height;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  codec->time_base = {1, fps};
  codec->framerate = {fps, 1};
  codec->bit_rate = 200000;
  codec->gop_size = 5;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVStream* stream = avformat_new_stream(format, nullptr);
  bool ok = avcodec_open2(codec, encoder, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
  stream->time_base = codec->time_base;
  ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(codec, packet) == 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  for (int i = 0; ok && i < frames; ++i) {
    frame->format = codec->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    for (int row = 0; row < height; ++row) std::fill_n(frame->data[0] + row * frame->linesize[0], width, y);
    for (int row = 0; row < height / 2; ++row) {
      std::fill_n(frame->data[1] + row * frame->linesize[1], width / 2, u);
      std::fill_n(frame->data[2] + row * frame->linesize[2], width / 2, v);
    }
    frame->pts = i;
    avcodec_send_frame(codec, frame);
    av_frame_unref(frame);
    drain();
  }
  if (ok) {
    avcodec_send_frame(codec, nullptr);
    drain();
    av_write_trailer(format);
  }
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
  std::remove(path.c_str());
  return bytes;
}

}  // namespace quillon::test

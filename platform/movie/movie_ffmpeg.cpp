// The FFmpeg movie backend: the first video stream decoded in order, each picture
// scaled to 32 bits with libswscale and drawn aspect-fit.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "platform/movie/movie.h"

namespace quillon::platform {

namespace {

// Plays the first suitable video stream of a file as single pictures scaled into the caller's
// buffer. A successful open must come first: it sets up the demuxer, the decoder and the two
// frames, and works out the length and the picture interval. Each render then has advanceTo decode
// forward to the picture due, and scales that one. Two frames carry the state between calls: the
// picture held, and the one decoded after it, whose time tells when the held one is over.
class FFmpegMovie : public MovieSource {
 public:
  ~FFmpegMovie() override {
    // Each of these calls accepts a null pointer, so an open that gave up halfway is cleaned up
    // here too.
    sws_freeContext(sws_);
    av_frame_free(&next_);
    av_frame_free(&shown_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  bool open(const std::string& path) noexcept {
    if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) {
      format_ = nullptr;
      return false;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ < 0 || decoder == nullptr) return false;
    codec_ = avcodec_alloc_context3(decoder);
    if (codec_ == nullptr || avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0 ||
        avcodec_open2(codec_, decoder, nullptr) < 0)
      return false;
    packet_ = av_packet_alloc();
    next_ = av_frame_alloc();
    shown_ = av_frame_alloc();
    if (packet_ == nullptr || next_ == nullptr || shown_ == nullptr) return false;
    const AVStream* s = format_->streams[stream_];
    // The container's length comes first, in microseconds: 12500000 gives 12500 ms. Failing that
    // the stream's own is used, and with neither the length stays 0.
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
      durationMs_ = uint64_t(av_rescale(format_->duration, 1000, AV_TIME_BASE));
    else if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
      durationMs_ = uint64_t(av_rescale_q(s->duration, s->time_base, AVRational{1, 1000}));
    // Milliseconds per picture, rounded to the nearest: 24 pictures a second give 42. At least 1,
    // because 0 would tell the player that the movie has no pictures; 40 when no rate is known.
    const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    intervalMs_ = rate.num > 0 ? uint64_t(std::max<int64_t>(1, av_rescale(1000, rate.den, rate.num))) : 40;
    return true;
  }

  uint64_t durationMs() const noexcept override { return durationMs_; }
  uint64_t frameIntervalMs() const noexcept override { return intervalMs_; }

  bool render(uint64_t ms, uint32_t width, uint32_t height, uint32_t* out) noexcept override {
    if (!advanceTo(ms) || shown_->width <= 0 || shown_->height <= 0) return false;
    // The scaler writes only the fitted rectangle, so the bars must be painted first.
    std::fill(out, out + size_t(width) * height, 0xFF000000u);
    // Aspect fit: the whole picture, centred, black bars on the sides left over.
    const double fit = std::min(double(width) / shown_->width, double(height) / shown_->height);
    // A 1280 by 720 picture in a 640 by 480 view has fit 0.5: it becomes 640 by 360 at x 0, y 60.
    // The lower bound of 1 keeps a very thin picture from having no size.
    const int w = std::max(1, int(shown_->width * fit));
    const int h = std::max(1, int(shown_->height * fit));
    const int x = (int(width) - w) / 2;
    const int y = (int(height) - h) / 2;
    // The context is reused while sizes and format stay the same and replaced otherwise, so the
    // result must be stored back.
    sws_ = sws_getCachedContext(sws_, shown_->width, shown_->height, AVPixelFormat(shown_->format), w, h,
                                AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return false;
    // Starts at the rectangle's top left corner, while the stride stays that of the whole buffer.
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(out + size_t(y) * width + x), nullptr, nullptr, nullptr};
    const int strides[4] = {int(width * 4), 0, 0, 0};
    sws_scale(sws_, shown_->data, shown_->linesize, 0, shown_->height, planes, strides);
    return true;
  }

 private:
  int64_t msOf(const AVFrame* f) const noexcept {
    const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    // A picture without a time counts as due at 0, so it is never held back as too early.
    if (pts == AV_NOPTS_VALUE) return 0;
    return av_rescale_q(pts, format_->streams[stream_]->time_base, AVRational{1, 1000});
  }

  // Decodes forward until the picture due at `ms` is held (the one after it waits in
  // next_); from the start again when asked for an earlier time than the one held.
  bool advanceTo(uint64_t ms) noexcept {
    if (have_ && int64_t(ms) < shownMs_) {
      if (av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0) return true;
      // The decoder still holds pictures from before the seek and may have been drained; flushing
      // drops them and lets it take packets again. If the seek fails, the held picture simply
      // stays.
      avcodec_flush_buffers(codec_);
      have_ = haveNext_ = drained_ = false;
      av_frame_unref(next_);
    }
    while (true) {
      if (haveNext_) {
        // With pictures at 0, 40 and 80 and ms 50, 40 replaces 0 and 80 waits. The first picture
        // is taken whatever its time, so that there is something to show.
        if (have_ && nextMs_ > int64_t(ms)) return true;
        av_frame_unref(shown_);
        av_frame_move_ref(shown_, next_);
        shownMs_ = nextMs_;
        have_ = true;
        haveNext_ = false;
        continue;
      }
      const int got = avcodec_receive_frame(codec_, next_);
      if (got == 0) {
        haveNext_ = true;
        nextMs_ = msOf(next_);
        continue;
      }
      // Anything but a request for more input ends the decoding; past the last picture that one
      // stays held.
      if (got != AVERROR(EAGAIN) || drained_) return have_;
      if (av_read_frame(format_, packet_) < 0) {
        drained_ = true;
        // A null packet makes the decoder give out the pictures it has kept back.
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
    }
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwsContext* sws_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* next_ = nullptr;
  AVFrame* shown_ = nullptr;
  int64_t nextMs_ = 0;
  bool haveNext_ = false;
  int stream_ = -1;
  uint64_t durationMs_ = 0;
  uint64_t intervalMs_ = 40;
  int64_t shownMs_ = 0;
  bool have_ = false;
  bool drained_ = false;
};

}  // namespace

std::unique_ptr<MovieSource> movieOpenFFmpeg(const std::string& path) noexcept {
  auto movie = std::make_unique<FFmpegMovie>();
  if (!movie->open(path)) return nullptr;
  return movie;
}

}  // namespace quillon::platform

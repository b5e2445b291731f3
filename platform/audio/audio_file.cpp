// Audio files decoded with FFmpeg: a path or the caller's read procedures (through a
// custom I/O context) give 16-bit interleaved PCM at the file's own rate, one frame a
// packet, read by packet number.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <vector>

#include "platform/audio/audio.h"

namespace quillon::platform {

namespace {

// Opens a sound by path or through read procedures and hands out 16-bit frames numbered from zero.
// Opening picks one audio stream, its decoder and a converter; a read then pulls packets through
// both into a sample buffer and copies from its front. The buffer and the number of its first
// frame move together, so a read going forward continues where the last one ended, while one going
// back decodes again from the beginning. A file that fails to open is deleted, so callers get only
// opened ones.
constexpr int kIOBufferBytes = 4096;

}  // namespace

// Holds no lock: reads move the shared decoder position, so calls on one file must not overlap.
class AudioFile {
 public:
  // Also runs after a half-finished open; the FFmpeg free functions accept members that are still
  // null. The I/O context goes last, because closing the format does not free a custom one, and
  // its buffer is freed through the context since FFmpeg may have replaced the first allocation.
  ~AudioFile() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    if (io_ != nullptr) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }

  int open(const char* path) noexcept {
    format_ = avformat_alloc_context();
    if (format_ == nullptr) return kAudioFileUnspecifiedError;
    if (io_ != nullptr) {
      format_->pb = io_;
      format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    if (avformat_open_input(&format_, path, nullptr, nullptr) < 0) {
      // FFmpeg has already freed the context when opening fails, so the destructor must not see it
      // again.
      format_ = nullptr;
      return kAudioFileInvalidFile;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) return kAudioFileInvalidFile;
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0 || decoder == nullptr) return kAudioFileUnsupportedType;
    codec_ = avcodec_alloc_context3(decoder);
    if (codec_ == nullptr ||
        avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0 ||
        avcodec_open2(codec_, decoder, nullptr) < 0)
      return kAudioFileUnsupportedType;
    const int channels = codec_->ch_layout.nb_channels;
    if (channels <= 0 || codec_->sample_rate <= 0) return kAudioFileUnsupportedType;
    // Sources with more than two channels are mixed down to two by the resampler, so the rest of
    // the class handles only mono and stereo.
    channels_ = channels >= 2 ? 2 : 1;
    rate_ = codec_->sample_rate;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (packet_ == nullptr || frame_ == nullptr || !makeResampler()) return kAudioFileUnspecifiedError;
    return 0;
  }

  // The I/O context must exist before open() runs, which attaches it to the format. With no path
  // to go by, the container is recognised from its content.
  int openCallbacks(const AudioFileCallbacks& callbacks) noexcept {
    callbacks_ = callbacks;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
    if (buffer == nullptr) return kAudioFileUnspecifiedError;
    io_ = avio_alloc_context(buffer, kIOBufferBytes, 0, this, &AudioFile::ioRead, nullptr, &AudioFile::ioSeek);
    if (io_ == nullptr) {
      // The context takes over the buffer only when it is made; until then it must be freed here.
      av_free(buffer);
      return kAudioFileUnspecifiedError;
    }
    return open(nullptr);
  }

  AudioFormat format() const noexcept {
    AudioFormat f;
    f.sampleRate = double(rate_);
    f.formatFlags = 12;
    // One packet is one frame: 2 bytes for mono, 4 for stereo.
    f.bytesPerPacket = f.bytesPerFrame = 2 * channels_;
    f.framesPerPacket = 1;
    f.channels = channels_;
    f.bitsPerChannel = 16;
    return f;
  }

  // Prefers the stream's own duration, in its time base: 441000 ticks of 1/44100 s give 10000 ms.
  // Otherwise the container's is used, and -1 means neither is known.
  int64_t durationMs() const noexcept {
    const AVStream* s = format_->streams[stream_];
    if (s->duration != AV_NOPTS_VALUE && s->duration >= 0)
      return av_rescale_q(s->duration, s->time_base, AVRational{1, 1000});
    if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0)
      return av_rescale(format_->duration, 1000, AV_TIME_BASE);
    return -1;
  }

  // On entry `*packets` is the number wanted, on return the number delivered. Fewer, or zero, with
  // result 0 means that the sound ended.
  int read(int64_t start, uint32_t* packets, void* out, uint32_t* bytes) noexcept {
    const uint32_t want = *packets;
    *packets = 0;
    *bytes = 0;
    if (start < 0) return kAudioFileInvalidPacketOffset;
    // Decoding only runs forward, so an earlier frame is reached by starting over.
    if (start < next_ && !rewind()) return kAudioFileUnspecifiedError;
    // Frames before the one asked for are decoded and dropped.
    while (next_ < start) {
      if (pending_.empty() && !decodeMore()) return 0;
      const size_t frames = pending_.size() / channels_;
      // With next_ at 0, 1152 frames pending and start at 1000, 1000 frames are dropped and 152
      // stay for the copy below.
      const size_t drop = size_t(start - next_) < frames ? size_t(start - next_) : frames;
      pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(drop * channels_));
      next_ += int64_t(drop);
    }
    auto* dst = static_cast<int16_t*>(out);
    uint32_t done = 0;
    while (done < want) {
      if (pending_.empty() && !decodeMore()) break;
      const size_t frames = pending_.size() / channels_;
      // Takes what is left to deliver or what is pending, whichever is less; the remainder stays
      // in pending_ for the next read.
      const size_t take = want - done < frames ? want - done : frames;
      std::memcpy(dst + size_t(done) * channels_, pending_.data(), take * channels_ * 2);
      pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(take * channels_));
      done += uint32_t(take);
      next_ += int64_t(take);
    }
    *packets = done;
    *bytes = done * channels_ * 2;
    return 0;
  }

 private:
  static int ioRead(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<AudioFile*>(opaque);
    uint32_t actual = 0;
    const int result = self->callbacks_.read(self->callbacks_.user, self->ioPosition_, uint32_t(size), buffer, &actual);
    // An end-of-file result is no error here, as it can come with the last bytes. Of a 10000-byte
    // source, the read at 8192 brings 1808 bytes, and only the read after it, with none, reports
    // the end.
    if (result != 0 && result != kAudioFileEndOfFile) return AVERROR(EIO);
    self->ioPosition_ += actual;
    return actual == 0 ? AVERROR_EOF : int(actual);
  }

  // Moves only ioPosition_, which the next ioRead passes to the caller's procedure. A size query
  // answers without moving it, and the force flag is masked off so that it does not hide the kind
  // of seek.
  static int64_t ioSeek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<AudioFile*>(opaque);
    const int64_t size = self->callbacks_.getSize(self->callbacks_.user);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size;
      case SEEK_SET: break;
      case SEEK_CUR: offset += self->ioPosition_; break;
      case SEEK_END: offset += size; break;
      default: return -1;
    }
    if (offset < 0) return -1;
    self->ioPosition_ = offset;
    return offset;
  }

  // Converts the decoder's sample format and channel layout to interleaved 16-bit, keeping the
  // rate. It is also called on rewind, so that samples held from the old position do not leak into
  // the new one.
  bool makeResampler() noexcept {
    swr_free(&swr_);
    AVChannelLayout layout;
    av_channel_layout_default(&layout, int(channels_));
    const int result = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_S16, rate_, &codec_->ch_layout,
                                           codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    return result >= 0 && swr_init(swr_) >= 0;
  }

  bool rewind() noexcept {
    // Tries a plain seek to the start first, then a seek that accepts any position at or before
    // zero.
    if (av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format_, stream_, INT64_MIN, 0, 0, 0) < 0)
      return false;
    // Drops the decoder's buffered frames and lets it take packets again after it was drained.
    avcodec_flush_buffers(codec_);
    if (!makeResampler()) return false;
    pending_.clear();
    next_ = 0;
    drained_ = false;
    return true;
  }

  // Appends the next decoded frames to pending_; false at the end of the stream.
  bool decodeMore() noexcept {
    while (true) {
      const int got = avcodec_receive_frame(codec_, frame_);
      if (got == 0) {
        appendFrame();
        av_frame_unref(frame_);
        // The converter may give nothing for a frame; going round again keeps an empty buffer from
        // being taken for the end.
        if (!pending_.empty()) return true;
        continue;
      }
      if (got == AVERROR_EOF) return false;
      if (got != AVERROR(EAGAIN)) return false;
      // No packets are left to send, so a decoder asking for more input has finished.
      if (drained_) return false;
      const int r = av_read_frame(format_, packet_);
      if (r < 0) {
        drained_ = true;
        // A null packet makes the decoder give out the frames it still holds, which the loop then
        // collects.
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      // Packets of other streams, such as cover art, are skipped.
      if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
    }
  }

  void appendFrame() noexcept {
    // This is an upper bound, so the buffer is grown to it and then cut to what was really made; a
    // failed conversion leaves pending_ as it was.
    const int out = swr_get_out_samples(swr_, frame_->nb_samples);
    if (out <= 0) return;
    const size_t at = pending_.size();
    pending_.resize(at + size_t(out) * channels_);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pending_.data() + at);
    const int made = swr_convert(swr_, &dst, out, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    pending_.resize(at + size_t(made > 0 ? made : 0) * channels_);
  }

  // Copied with its `user` pointer, which must stay valid until the file is closed.
  AudioFileCallbacks callbacks_{};
  int64_t ioPosition_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  int rate_ = 0;
  uint32_t channels_ = 1;
  std::vector<int16_t> pending_;
  int64_t next_ = 0;  // the frame number of pending_'s first frame
  bool drained_ = false;
};

namespace {

// Takes ownership of `file`: it is deleted on failure and passed to the caller on success.
int finishOpen(AudioFile* file, int result, AudioFile** out) noexcept {
  if (result != 0) {
    delete file;
    return result;
  }
  *out = file;
  return 0;
}

// Borrows the bytes, which must outlive the file reading them.
struct MemorySource {
  const uint8_t* data;
  int64_t size;
};

int memoryRead(void* user, int64_t position, uint32_t count, void* out, uint32_t* actual) noexcept {
  const auto* m = static_cast<const MemorySource*>(user);
  *actual = 0;
  if (position >= m->size) return kAudioFileEndOfFile;
  const int64_t end = position + count < m->size ? position + count : m->size;
  std::memcpy(out, m->data + position, size_t(end - position));
  *actual = uint32_t(end - position);
  return position + count > m->size ? kAudioFileEndOfFile : 0;
}

int64_t memorySize(void* user) noexcept { return static_cast<const MemorySource*>(user)->size; }

}  // namespace

int audioFileOpenPath(const std::string& path, AudioFile** out) noexcept {
  if (out == nullptr) return kAudioFileUnspecifiedError;
  *out = nullptr;
  auto* file = new (std::nothrow) AudioFile();
  if (file == nullptr) return kAudioFileUnspecifiedError;
  return finishOpen(file, file->open(path.c_str()), out);
}

int audioFileOpenWithCallbacks(const AudioFileCallbacks& callbacks, AudioFile** out) noexcept {
  if (out == nullptr || callbacks.read == nullptr || callbacks.getSize == nullptr) return kAudioFileUnspecifiedError;
  *out = nullptr;
  auto* file = new (std::nothrow) AudioFile();
  if (file == nullptr) return kAudioFileUnspecifiedError;
  return finishOpen(file, file->openCallbacks(callbacks), out);
}

void audioFileClose(AudioFile* file) noexcept { delete file; }

// Needs a file from a successful open; null is not checked.
AudioFormat audioFileDataFormat(const AudioFile* file) noexcept { return file->format(); }

int64_t audioFileDurationMs(const AudioFile* file) noexcept { return file->durationMs(); }

int audioFileReadPackets(AudioFile* file, int64_t start, uint32_t* packets, void* out, uint32_t* bytes) noexcept {
  // `out` may be null only when no packets are asked for.
  if (file == nullptr || packets == nullptr || bytes == nullptr || (out == nullptr && *packets != 0))
    return kAudioFileUnspecifiedError;
  return file->read(start, packets, out, bytes);
}

// Gives -1 both when the file cannot be opened and when its duration is unknown.
int64_t audioDurationMsOfFile(const std::string& path) noexcept {
  AudioFile* file = nullptr;
  if (audioFileOpenPath(path, &file) != 0) return -1;
  const int64_t ms = file->durationMs();
  delete file;
  return ms;
}

int64_t audioDurationMsOfData(const void* data, size_t size) noexcept {
  if (data == nullptr || size == 0) return -1;
  MemorySource source{static_cast<const uint8_t*>(data), int64_t(size)};
  AudioFile* file = nullptr;
  if (audioFileOpenWithCallbacks({memoryRead, memorySize, &source}, &file) != 0) return -1;
  const int64_t ms = file->durationMs();
  // The file is deleted while `source` still exists, since it reads through a pointer to it.
  delete file;
  return ms;
}

}  // namespace quillon::platform

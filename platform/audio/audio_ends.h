// The ends of the audio queues: where played buffers go and where recorded ones come from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon::platform {

// A played buffer of interleaved samples, with the queue's gain. It starts `framesBefore`
// frames (at `rate`) after the queue started at `startMs`; the WAV end sums the buffers
// of all queues that overlap in time and clamps the sums to 16 bits.
void audioOutputPlay(const int16_t* samples, size_t frames, uint32_t channels, uint32_t rate, float gain,
                     uint64_t startMs, uint64_t framesBefore) noexcept;
// An output queue starts at `startMs` on the clock, at `rate` with `channels`: the WAV
// file is made then when it is not yet, silent up to that time, so a run that ends
// before a buffer of its sound has played still leaves its file.
void audioOutputStarted(uint32_t channels, uint32_t rate, uint64_t startMs) noexcept;
// Fills a recorded buffer; `firstFrame` counts the frames the queue recorded before.
void audioInputFill(int16_t* samples, size_t frames, uint32_t channels, uint32_t rate, uint64_t firstFrame) noexcept;

}  // namespace quillon::platform

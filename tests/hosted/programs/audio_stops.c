/* Walks where the audio stop event runs, on channel 3 made current. First the calls
 * that stop the channel while every registration of the event is the calling thread's:
 * qmoAudioStop, a play from memory, a play of a file, a play of the movie beside the
 * program ("rom://hosted_audio_stops.mp4") and a play of it from memory (refused, after
 * it stopped the channel). Each starts with a looping WAV playing; one line each: the
 * call's answer, the events that came inside it, the events in all, the channel the
 * last one named. Then, once a second thread registered too, a stop: the event is
 * queued for both and each hears it inside its own yield. Last, a short WAV played to
 * its end with both threads registered: each hears the play's stop and the end inside
 * its own yield. */
#include "stops.h"
#include "wav.h"

#define MOVIE "rom://hosted_audio_stops.mp4"
#define CHANNEL 3

static volatile int channel[2];

static int32_t onStop(void* systemData, void* userData) {
  const int t = (int)(intptr_t)userData;
  channel[t] = *(const int32_t*)systemData;
  heard(t);
  return 0;
}

static uint8_t gWav[44 + 16000];

static int32_t stopCall(void) {
  qmoAudioStop();
  return 0;
}
static int32_t playFromMemory(void) { return qmoAudioPlayFromBuffer(gWav, sizeof gWav, 1); }
static int32_t playFile(void) { return qmoAudioPlay("ram://audio_stops.wav", 1); }
static int32_t playMovie(void) { return qmoVideoPlay(MOVIE, 1, 0, 0, 32, 32); }
static int32_t playMovieFromMemory(void) { return qmoVideoPlayFromBuffer(gMovie, gMovieSize, 1, 0, 0, 32, 32); }

static int32_t (*const kStoppers[])(void) = {stopCall, playFromMemory, playFile, playMovie, playMovieFromMemory};
#define STOPPERS (int)(sizeof kStoppers / sizeof kStoppers[0])

int main(void) {
  if (!readMovie(MOVIE)) return 1;
  wavHeader(gWav, 8000, 16000); /* a second of silence */
  const qmoFile wav = qmoFileOpen("ram://audio_stops.wav", "wb");
  if (wav == 0 || qmoFileWrite(gWav, 1, sizeof gWav, wav) != sizeof gWav) return 3;
  qmoFileClose(wav);
  if (qmoAudioSetInt(QMO_AUDIO_CHANNEL, CHANNEL) != QMO_SUCCESS) return 4;

  qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, onStop, (void*)(intptr_t)0);
  for (int k = 0; k < STOPPERS; ++k) {
    if (qmoAudioPlayFromBuffer(gWav, sizeof gWav, 0) != QMO_SUCCESS) return 10 + k;
    for (int i = 0; i < 3; ++i) yieldOnce(0);
    events[0] = 0, channel[0] = -1;
    inCall = 1;
    const int32_t answer = kStoppers[k]();
    inCall = 0;
    const int32_t inside = events[0];
    for (int i = 0; i < 3; ++i) yieldOnce(0);
    say("audio stops: call, answer, inside it, in all, channel", 5, (int32_t)k, answer, inside, (int32_t)events[0],
        (int32_t)channel[0]);
    qmoVideoStop();
    qmoAudioStop();
    for (int i = 0; i < 3; ++i) yieldOnce(0);
  }

  const qmoThreadHandle second = startSecondThread(qmoAudioRegister, QMO_AUDIO_CALLBACK_STOPPED, onStop);
  if (second == 0) return 6;

  /* A stop: queued for both threads. */
  events[0] = events[1] = 0;
  if (qmoAudioPlayFromBuffer(gWav, sizeof gWav, 0) != QMO_SUCCESS) return 7;
  for (int i = 0; i < 6000 && (events[0] == 0 || events[1] == 0); ++i) yieldOnce(0);
  events[0] = events[1] = outsideYield[0] = outsideYield[1] = 0;
  channel[0] = channel[1] = -1;
  inCall = 1;
  qmoAudioStop();
  inCall = 0;
  int32_t inside = events[0];
  for (int i = 0; i < 6000 && (events[0] == 0 || events[1] == 0); ++i) yieldOnce(0);
  say("audio stops: two threads, a stop: inside it, main, other, outside a yield, channels", 7, inside,
      (int32_t)events[0], (int32_t)events[1], (int32_t)outsideYield[0], (int32_t)outsideYield[1], (int32_t)channel[0],
      (int32_t)channel[1]);

  /* A play (its stop of the idle channel, queued for both) and its end, noticed by the
     player's own thread. */
  if (qmoAudioPlayFromBuffer(gWav, sizeof gWav, 1) != QMO_SUCCESS) return 8;
  for (int i = 0; i < 6000 && (events[0] < 3 || events[1] < 3); ++i) yieldOnce(0);
  for (int i = 0; i < 3; ++i) yieldOnce(0);
  done = 1;
  threads.join(second, NULL);
  say("audio stops: two threads, a play to its end: main, other, outside a yield, channels", 6,
      (int32_t)events[0] - 1, (int32_t)events[1] - 1, (int32_t)outsideYield[0], (int32_t)outsideYield[1], (int32_t)channel[0],
      (int32_t)channel[1]);
  return 0;
}

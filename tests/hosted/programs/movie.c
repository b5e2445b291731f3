/* Plays the short movie the test put beside the program ("rom://hosted_movie.mp4") in a
   rectangle and waits for its finish event. */
#include "quillon/video.h"
#include "say.h"

static volatile int gStops;

int main(void) {
  qmoVideoRegister(2, countCall, (void*)&gStops);
  const qmoResult played = qmoVideoPlay("rom://hosted_movie.mp4", 1, 0, 0, 32, 32);
  say("movie: playing", 2, played, qmoVideoGetInt(1));
  const uint64_t start = qmoTimerGetMs();
  while (gStops == 0 && qmoTimerGetMs() - start < 20000) qmoDeviceYield(10);
  say("movie: finished, events, status", 2, gStops, qmoVideoGetInt(1));
  return 0;
}

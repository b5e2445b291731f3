/* The demo hosted program: draws a moving pattern and text into the application
 * surface every frame, reads its frame count and colour from its configuration,
 * answers touches, runs a timer and a second thread, writes a file on "ram://" and
 * reads it back, and ends after its frames with DEMO_EXIT_VALUE. Every step says on
 * the debug output how it went. */
#include "demo.h"
#include "demo_tone.h"

/* Carries one run from configuration to exit around a single Demo record. main fills the record
   and passes its address to the timer and touch callbacks as user data; the frame loop then draws
   from what they leave there. The surface has to be read before the first frame and again after a
   show that did not succeed, since drawing relies on its geometry and channel tables. The second
   thread does not touch the record: its count comes back through the join, after the loop. */
#define DEMO_FRAME_MS 16
#define DEMO_TIMER_MS 250
#define DEMO_PRIMES_BELOW 50000u
#define DEMO_FILE "ram://demo.txt"

/* touchX and touchY hold the place of the latest press and mean something only once touched is 1;
   nothing sets touched back to 0, so the marker stays after the finger lifts. */
typedef struct Demo {
  int32_t frames;
  uint32_t colour;
  int32_t timerTicks;
  int32_t touches;
  int touched;
  int32_t touchX;
  int32_t touchY;
  DemoSurface surface;
} Demo;

/* Static storage starts zeroed, and surfaceRead depends on it: surface.type is 0, which no
   accepted type equals, so the first read builds the channel tables. */
static Demo gDemo;

static void sayFailure(const char* what, int32_t error) {
  DemoLine line;
  lineStart(&line, "demo: ");
  lineAdd(&line, what);
  lineAdd(&line, " failed, error ");
  lineInt(&line, error);
  lineSay(&line);
}

static void readConfig(Demo* d) {
  int32_t value = 0;
  d->frames = 120;
  d->colour = 0x3060C0u;
  /* The strip has 12 bits for the frame number, hence the limit of 4095. A value outside 1 to
     4095, such as 5000, leaves the default of 120. */
  if (qmoConfigGetInt("Demo", "Frames", &value) == QMO_SUCCESS && value > 0 && value <= (int32_t)DEMO_FRAME_BITS)
    d->frames = value;
  /* Only the low 24 bits are kept, so -1 becomes 0xFFFFFF. */
  if (qmoConfigGetInt("Demo", "Colour", &value) == QMO_SUCCESS) d->colour = (uint32_t)value & 0xFFFFFFu;
  DemoLine line;
  lineStart(&line, "demo: config frames ");
  lineInt(&line, d->frames);
  lineAdd(&line, " colour 0x");
  lineHex(&line, d->colour, 6);
  lineSay(&line);
}

static int32_t onTimer(void* systemData, void* userData) {
  (void)systemData;
  Demo* d = (Demo*)userData;
  ++d->timerTicks;
  DemoLine line;
  lineStart(&line, "demo: timer tick ");
  lineInt(&line, d->timerTicks);
  lineSay(&line);
  /* Each tick asks for the next with the same function and user data, the pair main cancels after
     the loop. */
  qmoTimerSetTimer(DEMO_TIMER_MS, onTimer, d);
  return 0;
}

/* A release is only logged; a press also moves the marker. The slot is not told apart, so a second
   finger's press takes the marker over. */
static int32_t onTouch(void* systemData, void* userData) {
  const qmoPointerTouchEvent* e = (const qmoPointerTouchEvent*)systemData;
  Demo* d = (Demo*)userData;
  if (e == 0) return 0;
  DemoLine line;
  lineStart(&line, e->pressed ? "demo: touch down slot " : "demo: touch up slot ");
  lineInt(&line, (int32_t)e->slot);
  lineAdd(&line, " at ");
  lineInt(&line, e->x);
  lineAdd(&line, ",");
  lineInt(&line, e->y);
  lineSay(&line);
  if (e->pressed) {
    ++d->touches;
    d->touched = 1;
    d->touchX = e->x;
    d->touchY = e->y;
  }
  return 0;
}

/* The second thread's work: counts the primes below its argument. */
static uint64_t countPrimes(void* argument) {
  /* The number itself travels in the pointer, so no storage has to outlive startThread for the
     thread's sake. */
  const uint32_t limit = (uint32_t)(uintptr_t)argument;
  uint64_t count = 0;
  for (uint32_t n = 2; n < limit; ++n) {
    int prime = 1;
    /* Divisors up to the square root are enough. Below 50000 k passes no further than 224, whose
       square is 50176, so k * k stays far within 32 bits. */
    for (uint32_t k = 2; k * k <= n; ++k)
      if (n % k == 0) {
        prime = 0;
        break;
      }
    count += (uint64_t)prime;
  }
  say("demo: thread done");
  return count;
}

/* Fills the caller's function table and returns 0 on either failure; joinThread takes 0 as nothing
   to join. */
static qmoThreadHandle startThread(qmoThreadExt* threads) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, threads, sizeof *threads) != QMO_SUCCESS) {
    sayFailure("qmoExtGet(\"qmoThread\")", qmoExtGetError());
    return 0;
  }
  const qmoThreadHandle t = threads->create(countPrimes, (void*)(uintptr_t)DEMO_PRIMES_BELOW, 0, 0, 0);
  if (t == 0) {
    sayFailure("thread create", threads->getError());
    return 0;
  }
  say("demo: thread started");
  return t;
}

static void joinThread(qmoThreadExt* threads, qmoThreadHandle t) {
  /* This test comes before any use of the table, which may be unfilled when startThread gave up. */
  if (t == 0) return;
  uint64_t result = 0;
  if (threads->join(t, &result) != QMO_SUCCESS) {
    sayFailure("thread join", threads->getError());
    return;
  }
  DemoLine line;
  lineStart(&line, "demo: thread result ");
  lineInt(&line, (int64_t)result);
  lineSay(&line);
}

/* Writes a line about the run to DEMO_FILE and reads it back. */
static void fileRoundTrip(const Demo* d) {
  DemoLine content;
  lineStart(&content, "frames=");
  lineInt(&content, d->frames);
  lineAdd(&content, " ticks=");
  lineInt(&content, d->timerTicks);
  lineAdd(&content, " touches=");
  lineInt(&content, d->touches);
  lineAdd(&content, "\n");

  qmoFile f = qmoFileOpen(DEMO_FILE, "wb");
  if (f == 0) {
    sayFailure("qmoFileOpen for writing", qmoFileGetError());
    return;
  }
  const uint32_t wrote = qmoFileWrite(content.text, 1, content.length, f);
  /* Closed before the same name is opened again for reading, as the two handles share the variable
     f. */
  qmoFileClose(f);
  f = qmoFileOpen(DEMO_FILE, "rb");
  if (f == 0) {
    sayFailure("qmoFileOpen for reading", qmoFileGetError());
    return;
  }
  char back[sizeof content.text];
  /* One byte is held back for the terminator. A DemoLine holds at most 191 characters, so the
     whole content still fits. */
  const uint32_t read = qmoFileRead(back, 1, sizeof back - 1, f);
  qmoFileClose(f);
  back[read] = '\0';
  DemoLine line;
  lineStart(&line, "demo: file " DEMO_FILE " wrote ");
  lineInt(&line, wrote);
  lineAdd(&line, " bytes, read back ");
  lineInt(&line, read);
  lineAdd(&line, " bytes");
  /* Lengths are compared first, so textSame looks only at bytes that were read. */
  lineAdd(&line, read == content.length && textSame(back, content.text, read) ? ", same" : ", different");
  lineSay(&line);
}

static void drawText(const Demo* d, uint32_t frame) {
  DemoLine line;
  qmoDebugPrint(8, 24, "`xffff40Quillon demo", 0);
  lineStart(&line, "frame ");
  lineInt(&line, frame);
  lineAdd(&line, "/");
  lineInt(&line, d->frames);
  lineAdd(&line, "\ntimer ticks ");
  lineInt(&line, d->timerTicks);
  lineAdd(&line, "\ntouch ");
  if (d->touched) {
    lineInt(&line, d->touchX);
    lineAdd(&line, ",");
    lineInt(&line, d->touchY);
  } else {
    lineAdd(&line, "-");
  }
  qmoDebugPrint(8, 40, line.text, 0);
}

/* A short tone: ten periods of 1 kHz at 44,100 Hz, played 30 times through the mixer. */
static int16_t gTone[DEMO_TONE_SAMPLES];

/* The samples are in static storage, so they remain valid after this function returns while the
   channel plays. Ten periods of 1 kHz last 10 ms, which makes 30 rounds 0.3 seconds. A failure is
   logged and the demo goes on without sound. */
static void playTone(void) {
  demoFillTone(gTone, 8192.0f);
  const int32_t channel = qmoSoundGetFreeChannel();
  if (channel < 0) {
    sayFailure("qmoSoundGetFreeChannel", qmoSoundGetError());
    return;
  }
  qmoSoundChannelSetInt(channel, QMO_SOUND_CHANNEL_RATE, DEMO_TONE_RATE);
  if (qmoSoundChannelPlay(channel, gTone, DEMO_TONE_SAMPLES, 30, 0) != QMO_SUCCESS) {
    sayFailure("qmoSoundChannelPlay", qmoSoundGetError());
    return;
  }
  say("demo: tone playing");
}

static void sayGeometry(const DemoSurface* s) {
  DemoLine line;
  lineStart(&line, "demo: surface ");
  lineInt(&line, s->width);
  lineAdd(&line, "x");
  lineInt(&line, s->height);
  lineAdd(&line, " pitch ");
  lineInt(&line, s->pitch);
  lineAdd(&line, " type ");
  lineInt(&line, s->type);
  lineSay(&line);
}

int main(void) {
  Demo* d = &gDemo;
  say("demo: start");
  /* Tracing is accepted and goes nowhere on this host; the output lines say everything. */
  qmoDebugTraceLine(0, "demo: trace channel 0, %d", 1);
  readConfig(d);
  /* Nothing is registered or started yet, so leaving here has nothing to undo. */
  if (!surfaceRead(&d->surface)) {
    sayFailure("the application surface", qmoSurfaceGetError());
    return 1;
  }
  sayGeometry(&d->surface);

  if (qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch, d) != QMO_SUCCESS)
    sayFailure("qmoPointerRegister", qmoPointerGetError());
  if (qmoTimerSetTimer(DEMO_TIMER_MS, onTimer, d) != QMO_SUCCESS) sayFailure("qmoTimerSetTimer", qmoTimerGetError());
  qmoThreadExt threads;
  const qmoThreadHandle worker = startThread(&threads);
  playTone();

  int32_t shown = 0;
  /* A try that shows nothing does not advance shown, so tries bounds the loop: with 120 frames it
     ends after 240 attempts even if the surface keeps changing. */
  for (int32_t tries = 0; shown < d->frames && tries < 2 * d->frames; ++tries) {
    const uint32_t frame = (uint32_t)shown + 1;
    drawFrame(&d->surface, frame, d->colour, d->touched, d->touchX, d->touchY);
    drawText(d, frame);
    if (qmoSurfaceShow() != QMO_SUCCESS) {
      /* The size changed instead: draw this frame again at the new size. */
      if (!surfaceRead(&d->surface)) break;
      sayGeometry(&d->surface);
      continue;
    }
    /* Counted only after a successful show, so a frame drawn again after a size change keeps its
       number. */
    if (++shown == 1) say("demo: first frame shown");
    qmoDeviceYield(DEMO_FRAME_MS);
    if (qmoDeviceCheckQuitRequest()) {
      say("demo: quit requested");
      break;
    }
  }
  qmoTimerCancelTimer(onTimer, d);
  qmoPointerUnRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch);
  /* The worker is collected only here, so its work does not hold up the frames. */
  joinThread(&threads, worker);
  fileRoundTrip(d);

  DemoLine line;
  lineStart(&line, "demo: frames ");
  lineInt(&line, shown);
  lineAdd(&line, ", timer ticks ");
  lineInt(&line, d->timerTicks);
  lineAdd(&line, ", touches ");
  lineInt(&line, d->touches);
  lineSay(&line);
  lineStart(&line, "demo: exit ");
  lineInt(&line, DEMO_EXIT_VALUE);
  lineSay(&line);
  /* Breaking out of the loop early leads here as well; the frame count in the summary tells a
     short run from a full one. */
  qmoDeviceExit(DEMO_EXIT_VALUE);
}

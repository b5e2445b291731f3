/* Where the callbacks that a call needs run: a decompression stream's read callback,
 * every callback of a file system of the program's own, and the program's allocation
 * functions. The main thread and then a second one each make the calls; every callback
 * notes whether it runs inside one of them and on the thread that made it. */
#include "compression_data.h"
#include "quillon/quillon.h"
#include "say.h"

/* Makes one round of runtime calls on the main thread and the same round on a second one, and
   counts where the callbacks run. CALL stores the calling thread and raises gInside around a
   single expression; the callbacks begin with note, which checks both and counts a stray if either
   is off. Counters, handles and the listing are shared without a lock, so the rounds must not
   overlap: main ends its own before creating the thread, then waits for it. The kinds index the
   counters, and KINDS is their number, 14. */
enum { OPEN, READ, SEEK, TELL, CLOSE, LIST_OPEN, LIST_NEXT, LIST_CLOSE, WRITE, REMOVE, SOURCE, MALLOC, REALLOC, FREE, KINDS };

/* Has to be filled before the first CALL or callback, since both ask it for the current thread. */
static qmoThreadExt th;
/* Volatile, like gCaller, because a callback may read it on a thread other than the one that set
   it. */
static volatile int gInside;              /* 1 while a call of the program runs */
static volatile qmoThreadHandle gCaller;  /* the thread that made it */
static int calls[KINDS], strays[KINDS];

static void note(int kind) {
  ++calls[kind];
  if (!gInside || th.getCurrent() != gCaller) ++strays[kind];
}

/* The calls, each marked as running. */
#define CALL(expression) (gCaller = th.getCurrent(), gInside = 1, (expression)); gInside = 0

/* ---- A file system of "user.txt", "dir/a.txt" and "pak://new.txt", which may be written and
 * removed. */
static const char kText[] = "a file of the program's own";
/* Set by makeTheCalls just before it opens the new file and cleared by fsRemove, so each round can
   delete the file afresh. */
static int newExists;
typedef struct {
  int used, at, isNew;
} Handle;
static Handle handles[4];
static int listAt = -1;

static int same(const char* a, const char* b) { return sameText(a, b); }
static uint32_t length(const char* s) {
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

/* Hands out the first free of four slots, and null for an unknown path, a new file that does not
   exist at the moment, or no slot left. The two fixed files open only in modes that begin with r. */
static void* fsOpen(const char* path, const char* mode) {
  note(OPEN);
  const int isNew = same(path, "pak://new.txt");
  if (!isNew && !same(path, "user.txt") && !same(path, "dir/a.txt")) return 0;
  if (isNew && !newExists) return 0;
  if (!isNew && mode[0] != 'r') return 0;
  for (int i = 0; i < 4; ++i)
    if (!handles[i].used) {
      handles[i].used = 1, handles[i].at = 0, handles[i].isNew = isNew;
      return &handles[i];
    }
  return 0;
}
static uint32_t fsRead(void* buffer, uint32_t size, uint32_t count, void* handle) {
  note(READ);
  Handle* h = (Handle*)handle;
  const uint32_t total = h->isNew ? 0 : length(kText);
  uint32_t n = size * count;
  if (n > total - (uint32_t)h->at) n = total - (uint32_t)h->at;
  for (uint32_t i = 0; i < n; ++i) ((char*)buffer)[i] = kText[h->at + i];
  h->at += (int)n;
  return n;
}
static int32_t fsSeek(void* handle, int32_t offset, int32_t origin) {
  note(SEEK);
  Handle* h = (Handle*)handle;
  /* Origin 0 counts from the start, 1 from the present position, and the rest from the end, which
     is 0 for the new file. */
  const int32_t base = origin == 0 ? 0 : origin == 1 ? h->at : (h->isNew ? 0 : (int32_t)length(kText));
  if (base + offset < 0) return 1;
  h->at = base + offset;
  return 0;
}
static int32_t fsTell(void* handle) {
  note(TELL);
  return ((Handle*)handle)->at;
}
static int32_t fsClose(void* handle) {
  note(CLOSE);
  ((Handle*)handle)->used = 0;
  return 0;
}
static void* fsListOpen(const char* path) {
  note(LIST_OPEN);
  if (!same(path, "dir")) return 0;
  listAt = 0;
  return &listAt;
}
static int32_t fsListNext(void* list, char* buffer, int32_t bufferSize) {
  note(LIST_NEXT);
  int* at = (int*)list;
  /* The folder has one entry, so a second call answers 1, the end. The name takes 6 bytes with its
     terminator, and a smaller buffer is refused rather than given a cut name. */
  if (*at > 0 || bufferSize < 6) return 1;
  const char name[] = "a.txt";
  for (int i = 0; i < 6; ++i) buffer[i] = name[i];
  ++*at;
  return 0;
}
static int32_t fsListClose(void* list) {
  note(LIST_CLOSE);
  *(int*)list = -1;
  return 0;
}
/* The bytes are thrown away and only the count of items is answered, so the new file stays empty
   for fsRead. */
static uint32_t fsWrite(const void* buffer, uint32_t size, uint32_t count, void* handle) {
  note(WRITE);
  (void)buffer, (void)handle;
  return count * size == 0 ? 0 : count;
}
static int32_t fsRemove(const char* path) {
  note(REMOVE);
  if (!same(path, "pak://new.txt") || !newExists) return 1;
  newExists = 0;
  return 0;
}

/* Fills the table's third place. It does not call note, so a call to it would not show in the
   counts. */
static void fsNeverCalled(void) {}

static const qmoFileUserFSCallbacks kFileSystem = {
    fsOpen, fsRead, fsNeverCalled, fsSeek, fsTell, fsClose, fsListOpen, fsListNext, fsListClose,
    fsWrite, fsRemove, {0, 0, 0, 0, 0}};

/* ---- The stream's source: the gzip data, as much as is asked each time. */
typedef struct {
  uint32_t at;
} Source;
static int32_t readSource(qmoDecompressionReadInfo* request, void* user) {
  note(SOURCE);
  Source* s = (Source*)user;
  /* Gives the smaller of what is wanted and what is left, and so 0 once the data has run out. */
  uint32_t n = request->wanted;
  if (n > sizeof kGzip - s->at) n = sizeof kGzip - s->at;
  uint8_t* to = (uint8_t*)(uintptr_t)request->buffer;
  for (uint32_t i = 0; i < n; ++i) to[i] = kGzip[s->at + i];
  s->at += n;
  return (int32_t)n;
}

/* ---- Allocation functions: blocks from one area, never given back. */
static uint8_t area[2][4096];
static uint32_t areaUsed[2];
static int areaOf;
static void* ownMalloc(size_t size) {
  note(MALLOC);
  /* What is used stays a multiple of 16, as does the area's 4096, so a size that passes this test
     still fits after rounding up: 20 bytes take 32. */
  if (size > sizeof area[0] - areaUsed[areaOf]) return 0;
  void* p = area[areaOf] + areaUsed[areaOf];
  areaUsed[areaOf] += (uint32_t)(size + 15) & ~15u;
  return p;
}
static void* ownRealloc(void* p, size_t size) {
  note(REALLOC);
  uint8_t* q = (uint8_t*)ownMalloc(size);
  /* Takes back the count that ownMalloc has just added, so that MALLOC shows only direct calls. */
  --calls[MALLOC];
  /* The old block's size is not recorded, so at most 16 bytes are copied: the size of the one
     block this program grows. */
  for (size_t i = 0; q != 0 && p != 0 && i < size && i < 16; ++i) q[i] = ((uint8_t*)p)[i];
  return q;
}
static void ownFree(void* p) {
  note(FREE);
  (void)p;
}

/* Every call, on the calling thread; then whether each kind ran and how many ran astray. */
static void makeTheCalls(const char* who) {
  for (int k = 0; k < KINDS; ++k) calls[k] = strays[k] = 0;

  /* The stream keeps reading through this local, so it has to live until the stream is closed
     below. */
  Source source = {0};
  static uint8_t out[1024];
  int32_t stream;
  CALL(stream = qmoCompressionDecompInit(QMO_COMPRESSION_ANY, readSource, &source));
  uint32_t total = 0;
  /* The limit of 200 reads of 64 bytes, 12800 in all, ends the loop even if the stream never
     reports its end. */
  for (int i = 0; i < 200; ++i) {
    /* Goes in as the room offered and comes back as the bytes delivered, so it is set anew for
       each read. */
    uint32_t n = 64;
    qmoResult r;
    CALL(r = qmoCompressionDecompRead(stream, out, &n));
    if (r != 0 || n == 0) break;
    total += n;
  }
  CALL(qmoCompressionDecompFinal(stream));

  qmoResult added;
  CALL(added = qmoFileAddUserFileSys(&kFileSystem));
  qmoFile f;
  char text[64];
  uint32_t got;
  int32_t at;
  CALL(f = qmoFileOpen("user.txt", "rb"));
  CALL(got = qmoFileRead(text, 1, 6, f));
  CALL(qmoFileSeek(f, 2, QMO_SEEK_SET));
  CALL(at = qmoFileTell(f));
  CALL(qmoFileClose(f));
  qmoFileList* list;
  /* Zeroed so that the comparison below meets a terminated text even if no entry was listed. */
  char name[32] = {0};
  CALL(list = qmoFileListDirectory("dir"));
  CALL(qmoFileListNext(list, name, sizeof name));
  CALL(qmoFileListClose(list));
  qmoFile w;
  newExists = 1;
  CALL(w = qmoFileOpen("pak://new.txt", "r+b"));
  CALL(qmoFileWrite("written", 1, 7, w));
  CALL(qmoFileClose(w));
  qmoResult deleted;
  CALL(deleted = qmoFileDelete("pak://new.txt"));
  qmoResult removed;
  /* Taken out again so that the second thread's round can add the same table. */
  CALL(removed = qmoFileRemoveUserFileSys(&kFileSystem));

  static const qmoMemoryUserMemMgr own = {ownMalloc, ownRealloc, ownFree};
  /* In place for these three calls only: an allocation made outside a CALL would be counted as a
     stray. */
  qmoMemorySetUserMemMgr(&own);
  void* p;
  CALL(p = qmoMalloc(16));
  CALL(p = qmoRealloc(p, 32));
  CALL(qmoFree(p));
  qmoMemorySetUserMemMgr(0);

  int every = 1, astray = 0;
  for (int k = 0; k < KINDS; ++k) {
    if (calls[k] == 0) every = 0;
    astray += strays[k];
  }
  qmoDebugOutputString(who);
  say("callers: stream bytes, added, read, told, listed, deleted, removed", 7, (int32_t)total, added, (int32_t)got,
      at, sameText(name, "a.txt"), deleted, removed);
  /* The values are written out one by one, so a new kind needs its own argument here as well as
     its place before KINDS. */
  say("callers: calls of each kind", KINDS, calls[0], calls[1], calls[2], calls[3], calls[4], calls[5], calls[6],
      calls[7], calls[8], calls[9], calls[10], calls[11], calls[12], calls[13]);
  say("callers: every kind called, calls outside or on another thread", 2, every, astray);
}

static uint64_t second(void* argument) {
  (void)argument;
  /* The second round allocates from the other area, as the blocks of the first are not given back. */
  areaOf = 1;
  makeTheCalls("callers: the second thread");
  return 0;
}

int main(void) {
  if (qmoExtGet(QMO_THREAD_EXT_NAME, &th, sizeof th) != QMO_SUCCESS) return 1;
  makeTheCalls("callers: the main thread");
  const qmoThreadHandle t = th.create(second, 0, 0, 0, 0);
  /* Starts at 1 so that a 0 said below must have come from the thread's return value. */
  uint64_t result = 1;
  const qmoResult joined = th.join(t, &result);
  say("callers: joined", 2, joined, (int32_t)result);
  return 0;
}

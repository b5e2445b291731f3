/* Every built-in extension fetched through its SDK header, by name and by the
 * header's hash (also under its second name), the table no larger than the header's
 * struct, and one harmless entry of each called. */
#include "tables.h"

/* Goes through the tables in blocks of one shape: fetched fills a struct on the stack, its answer
   is kept as a flag, and say prints that flag and what a few entries answered. The flag guards the
   calls through a table, since the struct holds no usable function pointers until it has been
   filled. No block calls through another block's table, so one that is absent does not stop the
   rest. The number after say's text is how many values follow it and has to change along with
   them. */
int main(void) {
  qmoCameraFns cam;
  const int camOk = fetched(QMO_CAMERA_EXT_NAME, QMO_CAMERA_EXT_HASH, &cam, sizeof cam);
  /* A value that could not be asked for is said as -1, so without the camera table this line
     carries 0, -1, -1. */
  say("tables: camera, best supported, status", 3, camOk, camOk ? cam.IsFormatSupported(QMO_CAMERA_PIXEL_BEST) : -1,
      camOk ? cam.GetInt(QMO_CAMERA_PROP_STATUS) : -1);

  qmoCameraCaptureFns cap;
  const int capOk = fetched(QMO_CAMERA_CAPTURE_EXT_NAME, QMO_CAMERA_CAPTURE_EXT_HASH, &cap, sizeof cap);
  say("tables: capture, BMP supported", 2, capOk, capOk ? cap.IsFormatSupported(QMO_CAPTURE_BMP) : -1);

  qmoImagePickerFns pick;
  const int pickOk = fetched(QMO_IMAGEPICKER_EXT_NAME, QMO_IMAGEPICKER_EXT_HASH, &pick, sizeof pick);
  /* The count and the index test are kept in constants first: C does not fix the order in which a
     call's arguments are evaluated, and GetError is to be read after both. */
  const int32_t count = pickOk ? pick.GetCount() : -1;
  const int32_t none = pickOk ? pick.GetIndex(0) == 0 : -1;
  say("tables: picker, count, index 0, error", 4, pickOk, count, none, pickOk ? pick.GetError() : -1);

  qmoContactsFns con;
  const int conOk = fetched(QMO_CONTACTS_EXT_NAME, QMO_CONTACTS_EXT_HASH, &con, sizeof con);
  say("tables: contacts, last field's name, first name's entries", 3, conOk,
      conOk ? sameText(con.GetFieldName(QMO_CONTACTS_FIELD_URL_TYPE), "URLType") : -1,
      conOk ? con.GetMaxEntries(QMO_CONTACTS_FIELD_FIRST_NAME) : -1);

  qmoEMailFns mail;
  const int mailOk = fetched(QMO_EMAIL_EXT_NAME, QMO_EMAIL_EXT_HASH, &mail, sizeof mail);
  /* Whether mail can be sent depends on the machine, so only the range of the answer is checked.
     The -1 of an absent table falls outside it and is said as 0. */
  const int32_t canSend = mailOk ? mail.CanSendMail() : -1;
  say("tables: e-mail, can send is 0 or 1", 2, mailOk, canSend == 0 || canSend == 1);

  /* The second table is fetched only to show that the other name and hash work; the calls go
     through the first. */
  qmoOSExecFns os, os2;
  const int osOk = fetched(QMO_OSEXEC_EXT_NAME, QMO_OSEXEC_EXT_HASH, &os, sizeof os) &&
                   fetched(QMO_OSEXEC_EXT_OTHER_NAME, QMO_OSEXEC_EXT_OTHER_HASH, &os2, sizeof os2);
  /* The code is read and dropped so that one left from earlier is not said as the result of the
     two launches; this counts on a read clearing it. */
  qmoExtGetError();
  /* That the run gets past this call is what shows there was no exit. */
  const qmoResult notOpened = osOk ? os.Execute("", 1) : -1;
  const qmoResult noFallback = osOk ? os.ExecuteWithFallbackURL("", "ftp://example.com/", 0) : -1;
  say("tables: URL launching, empty URL not opened and no exit, codes", 3, osOk, notOpened == 1 && noFallback == 1,
      qmoExtGetError());

  qmoClipboardFns clip;
  const int clipOk = fetched(QMO_CLIPBOARD_EXT_NAME, QMO_CLIPBOARD_EXT_HASH, &clip, sizeof clip);
  say("tables: clipboard, null text refused", 2, clipOk, clipOk ? clip.SetText(0) : -1);

  qmoLibraryFns lib, lib2;
  const int libOk = fetched(QMO_LIBRARY_EXT_NAME, QMO_LIBRARY_EXT_HASH, &lib, sizeof lib) &&
                    fetched(QMO_LIBRARY_EXT_OTHER_NAME, QMO_LIBRARY_EXT_OTHER_HASH, &lib2, sizeof lib2);
  /* Drops an older code again, so that the one said below comes from the library calls. */
  qmoExtGetError();
  /* Three refusals in one value: 1 only if all of them hold. The && stops at the first that does
     not, and the calls after it are then not made. */
  const int unknown = libOk ? lib.GetSymbol(0, "quillonNoSuchSymbol") == 0 && lib.Open("/quillon/no/such.so") == 0 &&
                                  lib.Close(0) == 0
                            : -1;
  /* The slots are compared as function pointers and not called, so a repeated slot has to hold the
     very same function, and the table under the second name has to share it too. */
  say("tables: libraries, unknown symbol, slots 4-7 repeat 0-3, second name, codes", 5, libOk, unknown,
      libOk ? lib.Open2 == lib.Open && lib.Close2 == lib.Close && lib.GetErrorString2 == lib.GetErrorString &&
                  lib.GetSymbol2 == lib.GetSymbol
            : -1,
      libOk ? lib.GetSymbol2 == lib2.GetSymbol : -1, qmoExtGetError());

  qmoDeviceIdentifierFns id;
  const int idOk = fetched(QMO_DEVICEID_EXT_NAME, QMO_DEVICEID_EXT_HASH, &id, sizeof id);
  const char* idText = idOk ? id.GetValue() : 0;
  /* The null test comes first, because the text is null when the table was not fetched and its
     first character could not be read. */
  say("tables: device identifier, has text", 2, idOk, idText != 0 && idText[0] != 0);

  qmoSocketOptFns opt, opt2;
  const int optOk = fetched(QMO_SOCKETOPT_EXT_NAME, QMO_SOCKETOPT_EXT_HASH, &opt, sizeof opt) &&
                    fetched(QMO_SOCKETOPT_EXT_OTHER_NAME, QMO_SOCKETOPT_EXT_OTHER_HASH, &opt2, sizeof opt2);
  int32_t on = 1;
  /* Kept in a constant so that the call is over before qmoSocketGetError is evaluated among say's
     arguments. */
  const qmoResult refused = optOk ? opt.SetOpt(0, QMO_SOCKETOPT_NO_DELAY, &on, sizeof on) : -1;
  say("tables: socket options, no socket refused, error", 3, optOk, refused, qmoSocketGetError());

  qmoLocationFns loc, loc2;
  const int locOk = fetched(QMO_LOCATION_EXT_NAME, QMO_LOCATION_EXT_HASH, &loc, sizeof loc) &&
                    fetched(QMO_LOCATION_EXT_OTHER_NAME, QMO_LOCATION_EXT_OTHER_HASH, &loc2, sizeof loc2);
  /* Left unset, as only the answer of Get is said and the position itself is not read. */
  qmoLocation fix;
  say("tables: location, version, started, fix while stopped", 4, locOk,
      locOk ? loc.GetInt(QMO_LOCATION_PROP_VERSION) : -1, locOk ? loc.GetInt(QMO_LOCATION_PROP_STARTED) : -1,
      locOk ? loc.Get(&fix) : -1);

  qmoCompassFns compass, compass2;
  const int compassOk = fetched(QMO_COMPASS_EXT_NAME, QMO_COMPASS_EXT_HASH, &compass, sizeof compass) &&
                        fetched(QMO_COMPASS_EXT_OTHER_NAME, QMO_COMPASS_EXT_OTHER_HASH, &compass2, sizeof compass2);
  /* An absent table gives -2 here, so that it cannot be mistaken for a -1 answered by Get. */
  say("tables: compass, heading while stopped", 2, compassOk, compassOk ? compass.Get() : -2);

  qmoSoundRecordFns rec;
  const int recOk = fetched(QMO_SOUNDRECORD_EXT_NAME, QMO_SOUNDRECORD_EXT_HASH, &rec, sizeof rec);
  say("tables: sound recording, recording, rate", 3, recOk, recOk ? rec.GetInt(QMO_SOUNDRECORD_PROP_RECORDING) : -1,
      recOk ? rec.GetInt(QMO_SOUNDRECORD_PROP_RATE) : -1);

  qmoBackgroundAudioFns bg, bg2;
  const int bgOk = fetched(QMO_BACKGROUNDAUDIO_EXT_NAME, QMO_BACKGROUNDAUDIO_EXT_HASH, &bg, sizeof bg) &&
                   fetched(QMO_BACKGROUNDAUDIO_EXT_OTHER_NAME, QMO_BACKGROUNDAUDIO_EXT_OTHER_HASH, &bg2, sizeof bg2);
  say("tables: background audio, music playing, mixing", 3, bgOk, bgOk ? bg.IsPlaying() : -1, bgOk ? bg.GetMix() : -1);

  qmoThreadExt threads;
  const int threadsOk = fetched(QMO_THREAD_EXT_NAME, QMO_THREAD_EXT_HASH, &threads, sizeof threads);
  say("tables: threads, count (the main one alone)", 2, threadsOk, threadsOk ? threads.count() : -1);

  qmoHighResTimerExt clock;
  const int clockOk = fetched(QMO_HIGHRESTIMER_EXT_NAME, QMO_HIGHRESTIMER_EXT_HASH, &clock, sizeof clock);
  /* Two readings in a row, which may be equal if the clock has not moved on between them. Without
     the table both are 0, and the line says 0, 0, 1: the last value means something only when the
     first is 1. */
  const uint64_t before = clockOk ? clock.getUSTNanoseconds() : 0;
  const uint64_t after = clockOk ? clock.getUSTNanoseconds() : 0;
  say("tables: high-resolution clock, running, not going back", 3, clockOk, before != 0, after >= before);

  qmoDebugHeapFns heap, heap2;
  const int heapOk = fetched(QMO_DEBUGHEAP_EXT_NAME, QMO_DEBUGHEAP_EXT_HASH, &heap, sizeof heap) &&
                     fetched(QMO_DEBUGHEAP_EXT_OTHER_NAME, QMO_DEBUGHEAP_EXT_OTHER_HASH, &heap2, sizeof heap2);
  void* block = heapOk ? heap.DebugHeap() : 0;
  /* The second table has to hand out the block the first one did. Two null answers would also
     compare equal, which is why the block is tested against null on its own. */
  say("tables: debug heap, block, same block again, size is the default", 4, heapOk, block != 0,
      heapOk ? heap2.DebugHeap() == block : -1, heapOk ? heap.DebugHeapSize() == QMO_DEBUG_HEAP_DEFAULT_SIZE : -1);

  qmoOSReadStringFns prompt;
  const int promptOk = fetched(QMO_OSREADSTRING_EXT_NAME, QMO_OSREADSTRING_EXT_HASH, &prompt, sizeof prompt);
  /* Only the pointers are compared. Calling an entry could put up a prompt that waits for somebody
     to answer. */
  say("tables: text prompt, entries repeated", 2, promptOk,
      promptOk ? prompt.Utf8Again == prompt.Utf8 && prompt.Utf8WithDefaultAgain == prompt.Utf8WithDefault : -1);

  qmoTestFns hooks;
  const int hooksOk = fetched(QMO_TEST_EXT_NAME, QMO_TEST_EXT_HASH, &hooks, sizeof hooks);
  /* Serves two kinds of size: the backtrace entries take it as 4 pointers, MemoryProtect as its
     size in bytes, which is 32 where a pointer has 8. */
  void* frames[4];
  say("tables: test hooks, error text, API level, multiple suspends, finished, memory protection", 6, hooksOk,
      hooksOk ? hooks.GetErrorString() == 0 : -1, hooksOk ? hooks.GetAndroidTargetAPILevel() : -1,
      hooksOk ? hooks.SimulateMultipleSuspendResume() : -1, hooksOk ? hooks.QueryMultipleSuspendResumeFinished() : -1,
      hooksOk ? hooks.MemoryProtect(frames, sizeof frames, 0) : -1);
  say("tables: test hooks, backtrace, symbols, free, signal action, stack, backtrace callback", 6,
      hooksOk ? hooks.DebugBacktrace(frames, 4) : -1, hooksOk ? hooks.DebugBacktraceSymbols(frames, 4) == 0 : -1,
      hooksOk ? hooks.DebugBacktraceSymbolsFree(0) : -1, hooksOk ? hooks.DebugSignalAction(11, 0) : -1,
      hooksOk ? hooks.DebugSignalStack(0, 0) : -1, hooksOk ? hooks.SetBacktraceCallback(0) : -1);

  qmoVFSFns vfs;
  const int vfsOk = fetched(QMO_VFS_EXT_NAME, QMO_VFS_EXT_HASH, &vfs, sizeof vfs);
  /* Each refused mount has one thing wrong with it: the first has a well-formed name but no such
     folder, the second an existing folder but a name one slash short. */
  say("tables: drive mounting, error text, error, missing folder, bad name, bound, unbound, unknown", 8, vfsOk,
      vfsOk ? vfs.GetErrorString() == 0 : -1, vfsOk ? vfs.GetError() : -1,
      vfsOk ? vfs.Mount("/quillon/no/such/folder", "vfs://") : -1, vfsOk ? vfs.Mount(".", "vfs:/") : -1,
      vfsOk ? vfs.Mount(".", "here://") : -1, vfsOk ? vfs.Unmount("here://") : -1,
      vfsOk ? vfs.Unmount("never://") : -1);
  /* The exit value is 0 even when tables were absent; the outcome is in the lines said. */
  return 0;
}

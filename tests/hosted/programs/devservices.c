/* The clipboard, library and contacts extensions from the hosted program, each table
 * fetched by name: a text kept and read back cut between characters, a library of the
 * host's architecture opened under a name in other letter case and its function
 * called, and in an address book that starts empty and is open to the program, a
 * contact made, found, read cut short and deleted. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static void clipboard(void) {
  qmoClipboardFns c;
  if (qmoExtGet(QMO_CLIPBOARD_EXT_NAME, &c, sizeof c) != 0) {
    say("clipboard: no table", 0);
    return;
  }
  char buffer[8] = "#######";
  const qmoResult set = c.SetText("h\xC3\xA9llo");
  const int32_t needed = c.GetText(buffer, 0);
  const int32_t untouched = buffer[0] == '#';
  c.GetText(buffer, 3);
  say("clipboard: set, needed, size 0 writes nothing, cut between characters", 4, set, needed, untouched,
      sameText(buffer, "h"));
  c.GetText(buffer, sizeof buffer);
  say("clipboard: whole", 1, sameText(buffer, "h\xC3\xA9llo"));
}

static void library(void) {
  qmoLibraryFns l;
  if (qmoExtGet(QMO_LIBRARY_EXT_NAME, &l, sizeof l) != 0) {
    say("library: no table", 0);
    return;
  }
  void* lib = l.Open(QUILLON_PLUGIN_DIR "/LIBTESTPLUGIN.SO");
  int (*answer)(void) = lib != 0 ? (int (*)(void))l.GetSymbol(lib, "quillonPluginAnswer") : 0;
  say("library: opened, no error text, answer", 3, lib != 0, l.GetErrorString() == 0, answer != 0 ? answer() : -1);
  const int32_t closed = l.Close(lib);
  say("library: close, again", 2, closed, l.Close(lib));
  void* missing = l.Open(QUILLON_PLUGIN_DIR "/libMissing.so");
  say("library: missing, error text", 2, missing == 0, l.GetErrorString() != 0);
}

static void contacts(void) {
  qmoContactsFns k;
  if (qmoExtGet(QMO_CONTACTS_EXT_NAME, &k, sizeof k) != 0) {
    say("contacts: no table", 0);
    return;
  }
  const qmoResult listed = k.Update();
  const int32_t listError = k.GetError();
  say("contacts: listed, error, records", 3, listed, listError, k.GetNumRecords());

  const int32_t uid = k.Create();
  const qmoResult first = k.SetField(uid, QMO_CONTACTS_FIELD_FIRST_NAME, "Augusta", 0);
  const qmoResult last = k.SetField(uid, QMO_CONTACTS_FIELD_LAST_NAME, "L\xC3\xB6velace", 0);
  say("contacts: made, set first, last", 3, uid > 0, first, last);

  const int32_t byName[] = {QMO_CONTACTS_FIELD_LAST_NAME, QMO_CONTACTS_FIELD_FIRST_NAME};
  const qmoResult searched = k.SimpleSearch("Augusta", byName, 2, 0);
  const int32_t found = k.GetNumRecords();
  say("contacts: search, found, the one made", 3, searched, found, found > 0 && k.GetUID(0) == uid);

  char buffer[16];
  const qmoResult whole = k.GetField(uid, QMO_CONTACTS_FIELD_FIRST_NAME, buffer, sizeof buffer, 0);
  const int32_t same = sameText(buffer, "Augusta");
  const qmoResult cut = k.GetField(uid, QMO_CONTACTS_FIELD_LAST_NAME, buffer, 3, 0);
  say("contacts: read, same, cut, error, between characters", 5, whole, same, cut, k.GetError(),
      sameText(buffer, "L"));
  const qmoResult deleted = k.Delete(uid);
  k.Update();
  say("contacts: deleted, records left", 2, deleted, k.GetNumRecords());
}

int main(void) {
  clipboard();
  library();
  contacts();
  return 0;
}

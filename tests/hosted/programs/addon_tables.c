/* Every add-on extension fetched through its SDK header, by name and by the header's
 * hash, the table no larger than the header's struct, and harmless entries of each
 * called with the header's numbers. */
#include "tables.h"

/* Counts the bytes before the terminating zero, so "abc" gives 3 and "" gives 0. There is no
   length limit: the caller must pass a non-null, terminated string. */
static int32_t textLength(const char* s) {
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

/* Each block stands alone: it fetches one table into a local struct, calls entries only if the
   fetch succeeded, and prints one line either way. A failed fetch doesn't end the run, and main
   still returns 0, so the outcome is in the printed lines alone. The number after each text counts
   the values that follow it and must change with them. */
int main(void) {
  qmoWebViewFns web;
  const int webOk = fetched(QMO_WEBVIEW_EXT_NAME, QMO_WEBVIEW_EXT_HASH, &web, sizeof web);
  if (webOk) {
    /* The refusal and its error are stored before the line is printed because C leaves the order
       of argument evaluation open. Inside the argument list, GetError could run after one of the
       other web view calls. */
    const qmoResult refused = web.Navigate(0, "rom://page.html");
    const int32_t error = web.GetError();
    say("addons: web view, no view: navigate, error, width, set, dev tools", 6, webOk, refused, error,
        web.GetHandleProperty(0, QMO_WEBVIEW_WIDTH), web.SetInt(0, QMO_WEBVIEW_X, 1), (int32_t)web.IsDevToolsShown(0));
  } else {
    say("addons: web view", 1, webOk);
  }

  qmoIOSGameCenterFns gc;
  const int gcOk = fetched(QMO_GAMECENTER_EXT_NAME, QMO_GAMECENTER_EXT_HASH, &gc, sizeof gc);
  if (gcOk) {
    const int32_t scope = gc.LeaderboardGetInt(0, QMO_GC_LEADERBOARD_PLAYER_SCOPE);
    const int32_t error = gc.GetError();
    /* The error and the name are printed as comparisons, 1 when they hold, so neither the
       constant's value nor a pointer reaches the output. */
    say("addons: game center, no leaderboard: scope, error, player name", 4, gcOk, scope, error == QMO_GC_ERR_PARAM,
        gc.PlayerGetString(0, QMO_GC_PLAYER_ALIAS) == 0);
  } else {
    say("addons: game center", 1, gcOk);
  }

  qmoFacebookFns fb;
  const int fbOk = fetched(QMO_FACEBOOK_EXT_NAME, QMO_FACEBOOK_EXT_HASH, &fb, sizeof fb);
  if (fbOk) {
    const uint8_t loggedIn = fb.SessionLoggedIn(0);
    /* Read here so that it belongs to SessionLoggedIn, before the two further session calls below
       can affect it. */
    const int32_t error = fb.GetError();
    say("addons: facebook, no session: logged in, error, active, share session", 5, fbOk, (int32_t)loggedIn, error,
        (int32_t)fb.SessionIsActive(0), fb.ShareSession(0));
  } else {
    say("addons: facebook", 1, fbOk);
  }

  qmoIOSNotificationsFns note;
  const int noteOk = fetched(QMO_NOTIFICATIONS_EXT_NAME, QMO_NOTIFICATIONS_EXT_HASH, &note, sizeof note);
  /* When the fetch fails the struct may hold no usable pointers, so each conditional skips its
     call and prints -1 instead. */
  say("addons: notifications, launch, scheduled, erase unknown", 4, noteOk,
      noteOk ? note.GetLaunchNotification() == QMO_IOS_LAUNCH_NONE : -1, noteOk ? note.GetScheduleSize() : -1,
      noteOk ? note.Erase("addonTablesNoSuchNotification") : -1);

  qmoIOSiCloudFns cloud;
  const int cloudOk = fetched(QMO_ICLOUD_EXT_NAME, QMO_ICLOUD_EXT_HASH, &cloud, sizeof cloud);
  /* Separate statements fix the order: the removal names the same id and function as the
     registration before it, and the call with the next id comes after both. */
  const qmoResult cloudRegistered = cloudOk ? cloud.Register(QMO_IOS_ICLOUD_WRITE_RESULT, ignoreCall, 0) : -1;
  const qmoResult cloudRemoved = cloudOk ? cloud.UnRegister(QMO_IOS_ICLOUD_WRITE_RESULT, ignoreCall) : -1;
  say("addons: icloud, register, unregister, id 2 refused", 4, cloudOk, cloudRegistered, cloudRemoved,
      cloudOk ? cloud.Register(QMO_IOS_ICLOUD_WRITE_RESULT + 1, ignoreCall, 0) : -1);

  zelVkontakteFns vk;
  const int vkOk = fetched(ZEL_VKONTAKTE_EXT_NAME, ZEL_VKONTAKTE_EXT_HASH, &vk, sizeof vk);
  say("addons: vkontakte, logged in", 2, vkOk, vkOk ? (int32_t)vk.IsLogged() : -1);

  zelSharedPropertiesFns props;
  const int propsOk = fetched(ZEL_SHARED_PROPERTIES_EXT_NAME, ZEL_SHARED_PROPERTIES_EXT_HASH, &props, sizeof props);
  say("addons: shared properties, absent slot's size", 2, propsOk, propsOk ? props.GetBufSize(424242) : -1);

  qmoDialogFns dlg;
  const int dlgOk = fetched(QMO_DIALOG_EXT_NAME, QMO_DIALOG_EXT_HASH, &dlg, sizeof dlg);
  say("addons: dialog, open, close", 3, dlgOk, dlgOk ? dlg.IsOpen() : -1, dlgOk ? dlg.Close(7) : -1);

  zelReadStringFns prompt;
  const int promptOk = fetched(ZEL_READ_STRING_EXT_NAME, ZEL_READ_STRING_EXT_HASH, &prompt, sizeof prompt);
  if (promptOk) {
    const qmoResult refused = prompt.Utf8Async(0, "", ZEL_READ_STRING_SECURE, ignoreCall, 0);
    say("addons: read string, no title: refused, error, opened", 4, promptOk, refused, prompt.GetError(),
        prompt.IsOpened());
  } else {
    say("addons: read string", 1, promptOk);
  }

  zelDeviceInfoFns info;
  const int infoOk = fetched(ZEL_DEVICE_INFO_EXT_NAME, ZEL_DEVICE_INFO_EXT_HASH, &info, sizeof info);
  /* Room for 36 characters and the terminating zero. */
  char id[37];
  const int32_t idLength = infoOk ? (int32_t)info.GetID(id, sizeof id) : -1;
  /* The stored text is measured separately, to set beside the length GetID returned. A missing
     table gives -2 for the width, so a width of -1 can only be the call's own answer. */
  say("addons: device info, width, id length, stored", 4, infoOk, infoOk ? info.GetRealWidth() : -2, idLength,
      infoOk ? textLength(id) : -1);

  zelPlatformUtilsFns pu;
  const int puOk = fetched(ZEL_PLATFORM_UTILS_EXT_NAME, ZEL_PLATFORM_UTILS_EXT_HASH, &pu, sizeof pu);
  say("addons: platform utils, null URL", 2, puOk, puOk ? (int32_t)pu.CanOpenUrl(0) : -1);

  qmoFlurryFns flurry;
  const int flurryOk = fetched(QMO_FLURRY_EXT_NAME, QMO_FLURRY_EXT_HASH, &flurry, sizeof flurry);
  /* The call's result isn't printed: the line below shows only the fetch, and reaching it shows
     that the call returned. */
  if (flurryOk) flurry.EndSession();
  say("addons: flurry, session ended", 1, flurryOk);

  zelGAnalyticsFns ga;
  const int gaOk = fetched(ZEL_GANALYTICS_EXT_NAME, ZEL_GANALYTICS_EXT_HASH, &ga, sizeof ga);
  if (gaOk) {
    const uint8_t accepted = ga.TrackEvent(0, "tapped", 0, 1);
    /* The first read after the refused event; the second, in the printed line, shows whether
       reading the error changes it. */
    const int32_t error = ga.GetError();
    say("addons: google analytics, no category: accepted, error, error after", 4, gaOk, (int32_t)accepted, error,
        ga.GetError());
  } else {
    say("addons: google analytics", 1, gaOk);
  }

  zelFacebookAppEventsFns events;
  const int eventsOk = fetched(ZEL_FB_APP_EVENTS_EXT_NAME, ZEL_FB_APP_EVENTS_EXT_HASH, &events, sizeof events);
  if (eventsOk) events.DeactivateApp();
  say("addons: app events, deactivated", 1, eventsOk);
  return 0;
}

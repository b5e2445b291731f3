// The web view through its table, over both engine personalities: loads and their
// events, the bridge queue, showing and properties at scale factor 2, destruction, the
// engine choice, the URL cache and the modal view's bounds.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/config/config.h"
#include "core/config/config_platform.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "display/views/views.h"
#include "extensions/webview/webview.h"
#include "extensions/webview/webview_internal.h"
#include "input/keyboard/keyboard.h"
#include "input/pointer/pointer.h"
#include "platform/sandbox/sandbox.h"
#include "platform/webengine/webengine.h"
#include "tests/support/extension_harness.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_held.h"

namespace {

namespace pf = quillon::platform;

struct WebViewFns {
  const char* (*GetErrorString)();
  int32_t (*GetError)();
  qmoWebView (*Create)(uint8_t);
  qmoResult (*Navigate)(qmoWebView, const char*);
  qmoResult (*NavigateCmd)(qmoWebView, int32_t);
  qmoResult (*CreateModal)(const char*);
  qmoResult (*Destroy)(qmoWebView);
  qmoResult (*Register)(int32_t, qmoCallback, void*, qmoWebView);
  qmoResult (*UnRegister)(int32_t, qmoCallback, qmoWebView);
  qmoResult (*Hide)(qmoWebView);
  qmoResult (*Show)(qmoWebView, int32_t, int32_t, int32_t, int32_t, uint32_t);
  qmoResult (*ClearCache)(qmoWebView);
  qmoResult (*SendJavaScript)(qmoWebView, const char*);
  qmoResult (*Resize)(qmoWebView, int32_t, int32_t, int32_t, int32_t);
  int32_t (*GetHandleProperty)(qmoWebView, int32_t);
  int32_t (*SetHandleProperty)(qmoWebView, int32_t, int32_t);
  int32_t (*GetInt)(qmoWebView, int32_t);
  qmoResult (*SetInt)(qmoWebView, int32_t, int32_t);
  const char* (*GetString)(const qmoWebViewObject*, int32_t);
  qmoResult (*SetString)(const qmoWebViewObject*, int32_t, const char*);
  qmoResult (*DevToolsShow)(const qmoWebViewObject*);
  qmoResult (*DevToolsClose)(const qmoWebViewObject*);
  bool (*IsDevToolsShown)(const qmoWebViewObject*);
  qmoResult (*NotifyKeyEvent)(const qmoWebViewObject*, qmoKeyboardEvent*, int32_t);
  qmoResult (*NotifyCharEvent)(const qmoWebViewObject*, int32_t, int32_t);
  qmoResult (*NotifyMouseClickEvent)(const qmoWebViewObject*, qmoPointerEvent*, int32_t);
  qmoResult (*NotifyMouseMoveEvent)(const qmoWebViewObject*, qmoPointerMotionEvent*, int32_t);
};
static_assert(sizeof(WebViewFns) == 8 * QMO_WEBVIEW_SLOTS);

struct Seen {
  int32_t id;
  std::string text;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) { return out << "{" << s.id << " \"" << s.text << "\"}"; }

using Setting = std::pair<const char*, const char*>;

// Which personality a test runs on: the configuration and system that choose it.
struct Personality {
  const char* name;
  const char* type;
  bool webKit;
};
const Personality kPersonalities[] = {{"UIWebView", "0", false}, {"WKWebView", "1", true}};

class WebView : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    char dir[] = "/tmp/quillon-webview-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    std::filesystem::create_directories(root_ + "/bundle");
    ASSERT_TRUE(pf::Sandbox::current().choose(root_ + "/bundle", root_ + "/data"));
    std::filesystem::create_directories(documents() + "/doc");
    write(bundle() + "/index.html", "<title>Index</title>");
    write(documents() + "/doc/page.html", "<title>Page</title>");
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
    pf::UIScreen::mainScreen().configure(240, 160, 2, 2);
    qmoConfigGetScreenSize_platform(nullptr, nullptr);  // scale factor 2
    onUI([this] { top_ = std::make_shared<quillon::views::TopView>(pf::Rect{{0, 0}, {240, 160}}); });
    gTop = top_.get();
    qmoEdkSetShell_platform(&kShell);
    setOSVersion("9.3");
  }
  void TearDown() override {
    gSeen.clear();
    ExtensionHarness::TearDown();  // the extension's stop posts its views' end to the UI loop
    pf::webPagesClear();
    top_.reset();
    std::filesystem::remove_all(root_);
  }

  // The table, fetched after the settings of [WEBVIEW] (the start reads the cache's).
  void start(std::initializer_list<Setting> settings, const char* type = "0") {
    ASSERT_EQ(qmoConfigSetString("WEBVIEW", "IOSWebViewType", type, 1), QMO_SUCCESS);
    for (const auto& [k, v] : settings) ASSERT_EQ(qmoConfigSetString("WEBVIEW", k, v, 1), QMO_SUCCESS);
    t = fetch<WebViewFns>(&qmoWebViewRegisterExt, "qmoWebView");
    for (int32_t id = 0; id <= QMO_WEBVIEW_EVENT_MESSAGE; ++id)
      ASSERT_EQ(call(t.Register, id, kRecorders[id], nullptr, qmoWebView(nullptr)), QMO_SUCCESS);
  }
  void start(const Personality& p, std::initializer_list<Setting> settings = {}) { start(settings, p.type); }

  // Lets loads run to their end and collects the events.
  std::vector<Seen> settle() {
    uiTurns(6);
    yield(0);
    std::vector<Seen> seen = gSeen;
    gSeen.clear();
    return seen;
  }
  // The engine view of the newest web view.
  template <class F>
  void onPage(F action) {
    onUI([&] {
      auto views = pf::WebEngineView::liveViews();
      ASSERT_FALSE(views.empty());
      action(*views.back());
    });
  }
  // A new view the program loads pageURL in ("" the bundle page), whose page then follows
  // a link to linkedURL when there is one; the events of both loads are dropped.
  qmoWebView openPage(const char* pageURL, const char* linkedURL) {
    const qmoWebView view = call(t.Create, uint8_t(0));
    call(t.Navigate, view, *pageURL != 0 ? pageURL : "rom://index.html");
    settle();
    if (linkedURL != nullptr) {
      onPage([&](pf::WebEngineView& v) { v.pageNavigate(linkedURL, ""); });
      settle();
    }
    return view;
  }
  std::string bundle() const { return root_ + "/bundle"; }
  std::string documents() const { return pf::Sandbox::current().documentsPath(); }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  WebViewFns t{};
  static inline std::vector<Seen> gSeen;
  std::string root_;

 private:
  template <int32_t Id>
  static int32_t record(void* data, void*) noexcept {
    gSeen.push_back({Id, data != nullptr ? static_cast<const char*>(data) : "(null)"});
    return 0;
  }
  static constexpr qmoCallback kRecorders[] = {&record<0>, &record<1>, &record<2>, &record<3>, &record<4>};
  static inline quillon::views::TopView* gTop = nullptr;
  static constexpr qmoEdkShell kShell{nullptr, nullptr, []() noexcept -> quillon::platform::UIView* { return gTop; }};
  std::shared_ptr<quillon::views::TopView> top_;
};

class EachPersonality : public WebView, public ::testing::WithParamInterface<Personality> {};

INSTANTIATE_TEST_SUITE_P(Engines, EachPersonality, ::testing::ValuesIn(kPersonalities),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Loading ------------------------------------------------------------------------------

struct NavigateCase {
  const char* text;
  qmoResult result;
  int32_t error;
  std::vector<Seen> events;  // "@" stands for the URL of the file the case names
  const char* file;
  const char* before = nullptr;  // a text the view was navigated to first
};

TEST_P(EachPersonality, NavigateMapsDrivesRefusesWhatMayNotLoadAndReportsLoads) {
  pf::WebPage down;
  down.fails = true;
  pf::webPageSet("https://down.example/", down);
  start(GetParam());
  const NavigateCase cases[] = {
      {"rom://index.html", QMO_SUCCESS, 0, {{0, "@"}, {1, "@"}}, "/bundle/index.html"},
      {"ram://doc/page.html", QMO_SUCCESS, 0, {{0, "@"}, {1, "@"}}, "/data/Documents/doc/page.html"},
      {"rom://missing.html", QMO_SUCCESS, 0, {{0, "@"}, {2, ""}}, "/bundle/missing.html"},
      // A failed load names the last text the view was navigated to, never a drive path.
      {"rom://missing.html", QMO_SUCCESS, 0, {{0, "@"}, {2, "https://one.example/"}}, "/bundle/missing.html",
       "https://one.example/"},
      {"ram://doc/missing.html", QMO_SUCCESS, 0, {{0, "@"}, {2, "http://one.example"}},
       "/data/Documents/doc/missing.html", "one.example"},
      {"rom://missing.html", QMO_SUCCESS, 0, {{0, "@"}, {2, ""}}, "/bundle/missing.html", "not a url"},
      // A text Navigate refused is no text it accepted.
      {"rom://missing.html", QMO_SUCCESS, 0, {{0, "@"}, {2, ""}}, "/bundle/missing.html", "javascript:alert(1)"},
      {"ram://doc/../doc/page.html", QMO_SUCCESS, 0, {{0, "@"}, {1, "@"}}, "/data/Documents/doc/../doc/page.html"},
      {"HTTPS://case.example/", QMO_SUCCESS, 0, {{0, "HTTPS://case.example/"}, {1, "HTTPS://case.example/"}}, nullptr},
      {"example.com/a", QMO_SUCCESS, 0, {{0, "http://example.com/a"}, {1, "http://example.com/a"}}, nullptr},
      {"about:blank", QMO_SUCCESS, 0, {{0, "about:blank"}, {1, "about:blank"}}, nullptr},
      {"Http://case.example/", QMO_SUCCESS, 0, {{0, "Http://case.example/"}, {1, "Http://case.example/"}}, nullptr},
      {"hTTps://case.example/", QMO_SUCCESS, 0, {{0, "hTTps://case.example/"}, {1, "hTTps://case.example/"}}, nullptr},
      {"ABOUT:blank", QMO_SUCCESS, 0, {{0, "ABOUT:blank"}, {1, "ABOUT:blank"}}, nullptr},
      {"https://down.example/", QMO_SUCCESS, 0, {{0, "https://down.example/"}, {2, "https://down.example/"}}, nullptr},
      {"not a url", QMO_SUCCESS, 0, {{2, "URL is undefined."}}, nullptr},
      {"rom://../secret.html", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"ram://../x", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"ram://doc/../../x", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"rom://a\\..\\..\\x", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"javascript:alert(1)", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"file:///etc/passwd", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"qmo://link", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"qmobridge://hello", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"data:text/html,hi", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"ROM://index.html", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"localhost:8080", QMO_FAILURE, QMO_ERR_PARAM, {}, nullptr},
      {"http://localhost:8080/", QMO_SUCCESS, 0, {{0, "http://localhost:8080/"}, {1, "http://localhost:8080/"}},
       nullptr},
  };
  for (const NavigateCase& c : cases) {
    SCOPED_TRACE(c.text);
    const qmoWebView view = call(t.Create, uint8_t(0));
    ASSERT_NE(view, nullptr);
    if (c.before != nullptr) {
      call(t.Navigate, view, c.before);
      call(t.GetError);  // a refused text's code is read here
      settle();
    }
    EXPECT_EQ(call(t.Navigate, view, c.text), c.result);
    EXPECT_EQ(call(t.GetError), c.error);
    if (c.result != QMO_SUCCESS) {  // the modal view refuses what Navigate refuses, showing nothing
      EXPECT_EQ(call(t.CreateModal, c.text), c.result);
      EXPECT_EQ(call(t.GetError), c.error);
    }
    std::vector<Seen> expected = c.events;
    for (Seen& s : expected)
      if (s.text == "@") s.text = pf::fileURLForPath(root_ + c.file);
    const std::vector<Seen> seen = settle();
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(call(t.Destroy, view), QMO_SUCCESS);
    settle();
  }
  onUI([] { EXPECT_TRUE(pf::WebEngineView::liveViews().empty()) << "a refused modal view shows nothing"; });
  // The edges of a scheme and of a climb: what Navigate answers before anything loads.
  const struct {
    const char* text;
    qmoResult result;
  } edges[] = {
      {"c:x", QMO_FAILURE},          {"a+b-c.d9:x", QMO_FAILURE}, {"1abc:80", QMO_SUCCESS},
      {"a_b:c", QMO_SUCCESS},         {":x", QMO_SUCCESS},         {"rom://a/../index.html", QMO_SUCCESS},
      {"rom://a/../../x", QMO_FAILURE}, {"rom://..", QMO_FAILURE},   {"ram://a\\../b", QMO_SUCCESS},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.text);
    const qmoWebView view = call(t.Create, uint8_t(0));
    EXPECT_EQ(call(t.Navigate, view, e.text), e.result);
    EXPECT_EQ(call(t.GetError), e.result == QMO_SUCCESS ? 0 : QMO_ERR_PARAM);
    if (e.result != QMO_SUCCESS) {  // the modal view refuses it too, showing nothing
      EXPECT_EQ(call(t.CreateModal, e.text), QMO_FAILURE);
      EXPECT_EQ(call(t.GetError), QMO_ERR_PARAM);
    }
    settle();
    EXPECT_EQ(call(t.Destroy, view), QMO_SUCCESS);
    settle();
  }
}

// A "rom://" or "ram://" page loads when its file is there and can be read: a folder, a
// pipe, a device, and a regular file whose bytes cannot be read (even by the superuser:
// the process's own memory file, read at 0) fail to load; an empty file loads.
TEST_P(EachPersonality, OnlyAFileThatCanBeReadLoads) {
  start(GetParam());
  std::filesystem::create_directories(bundle() + "/folder");
  ASSERT_EQ(::mkfifo((documents() + "/pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", bundle() + "/device");
  std::filesystem::create_symlink("/proc/self/mem", bundle() + "/unreadable");
  write(bundle() + "/empty.html", "");
  const struct {
    const char* text;
    const char* file;
    bool loads;
  } cases[] = {
      {"rom://folder", "/bundle/folder", false},
      {"ram://pipe", "/data/Documents/pipe", false},
      {"rom://device", "/bundle/device", false},
      {"rom://unreadable", "/bundle/unreadable", false},
      {"rom://empty.html", "/bundle/empty.html", true},
      {"rom://index.html", "/bundle/index.html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const qmoWebView view = call(t.Create, uint8_t(0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(call(t.Navigate, view, c.text), QMO_SUCCESS);
    const std::string url = pf::fileURLForPath(root_ + c.file);
    EXPECT_EQ(settle(), (std::vector<Seen>{{0, url}, c.loads ? Seen{1, url} : Seen{2, ""}}));
    EXPECT_EQ(call(t.Destroy, view), QMO_SUCCESS);
    settle();
  }
}

TEST_P(EachPersonality, NavigationCommandsFollowTheHistory) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  // Nothing behind: WebKit did nothing, the older view says it went.
  EXPECT_EQ(call(t.NavigateCmd, view, QMO_WEBVIEW_BACK), GetParam().webKit ? QMO_FAILURE : QMO_SUCCESS);
  // Nothing ahead and no page to reload: the same; stop answers 0 on both.
  EXPECT_EQ(call(t.NavigateCmd, view, QMO_WEBVIEW_FORWARD), GetParam().webKit ? QMO_FAILURE : QMO_SUCCESS);
  EXPECT_EQ(call(t.NavigateCmd, view, QMO_WEBVIEW_RELOAD), GetParam().webKit ? QMO_FAILURE : QMO_SUCCESS);
  EXPECT_EQ(call(t.NavigateCmd, view, QMO_WEBVIEW_STOP), QMO_SUCCESS);
  settle();
  call(t.Navigate, view, "https://one.example/");
  settle();
  call(t.Navigate, view, "https://two.example/");
  settle();
  EXPECT_EQ(call(t.NavigateCmd, view, QMO_WEBVIEW_BACK), QMO_SUCCESS);
  EXPECT_EQ(settle(), (std::vector<Seen>{{0, "https://one.example/"}, {1, "https://one.example/"}}));
  EXPECT_EQ(call(t.NavigateCmd, view, QMO_WEBVIEW_STOP), QMO_SUCCESS);
  EXPECT_EQ(call(t.NavigateCmd, view, QMO_WEBVIEW_FORWARD), QMO_SUCCESS);
  EXPECT_EQ(settle(), (std::vector<Seen>{{0, "https://two.example/"}, {1, "https://two.example/"}}));
  EXPECT_EQ(call(t.NavigateCmd, view, QMO_WEBVIEW_RELOAD), QMO_SUCCESS);
  EXPECT_EQ(settle(), (std::vector<Seen>{{0, "https://two.example/"}, {1, "https://two.example/"}}));
}

// Without WebKit every command answers 0, also with nothing to do; with WebKit stop
// does. Once the view is destroyed every command answers 1, with WebKit or without.
TEST_P(EachPersonality, EveryCommandAnswersOneOnceTheViewIsDestroyed) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  constexpr int32_t kCommands[] = {QMO_WEBVIEW_BACK, QMO_WEBVIEW_FORWARD, QMO_WEBVIEW_RELOAD, QMO_WEBVIEW_STOP};
  for (const int32_t command : kCommands) {
    if (GetParam().webKit && command != QMO_WEBVIEW_STOP) continue;  // WebKit: 1 with nothing to do
    EXPECT_EQ(call(t.NavigateCmd, view, command), QMO_SUCCESS) << command;
  }
  settle();
  EXPECT_EQ(call(t.Destroy, view), QMO_SUCCESS);
  settle();
  for (const int32_t command : kCommands) EXPECT_EQ(call(t.NavigateCmd, view, command), QMO_FAILURE) << command;
}

// Every load the older view allows is reported, a sub-frame's too; WebKit reports the
// loads of the main frame as they start.
TEST_P(EachPersonality, EachAllowedLoadStarts) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  call(t.Navigate, view, "rom://index.html");
  settle();
  onPage([](pf::WebEngineView& page) { page.pageNavigate("https://ads.example/frame", "https://ads.example/"); });
  const std::vector<Seen> subFrame = GetParam().webKit ? std::vector<Seen>{}
                                                       : std::vector<Seen>{{0, "https://ads.example/frame"}};
  EXPECT_EQ(settle(), subFrame);
  onPage([](pf::WebEngineView& page) { page.pageNavigate("https://next.example/", ""); });
  EXPECT_EQ(settle(), (std::vector<Seen>{{0, "https://next.example/"}, {1, "https://next.example/"}}));
}

// A "qmo" link of the page: event 3, and the page stays where it is; not from a sub-frame.
TEST_P(EachPersonality, QmoLinksOfTheMainFrameAreReportedAndNotLoaded) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  call(t.Navigate, view, "rom://index.html");
  settle();
  onPage([](pf::WebEngineView& page) { page.pageNavigate("qmo://buy?item=1", ""); });
  onPage([](pf::WebEngineView& page) { page.pageNavigate("qmo://framed", "https://ads.example/"); });
  EXPECT_EQ(settle(), (std::vector<Seen>{{3, "qmo://buy?item=1"}}));
  onPage([this](pf::WebEngineView& page) { EXPECT_EQ(page.currentURL(), pf::fileURLForPath(bundle() + "/index.html")); });
}

// Every event id carries a text, never NULL: each in its barest form, a load of nothing
// but "about:blank", a failed load with no URL to name (the empty text), a bare "qmo:"
// link and an empty bridge message (the empty text).
TEST_P(EachPersonality, EveryEventCarriesATextNeverNull) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  call(t.Navigate, view, "about:blank");
  std::vector<Seen> seen = settle();
  call(t.Navigate, call(t.Create, uint8_t(0)), "rom://missing.html");  // a view given no web address
  for (const Seen& s : settle()) seen.push_back(s);
  call(t.Navigate, call(t.Create, uint8_t(0)), "rom://index.html");  // the newest view: its page speaks
  settle();
  onPage([&](pf::WebEngineView& v) {
    v.pageNavigate("qmo:", "");
    if (GetParam().webKit)
      v.pagePostMessage("qmobridge", nlohmann::json("!0!"), "");
    else
      v.pageNavigate("qmobridge://", "");
  });
  for (const Seen& s : settle()) seen.push_back(s);
  const std::string missing = pf::fileURLForPath(bundle() + "/missing.html");
  EXPECT_EQ(seen, (std::vector<Seen>{{QMO_WEBVIEW_EVENT_STARTED, "about:blank"},
                                     {QMO_WEBVIEW_EVENT_FINISHED, "about:blank"},
                                     {QMO_WEBVIEW_EVENT_STARTED, missing},
                                     {QMO_WEBVIEW_EVENT_FAILED, ""},
                                     {QMO_WEBVIEW_EVENT_LINK, "qmo:"},
                                     {QMO_WEBVIEW_EVENT_MESSAGE, ""}}));
  for (int32_t id = 0; id <= QMO_WEBVIEW_EVENT_MESSAGE; ++id)
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.id == id; })) << "event " << id;
}

// ---- The bridge ---------------------------------------------------------------------------

struct QueueCase {
  const char* queue;
  std::vector<std::string> messages;
};

// The page's queue: fetched with "queued" from the older view, posted to the handler on
// WebKit. Lengths count UTF-16 units; a queue with one bad item posts nothing.
TEST_P(EachPersonality, TheBridgeQueueIsReadWholeOrNotAtAll) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  call(t.Navigate, view, "rom://index.html");
  settle();
  const std::string page = pf::fileURLForPath(bundle() + "/index.html");
  const QueueCase cases[] = {
      {"!5!hello!3!abc", {"hello", "abc"}},
      {"", {}},
      {" \n!2!hi", {"hi"}},
      {"!2!hi and the rest", {"hi"}},
      {"!0!", {""}},
      {"!2!\xF0\x9F\x98\x80!1!\xC3\xA9", {"\xF0\x9F\x98\x80", "\xC3\xA9"}},
      {"!1!\xF0\x9F\x98\x80", {}},  // half a character
      {"!-1!x", {}},
      {"!9!abc", {}},
      {"!5!hello!3!ab", {}},
      {"!99999999999999999999999!a", {}},
      {"!x!a", {}},
      {"!3abc", {}},
      {"!2!\xFF\xFE", {}},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.queue);
    pf::WebPage scripted;
    scripted.scripts["qmo.fetchqueued()"] = std::string(c.queue);
    pf::webPageSet(page, scripted);
    onPage([&](pf::WebEngineView& v) {
      if (GetParam().webKit)
        v.pagePostMessage("qmobridge", std::string(c.queue), "");
      else
        v.pageNavigate("qmobridge://queued", "");
    });
    std::vector<Seen> expected;
    for (const std::string& m : c.messages) expected.push_back({4, m});
    EXPECT_EQ(settle(), expected);
  }
}

struct RefusedPost {
  const char* name;
  const char* pageURL;    // what the program loads ("" the bundle page)
  const char* linkedURL;  // where a link of that page then leads, or null
  const char* frameURL;
  bool string;
};

TEST_P(EachPersonality, SubFramesOriginsALinkLedToAndOtherPostsAreIgnored) {
  start(GetParam(), {{"IOSWebViewBridgeOrigins", "https://good.example, https://also.example:8443/"}});
  const RefusedPost cases[] = {
      {"a sub-frame", "", nullptr, "https://ads.example/frame", true},
      {"a sub-frame of the program's page", "https://game.example/", nullptr, "https://ads.example/", true},
      {"an origin a link led to", "https://game.example/", "https://evil.example/", "", true},
      {"a look-alike a link led to", "", "https://good.example.evil/", "", true},
      {"the same host by another port", "https://game.example/", "https://game.example:8443/", "", true},
      {"no string", "", nullptr, "", false},
  };
  for (const RefusedPost& c : cases) {
    SCOPED_TRACE(c.name);
    const qmoWebView view = openPage(c.pageURL, c.linkedURL);
    if (c.linkedURL != nullptr) onPage([&](pf::WebEngineView& v) { ASSERT_EQ(v.currentURL(), c.linkedURL); });
    onPage([&](pf::WebEngineView& v) {
      pf::WebPage scripted;
      if (!c.string) scripted.scripts["qmo.fetchqueued()"] = std::nullopt;
      else scripted.scripts["qmo.fetchqueued()"] = std::string("!2!no");
      pf::webPageSet(v.currentURL(), scripted);
      if (GetParam().webKit) {
        v.pagePostMessage("qmobridge", c.string ? nlohmann::json("!2!no") : nlohmann::json(5), c.frameURL);
      } else {
        v.pageNavigate("qmobridge://queued", c.frameURL);
        v.pageNavigate("qmobridge://no", c.frameURL);
      }
      v.pageNavigate("qmo://no", c.frameURL);
    });
    std::vector<Seen> seen = settle();
    if (!c.string) {
      // The page may use the bridge: only what is no string is dropped.
      const std::vector<Seen> expected =
          GetParam().webKit ? std::vector<Seen>{{3, "qmo://no"}} : std::vector<Seen>{{4, "no"}, {3, "qmo://no"}};
      EXPECT_EQ(seen, expected);
    } else {
      EXPECT_EQ(seen, std::vector<Seen>{});
    }
    call(t.Destroy, view);
    settle();
  }
}

struct HeardPage {
  const char* pageURL;    // what the program loads ("" the bundle page)
  const char* linkedURL;  // where a link of that page then leads, or null
};

// The main frame of a page whose origin the program navigated the view to is heard with
// no setting (an http origin over https too); the setting adds origins a link may lead to.
TEST_P(EachPersonality, PagesOfOriginsTheProgramChoseOrTheSettingListsUseTheBridge) {
  start(GetParam(), {{"IOSWebViewBridgeOrigins", "https://good.example, https://also.example:8443/"}});
  const HeardPage cases[] = {
      {"https://game.example/start", nullptr},
      {"https://game.example/start", "https://game.example/level/2"},
      {"game.example/start", nullptr},
      {"game.example/start", "https://game.example/secure"},
      {"", "https://good.example/"},
      {"", "https://also.example:8443/x"},
      {"https://game.example/", "https://good.example/"},
      {"ram://doc/page.html", nullptr},
  };
  for (const HeardPage& c : cases) {
    SCOPED_TRACE(std::string(c.pageURL) + " " + (c.linkedURL != nullptr ? c.linkedURL : ""));
    const qmoWebView view = openPage(c.pageURL, c.linkedURL);
    onPage([&](pf::WebEngineView& v) {
      if (GetParam().webKit)
        v.pagePostMessage("qmobridge", nlohmann::json("!2!ok"), "");
      else
        v.pageNavigate("qmobridge:ok", "");
      v.pageNavigate("qmo://ok", "");
    });
    EXPECT_EQ(settle(), (std::vector<Seen>{{4, "ok"}, {3, "qmo://ok"}}));
    call(t.Destroy, view);
    settle();
  }
  // What one view was navigated to is not trusted in another.
  openPage("", "https://game.example/start");
  onPage([](pf::WebEngineView& v) { v.pageNavigate("qmo://ok", ""); });
  EXPECT_EQ(settle(), std::vector<Seen>{});
}

TEST_F(WebView, TheOlderViewReadsTheBridgeURLByItsScheme) {
  start({});
  const qmoWebView view = call(t.Create, uint8_t(0));
  call(t.Navigate, view, "rom://index.html");
  settle();
  onPage([](pf::WebEngineView& v) {
    for (const char* url : {"qmobridge://hello%20world", "QMOBRIDGE:word", "qmobridge:%E2%82%AC", "qmobridge://%FF"})
      v.pageNavigate(url, "");
  });
  EXPECT_EQ(settle(), (std::vector<Seen>{{4, "hello world"}, {4, "word"}, {4, "\xE2\x82\xAC"}}));
}

// The statements of a bundle page the engine carries out once it has loaded: only one
// whose whole value is one string literal; any other is not run, and one log line names it.
struct StatementCase {
  const char* script;
  bool webKit;
  std::vector<Seen> events;
  const char* notRun;  // the statement the log names, or null when every one ran
};

TEST_P(EachPersonality, APageStatementRunsOnlyWhenItsValueIsOneLiteral) {
  start(GetParam());
  // Of a page file the engine reads the first 64 KiB: a statement padded to end at the
  // last byte of them runs, and so does one whose literal still ends there (its ";" cut
  // off); one whose literal is cut is not run, and the log names it.
  const std::string statement = "location.href = \"qmobridge://in\";";
  auto endingAt = [&](size_t end) {
    const size_t pad = end - std::string("<script>\n").size() - statement.size();
    return "//" + std::string(pad - 3, 'x') + "\n" + statement;
  };
  const std::string atTheEnd = endingAt(65536), oneByteOn = endingAt(65537), twoBytesOn = endingAt(65538);
  const StatementCase cases[] = {
      {"location.href = \"qmobridge://\\\"\\'\\\\\\/\\n\\r\\tab\";", false, {{4, "\"'\\/\n\r\tab"}}, nullptr},
      {"window.webkit.messageHandlers.qmobridge.postMessage('!9!\\\"\\'\\\\\\/\\n\\r\\tab');", true,
       {{4, "\"'\\/\n\r\tab"}}, nullptr},
      {atTheEnd.c_str(), false, {{4, "in"}}, nullptr},
      {oneByteOn.c_str(), false, {{4, "in"}}, nullptr},
      {twoBytesOn.c_str(), false, {}, "location.href = \"qmobridge://in in file://"},
      {"location.href = \"qmobridge://hello%20there\";", false, {{4, "hello there"}}, nullptr},
      {"var m = 'hi';\nlocation.href = \"qmobridge://\" + encodeURIComponent(m);", false, {},
       "location.href = \"qmobridge://\" + encodeURIComponent(m)"},
      {"window.location.href = \"qmobridge://a\" + \"b\";", false, {}, "window.location.href = \"qmobridge://a\" + \"b\""},
      {"location.href = \"qmobridge://x\"\n    + suffix;", false, {}, "location.href = \"qmobridge://x\" + suffix"},
      {"location.href = \"qmobridge://\\u0041\";", false, {}, "location.href = \"qmobridge://\\u0041\""},
      {"location.href = \"qmobridge://one\"; location.href = 'qmobridge://two'", false, {{4, "one"}, {4, "two"}},
       nullptr},
      {"location.href = \"qmobridge://say\\\"so\\\"\" // a comment\n", false, {{4, "say\"so\""}}, nullptr},
      {"if (location.href == \"qmobridge://no\") {}", false, {}, nullptr},
      {"location.href = \"qmo://buy?item=1\";", false, {{3, "qmo://buy?item=1"}}, nullptr},
      {"location.href = 'qmo://buy';", true, {{3, "qmo://buy"}}, nullptr},
      {"window.webkit.messageHandlers.qmobridge.postMessage(\"!2!ok\");", true, {{4, "ok"}}, nullptr},
      // Each view hears the bridge of its own kind only, and a WebKit view only the
      // handler "qmobridge": there the older view's bridge URL is a load that fails.
      {"location.href = \"qmobridge://older\";", true, {{0, "qmobridge://older"}, {2, ""}}, nullptr},
      {"window.webkit.messageHandlers.qmobridge.postMessage(\"!2!no\");", false, {}, nullptr},
      {"window.webkit.messageHandlers.other.postMessage(\"!2!no\");", true, {}, nullptr},
      {"window.webkit.messageHandlers.qmobridge.postMessage(\n  '!3!two'\n);", true, {{4, "two"}}, nullptr},
      {"var m = 'x';\nwindow.webkit.messageHandlers.qmobridge.postMessage(\"!0!\" + m);", true, {},
       "window.webkit.messageHandlers.qmobridge.postMessage(\"!0!\" + m)"},
      {"window.webkit.messageHandlers.qmobridge.postMessage(queue()); var q = \"!2!no\";", true, {},
       "window.webkit.messageHandlers.qmobridge.postMessage(queue())"},
  };
  for (const StatementCase& c : cases) {
    if (c.webKit != GetParam().webKit) continue;
    SCOPED_TRACE(c.script);
    write(bundle() + "/statements.html", std::string("<script>\n") + c.script + "\n</script>\n");
    const qmoWebView view = call(t.Create, uint8_t(0));
    quillon::test::LogCapture log;
    call(t.Navigate, view, "rom://statements.html");
    // The page's own load comes first: the statements run once it has loaded.
    const std::string page = pf::fileURLForPath(bundle() + "/statements.html");
    std::vector<Seen> expected = {{QMO_WEBVIEW_EVENT_STARTED, page}, {QMO_WEBVIEW_EVENT_FINISHED, page}};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    EXPECT_EQ(settle(), expected);
    std::vector<std::string> named;
    for (const std::string& line : pf::logCapturedEntries())
      if (line.find("did not run") != std::string::npos) named.push_back(line);
    if (c.notRun == nullptr) {
      EXPECT_EQ(named, std::vector<std::string>{});
    } else {
      ASSERT_EQ(named.size(), 1u) << log.text();
      EXPECT_NE(named[0].find(std::string("web engine: the headless engine did not run ") + c.notRun), std::string::npos)
          << named[0];
      EXPECT_NE(named[0].find(" in " + page + ": "), std::string::npos) << named[0];
    }
    call(t.Destroy, view);
    settle();
  }
}

// ---- Placing, properties, destruction ----------------------------------------------------

TEST_P(EachPersonality, ShowPlacesTheViewInPointsAndPropertiesAnswerInPixels) {
  start(GetParam());
  // A new view is on no screen until Show; without a transparent background it is opaque.
  const qmoWebView plain = call(t.Create, uint8_t(0));
  onPage([](pf::WebEngineView& v) {
    EXPECT_EQ(v.superview(), nullptr);
    EXPECT_TRUE(v.isOpaque());
  });
  call(t.Destroy, plain);
  settle();
  for (const uint8_t transparent : {uint8_t(2), uint8_t(255)}) {  // any value but 0: clear areas show through
    const qmoWebView clear = call(t.Create, transparent);
    ASSERT_EQ(call(t.Show, clear, 0, 0, 10, 10, 0u), QMO_SUCCESS);
    onPage([&](pf::WebEngineView& v) { EXPECT_FALSE(v.isOpaque()) << int(transparent); });
    call(t.Destroy, clear);
    settle();
  }
  const qmoWebView view = call(t.Create, uint8_t(1));
  ASSERT_EQ(call(t.Show, view, 100, 50, 300, 200, 0u), QMO_SUCCESS);
  onPage([](pf::WebEngineView& v) {
    EXPECT_EQ(v.frame(), (pf::Rect{{50, 25}, {150, 100}}));
    EXPECT_FALSE(v.isHidden());
    EXPECT_FALSE(v.isOpaque());
    EXPECT_NE(v.superview(), nullptr);
  });
  const int32_t expected[] = {-1, 300, 200, 100, 50, -1};
  for (int32_t p = 0; p <= 5; ++p) {
    EXPECT_EQ(call(t.GetHandleProperty, view, p), expected[p]) << p;
    EXPECT_EQ(call(t.GetInt, view, p), expected[p]) << p;
    EXPECT_EQ(call(t.SetHandleProperty, view, p, 7), -1);
    EXPECT_EQ(call(t.SetInt, view, p, 7), QMO_FAILURE);
  }
  for (const int32_t p : {-1, 14, 15, 16, INT32_MIN, INT32_MAX}) {  // no other property has a number
    EXPECT_EQ(call(t.GetHandleProperty, view, p), -1) << p;
    EXPECT_EQ(call(t.GetInt, view, p), -1) << p;
  }
  // Every flag of Show is without effect: the view goes to the same place, on top.
  const qmoWebView other = call(t.Create, uint8_t(0));
  for (const uint32_t flags : {1u, 2u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(call(t.Show, other, 0, 0, 40, 40, 0u), QMO_SUCCESS);
    ASSERT_EQ(call(t.Show, view, 100, 50, 300, 200, flags), QMO_SUCCESS);
    for (int32_t p = 1; p <= 4; ++p) EXPECT_EQ(call(t.GetHandleProperty, view, p), expected[p]) << p;
    onUI([] {
      const auto views = pf::WebEngineView::liveViews();  // the older first
      ASSERT_EQ(views.size(), 2u);
      EXPECT_FALSE(views[0]->isHidden());
      ASSERT_NE(views[0]->superview(), nullptr);
      EXPECT_EQ(views[0]->superview()->subviews().back().get(), views[0]) << "the view shown last is on top";
    });
  }
  call(t.Destroy, other);
  settle();
  for (auto bad : {std::array{-1, 0, 10, 10}, std::array{0, -1, 10, 10}, std::array{0, 0, -1, 10}, std::array{0, 0, 10, -1}}) {
    EXPECT_EQ(call(t.Show, view, bad[0], bad[1], bad[2], bad[3], 0u), QMO_FAILURE);
    EXPECT_EQ(call(t.GetError), QMO_ERR_PARAM);
  }
  for (int32_t p = 1; p <= 4; ++p) EXPECT_EQ(call(t.GetHandleProperty, view, p), expected[p]) << "a refused Show moves nothing";
  ASSERT_EQ(call(t.Resize, view, 10, 20, 0, 40), QMO_SUCCESS);
  EXPECT_EQ(call(t.GetHandleProperty, view, QMO_WEBVIEW_WIDTH), 0);
  EXPECT_EQ(call(t.GetHandleProperty, view, QMO_WEBVIEW_Y), 20);
  // Either size 0 fills the top view.
  for (auto zero : {std::array{0, 0}, std::array{0, 40}, std::array{40, 0}}) {
    ASSERT_EQ(call(t.Resize, view, 100, 50, 300, 200), QMO_SUCCESS);
    ASSERT_EQ(call(t.Show, view, 10, 10, zero[0], zero[1], 0u), QMO_SUCCESS);
    EXPECT_EQ(call(t.GetHandleProperty, view, QMO_WEBVIEW_WIDTH), 480) << zero[0] << "x" << zero[1];
    EXPECT_EQ(call(t.GetHandleProperty, view, QMO_WEBVIEW_HEIGHT), 320) << zero[0] << "x" << zero[1];
    EXPECT_EQ(call(t.GetHandleProperty, view, QMO_WEBVIEW_X), 0);
  }
  // Hide keeps the view where it was, only hidden.
  pf::Rect shownAt{};
  const void* shownIn = nullptr;
  onPage([&](pf::WebEngineView& v) {
    shownAt = v.frame();
    shownIn = v.superview();
  });
  ASSERT_EQ(call(t.Hide, view), QMO_SUCCESS);
  onPage([&](pf::WebEngineView& v) {
    EXPECT_TRUE(v.isHidden());
    EXPECT_EQ(v.frame(), shownAt);
    EXPECT_EQ(v.superview(), shownIn);
  });
  EXPECT_EQ(call(t.GetHandleProperty, view, QMO_WEBVIEW_WIDTH), 480);
  // Resize places the view as Show does but does not show it: a hidden view stays
  // hidden at its new place.
  ASSERT_EQ(call(t.Resize, view, 100, 50, 300, 200), QMO_SUCCESS);
  onPage([](pf::WebEngineView& v) {
    EXPECT_TRUE(v.isHidden());
    EXPECT_EQ(v.frame(), (pf::Rect{{50, 25}, {150, 100}}));
  });
  for (int32_t p = 1; p <= 4; ++p) EXPECT_EQ(call(t.GetHandleProperty, view, p), expected[p]) << p;
  // Show brings the hidden view back.
  ASSERT_EQ(call(t.Show, view, 100, 50, 300, 200, 0u), QMO_SUCCESS);
  onPage([](pf::WebEngineView& v) {
    EXPECT_FALSE(v.isHidden());
    EXPECT_EQ(v.frame(), (pf::Rect{{50, 25}, {150, 100}}));
  });
  const qmoWebView foreign = reinterpret_cast<qmoWebView>(&t);
  EXPECT_EQ(call(t.Show, foreign, 0, 0, 1, 1, 0u), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), 0) << "a handle that is no live view is answered without an error";
  EXPECT_EQ(call(t.GetHandleProperty, foreign, 1), -1);
  // The slots this platform does not offer.
  EXPECT_EQ(call(t.DevToolsShow, view), QMO_FAILURE);
  EXPECT_EQ(call(t.DevToolsClose, view), QMO_FAILURE);
  EXPECT_FALSE(call(t.IsDevToolsShown, view));
  EXPECT_EQ(call(t.NotifyKeyEvent, view, static_cast<qmoKeyboardEvent*>(nullptr), 0), QMO_FAILURE);
  EXPECT_EQ(call(t.NotifyCharEvent, view, 65, 0), QMO_FAILURE);
  EXPECT_EQ(call(t.NotifyMouseClickEvent, view, static_cast<qmoPointerEvent*>(nullptr), 0), QMO_FAILURE);
  EXPECT_EQ(call(t.NotifyMouseMoveEvent, view, static_cast<qmoPointerMotionEvent*>(nullptr), 0), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), 0);
  EXPECT_EQ(call(t.GetErrorString), nullptr);
}

TEST_P(EachPersonality, StringPropertiesAndScripts) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  call(t.Navigate, view, "rom://index.html");
  settle();
  const char* title = call(t.GetString, view, QMO_WEBVIEW_TITLE);
  if (!GetParam().webKit) {
    EXPECT_EQ(title, nullptr);
    EXPECT_EQ(call(t.SetString, view, QMO_WEBVIEW_USER_AGENT, "Agent/1"), QMO_FAILURE);
    EXPECT_EQ(call(t.GetError), 0);
    pf::WebPage page;
    page.scripts["none()"] = std::nullopt;
    pf::webPageSet(pf::fileURLForPath(bundle() + "/index.html"), page);
    EXPECT_EQ(call(t.SendJavaScript, view, "document.title"), QMO_SUCCESS);
    EXPECT_EQ(call(t.SendJavaScript, view, "none()"), QMO_FAILURE) << "no result";
    EXPECT_EQ(call(t.SendJavaScript, call(t.Create, uint8_t(0)), "1"), QMO_FAILURE) << "no page shown yet";
  } else {
    EXPECT_STREQ(title, "Index");
    EXPECT_EQ(std::string(call(t.GetString, view, QMO_WEBVIEW_URL)), pf::fileURLForPath(bundle() + "/index.html"));
    EXPECT_EQ(call(t.GetString, view, QMO_WEBVIEW_USER_AGENT), nullptr);
    const qmoWebView earlier = call(t.Create, uint8_t(0));
    EXPECT_EQ(call(t.SetString, view, QMO_WEBVIEW_USER_AGENT, "Agent/1"), QMO_SUCCESS);
    EXPECT_STREQ(call(t.GetString, view, QMO_WEBVIEW_USER_AGENT), "Agent/1");
    const qmoWebView later = call(t.Create, uint8_t(0));
    EXPECT_STREQ(call(t.GetString, later, QMO_WEBVIEW_USER_AGENT), "Agent/1") << "every later view";
    EXPECT_EQ(call(t.GetString, earlier, QMO_WEBVIEW_USER_AGENT), nullptr) << "a view made before has none of its own";
    // A title beyond ASCII comes as its UTF-8 bytes.
    pf::WebPage named;
    named.title = "Caf\xC3\xA9 \xE2\x98\x95";
    pf::webPageSet(pf::fileURLForPath(bundle() + "/index.html"), named);
    EXPECT_STREQ(call(t.GetString, view, QMO_WEBVIEW_TITLE), "Caf\xC3\xA9 \xE2\x98\x95");
    EXPECT_EQ(call(t.GetString, view, 13), nullptr);
    EXPECT_EQ(call(t.GetError), QMO_ERR_UNSUPPORTED);
    EXPECT_EQ(call(t.SetString, view, QMO_WEBVIEW_TITLE, "x"), QMO_FAILURE);
    EXPECT_EQ(call(t.GetError), QMO_ERR_UNSUPPORTED);
    EXPECT_EQ(call(t.SetString, view, QMO_WEBVIEW_USER_AGENT, static_cast<const char*>(nullptr)), QMO_FAILURE);
    EXPECT_EQ(call(t.GetError), 0);
    EXPECT_EQ(call(t.SendJavaScript, view, "anything()"), QMO_SUCCESS) << "evaluated later, unread";
    settle();
    onPage([](pf::WebEngineView&) {});
  }
}

// SetString over every kind of property, with a text and with none: only a WebKit view
// given a text records QMO_ERR_UNSUPPORTED for a property other than the user agent;
// without WebKit, or for a null text, every property answers 1 with no code.
TEST_P(EachPersonality, SetStringRecordsUnsupportedOnlyOnAWebKitViewGivenAText) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  const bool webKit = GetParam().webKit;
  for (const int32_t property : {int32_t(QMO_WEBVIEW_USER_AGENT), int32_t(QMO_WEBVIEW_TITLE), int32_t(QMO_WEBVIEW_URL),
                                 int32_t(QMO_WEBVIEW_WIDTH), 0, 17, -1, INT32_MAX}) {
    for (const char* text : {"Agent/2", static_cast<const char*>(nullptr)}) {
      SCOPED_TRACE(std::to_string(property) + (text != nullptr ? " with a text" : " with NULL"));
      const bool set = webKit && text != nullptr && property == QMO_WEBVIEW_USER_AGENT;
      const bool unsupported = webKit && text != nullptr && property != QMO_WEBVIEW_USER_AGENT;
      EXPECT_EQ(call(t.SetString, view, property, text), set ? QMO_SUCCESS : QMO_FAILURE);
      EXPECT_EQ(call(t.GetError), unsupported ? QMO_ERR_UNSUPPORTED : 0);
    }
  }
}

// Destroy: the older view lingers hidden until its blank page has loaded, the WebKit view
// goes at once. Meanwhile the older view refuses loads silently (Navigate answers 0) and
// still runs script; a view that is gone neither loads nor runs script.
struct WhileDestroyed {
  qmoResult navigate, script, show;
  std::vector<Seen> events;
};

TEST_P(EachPersonality, DestroyEndsTheViewAndItsLoadsAndScripts) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  call(t.Navigate, view, "rom://index.html");
  settle();
  pf::WebPage page;
  page.scripts["none()"] = std::nullopt;
  pf::webPageSet(pf::fileURLForPath(bundle() + "/index.html"), page);
  ASSERT_EQ(call(t.Show, view, 0, 0, 100, 100, 0u), QMO_SUCCESS);
  const WhileDestroyed expected = GetParam().webKit
                                      ? WhileDestroyed{QMO_FAILURE, QMO_FAILURE, QMO_FAILURE, {}}
                                      : WhileDestroyed{QMO_SUCCESS, QMO_SUCCESS, QMO_SUCCESS, {{0, "about:blank"}}};
  // Within one turn of the UI loop, before the older view's blank page can end.
  onUI([&] {
    EXPECT_EQ(t.Destroy(view), QMO_SUCCESS);
    EXPECT_EQ(t.Navigate(view, "https://later.example/"), expected.navigate);
    EXPECT_EQ(t.SendJavaScript(view, "1"), expected.script);
    EXPECT_EQ(t.SendJavaScript(view, "none()"), QMO_FAILURE);
    for (const int32_t command : {QMO_WEBVIEW_BACK, QMO_WEBVIEW_FORWARD, QMO_WEBVIEW_RELOAD, QMO_WEBVIEW_STOP})
      EXPECT_EQ(t.NavigateCmd(view, command), QMO_FAILURE) << command;
    EXPECT_EQ(t.Show(view, 0, 0, 100, 100, 0u), expected.show) << "the older view stays until its blank page ends";
  });
  EXPECT_EQ(call(t.GetError), 0);
  EXPECT_EQ(settle(), expected.events) << "the refused load raises nothing";
  EXPECT_EQ(call(t.Navigate, view, "https://later.example/"), QMO_FAILURE);
  EXPECT_EQ(call(t.SendJavaScript, view, "1"), QMO_FAILURE);
  EXPECT_EQ(call(t.Show, view, 0, 0, 100, 100, 0u), QMO_FAILURE);
  EXPECT_EQ(call(t.Hide, view), QMO_FAILURE);
  EXPECT_EQ(call(t.Destroy, view), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), 0);
  EXPECT_EQ(settle(), std::vector<Seen>{});
  onUI([] { EXPECT_TRUE(pf::WebEngineView::liveViews().empty()); });
  // The older view, shown again while it was ending, hears the keyboard no more once gone.
  onUI([] { pf::NotificationCenter::defaultCenter().postNotification({pf::kKeyboardWillShowNotification}); });
}

// Every entry that takes a view, given one that is not live (destroyed, after its blank
// page has ended, or made by nobody): its failure value and no error code. Given NULL:
// the same failure value, with QMO_ERR_PARAM where the entry says so.
struct NotLive {
  const char* name;
  int64_t (*entry)(const WebViewFns&, qmoWebView);
  int64_t failure;
  int32_t nullCode = 0;
};

TEST_P(EachPersonality, EveryEntryAnswersAViewThatIsNotLiveWithItsFailureValue) {
  start(GetParam());
  static qmoKeyboardEvent key{};
  static qmoPointerEvent press{};
  static qmoPointerMotionEvent move{};
  const NotLive entries[] = {
      {"Navigate", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.Navigate(v, "about:blank"); }, 1, QMO_ERR_PARAM},
      {"NavigateCmd", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.NavigateCmd(v, QMO_WEBVIEW_RELOAD); }, 1, QMO_ERR_PARAM},
      {"Destroy", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.Destroy(v); }, 1, QMO_ERR_PARAM},
      {"Hide", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.Hide(v); }, 1, QMO_ERR_PARAM},
      {"Show", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.Show(v, 0, 0, 10, 10, 0u); }, 1, QMO_ERR_PARAM},
      {"SendJavaScript", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.SendJavaScript(v, "1"); }, 1, QMO_ERR_PARAM},
      {"Resize", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.Resize(v, 0, 0, 10, 10); }, 1, QMO_ERR_PARAM},
      {"GetHandleProperty", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.GetHandleProperty(v, QMO_WEBVIEW_WIDTH); }, -1},
      {"SetHandleProperty", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.SetHandleProperty(v, QMO_WEBVIEW_WIDTH, 5); }, -1},
      {"GetInt", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.GetInt(v, QMO_WEBVIEW_WIDTH); }, -1},
      {"SetInt", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.SetInt(v, QMO_WEBVIEW_WIDTH, 5); }, 1},
      {"GetString", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.GetString(v, QMO_WEBVIEW_URL) != nullptr; }, 0},
      {"SetString", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.SetString(v, QMO_WEBVIEW_USER_AGENT, "A/1"); }, 1},
      {"DevToolsShow", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.DevToolsShow(v); }, 1},
      {"DevToolsClose", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.DevToolsClose(v); }, 1},
      {"IsDevToolsShown", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.IsDevToolsShown(v); }, 0},
      {"NotifyKeyEvent", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.NotifyKeyEvent(v, &key, 0); }, 1},
      {"NotifyCharEvent", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.NotifyCharEvent(v, 65, 0); }, 1},
      {"NotifyMouseClickEvent", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.NotifyMouseClickEvent(v, &press, 0); }, 1},
      {"NotifyMouseMoveEvent", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.NotifyMouseMoveEvent(v, &move, 0); }, 1},
  };
  // 27 slots: the two error getters, Create and CreateModal (no view), ClearCache (does
  // not look at it), Register and UnRegister (the callback service's: checked below).
  static_assert(std::size(entries) == QMO_WEBVIEW_SLOTS - 7);
  const qmoWebView destroyed = call(t.Create, uint8_t(0));
  ASSERT_EQ(call(t.Destroy, destroyed), QMO_SUCCESS);
  settle();
  onUI([] { EXPECT_TRUE(pf::WebEngineView::liveViews().empty()); });
  // A view left alive when the extension stopped, the extension started again.
  const qmoWebView stale = call(t.Create, uint8_t(0));
  quillon::test::locked([] {
    qmoExtTerminate();
    return qmoExtInit();
  });
  settle();
  t = fetch<WebViewFns>(&qmoWebViewRegisterExt, "qmoWebView");  // the registrations stay
  onUI([] { EXPECT_TRUE(pf::WebEngineView::liveViews().empty()); });
  alignas(16) static unsigned char nobodys[64];
  const qmoWebView notLive[] = {destroyed, stale, reinterpret_cast<qmoWebView>(nobodys)};
  for (const NotLive& e : entries) {
    for (const qmoWebView v : notLive) {
      SCOPED_TRACE(std::string(e.name) + (v == destroyed ? " with a destroyed view"
                                          : v == stale   ? " with a view of the stopped extension"
                                                         : " with a foreign view"));
      EXPECT_EQ(call(e.entry, t, v), e.failure);
      EXPECT_EQ(call(t.GetError), 0);
    }
    SCOPED_TRACE(std::string(e.name) + " with NULL");
    EXPECT_EQ(call(e.entry, t, qmoWebView{}), e.failure);
    EXPECT_EQ(call(t.GetError), e.nullCode);
  }
  EXPECT_EQ(call(t.ClearCache, destroyed), QMO_SUCCESS);
  EXPECT_EQ(call(t.ClearCache, qmoWebView{}), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), QMO_ERR_PARAM);
  const qmoCallback heard = [](void*, void*) noexcept -> int32_t { return 0; };
  for (const qmoWebView v : notLive) {
    EXPECT_EQ(call(t.Register, QMO_WEBVIEW_EVENT_LINK, heard, nullptr, v), QMO_SUCCESS) << "the callback service's";
    EXPECT_EQ(call(t.UnRegister, QMO_WEBVIEW_EVENT_LINK, heard, v), QMO_SUCCESS);
    EXPECT_EQ(call(t.GetError), 0);
  }
  EXPECT_EQ(settle(), std::vector<Seen>{});
}

// Which entries run on the UI thread while the caller waits: all but the error getters
// and the callback registrations, which run on the calling thread (CreateModal, which
// waits for its page to close, is left to its own test).
TEST_P(EachPersonality, EveryEntryButTheErrorGettersAndTheRegistrationsRunsOnTheUIThread) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  static qmoKeyboardEvent key{};
  static qmoPointerEvent press{};
  static qmoPointerMotionEvent move{};
  const qmoCallback heard = [](void*, void*) noexcept -> int32_t { return 0; };
  const struct {
    const char* name;
    std::function<void()> run;
    bool onUI;
  } entries[] = {
      {"GetErrorString", [&] { call(t.GetErrorString); }, false},
      {"GetError", [&] { call(t.GetError); }, false},
      {"Create", [&] { call(t.Destroy, call(t.Create, uint8_t(1))); }, true},
      {"Navigate", [&] { call(t.Navigate, view, "about:blank"); }, true},
      {"NavigateCmd", [&] { call(t.NavigateCmd, view, QMO_WEBVIEW_STOP); }, true},
      {"Destroy", [&] { call(t.Destroy, call(t.Create, uint8_t(0))); }, true},
      {"Register", [&] { call(t.Register, QMO_WEBVIEW_EVENT_LINK, heard, nullptr, view); }, false},
      {"UnRegister", [&] { call(t.UnRegister, QMO_WEBVIEW_EVENT_LINK, heard, view); }, false},
      {"Hide", [&] { call(t.Hide, view); }, true},
      {"Show", [&] { call(t.Show, view, 0, 0, 10, 10, 0u); }, true},
      {"ClearCache", [&] { call(t.ClearCache, view); }, true},
      {"SendJavaScript", [&] { call(t.SendJavaScript, view, "1"); }, true},
      {"Resize", [&] { call(t.Resize, view, 0, 0, 10, 10); }, true},
      {"GetHandleProperty", [&] { call(t.GetHandleProperty, view, QMO_WEBVIEW_WIDTH); }, true},
      {"SetHandleProperty", [&] { call(t.SetHandleProperty, view, QMO_WEBVIEW_WIDTH, 5); }, true},
      {"GetInt", [&] { call(t.GetInt, view, QMO_WEBVIEW_WIDTH); }, true},
      {"SetInt", [&] { call(t.SetInt, view, QMO_WEBVIEW_WIDTH, 5); }, true},
      {"GetString", [&] { call(t.GetString, view, QMO_WEBVIEW_URL); }, true},
      {"SetString", [&] { call(t.SetString, view, QMO_WEBVIEW_USER_AGENT, "A/1"); }, true},
      {"DevToolsShow", [&] { call(t.DevToolsShow, view); }, true},
      {"DevToolsClose", [&] { call(t.DevToolsClose, view); }, true},
      {"IsDevToolsShown", [&] { call(t.IsDevToolsShown, view); }, true},
      {"NotifyKeyEvent", [&] { call(t.NotifyKeyEvent, view, &key, 0); }, true},
      {"NotifyCharEvent", [&] { call(t.NotifyCharEvent, view, 65, 0); }, true},
      {"NotifyMouseClickEvent", [&] { call(t.NotifyMouseClickEvent, view, &press, 0); }, true},
      {"NotifyMouseMoveEvent", [&] { call(t.NotifyMouseMoveEvent, view, &move, 0); }, true},
  };
  // 27 slots: these and CreateModal, which shows its page until a press or a quit.
  static_assert(std::size(entries) == QMO_WEBVIEW_SLOTS - 1);
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    settle();  // nothing of a load left to post meanwhile
    EXPECT_EQ(waitsForTheUIThread(e.run), e.onUI);
  }
  // A thread the runtime did not start does the work itself, with no wait.
  for (const auto& e : entries) {
    if (!e.onUI) continue;
    settle();
    SCOPED_TRACE(std::string(e.name) + " off the runtime's threads");
    quillon::test::offTheRuntimesThreadsWhileUIHeld(e.run);
  }
  settle();
}

// Two application threads read properties; each one's text stays as it was answered
// until its own next call of the extension: the other thread's reading, its destroying
// the view and this thread's yields leave it as it was.
struct OtherReader {
  WebViewFns* t;
  qmoWebView view;
  std::string url;
};
TEST_F(WebView, EachThreadKeepsItsOwnStringAnswer) {
  start(kPersonalities[1]);
  const qmoWebView view = call(t.Create, uint8_t(0));
  call(t.Navigate, view, "rom://index.html");
  settle();
  const char* title = call(t.GetString, view, QMO_WEBVIEW_TITLE);
  ASSERT_STREQ(title, "Index");
  OtherReader other{&t, view, {}};
  const qmoThreadHandle reader = spawn(
      [](void* argument) noexcept -> uint64_t {
        auto* o = static_cast<OtherReader*>(argument);
        const char* url = call(o->t->GetString, o->view, QMO_WEBVIEW_URL);
        o->url = url != nullptr ? url : "";
        call(o->t->Destroy, o->view);  // the view goes too: the answer is the thread's own
        return 0;
      },
      &other);
  ASSERT_EQ(join(reader), QMO_SUCCESS);
  EXPECT_EQ(other.url, pf::fileURLForPath(bundle() + "/index.html"));
  settle();  // and this thread's calls of the rest of the runtime
  EXPECT_STREQ(title, "Index");
  EXPECT_EQ(call(t.Destroy, view), QMO_FAILURE) << "destroyed by the other thread";
}

// A page of the schemes http, https and about loads as an empty page: event 0, then 1 on
// a later turn of the UI loop; a WebKit view raises event 0 on the turn after the call, a
// view without WebKit in the call's own turn, as it allows the load. The UI thread stops at
// the end of the turn that navigates and of each turn after it, while this thread yields
// and takes what was raised so far.
TEST_P(EachPersonality, AnEmptyPageFinishesOnALaterTurnThanItStarts) {
  start(GetParam());
  for (const char* url : {"http://turns.example/", "https://turns.example/", "about:blank"}) {
    SCOPED_TRACE(url);
    const qmoWebView view = call(t.Create, uint8_t(0));
    settle();
    constexpr int kTurns = 20;
    std::atomic<int> reached{-1}, released{-1};
    std::function<void(int)> stop = [&](int turn) {
      reached.store(turn);
      quillon::test::eventually([&] { return released.load() >= turn; });
      if (turn < kTurns) pf::RunLoop::main().post([&stop, turn] { stop(turn + 1); });
    };
    pf::RunLoop::main().post([&] {
      EXPECT_EQ(t.Navigate(view, url), QMO_SUCCESS);
      stop(0);
    });
    int started = -1, finished = -1;  // the turn after which each event was first seen
    for (int turn = 0; turn <= kTurns && finished < 0; ++turn) {
      ASSERT_TRUE(quillon::test::eventually([&] { return reached.load() == turn; }));
      yield(0);
      for (const Seen& e : gSeen) {
        EXPECT_EQ(e.text, url);
        if (e.id == QMO_WEBVIEW_EVENT_STARTED && started < 0) started = turn;
        if (e.id == QMO_WEBVIEW_EVENT_FINISHED && finished < 0) finished = turn;
      }
      released.store(turn);
    }
    released.store(kTurns);
    ASSERT_TRUE(quillon::test::eventually([&] { return reached.load() == kTurns; }));
    // A view without WebKit raises event 0 as it allows the load, in the turn of the call.
    EXPECT_EQ(started, GetParam().webKit ? 1 : 0);
    EXPECT_GT(finished, started);
    gSeen.clear();
    EXPECT_EQ(call(t.Destroy, view), QMO_SUCCESS);
    settle();
  }
}

// Registrations for one view get only its events, with the view first.
TEST_F(WebView, ARegistrationForOneViewHearsOnlyThatView) {
  start({});
  const qmoWebView a = call(t.Create, uint8_t(0)), b = call(t.Create, uint8_t(0));
  struct Heard {
    std::vector<std::pair<void*, std::string>> events;
    static int32_t callback(void* instance, void* data, void* user) noexcept {
      static_cast<Heard*>(user)->events.emplace_back(instance, static_cast<const char*>(data));
      return 0;
    }
  } heard;
  ASSERT_EQ(call(t.Register, QMO_WEBVIEW_EVENT_FINISHED, reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(&Heard::callback)), &heard, b),
            QMO_SUCCESS);
  call(t.Navigate, a, "about:blank");
  call(t.Navigate, b, "https://b.example/");
  settle();
  EXPECT_EQ(heard.events, (std::vector<std::pair<void*, std::string>>{{b, "https://b.example/"}}));
  EXPECT_EQ(call(t.UnRegister, QMO_WEBVIEW_EVENT_FINISHED, reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(&Heard::callback)), b), QMO_SUCCESS);
  EXPECT_EQ(call(t.UnRegister, QMO_WEBVIEW_EVENT_FINISHED, reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(&Heard::callback)), b), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), QMO_ERR_NOT_FOUND);
  // Removed with no view: the callback's registrations for every view go.
  const auto heardFn = reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(&Heard::callback));
  ASSERT_EQ(call(t.Register, QMO_WEBVIEW_EVENT_FINISHED, heardFn, &heard, a), QMO_SUCCESS);
  ASSERT_EQ(call(t.Register, QMO_WEBVIEW_EVENT_FINISHED, heardFn, &heard, b), QMO_SUCCESS);
  EXPECT_EQ(call(t.UnRegister, QMO_WEBVIEW_EVENT_FINISHED, heardFn, qmoWebView(nullptr)), QMO_SUCCESS);
  heard.events.clear();
  call(t.Navigate, a, "https://a.example/");
  call(t.Navigate, b, "https://b.example/");
  settle();
  EXPECT_EQ(heard.events, (std::vector<std::pair<void*, std::string>>{}));
  // A registration stays after its view is destroyed, until it is removed.
  ASSERT_EQ(call(t.Register, QMO_WEBVIEW_EVENT_FINISHED, heardFn, &heard, a), QMO_SUCCESS);
  ASSERT_EQ(call(t.Destroy, a), QMO_SUCCESS);
  settle();
  EXPECT_EQ(call(t.Register, QMO_WEBVIEW_EVENT_FINISHED, heardFn, &heard, a), QMO_FAILURE);
  EXPECT_EQ(call(t.GetError), QMO_ERR_ALREADY_REGISTERED);
  EXPECT_EQ(call(t.UnRegister, QMO_WEBVIEW_EVENT_FINISHED, heardFn, a), QMO_SUCCESS);
}

// Another application thread's registrations are its own: the same fn for the same view
// is taken there, and its removals (fn, NULL, every view, id -1 for the view or for any
// view) take only its own and leave this thread's.
struct OtherRegistrar {
  const WebViewFns* t;
  qmoWebView view;
  qmoCallback fn;
  int32_t answers[10];
  int32_t codes[10];
};
TEST_F(WebView, AnotherThreadsRegistrationsAreItsOwn) {
  start({});
  const qmoWebView view = call(t.Create, uint8_t(0));
  const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
  ASSERT_EQ(call(t.Register, QMO_WEBVIEW_EVENT_FINISHED, fn, nullptr, view), QMO_SUCCESS);
  OtherRegistrar other{&t, view, fn, {}, {}};
  const qmoThreadHandle thread = spawn(
      [](void* argument) noexcept -> uint64_t {
        auto* o = static_cast<OtherRegistrar*>(argument);
        const auto step = [o](int i, qmoResult r) {
          o->answers[i] = r;
          o->codes[i] = call(o->t->GetError);
        };
        step(0, call(o->t->Register, QMO_WEBVIEW_EVENT_FINISHED, o->fn, nullptr, o->view));
        step(1, call(o->t->Register, QMO_WEBVIEW_EVENT_FINISHED, o->fn, nullptr, o->view));
        step(2, call(o->t->UnRegister, QMO_WEBVIEW_EVENT_FINISHED, qmoCallback(nullptr), o->view));
        step(3, call(o->t->UnRegister, QMO_WEBVIEW_EVENT_FINISHED, o->fn, qmoWebView(nullptr)));
        step(4, call(o->t->UnRegister, QMO_WEBVIEW_EVENT_FINISHED, qmoCallback(nullptr), qmoWebView(nullptr)));
        step(5, call(o->t->Register, QMO_WEBVIEW_EVENT_FINISHED, o->fn, nullptr, o->view));
        step(6, call(o->t->UnRegister, -1, qmoCallback(nullptr), o->view));
        step(7, call(o->t->UnRegister, QMO_WEBVIEW_EVENT_FINISHED, o->fn, o->view));
        step(8, call(o->t->Register, QMO_WEBVIEW_EVENT_FINISHED, o->fn, nullptr, o->view));
        step(9, call(o->t->UnRegister, -1, o->fn, qmoWebView(nullptr)));
        return 0;
      },
      &other);
  ASSERT_EQ(join(thread), QMO_SUCCESS);
  const int32_t answers[10] = {QMO_SUCCESS, QMO_FAILURE, QMO_SUCCESS, QMO_FAILURE, QMO_FAILURE,
                               QMO_SUCCESS, QMO_SUCCESS, QMO_FAILURE, QMO_SUCCESS, QMO_SUCCESS};
  const int32_t codes[10] = {0, QMO_ERR_ALREADY_REGISTERED, 0, QMO_ERR_NOT_FOUND, QMO_ERR_NOT_FOUND,
                             0, 0, QMO_ERR_NOT_FOUND, 0, 0};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(other.answers[i], answers[i]) << "step " << i;
    EXPECT_EQ(other.codes[i], codes[i]) << "step " << i;
  }
  EXPECT_EQ(call(t.UnRegister, QMO_WEBVIEW_EVENT_FINISHED, fn, view), QMO_SUCCESS) << "this thread's stayed";
  call(t.Destroy, view);
}

// A page event reaches the thread that registered for it, inside a yield of that thread;
// the thread that loaded the page yields too and does not run it.
struct Listener {
  const WebViewFns* t;
  qmoWebView view;
  const _qmoThread* thread = nullptr;
  std::atomic<bool> registered{false}, yielding{false};
  std::atomic<int> heard{0}, heardOnAnotherThread{0}, heardOutsideAYield{0};
  std::string text;
  qmoWebView instance = nullptr;
};
TEST_F(WebView, PageEventsReachTheRegisteringThreadInsideItsYield) {
  start({});
  const qmoWebView view = call(t.Create, uint8_t(0));
  settle();  // the new view's own blank page
  static Listener l;
  l.t = &t;
  l.view = view;
  l.registered.store(false);
  l.heard.store(0);
  l.heardOnAnotherThread.store(0);
  l.heardOutsideAYield.store(0);
  const qmoThreadHandle listener = spawn(
      [](void*) noexcept -> uint64_t {
        l.thread = quillon::test::locked([] { return qmoThreadGetCurrent_internal(); });
        const auto heard = [](void* instance, void* data, void*) noexcept -> int32_t {
          ++l.heard;
          if (qmoThreadGetCurrent_internal() != l.thread) ++l.heardOnAnotherThread;
          if (!l.yielding.load()) ++l.heardOutsideAYield;
          l.instance = static_cast<qmoWebView>(instance);
          l.text = static_cast<const char*>(data);
          return 0;
        };
        using Heard = int32_t (*)(void*, void*, void*) noexcept;
        const auto fn = reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(static_cast<Heard>(heard)));
        if (call(l.t->Register, QMO_WEBVIEW_EVENT_FINISHED, fn, nullptr, l.view) != QMO_SUCCESS) return 1;
        l.registered.store(true);
        l.yielding.store(true);
        const bool arrived = yieldUntil([] { return l.heard.load() > 0; });
        l.yielding.store(false);
        call(l.t->UnRegister, QMO_WEBVIEW_EVENT_FINISHED, fn, l.view);
        return arrived ? 0 : 2;
      },
      nullptr);
  ASSERT_NE(listener, 0u);
  ASSERT_TRUE(quillon::test::eventually([] { return l.registered.load(); }));
  call(t.Navigate, view, "https://heard.example/");
  EXPECT_EQ(settle(), (std::vector<Seen>{{0, "https://heard.example/"}, {1, "https://heard.example/"}}))
      << "this thread's own registrations";
  uint64_t result = 9;
  ASSERT_EQ(join(listener, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u) << "1: not registered, 2: the event never came";
  EXPECT_EQ(l.heard.load(), 1);
  EXPECT_EQ(l.heardOnAnotherThread.load(), 0);
  EXPECT_EQ(l.heardOutsideAYield.load(), 0);
  EXPECT_EQ(l.instance, view);
  EXPECT_EQ(l.text, "https://heard.example/");
  call(t.Destroy, view);
}

// Each entry's refusal of an argument: its answer and error code, before anything reaches
// a view.
struct Refusal {
  const char* name;
  qmoResult (*entry)(const WebViewFns&, qmoWebView);
  int32_t error;
};

qmoResult ignore(void*, void*) noexcept { return 0; }

TEST_F(WebView, EachEntryRefusesABadArgumentWithItsCode) {
  start({});
  const qmoWebView view = call(t.Create, uint8_t(0));
  const Refusal cases[] = {
      {"Navigate, no view", [](const WebViewFns& f, qmoWebView) { return f.Navigate(nullptr, "about:blank"); }, QMO_ERR_PARAM},
      {"Navigate, no url", [](const WebViewFns& f, qmoWebView v) { return f.Navigate(v, nullptr); }, QMO_ERR_PARAM},
      {"NavigateCmd, no view", [](const WebViewFns& f, qmoWebView) { return f.NavigateCmd(nullptr, QMO_WEBVIEW_BACK); }, QMO_ERR_PARAM},
      {"NavigateCmd 4", [](const WebViewFns& f, qmoWebView v) { return f.NavigateCmd(v, 4); }, QMO_ERR_UNSUPPORTED},
      {"NavigateCmd -1", [](const WebViewFns& f, qmoWebView v) { return f.NavigateCmd(v, -1); }, QMO_ERR_UNSUPPORTED},
      {"CreateModal, no url", [](const WebViewFns& f, qmoWebView) { return f.CreateModal(nullptr); }, QMO_ERR_PARAM},
      {"Destroy, no view", [](const WebViewFns& f, qmoWebView) { return f.Destroy(nullptr); }, QMO_ERR_PARAM},
      {"Hide, no view", [](const WebViewFns& f, qmoWebView) { return f.Hide(nullptr); }, QMO_ERR_PARAM},
      {"Show, no view", [](const WebViewFns& f, qmoWebView) { return f.Show(nullptr, 0, 0, 1, 1, 0u); }, QMO_ERR_PARAM},
      {"Show, negative x", [](const WebViewFns& f, qmoWebView v) { return f.Show(v, -1, 0, 1, 1, 0u); }, QMO_ERR_PARAM},
      {"Show, negative y", [](const WebViewFns& f, qmoWebView v) { return f.Show(v, 0, -1, 1, 1, 0u); }, QMO_ERR_PARAM},
      {"Show, negative width", [](const WebViewFns& f, qmoWebView v) { return f.Show(v, 0, 0, -1, 1, 0u); }, QMO_ERR_PARAM},
      {"Show, negative height", [](const WebViewFns& f, qmoWebView v) { return f.Show(v, 0, 0, 1, -1, 0u); }, QMO_ERR_PARAM},
      {"Resize, no view", [](const WebViewFns& f, qmoWebView) { return f.Resize(nullptr, 0, 0, 1, 1); }, QMO_ERR_PARAM},
      {"Resize, negative", [](const WebViewFns& f, qmoWebView v) { return f.Resize(v, 0, 0, -1, 1); }, QMO_ERR_PARAM},
      {"Resize, negative x", [](const WebViewFns& f, qmoWebView v) { return f.Resize(v, -1, 0, 1, 1); }, QMO_ERR_PARAM},
      {"Resize, negative y", [](const WebViewFns& f, qmoWebView v) { return f.Resize(v, 0, -1, 1, 1); }, QMO_ERR_PARAM},
      {"Resize, negative height", [](const WebViewFns& f, qmoWebView v) { return f.Resize(v, 0, 0, 1, -1); }, QMO_ERR_PARAM},
      {"ClearCache, no view", [](const WebViewFns& f, qmoWebView) { return f.ClearCache(nullptr); }, QMO_ERR_PARAM},
      {"SendJavaScript, no view", [](const WebViewFns& f, qmoWebView) { return f.SendJavaScript(nullptr, "1"); }, QMO_ERR_PARAM},
      {"SendJavaScript, no script", [](const WebViewFns& f, qmoWebView v) { return f.SendJavaScript(v, nullptr); }, QMO_ERR_PARAM},
      {"Register id 8", [](const WebViewFns& f, qmoWebView v) { return f.Register(8, &ignore, nullptr, v); }, QMO_ERR_PARAM},
      {"Register, no callback", [](const WebViewFns& f, qmoWebView v) { return f.Register(0, nullptr, nullptr, v); }, QMO_ERR_PARAM},
      {"Register twice",
       [](const WebViewFns& f, qmoWebView v) {
         EXPECT_EQ(f.Register(1, &ignore, nullptr, v), QMO_SUCCESS);
         return f.Register(1, &ignore, nullptr, v);
       },
       QMO_ERR_ALREADY_REGISTERED},
      {"UnRegister, none", [](const WebViewFns& f, qmoWebView v) { return f.UnRegister(2, &ignore, v); }, QMO_ERR_NOT_FOUND},
      {"UnRegister id 8", [](const WebViewFns& f, qmoWebView v) { return f.UnRegister(8, &ignore, v); }, QMO_ERR_PARAM},
      {"UnRegister id -2, none", [](const WebViewFns& f, qmoWebView v) { return f.UnRegister(-2, &ignore, v); },
       QMO_ERR_NOT_FOUND},
      {"Register id -2, no callback", [](const WebViewFns& f, qmoWebView v) { return f.Register(-2, nullptr, nullptr, v); },
       QMO_ERR_PARAM},
      {"Register id -2 twice",
       [](const WebViewFns& f, qmoWebView v) {
         EXPECT_EQ(f.Register(-2, &ignore, nullptr, v), QMO_SUCCESS) << "a negative id is taken";
         return f.Register(-2, &ignore, nullptr, v);
       },
       QMO_ERR_ALREADY_REGISTERED},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.entry, t, view), QMO_FAILURE);
    EXPECT_EQ(call(t.GetError), c.error);
    EXPECT_EQ(call(t.GetError), 0) << "cleared as it was read";
  }
  EXPECT_EQ(call(t.GetHandleProperty, view, QMO_WEBVIEW_WIDTH), 0) << "the view did not move";
  // The development tools and input forwarding answer a live view as any other: 1
  // (IsDevToolsShown 0) with no code.
  static qmoKeyboardEvent key{};
  static qmoPointerEvent press{};
  static qmoPointerMotionEvent move{};
  const std::pair<const char*, int64_t (*)(const WebViewFns&, qmoWebView)> offeredNowhere[] = {
      {"DevToolsShow", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.DevToolsShow(v) == QMO_FAILURE; }},
      {"DevToolsClose", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.DevToolsClose(v) == QMO_FAILURE; }},
      {"IsDevToolsShown", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.IsDevToolsShown(v) == 0; }},
      {"NotifyKeyEvent", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.NotifyKeyEvent(v, &key, 0) == QMO_FAILURE; }},
      {"NotifyCharEvent", [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.NotifyCharEvent(v, 65, 0) == QMO_FAILURE; }},
      {"NotifyMouseClickEvent",
       [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.NotifyMouseClickEvent(v, &press, 0) == QMO_FAILURE; }},
      {"NotifyMouseMoveEvent",
       [](const WebViewFns& f, qmoWebView v) -> int64_t { return f.NotifyMouseMoveEvent(v, &move, 0) == QMO_FAILURE; }},
  };
  for (const auto& [name, entry] : offeredNowhere) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(entry, t, view), 1);
    EXPECT_EQ(call(t.GetError), 0);
  }
}

// A view no longer live and a bad argument at once: Navigate, NavigateCmd, Show, Resize
// and SendJavaScript look at their other arguments first and record their codes; with
// good arguments a view no longer live answers 1 with no code.
TEST_F(WebView, ADestroyedViewAndABadArgumentAtOnce) {
  start({});
  const qmoWebView view = call(t.Create, uint8_t(0));
  ASSERT_EQ(call(t.Destroy, view), QMO_SUCCESS);
  settle();
  const Refusal cases[] = {
      {"Navigate, a good url", [](const WebViewFns& f, qmoWebView v) { return f.Navigate(v, "about:blank"); }, 0},
      {"Navigate, no url", [](const WebViewFns& f, qmoWebView v) { return f.Navigate(v, nullptr); }, QMO_ERR_PARAM},
      {"Navigate, refused scheme", [](const WebViewFns& f, qmoWebView v) { return f.Navigate(v, "javascript:1"); },
       QMO_ERR_PARAM},
      {"NavigateCmd 4", [](const WebViewFns& f, qmoWebView v) { return f.NavigateCmd(v, 4); }, QMO_ERR_UNSUPPORTED},
      {"Show, negative", [](const WebViewFns& f, qmoWebView v) { return f.Show(v, -1, 0, 1, 1, 0u); }, QMO_ERR_PARAM},
      {"Resize, negative", [](const WebViewFns& f, qmoWebView v) { return f.Resize(v, 0, 0, -1, 1); }, QMO_ERR_PARAM},
      {"SendJavaScript, no script", [](const WebViewFns& f, qmoWebView v) { return f.SendJavaScript(v, nullptr); },
       QMO_ERR_PARAM},
      {"Hide", [](const WebViewFns& f, qmoWebView v) { return f.Hide(v); }, 0},
  };
  // Whatever the view is not: destroyed, made before the extension last stopped, or
  // made by nobody.
  const qmoWebView stale = call(t.Create, uint8_t(0));
  quillon::test::locked([] {
    qmoExtTerminate();
    return qmoExtInit();
  });
  settle();
  t = fetch<WebViewFns>(&qmoWebViewRegisterExt, "qmoWebView");
  alignas(16) static unsigned char nobodys[64];
  for (const qmoWebView v : {view, stale, reinterpret_cast<qmoWebView>(nobodys)}) {
    for (const Refusal& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (v == view ? " (destroyed)" : v == stale ? " (stale)" : " (nobody's)"));
      call(t.GetError);
      EXPECT_EQ(call(c.entry, t, v), QMO_FAILURE);
      EXPECT_EQ(call(t.GetError), c.error);
    }
  }
}

// A removal with NULL for fn removes every function registered for the id and view; one
// with id -1 removes every registration this thread made for the view (NULL: for any
// view), whatever fn names, and answers 0 even when there was none.
TEST_F(WebView, RemovalsOfEveryFunctionAndOfEveryId) {
  start({});
  const qmoWebView v = call(t.Create, uint8_t(0));
  const qmoCallback other = [](void*, void*) noexcept -> int32_t { return 1; };
  const struct {
    const char* name;
    std::function<qmoResult()> run;
    qmoResult result;
    int32_t error;
  } steps[] = {
      {"Register", [&] { return call(t.Register, 1, &ignore, nullptr, v); }, QMO_SUCCESS, 0},
      {"Register another", [&] { return call(t.Register, 1, other, nullptr, v); }, QMO_SUCCESS, 0},
      {"UnRegister NULL", [&] { return call(t.UnRegister, 1, static_cast<qmoCallback>(nullptr), v); }, QMO_SUCCESS, 0},
      {"UnRegister the other after it", [&] { return call(t.UnRegister, 1, other, v); }, QMO_FAILURE,
       QMO_ERR_NOT_FOUND},
      {"Register at 2", [&] { return call(t.Register, 2, &ignore, nullptr, v); }, QMO_SUCCESS, 0},
      {"Register at -2", [&] { return call(t.Register, -2, other, nullptr, v); }, QMO_SUCCESS, 0},
      {"UnRegister -1 naming a function not registered", [&] { return call(t.UnRegister, -1, &ignore, v); },
       QMO_SUCCESS, 0},
      {"UnRegister 2 after it", [&] { return call(t.UnRegister, 2, &ignore, v); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
      {"UnRegister -2 after it", [&] { return call(t.UnRegister, -2, other, v); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
      {"UnRegister -1, none left", [&] { return call(t.UnRegister, -1, &ignore, v); }, QMO_SUCCESS, 0},
      {"Register for every view", [&] { return call(t.Register, 3, other, nullptr, qmoWebView(nullptr)); },
       QMO_SUCCESS, 0},
      {"UnRegister -1 of this view", [&] { return call(t.UnRegister, -1, other, v); }, QMO_SUCCESS, 0},
      {"UnRegister the one for every view: it stayed",
       [&] { return call(t.UnRegister, 3, other, qmoWebView(nullptr)); }, QMO_SUCCESS, 0},
      {"Register for every view again", [&] { return call(t.Register, 3, other, nullptr, qmoWebView(nullptr)); },
       QMO_SUCCESS, 0},
      {"UnRegister -1 of every view", [&] { return call(t.UnRegister, -1, &ignore, qmoWebView(nullptr)); },
       QMO_SUCCESS, 0},
      {"UnRegister it after that", [&] { return call(t.UnRegister, 3, other, qmoWebView(nullptr)); }, QMO_FAILURE,
       QMO_ERR_NOT_FOUND},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.name);
    call(t.GetError);
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(call(t.GetError), c.error);
  }
  ASSERT_EQ(call(t.Destroy, v), QMO_SUCCESS);
}

// ---- The engine, its settings and the cache ----------------------------------------------

struct ChoiceCase {
  const char* type;
  const char* allowOn8;  // null: absent
  const char* version;
  bool webKit;
};

TEST_F(WebView, TheEngineIsChosenByTheSettingsAndTheSystem) {
  start({});
  const ChoiceCase cases[] = {
      {"0", nullptr, "9.3", false}, {"1", nullptr, "7.1", false}, {"1", nullptr, "8.4", false},
      {"1", "0", "8.4", false},     {"1", "1", "8.4", true},      {"1", nullptr, "9.3", true},
      {"2", "0", "10.0", true},     {"", nullptr, "9.3", false},  // the setting absent
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + (c.allowOn8 ? c.allowOn8 : "-") + " " + c.version);
    setOSVersion(c.version);
    qmoConfigSetString("WEBVIEW", "IOSWebViewType", c.type, 1);
    qmoConfigSetString("WEBVIEW", "IOSWebViewIOS8AllowWK", c.allowOn8 ? c.allowOn8 : "", 1);
    const qmoWebView view = call(t.Create, uint8_t(0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(call(t.GetString, view, QMO_WEBVIEW_TITLE) != nullptr, c.webKit);
    onPage([&](pf::WebEngineView& v) { EXPECT_EQ(dynamic_cast<pf::WKWebView*>(&v) != nullptr, c.webKit); });
    call(t.Destroy, view);
    settle();
  }
}

// Each media setting is applied when present; the autoplay one has a key of its own.
TEST_F(WebView, MediaSettingsEachHaveTheirOwnKey) {
  start({{"IOSWebViewWKAllowsAirPlayForMediaPlayback", "1"},
         {"IOSWebViewWKRequiresUserActionForMediaPlayback", "0"},
         {"IOSWebViewWKAllowsInlineMediaPlayback", "0"}},
        "1");
  call(t.Create, uint8_t(0));
  onPage([](pf::WebEngineView& v) {
    const auto& c = dynamic_cast<pf::WKWebView&>(v).configuration();
    EXPECT_EQ(c.allowsAirPlayForMediaPlayback, std::optional<bool>(true));
    EXPECT_EQ(c.requiresUserActionForMediaPlayback, std::optional<bool>(false));
    EXPECT_EQ(c.allowsInlineMediaPlayback, std::optional<bool>(false));
    EXPECT_EQ(c.allowsPictureInPictureMediaPlayback, std::nullopt);
  });
}

// A Documents page reads its own file, or with the setting the whole Documents directory.
TEST_F(WebView, ReadAccessUnderDocumentsCoversThePageOrAllOfDocuments) {
  start({}, "1");
  const std::string page = documents() + "/doc/page.html";
  for (const char* folder : {"", "0", "1"}) {
    SCOPED_TRACE(folder);
    if (*folder != 0) qmoConfigSetString("WebView", "IOSWebViewWKRamAccess", folder, 1);
    const qmoWebView view = call(t.Create, uint8_t(0));
    call(t.Navigate, view, "ram://doc/page.html");
    EXPECT_EQ(settle().back(), (Seen{1, pf::fileURLForPath(page)}));
    onPage([&](pf::WebEngineView& v) {
      EXPECT_EQ(dynamic_cast<pf::WKWebView&>(v).readAccessURL(),
                pf::fileURLForPath(*folder == '1' ? documents() + "/" : page));
    });
    call(t.Destroy, view);
    settle();
  }
}

TEST_F(WebView, TheCacheStartsWithTheConfiguredSizesAndIsCleared) {
  start({{"IOSWebViewMemCache", "4"}, {"IOSWebViewDiskCache", "16"}}, "1");
  auto cache = pf::URLCache::sharedURLCache();
  EXPECT_EQ(cache->memoryCapacity(), 4194304u);
  EXPECT_EQ(cache->diskCapacity(), 16777216u);
  EXPECT_EQ(cache->diskPath(), "nsurlcache");
  const qmoWebView web = call(t.Create, uint8_t(0));
  call(t.Navigate, web, "https://cached.example/");
  settle();
  EXPECT_EQ(pf::URLCache::sharedURLCache()->cachedResponseCount(), 1u);
  EXPECT_EQ(call(t.ClearCache, reinterpret_cast<qmoWebView>(&t)), QMO_SUCCESS) << "whatever the handle";
  EXPECT_EQ(pf::URLCache::sharedURLCache()->cachedResponseCount(), 0u);
  // The older view's first finished page leaves the process a cache of no size.
  qmoConfigSetString("WEBVIEW", "IOSWebViewType", "0", 1);
  const qmoWebView old = call(t.Create, uint8_t(0));
  call(t.Navigate, old, "https://cached.example/");
  settle();
  cache = pf::URLCache::sharedURLCache();
  EXPECT_EQ(cache->memoryCapacity(), 0u);
  EXPECT_EQ(cache->diskCapacity(), 0u);
}

// ---- The modal view ----------------------------------------------------------------------

struct PressCase {
  int32_t x, y;
  bool closes;
};

TEST(WebViewModal, APressOnTheInsetRectangleOrInsideKeepsItOpen) {
  const PressCase cases[] = {{20, 20, false}, {460, 300, false}, {240, 160, false}, {19, 100, true},
                             {461, 100, true}, {100, 19, true},   {100, 301, true},  {-5, -5, true}};
  for (const PressCase& c : cases)
    EXPECT_EQ(quillon::webview::modalPressCloses(480, 320, c.x, c.y), c.closes) << c.x << "," << c.y;
  // A surface under 40 pixels wide or high: the page covers it whole, and every press on
  // it closes the view.
  for (auto size : {std::array{39, 100}, std::array{100, 39}, std::array{10, 10}})
    for (int32_t x = 0; x < size[0]; ++x)
      for (int32_t y = 0; y < size[1]; ++y)
        EXPECT_TRUE(quillon::webview::modalPressCloses(size[0], size[1], x, y)) << size[0] << "x" << size[1] << " " << x << "," << y;
  // A surface 40 pixels wide or high: the page covers it whole, and the rectangle 20
  // pixels in is one line, where a press keeps it open.
  const struct {
    int32_t width, height, x, y;
    bool closes;
  } onALine[] = {{40, 100, 20, 50, false}, {40, 100, 19, 50, true}, {40, 100, 21, 50, true},
                 {100, 40, 50, 20, false}, {100, 40, 50, 21, true}, {40, 40, 20, 20, false}};
  for (const auto& c : onALine)
    EXPECT_EQ(quillon::webview::modalPressCloses(c.width, c.height, c.x, c.y), c.closes) << c.width << "x" << c.height;
}

TEST_F(WebView, TheModalViewEndsOnAQuitRequest) {
  start({});
  g_qmoDeviceGlobals.quitRequested.store(1);
  ASSERT_LT(qmoSurfaceGetInt(0), 40) << "a surface too small for the inset";
  EXPECT_EQ(call(t.CreateModal, "rom://index.html"), QMO_SUCCESS);
  EXPECT_EQ(call(t.GetError), 0) << "no refused size left behind";
  g_qmoDeviceGlobals.quitRequested.store(0);
  settle();
  onUI([] { EXPECT_TRUE(pf::WebEngineView::liveViews().empty()); });
}

// The modal page sits 20 pixels in from each edge of the screen (in points here, at
// scale 2), or over the whole top view when the screen is too small for that inset.
TEST_F(WebView, TheModalPageIsInsetFromTheScreensEdges) {
  start({});
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE), QMO_SUCCESS);
  const pf::Rect whole{{0, 0}, {240, 160}};
  const struct {
    uint32_t width, height;
    pf::Rect frame;
  } cases[] = {{480, 320, {{10, 10}, {220, 140}}}, {41, 320, {{10, 10}, {0.5, 140}}}, {480, 41, {{10, 10}, {220, 0.5}}},
               {40, 320, whole}, {480, 40, whole}, {39, 320, whole}, {480, 39, whole}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_EQ(quillon::test::locked([&] { return qmoSurfaceSetSize(1, c.width, c.height, 0); }), QMO_SUCCESS);
    ASSERT_EQ(qmoSurfaceGetInt(0), int32_t(c.width));
    ASSERT_EQ(qmoSurfaceGetInt(1), int32_t(c.height));
    pf::Rect shownAt{};
    std::thread reader([&] {
      EXPECT_TRUE(quillon::test::eventually([&] {
        return fromUI([&] {
          const auto views = pf::WebEngineView::liveViews();
          if (views.empty() || views[0]->superview() == nullptr) return false;
          shownAt = views[0]->frame();
          return true;
        });
      })) << "the modal view never came up";
      g_qmoDeviceGlobals.quitRequested.store(1);
    });
    EXPECT_EQ(call(t.CreateModal, "rom://index.html"), QMO_SUCCESS);
    reader.join();
    g_qmoDeviceGlobals.quitRequested.store(0);
    EXPECT_EQ(shownAt, c.frame);
    settle();
  }
  qmoDeviceTerminate(QMO_MODULE_SURFACE);
}

// A modal view that is up ends once the program is asked to quit, and once the
// application is terminated (what the script's "lifecycle terminate" does: the calling
// thread, only sleeping, never ticks that into a quit request itself), and takes its
// page down; asked or ended already, the call returns at once.
std::atomic<bool> gModalTerminating{false};
TEST_F(WebView, AModalViewThatIsUpEndsWhenAQuitIsAskedOrTheApplicationEnds) {
  static constexpr qmoDeviceShell kEnding = {[]() noexcept { return gModalTerminating.load(); }, nullptr, nullptr,
                                             nullptr, nullptr};
  qmoDeviceSetShell_platform(&kEnding);
  const struct {
    const char* what;
    void (*end)();
  } ends[] = {{"a quit request", [] { g_qmoDeviceGlobals.quitRequested.store(1); }},
              {"the application's end", [] { gModalTerminating.store(true); }}};
  start({});
  // Each while the view is up, and before the call (which then returns at once).
  for (const bool before : {false, true}) {
    for (const auto& e : ends) {
      SCOPED_TRACE(std::string(e.what) + (before ? ", before the call" : ""));
      if (before) e.end();
      std::atomic<bool> returned{false};
      std::thread ender([&] {
        if (!before) {
          EXPECT_TRUE(quillon::test::eventually(
              [&] { return fromUI([] { return !pf::WebEngineView::liveViews().empty(); }); }))
              << "the modal view never came up";
          e.end();
        }
        if (!quillon::test::eventually([&] { return returned.load(); })) {
          ADD_FAILURE() << "the modal view stayed up";
          g_qmoDeviceGlobals.quitRequested.store(1);  // only so that the test ends
        }
      });
      EXPECT_EQ(call(t.CreateModal, "rom://index.html"), QMO_SUCCESS);
      returned.store(true);
      ender.join();
      g_qmoDeviceGlobals.quitRequested.store(0);
      gModalTerminating.store(false);
      settle();
      onUI([] { EXPECT_TRUE(pf::WebEngineView::liveViews().empty()); });
    }
  }
  qmoDeviceSetShell_platform(nullptr);
}

// While the modal view is up its caller only sleeps, and an event queued for it waits; a
// suspend that comes then is taken as a yield would take it: the pause, the waiting
// event and the unpause run on the caller, inside CreateModal, and the view stays up.
TEST_F(WebView, ASuspendDuringTheModalViewRunsTheCallersCallbacks) {
  using quillon::test::CallCount;
  start({});
  CallCount pause, unpause, queued;
  ASSERT_EQ(registerDevice(0, pause), QMO_SUCCESS);
  ASSERT_EQ(registerDevice(1, unpause), QMO_SUCCESS);
  ASSERT_EQ(registerVideo(queued), QMO_SUCCESS);
  const _qmoThread* caller = quillon::test::locked([] { return qmoThreadGetCurrent_internal(); });
  ASSERT_NE(caller, nullptr);
  std::atomic<int> queuedBeforeTheSuspend{-1};
  std::atomic<bool> returned{false}, upAfterTheResume{false};
  std::thread other([&] {
    EXPECT_TRUE(
        quillon::test::eventually([&] { return fromUI([] { return !pf::WebEngineView::liveViews().empty(); }); }));
    EXPECT_EQ(enqueue(QMO_DEVICE_VIDEO, 0), QMO_SUCCESS);
    EXPECT_TRUE(sleepsInAWaitStep(caller));
    queuedBeforeTheSuspend.store(queued.calls.load());
    EXPECT_EQ(qmoDeviceSignalSuspend(0), 1);
    EXPECT_TRUE(quillon::test::eventually([&] { return pause.calls.load() == 1; }));
    EXPECT_EQ(qmoDeviceSignalResume(1), 1);
    EXPECT_TRUE(quillon::test::eventually([&] { return unpause.calls.load() == 1 && queued.calls.load() == 1; }));
    upAfterTheResume.store(!returned.load());
    g_qmoDeviceGlobals.quitRequested.store(1);
  });
  EXPECT_EQ(call(t.CreateModal, "rom://index.html"), QMO_SUCCESS);
  returned.store(true);
  other.join();
  g_qmoDeviceGlobals.quitRequested.store(0);
  EXPECT_EQ(queuedBeforeTheSuspend.load(), 0) << "an event of the caller ran in the sleep";
  EXPECT_TRUE(upAfterTheResume.load()) << "the suspend ended the modal view";
  EXPECT_EQ(pause.calls.load(), 1);
  EXPECT_EQ(unpause.calls.load(), 1);
  EXPECT_EQ(queued.calls.load(), 1);
  settle();
}

}  // namespace

namespace {

// The text properties on both engines: the older view answers NULL for every property
// with no code; a WebKit view its title, URL and user agent (none of its own yet), and
// QMO_ERR_UNSUPPORTED with NULL for any other property.
TEST_P(EachPersonality, TextPropertiesOfEachEngine) {
  start(GetParam());
  const qmoWebView view = call(t.Create, uint8_t(0));
  call(t.Navigate, view, "rom://index.html");
  settle();
  const std::string url = pf::fileURLForPath(bundle() + "/index.html");
  const struct {
    int32_t property;
    const char* webKit;  // nullptr: NULL
    int32_t webKitError;
  } cases[] = {{QMO_WEBVIEW_TITLE, "Index", 0}, {QMO_WEBVIEW_URL, url.c_str(), 0}, {QMO_WEBVIEW_USER_AGENT, nullptr, 0},
               {13, nullptr, QMO_ERR_UNSUPPORTED}, {17, nullptr, QMO_ERR_UNSUPPORTED},
               {QMO_WEBVIEW_WIDTH, nullptr, QMO_ERR_UNSUPPORTED}, {-1, nullptr, QMO_ERR_UNSUPPORTED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    const char* text = call(t.GetString, view, c.property);
    if (GetParam().webKit && c.webKit != nullptr) {
      EXPECT_STREQ(text, c.webKit);
    } else {
      EXPECT_EQ(text, nullptr);
    }
    EXPECT_EQ(call(t.GetError), GetParam().webKit ? c.webKitError : 0);
  }
  call(t.Destroy, view);
}

}  // namespace

namespace {

// The headless engine runs no script handed to SendJavaScript: whatever the script, it
// answers the empty text once the view has shown a page (0 without WebKit) and none
// before that (1); a WebKit view answers 0 either way, the result unread. Nothing the
// script says happens: no event follows.
TEST_P(EachPersonality, SendJavaScriptRunsNoScriptAndEveryOneAnswersTheEmptyText) {
  start(GetParam());
  const char* const scripts[] = {"1", "document.title", "none()", "", "throw new Error('x');",
                                 "location.href = \"qmo://sent\";"};
  const qmoWebView view = call(t.Create, uint8_t(0));
  for (const char* script : scripts)
    EXPECT_EQ(call(t.SendJavaScript, view, script), GetParam().webKit ? QMO_SUCCESS : QMO_FAILURE)
        << "before a page: " << script;
  call(t.Navigate, view, "rom://index.html");
  settle();
  for (const char* script : scripts) EXPECT_EQ(call(t.SendJavaScript, view, script), QMO_SUCCESS) << script;
  EXPECT_TRUE(settle().empty()) << "no script raised an event";
  call(t.Destroy, view);
}

}  // namespace

// The e-mail extension: how the user leaves the composer, what the composer is given,
// one mail at a time, and messages the composer could not show.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device/device_platform.h"
#include "core/edk/edk.h"
#include "core/edk/edk_platform.h"
#include "core/error/error.h"
#include "platform/app/app.h"
#include "platform/pasteboard/pasteboard.h"
#include "platform/view/view.h"
#include "platform/url/url.h"
#include "quillon/clipboard_numbers.h"
#include "quillon/library_numbers.h"
#include "quillon/osexec_numbers.h"
#include "services/clipboard/clipboard.h"
#include "services/email/email.h"
#include "services/library/library.h"
#include "services/osexec/osexec.h"
#include "tests/support/extension_harness.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_thread.h"
#include "tests/thread/threadcore_fixture.h"

namespace pf = quillon::platform;

namespace {

// The application delegate as the shell's: the composer's finish becomes the mail status.
class MailDelegate : public pf::UIApplicationDelegate, public pf::MailComposeViewControllerDelegate {
 public:
  void mailComposeControllerDidFinishWithResultError(pf::MailComposeViewController&, int32_t result,
                                                     const std::string&) override {
    const bool delivered = result == pf::kMailComposeResultSaved || result == pf::kMailComposeResultSent;
    gEmailStatus.store(delivered ? QMO_EMAIL_DELIVERED : QMO_EMAIL_NOT_DELIVERED);
  }
};

class EMail : public quillon::test::ThreadCoreTest {
 protected:
  void SetUp() override {
    ThreadCoreTest::SetUp();
    ui_.emplace();
    pf::UIApplication::sharedApplication().setDelegate(&delegate_);
    pf::MailComposeViewController::setCanSendMail(true);
  }
  void TearDown() override {
    pf::MailComposeViewController::setScriptedResult(pf::kMailComposeNoScript);
    pf::UIApplication::sharedApplication().setDelegate(nullptr);
    ui_.reset();
    // The status is the process's: one left taken would refuse the next tests' mail.
    EXPECT_EQ(gEmailStatus.exchange(QMO_EMAIL_IDLE), QMO_EMAIL_IDLE) << "the test leaves a mail status behind";
    ThreadCoreTest::TearDown();
  }
  MailDelegate delegate_;
  quillon::test::UIThread& ui() { return *ui_; }

 private:
  std::optional<quillon::test::UIThread> ui_;
};

const char* kTo[] = {"a@example.org", "b@example.org"};
const char* kCc[] = {"c@example.org"};
const char* kBcc[] = {"d@example.org"};
const uint8_t kBytes[] = {0x89, 'P', 0, 'N', 0xFF, 0};  // a zero byte inside: the size counts, not a terminator

qmoEMailMessage message(const char* subject, const qmoEMailAttachment* attachments = nullptr, int32_t count = 0) {
  return {subject, kTo, 2, kCc, 1, kBcc, 1, "<b>hi</b>", 1, attachments, count};
}

TEST_F(EMail, TheUsersAnswerIsTheResult) {
  EXPECT_EQ(qmoEMailCanSendMail(), 1);
  pf::MailComposeViewController::setCanSendMail(false);
  EXPECT_EQ(qmoEMailCanSendMail(), 0);
  pf::MailComposeViewController::setCanSendMail(true);

  struct Case {
    int32_t answer;
    qmoResult result;
  };
  const Case cases[] = {{pf::kMailComposeResultSent, QMO_SUCCESS},
                        {pf::kMailComposeResultSaved, QMO_SUCCESS},
                        {pf::kMailComposeResultCancelled, QMO_FAILURE},
                        {pf::kMailComposeResultFailed, QMO_FAILURE}};
  // SendMail does not ask CanSendMail: the composer answers alike either way.
  for (const bool canSend : {true, false}) {
    pf::MailComposeViewController::setCanSendMail(canSend);
    for (const Case& c : cases) {
      pf::MailComposeViewController::setScriptedResult(c.answer);
      const qmoEMailMessage m = message("answer");
      EXPECT_EQ(qmoEMailSendMail(&m), c.result) << c.answer << " can send " << canSend;
      EXPECT_EQ(gEmailStatus.load(), QMO_EMAIL_IDLE) << "ready for the next mail";
    }
  }
  pf::MailComposeViewController::setCanSendMail(true);
}

TEST_F(EMail, TheComposerShowsRecipientsBodyAndAttachmentBytes) {
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultSent);
  // An empty attachment is shown with no bytes, whether or not it points at any.
  const qmoEMailAttachment files[] = {{kBytes, sizeof kBytes, "image/png", "a.png"},
                                      {kBytes, 0, "text/plain", "empty.txt"},
                                      {nullptr, 0, "text/plain", "nodata.txt"}};
  const qmoEMailMessage m = message("with files", files, 3);
  ASSERT_EQ(qmoEMailSendMail(&m), QMO_SUCCESS);
  const pf::MailMessage shown = pf::MailComposeViewController::lastShownMessage();
  EXPECT_EQ(shown.subject, "with files");
  EXPECT_EQ(shown.to, (std::vector<std::string>{"a@example.org", "b@example.org"}));
  EXPECT_EQ(shown.cc, std::vector<std::string>{"c@example.org"});
  EXPECT_EQ(shown.bcc, std::vector<std::string>{"d@example.org"});
  EXPECT_EQ(shown.body, "<b>hi</b>");
  EXPECT_TRUE(shown.bodyIsHTML);
  ASSERT_EQ(shown.attachments.size(), 3u);
  EXPECT_EQ(shown.attachments[0].data, std::vector<uint8_t>(kBytes, kBytes + sizeof kBytes));
  EXPECT_EQ(shown.attachments[0].mimeType, "image/png");
  EXPECT_EQ(shown.attachments[0].fileName, "a.png");
  EXPECT_TRUE(shown.attachments[1].data.empty());
  EXPECT_EQ(shown.attachments[1].fileName, "empty.txt");
  EXPECT_TRUE(shown.attachments[2].data.empty());
  EXPECT_EQ(shown.attachments[2].mimeType, "text/plain");
  EXPECT_EQ(shown.attachments[2].fileName, "nodata.txt");

  // No recipients and no subject: an empty composer for the user to fill.
  const qmoEMailMessage bare{nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};
  ASSERT_EQ(qmoEMailSendMail(&bare), QMO_SUCCESS);
  const pf::MailMessage empty = pf::MailComposeViewController::lastShownMessage();
  EXPECT_EQ(empty.subject, "");
  EXPECT_TRUE(empty.to.empty() && empty.cc.empty() && empty.bcc.empty() && empty.attachments.empty());
  EXPECT_FALSE(empty.bodyIsHTML);

  // Any non-zero byte marks the body as HTML.
  for (const uint8_t flag : {uint8_t(0), uint8_t(1), uint8_t(0x80)}) {
    qmoEMailMessage plain = message("flag");
    plain.isHTML = flag;
    ASSERT_EQ(qmoEMailSendMail(&plain), QMO_SUCCESS);
    EXPECT_EQ(pf::MailComposeViewController::lastShownMessage().bodyIsHTML, flag != 0) << int(flag);
  }
}

// Every text of the mail, with characters beyond ASCII (two-, three- and four-byte
// UTF-8), reaches the composer as the same UTF-8 bytes.
TEST_F(EMail, EveryTextOfTheMailIsUTF8) {
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultSent);
  const char* to[] = {"j\xC3\xBCrgen@example.org"};
  const char* cc[] = {"\xE6\x9D\xB1\xE4\xBA\xAC@example.org"};
  const char* bcc[] = {"\xF0\x9F\x98\x80@example.org"};
  const qmoEMailAttachment files[] = {{kBytes, sizeof kBytes, "text/pl\xC3\xA4in", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt"}};
  const qmoEMailMessage m{"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x98\x83", to,    1, cc, 1, bcc, 1,
                          "\xF0\x9F\x8E\xAE caf\xC3\xA9",       0,     files, 1};
  ASSERT_EQ(qmoEMailSendMail(&m), QMO_SUCCESS);
  const pf::MailMessage shown = pf::MailComposeViewController::lastShownMessage();
  EXPECT_EQ(shown.subject, m.subject);
  EXPECT_EQ(shown.to, std::vector<std::string>{to[0]});
  EXPECT_EQ(shown.cc, std::vector<std::string>{cc[0]});
  EXPECT_EQ(shown.bcc, std::vector<std::string>{bcc[0]});
  EXPECT_EQ(shown.body, m.body);
  ASSERT_EQ(shown.attachments.size(), 1u);
  EXPECT_EQ(shown.attachments[0].mimeType, files[0].mimeType);
  EXPECT_EQ(shown.attachments[0].fileName, files[0].fileName);
}

uint64_t sendFirst(void*) noexcept {
  const qmoEMailMessage m = message("first");
  return uint64_t(qmoEMailSendMail(&m));
}

std::atomic<bool> gEnding{false};
bool ending() noexcept { return gEnding.load(); }
uint64_t sendEnding(void*) noexcept {
  const qmoEMailMessage m = message("ending");
  return uint64_t(qmoEMailSendMail(&m));
}

// The message is needed only until the send returns: texts, lists and attachment bytes
// overwritten after it leave what the composer was given as it was.
TEST_F(EMail, NothingOfTheMessageIsReadAfterTheSendReturns) {
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultSent);
  std::string subject = "kept", to = "a@example.org", body = "body", mime = "text/plain", name = "n.txt";
  std::vector<uint8_t> bytes = {1, 2, 3};
  const char* toList[] = {to.c_str()};
  const qmoEMailAttachment file{bytes.data(), uint32_t(bytes.size()), mime.c_str(), name.c_str()};
  qmoEMailMessage m{subject.c_str(), toList, 1, toList, 1, toList, 1, body.c_str(), 0, &file, 1};
  ASSERT_EQ(qmoEMailSendMail(&m), QMO_SUCCESS);
  for (std::string* text : {&subject, &to, &body, &mime, &name}) std::fill(text->begin(), text->end(), 'X');
  std::fill(bytes.begin(), bytes.end(), uint8_t(0xEE));
  toList[0] = nullptr;
  std::memset(&m, 0xAB, sizeof m);
  const pf::MailMessage shown = pf::MailComposeViewController::lastShownMessage();
  EXPECT_EQ(shown.subject, "kept");
  EXPECT_EQ(shown.to, std::vector<std::string>{"a@example.org"});
  EXPECT_EQ(shown.cc, std::vector<std::string>{"a@example.org"});
  EXPECT_EQ(shown.bcc, std::vector<std::string>{"a@example.org"});
  EXPECT_EQ(shown.body, "body");
  ASSERT_EQ(shown.attachments.size(), 1u);
  EXPECT_EQ(shown.attachments[0].data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(shown.attachments[0].mimeType, "text/plain");
  EXPECT_EQ(shown.attachments[0].fileName, "n.txt");
  // A later mail is shown whole, with nothing of the first.
  const qmoEMailMessage next = message("next");
  ASSERT_EQ(qmoEMailSendMail(&next), QMO_SUCCESS);
  EXPECT_EQ(pf::MailComposeViewController::lastShownMessage().subject, "next");
  EXPECT_TRUE(pf::MailComposeViewController::lastShownMessage().attachments.empty());
}

// The application ends while the composer waits for the user: the send answers 1, as
// a cancelled one does, and the next mail is not refused.
TEST_F(EMail, TheApplicationEndingWhileTheComposerWaitsAnswers1) {
  static constexpr qmoDeviceShell kShell = {&ending, nullptr, nullptr, nullptr, nullptr};
  qmoDeviceSetShell_platform(&kShell);
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeNoScript);
  const qmoThreadHandle sender = spawn(&sendEnding);
  EXPECT_TRUE(quillon::test::eventually([] {
    return gEmailStatus.load() == QMO_EMAIL_WAITING &&
           pf::MailComposeViewController::lastShownMessage().subject == "ending";
  }));
  gEnding.store(true);
  gEmailStatus.wake();  // as the shell wakes it when the system ends the application
  uint64_t result = 99;
  ASSERT_EQ(join(sender, &result), QMO_SUCCESS);
  EXPECT_EQ(result, uint64_t(QMO_FAILURE));
  gEnding.store(false);
  qmoDeviceSetShell_platform(nullptr);
  EXPECT_EQ(gEmailStatus.load(), QMO_EMAIL_IDLE);
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultSent);
  const qmoEMailMessage next = message("next");
  EXPECT_EQ(qmoEMailSendMail(&next), QMO_SUCCESS);
}

// Holds each composer shown while it lives on the UI thread, right after its message is
// recorded, until open(): a test sees the composer there and acts before it goes on.
class ShownGate {
 public:
  ShownGate() {
    pf::MailComposeViewController::setAfterShownRecorded([state = state_] {
      state->held.fetch_add(1);
      quillon::test::eventually([&] { return state->open.load(); });
    });
  }
  ~ShownGate() {
    open();
    pf::MailComposeViewController::setAfterShownRecorded(nullptr);
  }
  ShownGate(const ShownGate&) = delete;
  ShownGate& operator=(const ShownGate&) = delete;
  bool waitHeld() {
    return quillon::test::eventually([&] { return state_->held.load() > 0; });
  }
  void open() { state_->open.store(true); }

 private:
  struct State {
    std::atomic<int> held{0};
    std::atomic<bool> open{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs the UI loop's queue as it stands twice over: the first turn comes after the
// UI thread's current one, the second after whatever that turn posted.
void runTwoUITurns() {
  for (int turn = 0; turn < 2; ++turn) EXPECT_TRUE(quillon::test::UIThread::post([] {}).wait());
}

TEST_F(EMail, ASendWhileAComposerIsOpenIsRefused) {
  // The first composer stays on screen until the user's answer below. The gate holds it
  // right after its message is recorded: a result scripted once the test has seen it
  // there is the next composer's, never this one's.
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeNoScript);
  ShownGate gate;
  const qmoThreadHandle first = spawn(&sendFirst);
  ASSERT_TRUE(gate.waitHeld());
  EXPECT_EQ(pf::MailComposeViewController::lastShownMessage().subject, "first");
  EXPECT_EQ(gEmailStatus.load(), QMO_EMAIL_WAITING);

  // Were a second composer shown, it would finish by itself and take the status.
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultSent);
  gate.open();
  runTwoUITurns();
  EXPECT_EQ(gEmailStatus.load(), QMO_EMAIL_WAITING) << "the first composer did not finish by itself";
  const qmoEMailMessage m = message("second");
  EXPECT_EQ(qmoEMailSendMail(&m), QMO_FAILURE);
  EXPECT_EQ(pf::MailComposeViewController::lastShownMessage().subject, "first") << "no second composer";
  EXPECT_EQ(gEmailStatus.load(), QMO_EMAIL_WAITING) << "the open mail's status is untouched";

  // The user cancels the first mail: its sender has that answer, not the script's.
  pf::MailComposeViewController composer;
  delegate_.mailComposeControllerDidFinishWithResultError(composer, pf::kMailComposeResultCancelled, "");
  uint64_t result = 99;
  ASSERT_EQ(join(first, &result), QMO_SUCCESS);
  EXPECT_EQ(result, uint64_t(QMO_FAILURE)) << "the first mail's own answer";
  const qmoEMailMessage third = message("third");
  EXPECT_EQ(qmoEMailSendMail(&third), QMO_SUCCESS) << "the next one after it";
}

TEST_F(EMail, MessagesTheComposerCannotShowAreRefused) {
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultSent);
  const qmoEMailMessage before = message("shown before");
  ASSERT_EQ(qmoEMailSendMail(&before), QMO_SUCCESS);

  const char* withNull[] = {"a@example.org", nullptr};
  const qmoEMailAttachment noData{nullptr, 4, "image/png", "a.png"};
  const qmoEMailAttachment oneByteNoData{nullptr, 1, "image/png", "a.png"};
  const qmoEMailAttachment noType{kBytes, 4, nullptr, "a.png"};
  const qmoEMailAttachment noName{kBytes, 4, "image/png", nullptr};
  struct Case {
    const char* what;
    qmoEMailMessage m;
  };
  const Case cases[] = {
      {"attachment without data", message("x", &noData, 1)},
      {"one byte without data", message("x", &oneByteNoData, 1)},
      {"negative attachment count, far", message("x", &noName, INT32_MIN)},
      {"attachment without type", message("x", &noType, 1)},
      {"attachment without name", message("x", &noName, 1)},
      {"attachments counted but missing", message("x", nullptr, 1)},
      {"negative attachment count", message("x", &noName, -1)},
      {"negative attachment count, none given", message("x", nullptr, -1)},
      {"a missing recipient", {"x", withNull, 2, nullptr, 0, nullptr, 0, "", 0, nullptr, 0}},
      {"negative recipient count", {"x", kTo, -1, nullptr, 0, nullptr, 0, "", 0, nullptr, 0}},
      {"negative cc count, none given", {"x", kTo, 1, nullptr, -1, nullptr, 0, "", 0, nullptr, 0}},
      {"negative bcc count, none given", {"x", kTo, 1, nullptr, 0, nullptr, -3, "", 0, nullptr, 0}},
      {"negative recipient count, none given", {"x", nullptr, -1, nullptr, 0, nullptr, 0, "", 0, nullptr, 0}},
      {"negative cc count", {"x", kTo, 1, kCc, -1, nullptr, 0, "", 0, nullptr, 0}},
      {"negative bcc count", {"x", kTo, 1, nullptr, 0, kBcc, -1, "", 0, nullptr, 0}},
      {"a missing cc", {"x", kTo, 1, withNull, 2, nullptr, 0, "", 0, nullptr, 0}},
      {"a missing bcc", {"x", kTo, 1, nullptr, 0, withNull, 2, "", 0, nullptr, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qmoEMailSendMail(&c.m), QMO_FAILURE) << c.what;
    EXPECT_EQ(gEmailStatus.load(), QMO_EMAIL_IDLE) << c.what;
  }
  EXPECT_EQ(qmoEMailSendMail(nullptr), QMO_FAILURE);
  EXPECT_EQ(pf::MailComposeViewController::lastShownMessage().subject, "shown before") << "nothing was shown";
}

// A list counted but not given, or given with count 0, is left out; the others are shown.
TEST_F(EMail, ARecipientListCountedButNotGivenIsSkipped) {
  const char* withNull[] = {"a@example.org", nullptr};
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultSent);
  struct Case {
    const char* what;
    qmoEMailMessage m;
    std::vector<std::string> to, cc, bcc;
  };
  const Case cases[] = {
      {"to", {"x", nullptr, 2, kCc, 1, kBcc, 1, "", 0, nullptr, 0}, {}, {"c@example.org"}, {"d@example.org"}},
      {"cc", {"x", kTo, 2, nullptr, 3, kBcc, 1, "", 0, nullptr, 0}, {"a@example.org", "b@example.org"}, {},
       {"d@example.org"}},
      {"bcc", {"x", kTo, 1, kCc, 1, nullptr, 1, "", 0, nullptr, 0}, {"a@example.org"}, {"c@example.org"}, {}},
      {"to given, count 0", {"x", kTo, 0, kCc, 1, nullptr, 0, "", 0, nullptr, 0}, {}, {"c@example.org"}, {}},
      {"cc given, count 0", {"x", kTo, 1, kCc, 0, kBcc, 1, "", 0, nullptr, 0}, {"a@example.org"}, {},
       {"d@example.org"}},
      {"bcc given, count 0", {"x", kTo, 1, kCc, 1, kBcc, 0, "", 0, nullptr, 0}, {"a@example.org"},
       {"c@example.org"}, {}},
      // A NULL past the count is never read.
      {"to, NULL past the count", {"x", withNull, 1, nullptr, 0, nullptr, 0, "", 0, nullptr, 0}, {"a@example.org"}, {},
       {}},
      {"cc, NULL past the count", {"x", kTo, 1, withNull, 1, nullptr, 0, "", 0, nullptr, 0}, {"a@example.org"},
       {"a@example.org"}, {}},
      {"bcc, NULL past the count", {"x", kTo, 1, nullptr, 0, withNull, 1, "", 0, nullptr, 0}, {"a@example.org"}, {},
       {"a@example.org"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(qmoEMailSendMail(&c.m), QMO_SUCCESS) << c.what;
    const pf::MailMessage shown = pf::MailComposeViewController::lastShownMessage();
    EXPECT_EQ(shown.to, c.to) << c.what;
    EXPECT_EQ(shown.cc, c.cc) << c.what;
    EXPECT_EQ(shown.bcc, c.bcc) << c.what;
  }
}

// A view the application still shows (a dialog on its way out) keeps the composer from
// being presented: the mail is refused at once, nothing shown, and no wait begins.
pf::UIViewController* gPresenter = nullptr;
TEST_F(EMail, AComposerThatCannotBePresentedIsRefusedAtOnce) {
  static constexpr qmoEdkShell kShell{[]() noexcept { return gPresenter; }, nullptr, nullptr};
  auto presenter = std::make_shared<pf::UIViewController>();
  auto shown = std::make_shared<pf::UIViewController>();
  gPresenter = presenter.get();
  qmoEdkSetShell_platform(&kShell);
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultSent);
  const qmoEMailMessage before = message("shown before");
  ASSERT_EQ(qmoEMailSendMail(&before), QMO_SUCCESS);
  ui().run([&] { presenter->dismissViewControllerAnimatedCompletion(false, nullptr); });
  ui().run([&] { presenter->presentViewControllerAnimatedCompletion(shown, false, nullptr); });
  const qmoEMailMessage m = message("not presented");
  EXPECT_EQ(qmoEMailSendMail(&m), QMO_FAILURE);
  EXPECT_EQ(gEmailStatus.load(), QMO_EMAIL_IDLE);
  EXPECT_EQ(pf::MailComposeViewController::lastShownMessage().subject, "shown before") << "nothing was shown";
  ui().run([&] { presenter->dismissViewControllerAnimatedCompletion(false, nullptr); });
  qmoEdkSetShell_platform(nullptr);
  gPresenter = nullptr;
}

TEST_F(EMail, WithoutTheDelegateNoComposerIsShown) {
  pf::UIApplication::sharedApplication().setDelegate(nullptr);
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultSent);
  const qmoEMailMessage m = message("nobody would learn the end");
  EXPECT_EQ(qmoEMailSendMail(&m), QMO_FAILURE);
  EXPECT_EQ(gEmailStatus.load(), QMO_EMAIL_IDLE);
}

}  // namespace

namespace {

// The mail, URL, clipboard and library extensions record no error code: every entry of
// each table, called to fail and to succeed, leaves every one of their slots empty.
TEST_F(EMail, NoEntryOfTheMailURLClipboardOrLibraryExtensionsRecordsACode) {
  const uint32_t slots[] = {QMO_EMAIL_EXT_HASH,    QMO_OSEXEC_EXT_HASH,  QMO_OSEXEC_EXT_OTHER_HASH,
                            QMO_CLIPBOARD_EXT_HASH, QMO_LIBRARY_EXT_HASH, QMO_LIBRARY_EXT_OTHER_HASH};
  pf::setURLOpenHandler([](const std::string& url) noexcept { return url.rfind("https://", 0) == 0; });
  const qmoEMailMessage refused = message("x", nullptr, -1);
  const qmoEMailMessage good = message("good");
  int notALibrary = 0;
  char buffer[8];
  struct Entry {
    const char* name;
    std::function<void()> call;
  };
  const Entry entries[] = {
      {"qmoEMail CanSendMail", [] { qmoEMailCanSendMail(); }},
      {"qmoEMail SendMail refused", [&] { EXPECT_EQ(qmoEMailSendMail(&refused), QMO_FAILURE); }},
      {"qmoEMail SendMail NULL", [] { EXPECT_EQ(qmoEMailSendMail(nullptr), QMO_FAILURE); }},
      {"qmoEMail SendMail cancelled",
       [&] {
         pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultCancelled);
         EXPECT_EQ(qmoEMailSendMail(&good), QMO_FAILURE);
       }},
      {"qmoEMail SendMail failed",
       [&] {
         pf::MailComposeViewController::setScriptedResult(pf::kMailComposeResultFailed);
         EXPECT_EQ(qmoEMailSendMail(&good), QMO_FAILURE);
       }},
      {"qmoOSExec Execute empty", [] { EXPECT_EQ(qmoOSExecExecute("", 0), QMO_FAILURE); }},
      {"qmoOSExec Execute not opened", [] { EXPECT_EQ(qmoOSExecExecute("app://x", 0), QMO_FAILURE); }},
      {"qmoOSExec Execute opened", [] { EXPECT_EQ(qmoOSExecExecute("https://a.example/", 0), QMO_SUCCESS); }},
      {"qmoOSExec WithFallback bad scheme",
       [] { EXPECT_EQ(qmoOSExecExecuteWithFallbackURL("app://x", "ftp://b/", 0), QMO_FAILURE); }},
      {"qmoOSExec WithFallback neither opened",
       [] { EXPECT_EQ(qmoOSExecExecuteWithFallbackURL(nullptr, nullptr, 0), QMO_FAILURE); }},
      {"qmoClipboard GetErrorString", [] { EXPECT_EQ(qmoClipboardGetErrorString(), nullptr); }},
      {"qmoClipboard GetError", [] { EXPECT_EQ(qmoClipboardGetError(), 0); }},
      {"qmoClipboard SetText NULL", [] { EXPECT_EQ(qmoClipboardSetText(nullptr), QMO_FAILURE); }},
      {"qmoClipboard GetText none",
       [&] {
         pf::UIPasteboard::generalPasteboard().clear();
         EXPECT_EQ(qmoClipboardGetText(buffer, sizeof buffer), 0);
       }},
      {"qmoLibrary Open missing", [] { EXPECT_EQ(qmoLibraryOpen("/quillon/no/such/libX.so"), nullptr); }},
      {"qmoLibrary Open too long",
       [] { EXPECT_EQ(qmoLibraryOpen(std::string(300, 'x').c_str()), nullptr); }},
      {"qmoLibrary Close NULL", [] { EXPECT_EQ(qmoLibraryClose(nullptr), 0); }},
      {"qmoLibrary Close foreign", [&] { EXPECT_EQ(qmoLibraryClose(&notALibrary), 0); }},
      {"qmoLibrary GetSymbol missing",
       [] { EXPECT_EQ(qmoLibraryGetSymbol(nullptr, "quillonNoSuchSymbolAnywhere"), nullptr); }},
      {"qmoLibrary GetSymbol foreign", [&] { EXPECT_EQ(qmoLibraryGetSymbol(&notALibrary, "x"), nullptr); }},
      {"qmoLibrary GetErrorString", [] { EXPECT_NE(qmoLibraryGetErrorString(), nullptr); }},
  };
  // Nor any module's slot of the calling thread.
  for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device) qmoErrorGet(device);
  for (const Entry& e : entries) {
    e.call();
    for (const uint32_t slot : slots) EXPECT_EQ(qmoEdkErrorGet(slot), 0) << e.name << ", slot " << std::hex << slot;
    for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device)
      EXPECT_EQ(qmoErrorGet(device), 0) << e.name << ", module " << device;
  }
  pf::setURLOpenHandler(nullptr);
}

}  // namespace

namespace {

// With the device loop running: the sending thread's own callbacks and its hold of the
// runtime's lock while the composer waits for the user.
class EMailWait : public quillon::test::ExtensionHarness {
 protected:
  void SetUp() override {
    ExtensionHarness::SetUp();
    pf::UIApplication::sharedApplication().setDelegate(&delegate_);
    pf::MailComposeViewController::setCanSendMail(true);
  }
  void TearDown() override {
    qmoDeviceSetShell_platform(nullptr);
    pf::MailComposeViewController::setScriptedResult(pf::kMailComposeNoScript);
    pf::UIApplication::sharedApplication().setDelegate(nullptr);
    EXPECT_EQ(gEmailStatus.exchange(QMO_EMAIL_IDLE), QMO_EMAIL_IDLE) << "the test leaves a mail status behind";
    ExtensionHarness::TearDown();
  }
  MailDelegate delegate_;
};

// What the sending thread sees while it waits: the wait asks whether the application
// ends each time it wakes, on the sending thread, which records there whether it holds
// the lock and whether its timer's callback has run.
struct Watch {
  std::atomic<bool> started{false};
  pthread_t sender{};
  std::atomic<int> checks{0};
  std::atomic<bool> lockLetGo{false}, callbackRan{false};
  std::atomic<uint64_t> due{0};
  std::atomic<int> callsAtReturn{-1};
  quillon::test::CallCount timer;
};
Watch* gWatch = nullptr;

bool watchedTerminating() noexcept {
  Watch* w = gWatch;
  if (w != nullptr && w->started.load() && pthread_equal(pthread_self(), w->sender)) {
    if (!qmoGlobalLockHeldByCaller()) w->lockLetGo.store(true);
    if (w->timer.calls.load() > 0) w->callbackRan.store(true);
    w->checks.fetch_add(1);
  }
  return false;
}

uint64_t sendWatched(void*) noexcept {
  Watch& w = *gWatch;
  w.sender = pthread_self();
  w.started.store(true);
  quillon::test::locked([&] { return qmoTimerSetTimer(1, &quillon::test::CallCount::callback, &w.timer); });
  w.due.store(qmoTimerGetMs_internal() + 1);
  const qmoEMailMessage m = message("watched");
  const qmoResult r = quillon::test::locked([&] { return qmoEMailSendMail(&m); });
  w.callsAtReturn.store(w.timer.calls.load());
  // The timer's callback runs at the thread's next yield.
  quillon::test::DeviceLoopTest::yieldUntil([&] { return w.timer.calls.load() > 0; });
  return uint64_t(r);
}

TEST_F(EMailWait, TheSenderWaitsHoldingTheLockAndRunsNoCallbackOfItsOwn) {
  Watch watch;
  gWatch = &watch;
  static constexpr qmoDeviceShell kShell = {&watchedTerminating, nullptr, nullptr, nullptr, nullptr};
  qmoDeviceSetShell_platform(&kShell);
  pf::MailComposeViewController::setScriptedResult(pf::kMailComposeNoScript);
  const qmoThreadHandle sender = spawn(&sendWatched);
  ASSERT_NE(sender, 0u);
  ASSERT_TRUE(quillon::test::eventually([&] {
    return gEmailStatus.load() == QMO_EMAIL_WAITING && watch.checks.load() > 0 &&
           pf::MailComposeViewController::lastShownMessage().subject == "watched";
  }));
  // The timer falls due while the composer is open.
  ASSERT_TRUE(quillon::test::eventually([&] { return qmoTimerGetMs_internal() > watch.due.load() + 1; }));
  const int checksBefore = watch.checks.load();
  pf::MailComposeViewController composer;
  delegate_.mailComposeControllerDidFinishWithResultError(composer, pf::kMailComposeResultSent, "");
  uint64_t result = 99;
  ASSERT_EQ(join(sender, &result), QMO_SUCCESS);
  EXPECT_EQ(result, uint64_t(QMO_SUCCESS));
  EXPECT_GT(watch.checks.load(), checksBefore) << "the wait woke for the answer";
  EXPECT_FALSE(watch.lockLetGo.load()) << "the lock was let go during the wait";
  EXPECT_FALSE(watch.callbackRan.load()) << "a callback of the sender ran during the wait";
  EXPECT_EQ(watch.callsAtReturn.load(), 0);
  EXPECT_EQ(watch.timer.calls.load(), 1) << "at the yield after the send";
  qmoDeviceSetShell_platform(nullptr);
  gWatch = nullptr;
}

}  // namespace

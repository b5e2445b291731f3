// Local sockets: named paths and abstract names, and what bind and close remove.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/socket/socket_fixture.h"

namespace {

using quillon::test::SocketTest;

// Runs local stream sockets, by filesystem path and by abstract name, through the public entries
// and checks what each bind, connect and close does to the name. The fixture gives each test an
// empty directory for its paths, and roundTrip takes one address from bind through connect, accept
// and an echo to the closes. The tests after the two round trips cover what bind does when the
// path is taken or too long, and how a connect settled at once is reported. Entries go through
// call() for the global lock, and a connect's outcome shows up only through tick().
class LocalSockets : public SocketTest {
 protected:
  void SetUp() override {
    SocketTest::SetUp();
    // The process id keeps test processes running side by side out of each other's directory; the
    // remove_all below clears what an earlier process with the same id may have left.
    dir_ = std::filesystem::path(::testing::TempDir()) / ("quillon_local_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    SocketTest::TearDown();
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  static bool isSocket(const std::string& p) {
    // lstat does not follow a symbolic link, so only a socket file at the path itself counts; a
    // missing path gives false.
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  // Listener on the address, a client connected to it through the events, the
  // accepted socket; then one echo.
  void roundTrip(const qmoInetAddress& at) {
    const int32_t l = call([] { return qmoSocketCreate(0, 1); });
    ASSERT_EQ(call([&] { return qmoSocketBind(l, &at, 0); }), QMO_SUCCESS);
    ASSERT_EQ(call([&] { return qmoSocketListen(l, 4); }), QMO_SUCCESS);
    qmoInetAddress name{};
    ASSERT_EQ(call([&] { return qmoSocketGetLocalName(l, &name); }), QMO_SUCCESS);
    EXPECT_EQ(name.abstractName, at.abstractName);
    EXPECT_STREQ(name.localPath, at.localPath) << "the whole name";
    const int32_t c = call([] { return qmoSocketCreate(0, 1); });
    // The connect may finish at once or still be in progress, which also answers QMO_FAILURE. In
    // that case the tick has an outcome to report only once the socket is writable. Either way
    // exactly one event with result 0 must arrive.
    if (call([&] { return qmoSocketConnect(c, &at, cb(), tag("connect")); }) == QMO_FAILURE) {
      ASSERT_TRUE(waitFor(c, POLLOUT));
      EXPECT_EQ(tick(), std::vector<std::string>{ev("connect", c, 0)});
    } else {
      EXPECT_EQ(tick(), std::vector<std::string>{ev("connect", c, 0)});
    }
    // No wait is needed: the client's connect has already reported 0, so its connection is in the
    // listener's queue.
    const int32_t s = call([&] { return qmoSocketAccept(l, nullptr, nullptr, nullptr); });
    ASSERT_NE(s, 0);
    ASSERT_EQ(call([&] { return qmoSocketSend(c, "local", 5, 0); }), 5);
    // Eight zeroed bytes leave a terminator after the five received, which the string comparison
    // needs.
    char buffer[8] = {};
    ASSERT_TRUE(waitFor(s, POLLIN));
    EXPECT_EQ(call([&] { return qmoSocketRecv(s, buffer, sizeof buffer, 0); }), 5);
    EXPECT_STREQ(buffer, "local");
    // The listener owns the bound name, so its close is the one that removes a socket file.
    for (int32_t h : {s, c, l}) call([h] { return qmoSocketClose(h); });
  }
  std::filesystem::path dir_;
};

TEST_F(LocalSockets, ANamedPathCarriesAStreamAndGoesWithItsClose) {
  const std::string p = path("named");
  roundTrip(local(p));
  EXPECT_FALSE(std::filesystem::exists(p)) << "the close removed the socket file";
}

TEST_F(LocalSockets, AnAbstractNameCarriesAStream) {
  // Abstract names have no directory to keep them apart, so the process id goes into the name
  // itself.
  roundTrip(local("quillon-abstract-" + std::to_string(getpid()), true));
}

TEST_F(LocalSockets, ARegularFileAtTheBindPathIsLeftAlone) {
  const std::string p = path("file");
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the bind looks at it.
  std::ofstream(p) << "keep";
  const int32_t s = call([] { return qmoSocketCreate(0, 1); });
  const qmoInetAddress at = local(p);
  EXPECT_EQ(call([&] { return qmoSocketBind(s, &at, 0); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_SOCKET_ERR_ADDRESS_IN_USE);
  call([&] { return qmoSocketClose(s); });
  std::ifstream in(p);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(LocalSockets, AStaleSocketAtTheBindPathIsReplaced) {
  const std::string p = path("stale");
  const int32_t first = call([] { return qmoSocketCreate(0, 1); });
  const qmoInetAddress at = local(p);
  ASSERT_EQ(call([&] { return qmoSocketBind(first, &at, 0); }), QMO_SUCCESS);
  ASSERT_TRUE(isSocket(p));
  // With domain 0 the close no longer treats the socket as local, which leaves the path as a
  // process that ended without closing would.
  g_qmoSocketGlobals.sockets[first - QMO_SOCKET_HANDLE_BASE].domain = 0;  // its close keeps the file
  call([&] { return qmoSocketClose(first); });
  ASSERT_TRUE(isSocket(p));
  const int32_t second = call([] { return qmoSocketCreate(0, 1); });
  // The system's own bind refuses a path that exists, so success here means the old socket file
  // was removed first.
  EXPECT_EQ(call([&] { return qmoSocketBind(second, &at, 0); }), QMO_SUCCESS);
  call([&] { return qmoSocketClose(second); });
}

TEST_F(LocalSockets, APathTooLongForTheAddressFailsTheBind) {
  const int32_t s = call([] { return qmoSocketCreate(0, 1); });
  // 5 + 110 = 115 characters, more than the 108 bytes Linux has for a local socket's path.
  const qmoInetAddress at = local("/tmp/" + std::string(110, 'x'));
  EXPECT_EQ(call([&] { return qmoSocketBind(s, &at, 0); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  call([&] { return qmoSocketClose(s); });
}

// A connect whose outcome is known at once answers it and gives it to the callback as
// well: 0 when connected, 1 when nothing listens at the path or no file is there.
TEST_F(LocalSockets, AConnectKnownAtOnceStillReachesItsCallback) {
  const std::string listening = path("listening"), bound = path("bound"), missing = path("missing");
  const int32_t l = call([] { return qmoSocketCreate(0, 1); });
  const qmoInetAddress lAt = local(listening);
  ASSERT_EQ(call([&] { return qmoSocketBind(l, &lAt, 0); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return qmoSocketListen(l, 4); }), QMO_SUCCESS);
  // This socket is bound but never listens: its file exists, yet a connect to it is refused.
  const int32_t b = call([] { return qmoSocketCreate(0, 1); });
  const qmoInetAddress bAt = local(bound);
  ASSERT_EQ(call([&] { return qmoSocketBind(b, &bAt, 0); }), QMO_SUCCESS);
  const struct {
    std::string at;
    qmoResult result;
    int32_t error, outcome;
  } cases[] = {{listening, QMO_SUCCESS, 0, 0},
               {bound, QMO_FAILURE, QMO_SOCKET_ERR_REFUSED, 1},
               {missing, QMO_FAILURE, QMO_ERR_SYSTEM, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    const int32_t s = call([] { return qmoSocketCreate(0, 1); });
    const qmoInetAddress at = local(c.at);
    EXPECT_EQ(call([&] { return qmoSocketConnect(s, &at, cb(), tag("connect")); }), c.result);
    // Reading the code also clears it, so each case starts from 0.
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(tick(), std::vector<std::string>{ev("connect", s, c.outcome)});
    EXPECT_EQ(tick(), std::vector<std::string>{}) << "once";
    call([&] { return qmoSocketClose(s); });
  }
  for (int32_t h : {b, l}) call([h] { return qmoSocketClose(h); });
}

}  // namespace

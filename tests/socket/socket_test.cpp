// The socket table, the entry checks, the error table, the network queries and the
// option extension.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "platform/reachability/reachability.h"
#include "services/socket/socket_platform.h"
#include "tests/socket/socket_fixture.h"
#include "tests/support/runtime_fixture.h"

namespace {

using quillon::test::SocketTest;
namespace rp = quillon::platform;

TEST_F(SocketTest, ThirtyThreeCreatesFillTheTableAndTheNextSlotFollowsTheCounter) {
  std::vector<int32_t> handles;
  for (int i = 0; i < 32; ++i) handles.push_back(call([] { return qmoSocketCreate(1, 2); }));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(handles[size_t(i)], 3000 + i);
  EXPECT_EQ(call([] { return qmoSocketCreate(1, 2); }), 0);
  EXPECT_EQ(error(), QMO_ERR_NO_SLOT);
  EXPECT_EQ(call([] { return qmoSocketGetInt(0); }), 32);
  // Slots 5 and 20 freed: the 33rd creation searches from 32 mod 32 = 0 and takes 5;
  // the next from 33 mod 32 = 1 and takes 20.
  EXPECT_EQ(call([] { return qmoSocketClose(3005); }), QMO_SUCCESS);
  EXPECT_EQ(call([] { return qmoSocketClose(3020); }), QMO_SUCCESS);
  EXPECT_EQ(call([] { return qmoSocketCreate(0, 30); }), 3005);
  EXPECT_EQ(call([] { return qmoSocketCreate(0, 0); }), 3020);
  for (int32_t h : handles) call([h] { return qmoSocketClose(h); });
}

TEST_F(SocketTest, EntryChecks) {
  EXPECT_EQ(call([] { return qmoSocketCreate(3, 2); }), 0);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(call([] { return qmoSocketCreate(0, 5); }), 0);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(call([] { return qmoSocketClose(3000); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  const int32_t stream = call([] { return qmoSocketCreate(0, 2); });
  char buffer[4];
  EXPECT_EQ(call([&] { return qmoSocketRecvFrom(stream, buffer, 4, 0, nullptr); }), -1);
  EXPECT_EQ(error(), QMO_ERR_UNSUPPORTED);
  EXPECT_EQ(call([&] { return qmoSocketConnect(stream, nullptr, nullptr, nullptr); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(call([&] { return qmoSocketRecv(stream, buffer, 4, 0); }), -1);
  EXPECT_EQ(error(), QMO_SOCKET_ERR_NOT_CONNECTED);
  EXPECT_EQ(call([&] { return qmoSocketBind(stream, nullptr, 0); }), QMO_SUCCESS);
  EXPECT_EQ(call([&] { return qmoSocketBind(stream, nullptr, 0); }), QMO_FAILURE) << "bound already";
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  call([&] { return qmoSocketClose(stream); });

  qmoDeviceTerminate(QMO_MODULE_SOCKET);
  EXPECT_EQ(call([] { return qmoSocketCreate(0, 2); }), 0);
  EXPECT_EQ(error(), QMO_ERR_NOT_INITIALISED);
  call([] {
    qmoSocketTick();
    return 0;
  });
  EXPECT_EQ(error(), QMO_ERR_NOT_INITIALISED);
}

// Every entry that takes a socket, with every kind of handle that names none: refused
// with QMO_ERR_PARAM, Accept answering 0, the transfers -1, the others 1; with the
// module off, the same answers with QMO_ERR_NOT_INITIALISED.
TEST_F(SocketTest, EveryEntryRefusesAHandleThatNamesNoSocket) {
  const int32_t beforeRestart = call([] { return qmoSocketCreate(0, 2); });
  ASSERT_NE(beforeRestart, 0);
  qmoDeviceTerminate(QMO_MODULE_SOCKET);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOCKET), QMO_SUCCESS);
  const int32_t closed = call([] { return qmoSocketCreate(0, 2); });
  ASSERT_EQ(call([&] { return qmoSocketClose(closed); }), QMO_SUCCESS);
  qmoInetAddress address{};
  address.kind = QMO_INET_IPV4;
  char buffer[4] = {};
  const struct {
    const char* what;
    std::function<int32_t(int32_t)> call;
    int32_t answer;
  } entries[] = {
      {"Close", [](int32_t h) { return int32_t(qmoSocketClose(h)); }, 1},
      {"Bind", [&](int32_t h) { return int32_t(qmoSocketBind(h, &address, 0)); }, 1},
      {"Listen", [](int32_t h) { return int32_t(qmoSocketListen(h, 1)); }, 1},
      {"Accept", [&](int32_t h) { return qmoSocketAccept(h, &address, cb(), nullptr); }, 0},
      {"Connect", [&](int32_t h) { return int32_t(qmoSocketConnect(h, &address, cb(), nullptr)); }, 1},
      {"Readable", [](int32_t h) { return int32_t(qmoSocketReadable(h, cb(), nullptr)); }, 1},
      {"Writable", [](int32_t h) { return int32_t(qmoSocketWritable(h, cb(), nullptr)); }, 1},
      {"Readable, NULL callback", [](int32_t h) { return int32_t(qmoSocketReadable(h, nullptr, nullptr)); }, 1},
      {"Writable, NULL callback", [](int32_t h) { return int32_t(qmoSocketWritable(h, nullptr, nullptr)); }, 1},
      {"Send", [&](int32_t h) { return qmoSocketSend(h, buffer, 4, 0); }, -1},
      {"Recv", [&](int32_t h) { return qmoSocketRecv(h, buffer, 4, 0); }, -1},
      {"SendTo", [&](int32_t h) { return qmoSocketSendTo(h, buffer, 4, 0, &address); }, -1},
      {"RecvFrom", [&](int32_t h) { return qmoSocketRecvFrom(h, buffer, 4, 0, &address); }, -1},
      {"GetPeerName", [&](int32_t h) { return int32_t(qmoSocketGetPeerName(h, &address)); }, 1},
      {"GetLocalName", [&](int32_t h) { return int32_t(qmoSocketGetLocalName(h, &address)); }, 1},
  };
  const std::pair<const char*, int32_t> handles[] = {{"none", 0},           {"closed", closed},
                                                     {"from before a restart", beforeRestart},
                                                     {"below the table", 2999}, {"beyond it", 3032},
                                                     {"negative", -1}};
  for (const auto& e : entries) {
    for (const auto& handle : handles) {
      const char* what = handle.first;
      const int32_t h = handle.second;
      EXPECT_EQ(call([&] { return e.call(h); }), e.answer) << e.what << ", " << what;
      EXPECT_EQ(error(), QMO_ERR_PARAM) << e.what << ", " << what;
    }
  }
  EXPECT_TRUE(tick().empty()) << "no callback was taken";
  qmoDeviceTerminate(QMO_MODULE_SOCKET);
  for (const auto& e : entries) {
    EXPECT_EQ(call([&] { return e.call(closed); }), e.answer) << e.what << ", module off";
    EXPECT_EQ(error(), QMO_ERR_NOT_INITIALISED) << e.what << ", module off";
  }
  // The options extension's entries look the handle up alone: off, every handle names no
  // socket.
  int32_t on = 1;
  uint32_t length = sizeof on;
  EXPECT_EQ(call([&] { return qmoSocketSetOpt(closed, 1, &on, sizeof on); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM) << "SetOpt, module off";
  EXPECT_EQ(call([&] { return qmoSocketGetOpt(closed, 1, &on, &length); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM) << "GetOpt, module off";
}

TEST(SocketErrors, EveryErrnoMapsToACodeAndTheUnnamedOnesToTheGenericError) {
  const struct {
    int error;
    int32_t code;
  } cases[] = {{EPERM, 1014},       {EBADF, 1},           {EACCES, 5},        {EINVAL, 1},
               {EPIPE, 1010},       {EAGAIN, 1000},       {EINPROGRESS, 1001}, {EALREADY, 1002},
               {ENOTSOCK, 1003},    {EPFNOSUPPORT, 7},    {EAFNOSUPPORT, 7},   {EADDRINUSE, 1005},
               {EADDRNOTAVAIL, 1},  {ENETUNREACH, 1006},  {EHOSTUNREACH, 1006}, {ECONNABORTED, 1007},
               {ECONNRESET, 1007},  {EISCONN, 1008},      {ENOTCONN, 1009},    {ETIMEDOUT, 1011},
               {ECONNREFUSED, 1012}, {ENOMEM, QMO_ERR_SYSTEM}, {EMFILE, QMO_ERR_SYSTEM}};
  for (const auto& c : cases) EXPECT_EQ(qmoSocketErrorCode_platform(c.error), c.code) << c.error;
}

TEST_F(SocketTest, NetworkTypeFollowsTheReachabilityFlags) {
  const uint32_t reachable = rp::kReachabilityReachable;
  const struct {
    uint32_t flags;
    const char* unreachableIndirect;
    int32_t type;
  } cases[] = {
      {0, "0", 0},
      {reachable, "0", 3},
      {reachable | rp::kReachabilityTransientConnection, "0", 8},
      {reachable | rp::kReachabilityConnectionRequired, "0", 0},
      {reachable | rp::kReachabilityConnectionRequired | rp::kReachabilityIsWWAN, "0", 3},
      {reachable | rp::kReachabilityIsDirect, "0", 3},
      {reachable | rp::kReachabilityIsDirect, "1", 0},
      // A transient connection is 8 even when it is yet to be set up; a direct-only one
      // is none while the setting is on, whatever else the flags say.
      {reachable | rp::kReachabilityTransientConnection | rp::kReachabilityConnectionRequired, "0", 8},
      {reachable | rp::kReachabilityIsDirect | rp::kReachabilityTransientConnection, "1", 0},
      {reachable | rp::kReachabilityIsDirect | rp::kReachabilityIsWWAN, "1", 0},
      {reachable | rp::kReachabilityIsDirect | rp::kReachabilityConnectionRequired, "0", 0},
      {rp::kReachabilityTransientConnection | rp::kReachabilityIsWWAN, "0", 0},
  };
  const uint32_t saved = rp::reachabilityFlags();
  quillon::test::ConfigSettings config;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    config.set("IOSUnreachableIndirect", c.unreachableIndirect);
    rp::reachabilitySetFlags(c.flags);
    EXPECT_EQ(call([] { return qmoSocketGetInt(2); }), c.type);
    EXPECT_EQ(call([] { return qmoSocketGetInt(1); }), c.type != 0 ? 1 : 0);
  }
  // IOSUnreachableIndirect is a switch: a direct-only network is none while it is on.
  for (const quillon::test::SwitchValue& c : quillon::test::kSwitchValues) {
    SCOPED_TRACE(c.text);
    config.set("IOSUnreachableIndirect", c.text);
    rp::reachabilitySetFlags(reachable | rp::kReachabilityIsDirect);
    EXPECT_EQ(call([] { return qmoSocketGetInt(2); }), c.on ? 0 : 3);
  }
  rp::reachabilitySetFlags(saved);
  EXPECT_EQ(call([] { return qmoSocketGetInt(9); }), -1);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
}

TEST_F(SocketTest, StringQueries) {
  char host[64] = {};
  gethostname(host, sizeof host - 1);
  char domain[64] = {};
  ASSERT_EQ(getdomainname(domain, sizeof domain - 1), 0);
  EXPECT_STREQ(call([] { return qmoSocketGetString(3); }), domain);
  EXPECT_STREQ(call([] { return qmoSocketGetString(4); }), host);
  EXPECT_STREQ(call([] { return qmoSocketGetString(5); }), "");
  EXPECT_STREQ(call([] { return qmoSocketGetString(6); }), "");
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  // Every selector outside 3-5 fails: the empty text.
  for (const int32_t selector : {-1, 0, 1, 2, 6, 7, 0x7FFFFFFF}) {
    EXPECT_STREQ(call([&] { return qmoSocketGetString(selector); }), "") << selector;
    EXPECT_EQ(error(), QMO_ERR_PARAM) << selector;
  }
  // With the module off every selector fails: the empty text.
  qmoDeviceTerminate(QMO_MODULE_SOCKET);
  for (const int32_t selector : {3, 4, 5, 6}) {
    EXPECT_STREQ(call([&] { return qmoSocketGetString(selector); }), "") << selector << ", module off";
    EXPECT_EQ(error(), QMO_ERR_NOT_INITIALISED) << selector << ", module off";
  }
}

TEST_F(SocketTest, OptionsReachTheSystemAndCheckTheirArguments) {
  const int32_t s = call([] { return qmoSocketCreate(0, 2); });
  const int32_t on = 1;
  int32_t value = 0;
  uint32_t length = sizeof value;
  for (int32_t option : {1, 2, 6}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(call([&] { return qmoSocketSetOpt(s, option, &on, sizeof on); }), QMO_SUCCESS);
    value = 0;
    length = sizeof value;
    EXPECT_EQ(call([&] { return qmoSocketGetOpt(s, option, &value, &length); }), QMO_SUCCESS);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(length, sizeof value);
    // A larger buffer: its size goes in, the 4 bytes written come back.
    int64_t wide = 0;
    length = sizeof wide;
    EXPECT_EQ(call([&] { return qmoSocketGetOpt(s, option, &wide, &length); }), QMO_SUCCESS);
    EXPECT_EQ(length, sizeof(int32_t));
  }
  // The first two are the system's own: TCP_NODELAY and SO_KEEPALIVE, on and off.
  for (const int32_t set : {1, 0}) {
    const struct {
      int32_t option;
      int level, name;
    } system[] = {{QMO_SOCKETOPT_NO_DELAY, IPPROTO_TCP, TCP_NODELAY}, {QMO_SOCKETOPT_KEEP_ALIVE, SOL_SOCKET, SO_KEEPALIVE}};
    for (const auto& o : system) {
      ASSERT_EQ(call([&] { return qmoSocketSetOpt(s, o.option, &set, sizeof set); }), QMO_SUCCESS);
      int kept = -1;
      socklen_t size = sizeof kept;
      ASSERT_EQ(getsockopt(fd(s), o.level, o.name, &kept, &size), 0);
      EXPECT_EQ(kept != 0, set != 0) << o.option;
    }
  }
  // Broadcast, the last of the int options, on the kind of socket it is for.
  const int32_t datagram = call([] { return qmoSocketCreate(QMO_SOCKET_DATAGRAM, 2); });
  EXPECT_EQ(call([&] { return qmoSocketSetOpt(datagram, QMO_SOCKETOPT_BROADCAST, &on, sizeof on); }), QMO_SUCCESS);
  value = 0;
  length = sizeof value;
  EXPECT_EQ(call([&] { return qmoSocketGetOpt(datagram, QMO_SOCKETOPT_BROADCAST, &value, &length); }), QMO_SUCCESS);
  EXPECT_EQ(value, 1);
  int broadcast = 0;
  socklen_t broadcastSize = sizeof broadcast;
  ASSERT_EQ(getsockopt(fd(datagram), SOL_SOCKET, SO_BROADCAST, &broadcast, &broadcastSize), 0);
  EXPECT_NE(broadcast, 0) << "the system's SO_BROADCAST";
  EXPECT_EQ(length, sizeof value);
  // The two memberships take the system's 8-byte IPv4 request {group, interface}: a
  // group joined on the loopback interface, then left.
  const uint32_t request[2] = {htonl(0xEF010203u), htonl(INADDR_LOOPBACK)};  // 239.1.2.3 on 127.0.0.1
  static_assert(sizeof request == 8);
  EXPECT_EQ(call([&] { return qmoSocketSetOpt(datagram, QMO_SOCKETOPT_ADD_MEMBERSHIP, request, sizeof request); }),
            QMO_SUCCESS);
  EXPECT_EQ(call([&] { return qmoSocketSetOpt(datagram, QMO_SOCKETOPT_DROP_MEMBERSHIP, request, sizeof request); }),
            QMO_SUCCESS);
  EXPECT_EQ(error(), 0);
  call([&] { return qmoSocketClose(datagram); });
  EXPECT_EQ(call([&] { return qmoSocketSetOpt(s, 7, &on, sizeof on); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(call([&] { return qmoSocketSetOpt(s, 1, nullptr, 4); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(call([&] { return qmoSocketSetOpt(s, 1, &on, -4); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  EXPECT_EQ(call([&] { return qmoSocketGetOpt(3031, 1, &value, &length); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_ERR_PARAM);
  // Every other refusal each entry names: QMO_ERR_PARAM, nothing set or read.
  uint32_t none = 0;
  const struct {
    const char* what;
    std::function<qmoResult()> refused;
  } refusals[] = {
      {"SetOpt, a bad handle", [&] { return qmoSocketSetOpt(3031, 1, &on, sizeof on); }},
      {"SetOpt, option 0", [&] { return qmoSocketSetOpt(s, 0, &on, sizeof on); }},
      {"SetOpt, length 0", [&] { return qmoSocketSetOpt(s, 1, &on, 0); }},
      {"GetOpt, option 0", [&] { return qmoSocketGetOpt(s, 0, &value, &length); }},
      {"GetOpt, option 7", [&] { return qmoSocketGetOpt(s, 7, &value, &length); }},
      {"GetOpt, null value", [&] { return qmoSocketGetOpt(s, 1, nullptr, &length); }},
      {"GetOpt, null length", [&] { return qmoSocketGetOpt(s, 1, &value, nullptr); }},
      {"GetOpt, *length 0", [&] { return qmoSocketGetOpt(s, 1, &value, &none); }},
  };
  for (const auto& r : refusals) {
    length = sizeof value;
    EXPECT_EQ(call(r.refused), QMO_FAILURE) << r.what;
    EXPECT_EQ(error(), QMO_ERR_PARAM) << r.what;
  }
  // Membership on a stream socket: the system refuses, no code.
  const uint32_t group[2] = {0, 0};
  EXPECT_EQ(call([&] { return qmoSocketSetOpt(s, 4, group, sizeof group); }), QMO_FAILURE);
  EXPECT_EQ(error(), 0);
  // The broken-pipe setting reads back as 0 or 1.
  for (const int32_t set : {0, 1, 5, -1}) {
    EXPECT_EQ(call([&] { return qmoSocketSetOpt(s, 6, &set, sizeof set); }), QMO_SUCCESS);
    value = 7;
    length = sizeof value;
    EXPECT_EQ(call([&] { return qmoSocketGetOpt(s, 6, &value, &length); }), QMO_SUCCESS);
    EXPECT_EQ(value, set != 0 ? 1 : 0) << set;
  }
  // The broken-pipe setting, an int, in 2 bytes: refused by the runtime itself, no code.
  const int16_t shortOn = 1;
  EXPECT_EQ(call([&] { return qmoSocketSetOpt(s, 6, &shortOn, sizeof shortOn); }), QMO_FAILURE);
  EXPECT_EQ(error(), 0);
  int16_t shortValue = 0;
  length = sizeof shortValue;
  EXPECT_EQ(call([&] { return qmoSocketGetOpt(s, 6, &shortValue, &length); }), QMO_FAILURE);
  EXPECT_EQ(error(), 0);
  call([&] { return qmoSocketClose(s); });
}

// Each option read after it was set, on the kind of socket it is for: the four int
// options give their 4 bytes; the two memberships cannot be read back: the system
// refuses, no code is recorded, and the buffer and its length stay as they were.
TEST_F(SocketTest, EachOptionReadsBackButTheMemberships) {
  const int32_t stream = call([] { return qmoSocketCreate(0, 2); });
  const int32_t datagram = call([] { return qmoSocketCreate(QMO_SOCKET_DATAGRAM, 2); });
  const int32_t on = 1;
  const uint32_t request[2] = {htonl(0xEF010203u), htonl(INADDR_LOOPBACK)};  // 239.1.2.3 on 127.0.0.1
  const struct {
    int32_t option, socket;
    const void* set;
    int32_t setLength;
    bool readable;
  } cases[] = {
      {QMO_SOCKETOPT_NO_DELAY, stream, &on, sizeof on, true},
      {QMO_SOCKETOPT_KEEP_ALIVE, stream, &on, sizeof on, true},
      {QMO_SOCKETOPT_BROADCAST, datagram, &on, sizeof on, true},
      {QMO_SOCKETOPT_ADD_MEMBERSHIP, datagram, request, sizeof request, false},
      {QMO_SOCKETOPT_DROP_MEMBERSHIP, datagram, request, sizeof request, false},
      {QMO_SOCKETOPT_NO_SIGPIPE, stream, &on, sizeof on, true},
  };
  static_assert(std::size(cases) == QMO_SOCKETOPT_NO_SIGPIPE, "every option");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    ASSERT_EQ(call([&] { return qmoSocketSetOpt(c.socket, c.option, c.set, c.setLength); }), QMO_SUCCESS);
    uint8_t value[8];
    std::memset(value, 0xEE, sizeof value);
    uint32_t length = sizeof value;
    EXPECT_EQ(call([&] { return qmoSocketGetOpt(c.socket, c.option, value, &length); }),
              c.readable ? QMO_SUCCESS : QMO_FAILURE);
    EXPECT_EQ(error(), 0);
    if (c.readable) {
      EXPECT_EQ(length, 4u);
      int32_t read = 0;
      std::memcpy(&read, value, sizeof read);
      EXPECT_EQ(read, 1);
    } else {
      EXPECT_EQ(length, sizeof value);
      EXPECT_EQ(value[0], 0xEE);
    }
  }
  call([&] { return qmoSocketClose(datagram); });
  call([&] { return qmoSocketClose(stream); });
}

// The option failures that record no code: each leaves 0 when nothing was recorded, and
// an earlier failure's code, still unread, as it was.
TEST_F(SocketTest, OptionFailuresWithoutACodeLeaveAnEarlierCodeUnread) {
  const int32_t s = call([] { return qmoSocketCreate(0, 2); });
  static const uint32_t group[2] = {0, 0};
  static const int16_t shortOn = 1;
  const struct {
    const char* what;
    std::function<qmoResult()> fail;
  } cases[] = {
      {"membership on a stream socket", [s] { return qmoSocketSetOpt(s, QMO_SOCKETOPT_ADD_MEMBERSHIP, group, sizeof group); }},
      {"NO_SIGPIPE set from 2 bytes", [s] { return qmoSocketSetOpt(s, QMO_SOCKETOPT_NO_SIGPIPE, &shortOn, sizeof shortOn); }},
      {"NO_SIGPIPE read into 2 bytes",
       [s] {
         int16_t value = 0;
         uint32_t length = sizeof value;
         return qmoSocketGetOpt(s, QMO_SOCKETOPT_NO_SIGPIPE, &value, &length);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(c.fail), QMO_FAILURE);
    EXPECT_EQ(error(), 0);
    int32_t value = 0;
    uint32_t length = sizeof value;
    ASSERT_EQ(call([&] { return qmoSocketGetOpt(3031, 1, &value, &length); }), QMO_FAILURE);  // records 1
    EXPECT_EQ(call(c.fail), QMO_FAILURE);
    EXPECT_EQ(call([] { return qmoSocketGetError(); }), QMO_ERR_PARAM) << "the earlier code, unread";
    EXPECT_EQ(call([] { return qmoSocketGetError(); }), 0);
  }
  call([&] { return qmoSocketClose(s); });
}

// The broken-pipe setting at each length around its 4-byte int: shorter fails with no
// code, 4 and more is taken (4 bytes read back), 0 is refused with QMO_ERR_PARAM.
TEST_F(SocketTest, TheBrokenPipeSettingAtEachLength) {
  const int32_t s = call([] { return qmoSocketCreate(0, 2); });
  const struct {
    int32_t length;
    qmoResult result;
    int32_t error;
  } cases[] = {{0, QMO_FAILURE, QMO_ERR_PARAM}, {1, QMO_FAILURE, 0}, {3, QMO_FAILURE, 0},
               {4, QMO_SUCCESS, 0},             {5, QMO_SUCCESS, 0}, {8, QMO_SUCCESS, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const int32_t on[2] = {1, 0};
    EXPECT_EQ(call([&] { return qmoSocketSetOpt(s, QMO_SOCKETOPT_NO_SIGPIPE, on, c.length); }), c.result);
    EXPECT_EQ(error(), c.error);
    uint8_t value[8];
    std::memset(value, 0xEE, sizeof value);
    uint32_t length = uint32_t(c.length);
    EXPECT_EQ(call([&] { return qmoSocketGetOpt(s, QMO_SOCKETOPT_NO_SIGPIPE, value, &length); }), c.result);
    EXPECT_EQ(error(), c.error);
    if (c.result == QMO_SUCCESS) {
      EXPECT_EQ(length, 4u);
      int32_t read = 0;
      std::memcpy(&read, value, sizeof read);
      EXPECT_EQ(read, 1);
      EXPECT_EQ(value[4], 0xEE) << "nothing past the int";
    }
  }
  call([&] { return qmoSocketClose(s); });
}

}  // namespace

namespace {

// Both entries of the option extension, with every kind of handle that names no socket
// (none, closed, never made, beyond the table) and every option number outside 1-6:
// each is refused with QMO_ERR_PARAM before the system is asked.
TEST_F(SocketTest, EveryOptionEntryRefusesABadHandleOrOption) {
  const int32_t live = call([] { return qmoSocketCreate(0, 2); });
  const int32_t closed = call([] { return qmoSocketCreate(0, 2); });
  ASSERT_EQ(call([&] { return qmoSocketClose(closed); }), QMO_SUCCESS);
  struct Target {
    const char* what;
    int32_t socket, option;
  };
  const Target targets[] = {{"no socket", 0, 1},        {"closed", closed, 1},      {"never made", 3031, 1},
                            {"below the table", 2999, 1}, {"negative", -1, 1},      {"option 0", live, 0},
                            {"option 7", live, 7},      {"option -1", live, -1},    {"option huge", live, 0x7FFFFFFF}};
  // And the arguments each entry names: SetOpt a null value or a length of 0 or less,
  // GetOpt a null value or length, or a length of 0.
  int32_t on = 1;
  uint32_t four = 4, none = 0;
  const struct {
    const char* what;
    std::function<qmoResult()> call;
  } arguments[] = {
      {"SetOpt null value", [&] { return qmoSocketSetOpt(live, 1, nullptr, 4); }},
      {"SetOpt length 0", [&] { return qmoSocketSetOpt(live, 1, &on, 0); }},
      {"SetOpt length -1", [&] { return qmoSocketSetOpt(live, 1, &on, -1); }},
      {"GetOpt null value", [&] { return qmoSocketGetOpt(live, 1, nullptr, &four); }},
      {"GetOpt null length", [&] { return qmoSocketGetOpt(live, 1, &on, nullptr); }},
      {"GetOpt length 0", [&] { return qmoSocketGetOpt(live, 1, &on, &none); }},
  };
  for (const auto& a : arguments) {
    EXPECT_EQ(call(a.call), QMO_FAILURE) << a.what;
    EXPECT_EQ(error(), QMO_ERR_PARAM) << a.what;
  }
  for (const Target& t : targets) {
    int32_t value = 1;
    uint32_t length = sizeof value;
    EXPECT_EQ(call([&] { return qmoSocketSetOpt(t.socket, t.option, &value, sizeof value); }), QMO_FAILURE)
        << "SetOpt, " << t.what;
    EXPECT_EQ(error(), QMO_ERR_PARAM) << "SetOpt, " << t.what;
    EXPECT_EQ(call([&] { return qmoSocketGetOpt(t.socket, t.option, &value, &length); }), QMO_FAILURE)
        << "GetOpt, " << t.what;
    EXPECT_EQ(error(), QMO_ERR_PARAM) << "GetOpt, " << t.what;
  }
  call([&] { return qmoSocketClose(live); });
}

}  // namespace

namespace {

// A bind without an address takes any address of the socket's family and port 0, for
// which the system picks a port, and gives a local socket an abstract name the system
// picks; the reuse flag sets the system's SO_REUSEADDR for any value but 0.
TEST_F(SocketTest, ABindWithoutAnAddressTakesAnyAddressOfTheFamily) {
  const struct {
    int32_t domain, kind;
    const char* any;
  } cases[] = {{QMO_SOCKET_DOMAIN_DEFAULT, QMO_INET_IPV4, "0.0.0.0"},
               {QMO_SOCKET_DOMAIN_INET, QMO_INET_IPV4, "0.0.0.0"},
               {QMO_SOCKET_DOMAIN_INET6, QMO_INET_IPV6, "::"}};
  const int32_t types[] = {QMO_SOCKET_STREAM, QMO_SOCKET_DATAGRAM, QMO_SOCKET_STREAM_TCP};
  for (const auto& c : cases) {
    for (const int32_t type : types) {
      SCOPED_TRACE(std::to_string(c.domain) + " type " + std::to_string(type));
      const int32_t s = call([&] { return qmoSocketCreate(type, c.domain); });
      ASSERT_NE(s, 0);
      ASSERT_EQ(call([&] { return qmoSocketBind(s, nullptr, 0); }), QMO_SUCCESS);
      qmoInetAddress name{};
      ASSERT_EQ(call([&] { return qmoSocketGetLocalName(s, &name); }), QMO_SUCCESS);
      EXPECT_EQ(name.kind, c.kind);
      EXPECT_NE(name.port, 0) << "the system picked a port";
      name.port = 0;
      EXPECT_STREQ(qmoInetToString(&name), c.any);
      call([&] { return qmoSocketClose(s); });
    }
  }
  for (const int32_t type : types) {
    SCOPED_TRACE("local, type " + std::to_string(type));
    const int32_t local = call([&] { return qmoSocketCreate(type, QMO_SOCKET_DOMAIN_LOCAL); });
    ASSERT_NE(local, 0);
    ASSERT_EQ(call([&] { return qmoSocketBind(local, nullptr, 0); }), QMO_SUCCESS);
    qmoInetAddress name{};
    ASSERT_EQ(call([&] { return qmoSocketGetLocalName(local, &name); }), QMO_SUCCESS);
    EXPECT_EQ(name.local, 1);
    EXPECT_EQ(name.abstractName, 1);
    EXPECT_NE(std::strlen(name.localPath), 0u);
    call([&] { return qmoSocketClose(local); });
  }

  for (const int32_t reuse : {0, 1, 2, -1, 0x100}) {
    SCOPED_TRACE(reuse);
    const int32_t s = call([] { return qmoSocketCreate(QMO_SOCKET_STREAM, QMO_SOCKET_DOMAIN_INET); });
    ASSERT_EQ(call([&] { return qmoSocketBind(s, nullptr, reuse); }), QMO_SUCCESS);
    int on = -1;
    socklen_t length = sizeof on;
    ASSERT_EQ(getsockopt(fd(s), SOL_SOCKET, SO_REUSEADDR, &on, &length), 0);
    EXPECT_EQ(on != 0, reuse != 0);
    call([&] { return qmoSocketClose(s); });
  }
}

}  // namespace

namespace {

// The reuse flag sets the system's SO_REUSEADDR on an internet socket for any value but
// 0; a local socket's bind leaves it alone.
TEST_F(SocketTest, TheReuseFlagReachesOnlyAnInternetSocket) {
  const struct {
    int32_t domain;
    bool internet;
  } domains[] = {{QMO_SOCKET_DOMAIN_DEFAULT, true},
                 {QMO_SOCKET_DOMAIN_INET, true},
                 {QMO_SOCKET_DOMAIN_INET6, true},
                 {QMO_SOCKET_DOMAIN_LOCAL, false}};
  for (const auto& d : domains) {
    for (const int32_t reuse : {0, QMO_SOCKET_REUSE_ADDRESS, -1}) {
      SCOPED_TRACE("domain " + std::to_string(d.domain) + ", reuse " + std::to_string(reuse));
      const int32_t s = call([&] { return qmoSocketCreate(QMO_SOCKET_STREAM, d.domain); });
      ASSERT_NE(s, 0);
      ASSERT_EQ(call([&] { return qmoSocketBind(s, nullptr, reuse); }), QMO_SUCCESS);
      int on = -1;
      socklen_t length = sizeof on;
      ASSERT_EQ(getsockopt(fd(s), SOL_SOCKET, SO_REUSEADDR, &on, &length), 0);
      EXPECT_EQ(on != 0, d.internet && reuse != 0);
      call([&] { return qmoSocketClose(s); });
    }
  }
}

// A bind to an address another socket holds fails with QMO_SOCKET_ERR_ADDRESS_IN_USE:
// an IPv4 or IPv6 port, an abstract name. A named local path is the exception: the
// socket file there is replaced, whoever holds it.
TEST_F(SocketTest, ABindToAnAddressAnotherSocketHoldsIsInUse) {
  const std::string path = std::string(::testing::TempDir()) + "quillon_held_" + std::to_string(getpid());
  const struct {
    const char* what;
    int32_t domain;
    qmoInetAddress at;
    qmoResult second;
    int32_t error;
  } cases[] = {
      {"IPv4 port", QMO_SOCKET_DOMAIN_INET, inet("127.0.0.1"), QMO_FAILURE, QMO_SOCKET_ERR_ADDRESS_IN_USE},
      {"IPv6 port", QMO_SOCKET_DOMAIN_INET6, inet("::1"), QMO_FAILURE, QMO_SOCKET_ERR_ADDRESS_IN_USE},
      {"abstract name", QMO_SOCKET_DOMAIN_LOCAL, local("quillon-held-" + std::to_string(getpid()), true), QMO_FAILURE,
       QMO_SOCKET_ERR_ADDRESS_IN_USE},
      {"named path", QMO_SOCKET_DOMAIN_LOCAL, local(path), QMO_SUCCESS, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int32_t type : {QMO_SOCKET_STREAM, QMO_SOCKET_DATAGRAM}) {
      SCOPED_TRACE(type);
      const int32_t first = call([&] { return qmoSocketCreate(type, c.domain); });
      ASSERT_EQ(call([&] { return qmoSocketBind(first, &c.at, 0); }), QMO_SUCCESS);
      qmoInetAddress held{};
      ASSERT_EQ(call([&] { return qmoSocketGetLocalName(first, &held); }), QMO_SUCCESS);
      const int32_t second = call([&] { return qmoSocketCreate(type, c.domain); });
      EXPECT_EQ(call([&] { return qmoSocketBind(second, &held, 0); }), c.second);
      EXPECT_EQ(error(), c.error);
      call([&] { return qmoSocketClose(second); });
      call([&] { return qmoSocketClose(first); });
    }
  }
}

// A send or a receive on a stream socket that was never connected fails with the code
// the system's answer maps to: a receive on an internet stream and a send on a local one
// QMO_SOCKET_ERR_NOT_CONNECTED, a send on an internet stream
// QMO_SOCKET_ERR_BROKEN_PIPE, a receive on a local stream QMO_ERR_PARAM.
TEST_F(SocketTest, ATransferOnAStreamNeverConnectedFailsWithTheSystemsCode) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  const struct {
    const char* what;
    int32_t (*transfer)(int32_t, char*);
    int32_t internet, local;  // the codes
  } transfers[] = {
      {"send", [](int32_t s, char* b) { return qmoSocketSend(s, b, 4, 0); }, QMO_SOCKET_ERR_BROKEN_PIPE,
       QMO_SOCKET_ERR_NOT_CONNECTED},
      {"recv", [](int32_t s, char* b) { return qmoSocketRecv(s, b, 4, 0); }, QMO_SOCKET_ERR_NOT_CONNECTED,
       QMO_ERR_PARAM},
  };
  for (const int32_t domain : {QMO_SOCKET_DOMAIN_INET, QMO_SOCKET_DOMAIN_INET6, QMO_SOCKET_DOMAIN_LOCAL}) {
    for (const int32_t type : {QMO_SOCKET_STREAM, QMO_SOCKET_STREAM_TCP}) {
      for (const auto& t : transfers) {
        SCOPED_TRACE(std::string(t.what) + ", domain " + std::to_string(domain) + ", type " + std::to_string(type));
        const int32_t s = call([&] { return qmoSocketCreate(type, domain); });
        EXPECT_EQ(call([&] { return t.transfer(s, buffer); }), -1);
        EXPECT_EQ(error(), domain == QMO_SOCKET_DOMAIN_LOCAL ? t.local : t.internet);
        call([&] { return qmoSocketClose(s); });
      }
    }
  }
}

// A closed handle names a socket again once a later create, or accept, takes its slot:
// every entry then reaches the new socket through it.
TEST_F(SocketTest, AClosedHandleNamesTheSocketThatTakesItsSlot) {
  qmoInetAddress bound{};
  const int32_t l = listener(QMO_SOCKET_DOMAIN_INET, inet("127.0.0.1"), &bound);
  const struct {
    const char* what;
    bool accepted;
  } takers[] = {{"create", false}, {"accept", true}};
  for (const auto& t : takers) {
    SCOPED_TRACE(t.what);
    const int32_t old = call([] { return qmoSocketCreate(QMO_SOCKET_DATAGRAM, QMO_SOCKET_DOMAIN_INET); });
    ASSERT_EQ(call([&] { return qmoSocketClose(old); }), QMO_SUCCESS);
    int32_t client = 0;
    if (t.accepted) {
      client = call([] { return qmoSocketCreate(QMO_SOCKET_STREAM, QMO_SOCKET_DOMAIN_INET); });
      call([&] { return qmoSocketConnect(client, &bound, nullptr, nullptr); });
      error();  // in progress, most likely
      ASSERT_TRUE(waitFor(l, POLLIN));
    }
    g_qmoSocketGlobals.hint = uint64_t(old - QMO_SOCKET_HANDLE_BASE);  // the next search starts at its slot
    const int32_t taker = call([&] {
      return t.accepted ? qmoSocketAccept(l, nullptr, nullptr, nullptr)
                        : qmoSocketCreate(QMO_SOCKET_STREAM, QMO_SOCKET_DOMAIN_INET);
    });
    ASSERT_EQ(taker, old);
    qmoInetAddress name{};
    EXPECT_EQ(call([&] { return qmoSocketGetLocalName(old, &name); }), QMO_SUCCESS);
    EXPECT_EQ(error(), 0);
    if (t.accepted) {
      EXPECT_EQ(name.port, bound.port) << "the accepted connection's own address";
      EXPECT_EQ(call([&] { return qmoSocketSend(old, "x", 1, 0); }), 1);
    }
    EXPECT_EQ(call([&] { return qmoSocketClose(old); }), QMO_SUCCESS);
    if (client != 0) call([&] { return qmoSocketClose(client); });
  }
  call([&] { return qmoSocketClose(l); });
}

}  // namespace

namespace {

// With the module off, both option entries refuse every handle with QMO_ERR_PARAM, one
// that was open when the module stopped among them, and record no
// QMO_ERR_NOT_INITIALISED.
TEST_F(SocketTest, WithTheModuleOffTheOptionEntriesRefuseEveryHandleAsBad) {
  const int32_t open = call([] { return qmoSocketCreate(0, 2); });
  const int32_t closed = call([] { return qmoSocketCreate(0, 2); });
  ASSERT_EQ(call([&] { return qmoSocketClose(closed); }), QMO_SUCCESS);
  qmoDeviceTerminate(QMO_MODULE_SOCKET);
  for (const int32_t h : {open, closed, 0, 3031, -1}) {
    SCOPED_TRACE(h);
    int32_t value = 1;
    uint32_t length = sizeof value;
    EXPECT_EQ(call([&] { return qmoSocketSetOpt(h, QMO_SOCKETOPT_KEEP_ALIVE, &value, sizeof value); }), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_ERR_PARAM);
    EXPECT_EQ(call([&] { return qmoSocketGetOpt(h, QMO_SOCKETOPT_KEEP_ALIVE, &value, &length); }), QMO_FAILURE);
    EXPECT_EQ(error(), QMO_ERR_PARAM);
  }
}

}  // namespace

namespace {

// A switch setting is on for a text that begins with "true" or "on" in any case, and off
// for one that begins with "false" or "off" or holds no number: IOSUnreachableIndirect
// read so, a direct-only network is none while it is on.
TEST_F(SocketTest, TheIndirectSwitchTakesTrueAndOnInAnyCaseAndAsAWordsStart) {
  const struct {
    const char* text;
    bool on;
  } cases[] = {{"TRUE", true},  {"True", true}, {"ON", true},  {"On", true},   {"online", true},
               {"  on", true},  {"OFF", false}, {"False", false}, {"yes", false}, {"0x100", false}};
  const uint32_t saved = rp::reachabilityFlags();
  quillon::test::ConfigSettings config;
  rp::reachabilitySetFlags(rp::kReachabilityReachable | rp::kReachabilityIsDirect);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    config.set("IOSUnreachableIndirect", c.text);
    EXPECT_EQ(call([] { return qmoSocketGetInt(QMO_SOCKET_NETWORK_TYPE); }), c.on ? 0 : 3);
  }
  rp::reachabilitySetFlags(saved);
}

}  // namespace

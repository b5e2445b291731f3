// Address records: system forms both ways, text forms and the textual conversions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "core/memory/memory.h"
#include "services/inet/inet.h"
#include "services/socket/socket.h"
#include "tests/inet/inet_records.h"

namespace {

qmoInetAddress v4(const char* text, uint16_t port) {
  qmoInetAddress a{};
  a.kind = QMO_INET_IPV4;
  inet_pton(AF_INET, text, &a.ipv4);
  a.port = htons(port);
  return a;
}
qmoInetAddress v6(const char* text, uint16_t port) {
  qmoInetAddress a{};
  a.kind = QMO_INET_IPV6;
  inet_pton(AF_INET6, text, a.ipv6);
  a.port = htons(port);
  return a;
}
using quillon::test::localAddress;

// Through the system form and back: the record as the system gives it back.
qmoInetAddress roundTrip(const qmoInetAddress& a, int32_t* length = nullptr) {
  unsigned char sys[QMO_INET_SOCKADDR_MAX];
  const int32_t n = qmoInetAddrToSock(sys, &a);
  if (length != nullptr) *length = n;
  qmoInetAddress back{};
  if (n > 0) SockToQmoInetAddr(&back, sys, size_t(n));
  return back;
}

class ClientPort {
 public:
  explicit ClientPort(const char* value) { value ? setenv("KX_CLIENT_PORT", value, 1) : unsetenv("KX_CLIENT_PORT"); }
  ~ClientPort() { unsetenv("KX_CLIENT_PORT"); }
};

TEST(InetAddress, SystemFormsCarryFamilyAddressAndPort) {
  int32_t n = 0;
  qmoInetAddress back = roundTrip(v4("127.0.0.1", 80), &n);
  EXPECT_EQ(n, 16);
  EXPECT_EQ(back.kind, QMO_INET_IPV4);
  EXPECT_STREQ(qmoInetToString(&back), "127.0.0.1:80");
  back = roundTrip(v6("::1", 8080), &n);
  EXPECT_EQ(n, 28);
  EXPECT_EQ(back.kind, QMO_INET_IPV6);
  EXPECT_STREQ(qmoInetToString(&back), "[::1]:8080");
  qmoInetAddress any{};
  any.kind = QMO_INET_ANY;  // bit 1: treated as IPv6
  EXPECT_EQ(qmoInetAddrToSock(&n, nullptr), 0);
  unsigned char sys[QMO_INET_SOCKADDR_MAX];
  EXPECT_EQ(qmoInetAddrToSock(sys, &any), 28);
}

// Every kind number, with and without the local flag, through every conversion: the
// flag or bit 2 makes it local whatever the other bits, else bit 1 IPv6, else IPv4 (the
// system form's length tells which); qmoInetToString writes a local record's path
// whatever its kind and no IPv4 text for a kind without bit 0, and qmoInetNtop, which
// has no flag, takes bit 1 as IPv6 and only 1 as IPv4. Kinds -1 to 8, and a few whose
// high bits are set, the sign bit among them.
TEST(InetAddress, EveryKindIsLocalIPv6OrIPv4ByItsBits) {
  unsigned char sys[QMO_INET_SOCKADDR_MAX];
  const std::string path = "/tmp/quillon-kind";
  const int32_t localLength = int32_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  std::vector<int32_t> kinds = {0x10, 0x10 | 1, 0x100 | 2, 0x4000 | 4, INT32_MIN, INT32_MIN | 1, INT32_MAX};
  for (int32_t kind = -1; kind <= 8; ++kind) kinds.push_back(kind);
  for (const int32_t kind : kinds) {
    for (const uint8_t local : {uint8_t(0), uint8_t(1)}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", local " + std::to_string(local));
      qmoInetAddress a = v4("10.1.2.3", 0);
      inet_pton(AF_INET6, "fe80::1", a.ipv6);
      a.kind = kind;
      a.local = local;
      std::strcpy(a.localPath, path.c_str());
      const bool isLocal = local != 0 || (kind & 4) != 0;
      const bool isIPv6 = !isLocal && (kind & 2) != 0;
      EXPECT_EQ(qmoInetAddrToSock(sys, &a), isLocal ? localLength : isIPv6 ? 28 : 16);
      const char* text = isLocal ? path.c_str() : isIPv6 ? "fe80::1" : (kind & 1) != 0 ? "10.1.2.3" : "";
      EXPECT_STREQ(qmoInetToString(&a), text);
    }
    char text[64] = "#";
    const unsigned char bytes[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const qmoResult r = qmoInetNtop(kind, bytes, text, sizeof text);
    if ((kind & 2) != 0) {
      EXPECT_EQ(r, QMO_SUCCESS) << kind;
      EXPECT_STREQ(text, "fe80::1") << kind;
    } else if (kind == QMO_INET_IPV4) {
      EXPECT_EQ(r, QMO_SUCCESS) << kind;
      EXPECT_STREQ(text, "254.128.0.0") << kind;
    } else {
      EXPECT_EQ(r, QMO_FAILURE) << kind;
    }
  }
}

TEST(InetAddress, ClientPortFillsOnlyAnIPv4PortOfZeroAndOnlyWithAPortNumber) {
  struct Case {
    const char* env;
    int port;
  } cases[] = {{"8080", 8080}, {"65535", 65535}, {"0", 0}, {"65536", 0}, {"-1", 0}, {"80x", 0}, {"", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    ClientPort env(c.env);
    EXPECT_EQ(ntohs(roundTrip(v4("127.0.0.1", 0)).port), c.port);
    EXPECT_EQ(ntohs(roundTrip(v4("127.0.0.1", 21)).port), 21);
    EXPECT_EQ(ntohs(roundTrip(v6("::1", 0)).port), 0);
  }
}

TEST(InetAddress, LocalAndAbstractNamesAreCopiedWhole) {
  const std::string path = "/tmp/quillon-a-socket-path";
  qmoInetAddress back = roundTrip(localAddress(path, false));
  EXPECT_EQ(back.local, 1);
  EXPECT_EQ(back.abstractName, 0);
  EXPECT_EQ(std::string(back.localPath), path);
  EXPECT_STREQ(qmoInetToString(&back), path.c_str());

  const std::string name = "quillon-abstract-name";
  back = roundTrip(localAddress(name, true));
  EXPECT_EQ(back.abstractName, 1);
  EXPECT_EQ(std::string(back.localPath), name);
  EXPECT_EQ(std::string(qmoInetToString(&back)), "@" + name);
}

TEST(InetAddress, ALocalPathTooLongForTheSystemHasNoSystemForm) {
  unsigned char sys[QMO_INET_SOCKADDR_MAX];
  qmoInetAddress fits = localAddress(std::string(sizeof(sockaddr_un::sun_path) - 1, 'p'), false);
  qmoInetAddress tooLong = localAddress(std::string(sizeof(sockaddr_un::sun_path), 'p'), false);
  EXPECT_GT(qmoInetAddrToSock(sys, &fits), 0);
  EXPECT_EQ(qmoInetAddrToSock(sys, &tooLong), -1);
}

TEST(InetAddress, AddressCopiesStopAtTheSystemFormsLength) {
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  std::strcpy(un.sun_path, "/tmp/abcdef");
  qmoInetAddress a{};
  SockToQmoInetAddr(&a, &un, offsetof(sockaddr_un, sun_path) + 7);
  EXPECT_EQ(std::string(a.localPath), "/tmp/ab");
  // An IPv6 family with too few bytes gives the empty record.
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  SockToQmoInetAddr(&a, &in6, sizeof(sockaddr_in));
  EXPECT_EQ(a.kind, QMO_INET_NONE);
}

TEST(InetAddress, TextForms) {
  qmoInetAddress none{};
  EXPECT_STREQ(qmoInetToString(&none), "");
  EXPECT_STREQ(qmoInetToString(nullptr), "");
  qmoInetAddress a = v6("fe80::1", 0);
  EXPECT_STREQ(qmoInetToString(&a), "fe80::1");
  a = v4("10.1.2.3", 0);
  EXPECT_STREQ(qmoInetToString(&a), "10.1.2.3");
}

TEST(InetAddress, TextualConversionsAndByteSwaps) {
  unsigned char bytes[16];
  uint32_t length = 8;
  EXPECT_EQ(qmoInetPton("127.0.0.1", bytes, &length), QMO_FAILURE);
  length = 16;
  EXPECT_EQ(qmoInetPton("127.0.0.1", bytes, &length), QMO_SUCCESS);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(std::memcmp(bytes, "\x7f\0\0\x01", 4), 0);
  length = 16;
  EXPECT_EQ(qmoInetPton("::1", bytes, &length), QMO_FAILURE);
  length = 28;
  EXPECT_EQ(qmoInetPton("::1", bytes, &length), QMO_SUCCESS);
  EXPECT_EQ(length, 28u);
  EXPECT_EQ(qmoInetPton("not an address", bytes, &length), QMO_FAILURE);

  char text[64];
  EXPECT_EQ(qmoInetNtop(2, bytes, text, sizeof text), QMO_SUCCESS);
  EXPECT_STREQ(text, "::1");
  uint32_t address = 0;
  EXPECT_EQ(qmoInetAton(&address, "192.168.0.1"), QMO_SUCCESS);
  EXPECT_EQ(qmoInetNtoa(address, text, 11), nullptr) << "the text and its end need 12 bytes";
  EXPECT_EQ(qmoInetNtoa(address, text, 12), text);
  EXPECT_EQ(qmoInetNtoa(address, text, 0), nullptr);
  EXPECT_EQ(qmoInetNtoa(address, text, -1), nullptr);
  EXPECT_EQ(qmoInetNtoa(address, nullptr, 16), nullptr);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOCKET), 0);
  EXPECT_STREQ(text, "192.168.0.1");
  EXPECT_EQ(qmoInetAton(&address, "nonsense"), QMO_FAILURE);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOCKET), QMO_ERR_PARAM);
  EXPECT_EQ(qmoInetNtop(QMO_INET_NONE, bytes, text, sizeof text), QMO_FAILURE);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOCKET), 0) << "qmoInetNtop records no code";
  EXPECT_EQ(qmoInetHtonl(0x01020304u), 0x04030201u);
  EXPECT_EQ(qmoInetNtohs(0x0102u), 0x0201u);
  EXPECT_EQ(qmoInetHtons(0x0102u), 0x0201u);
  EXPECT_EQ(qmoInetNtohl(0x01020304u), 0x04030201u);
}

// The room qmoInetPton asks for: 16 bytes for an IPv4 text, 28 for an IPv6 text, one
// less refused; the length comes back as that room, and only the 4 or 16 address bytes
// are written.
TEST(InetAddress, PtonAsksForRoomOf16And28Bytes) {
  struct Case {
    const char* text;
    uint32_t room;
    qmoResult result;
    uint32_t lengthAfter;
    size_t written;
  } cases[] = {
      {"10.1.2.3", 15, QMO_FAILURE, 15, 0},  {"10.1.2.3", 16, QMO_SUCCESS, 16, 4},
      {"10.1.2.3", 28, QMO_SUCCESS, 16, 4},  {"fe80::1", 16, QMO_FAILURE, 16, 0},
      {"fe80::1", 27, QMO_FAILURE, 27, 0},   {"fe80::1", 28, QMO_SUCCESS, 28, 16},
      {"fe80::1", 64, QMO_SUCCESS, 28, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.room));
    unsigned char bytes[64];
    std::memset(bytes, 0xEE, sizeof bytes);
    uint32_t length = c.room;
    EXPECT_EQ(qmoInetPton(c.text, bytes, &length), c.result);
    EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOCKET), 0) << "no code, either way";
    EXPECT_EQ(length, c.lengthAfter);
    size_t touched = 0;
    for (size_t i = 0; i < sizeof bytes; ++i)
      if (bytes[i] != 0xEE) touched = i + 1;
    EXPECT_LE(touched, c.written);
    if (c.written == 4) {
      EXPECT_EQ(std::memcmp(bytes, "\x0a\x01\x02\x03", 4), 0);
    } else if (c.written == 16) {
      EXPECT_EQ(std::memcmp(bytes, "\xfe\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16), 0);
    }
  }
}

// 1 to 4 dotted numbers, decimal, octal or hexadecimal, the last filling the bytes left,
// up to the first white space, are read; every other text answers 1 with QMO_ERR_PARAM
// and leaves the address as it was.
TEST(InetAddress, AtonReadsOnlyDottedNumbers) {
  const struct {
    const char* text;
    uint32_t read;  // in host byte order
  } good[] = {{"192.168.0.1", 0xC0A80001u}, {"0.0.0.0", 0u},         {"255.255.255.255", 0xFFFFFFFFu},
              {"127.1", 0x7F000001u},       {"10.1.515", 0x0A010203u}, {"0x7f.0.0.1", 0x7F000001u},
              {"010.0.0.1", 0x08000001u},   {"3232235521", 0xC0A80001u}, {"1.2.3.4 junk", 0x01020304u},
              {"1.2.3.4\tx", 0x01020304u}, {"1.2.3.4\n", 0x01020304u}, {"1.2.3.4 ", 0x01020304u},
              {"4294967295", 0xFFFFFFFFu}, {"1.16777215", 0x01FFFFFFu}, {"0", 0u}, {"00.0x0.0.0", 0u}};
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    uint32_t address = 7;
    EXPECT_EQ(qmoInetAton(&address, c.text), QMO_SUCCESS);
    EXPECT_EQ(qmoInetNtohl(address), c.read);
    EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOCKET), 0);
  }
  const char* const bad[] = {"",         "nonsense", "256.0.0.1", "1.2.3.4.5", "::1",      "1.2.3.-4",
                             "fe80::1",  "1..2.3",   "1.2.3.4x",  "09.0.0.1",  "1.2.256.1", "0x100.0.0.1",
                             "localhost", " 1.2.3.4", "1.2.3.", "0x", "4294967296", "1.16777216", "08",
                             ".1.2.3", "1.2.3.4.", "0x.1.2.3"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    uint32_t address = 7;
    EXPECT_EQ(qmoInetAton(&address, text), QMO_FAILURE);
    EXPECT_EQ(qmoErrorGet(QMO_DEVICE_SOCKET), QMO_ERR_PARAM);
    EXPECT_EQ(qmoSocketGetError(), 0) << "read once";
    EXPECT_EQ(address, 7u);
  }
  // No text, or nowhere to put the address: refused the same way.
  uint32_t address = 7;
  EXPECT_EQ(qmoInetAton(&address, nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoSocketGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(address, 7u);
  EXPECT_EQ(qmoInetAton(nullptr, "1.2.3.4"), QMO_FAILURE);
  EXPECT_EQ(qmoSocketGetError(), QMO_ERR_PARAM);
}

// The conversions whose comments say they record no code: each failure leaves
// qmoSocketGetError reading 0, and an earlier code still unread as it was.
TEST(InetAddress, FailuresThatRecordNoCodeLeaveTheSocketsCodeAsItWas) {
  const struct {
    const char* what;
    qmoResult (*fail)();
  } cases[] = {
      {"Ntop of kind 0", [] { uint8_t a[16] = {}; char b[64]; return qmoInetNtop(0, a, b, 64); }},
      {"Ntop into 3 bytes", [] { uint8_t a[4] = {1, 2, 3, 4}; char b[3]; return qmoInetNtop(QMO_INET_IPV4, a, b, 3); }},
      {"Pton of no address", [] { uint8_t b[28]; uint32_t n = 28; return qmoInetPton("nonsense", b, &n); }},
      {"Pton of IPv6 into 16", [] { uint8_t b[28]; uint32_t n = 16; return qmoInetPton("::1", b, &n); }},
      {"Ntop of IPv6 into 7 bytes", [] { uint8_t a[16] = {0xfe, 0x80}; a[15] = 1; char b[7]; return qmoInetNtop(QMO_INET_IPV6, a, b, 7); }},
      {"Pton of 127.1", [] { uint8_t b[28]; uint32_t n = 28; return qmoInetPton("127.1", b, &n); }},
      {"Pton of IPv4 into 15", [] { uint8_t b[28]; uint32_t n = 15; return qmoInetPton("10.1.2.3", b, &n); }},
      {"Pton of no text", [] { uint8_t b[28]; uint32_t n = 28; return qmoInetPton(nullptr, b, &n); }},
      {"Pton into no buffer", [] { uint32_t n = 28; return qmoInetPton("10.1.2.3", nullptr, &n); }},
      {"Pton with no length", [] { uint8_t b[28]; return qmoInetPton("10.1.2.3", b, nullptr); }},
      {"Ntoa into 8 bytes",
       [] { char b[8]; return qmoInetNtoa(htonl(0x0A010203), b, 8) == nullptr ? QMO_FAILURE : QMO_SUCCESS; }},
      {"Ntoa into no buffer", [] { return qmoInetNtoa(htonl(0x0A010203), nullptr, 16) == nullptr ? QMO_FAILURE : QMO_SUCCESS; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.fail(), QMO_FAILURE);
    EXPECT_EQ(qmoSocketGetError(), 0);
    uint32_t address = 0;
    ASSERT_EQ(qmoInetAton(&address, "nonsense"), QMO_FAILURE);
    EXPECT_EQ(c.fail(), QMO_FAILURE);
    EXPECT_EQ(qmoSocketGetError(), QMO_ERR_PARAM) << "the earlier code, unread";
    EXPECT_EQ(qmoSocketGetError(), 0);
  }
}

// An address record filled from the readers and byte-order helpers writes back as the
// text it was read from.
TEST(InetAddress, ARecordFilledByTheReadersWritesItsText) {
  qmoInetAddress a{};
  a.kind = QMO_INET_IPV4;
  a.port = qmoInetHtons(8080);
  ASSERT_EQ(qmoInetAton(&a.ipv4, "10.1.2.3"), QMO_SUCCESS);
  EXPECT_STREQ(qmoInetToString(&a), "10.1.2.3:8080");
  uint32_t length = 16;
  a.ipv4 = 0;
  ASSERT_EQ(qmoInetPton("10.3.2.1", &a.ipv4, &length), QMO_SUCCESS);
  EXPECT_STREQ(qmoInetToString(&a), "10.3.2.1:8080");
  a.ipv4 = qmoInetHtonl(0x7F000001u);
  EXPECT_STREQ(qmoInetToString(&a), "127.0.0.1:8080");
  unsigned char room[28] = {};
  length = sizeof room;
  ASSERT_EQ(qmoInetPton("fe80::1", room, &length), QMO_SUCCESS);
  qmoInetAddress b{};
  b.kind = QMO_INET_IPV6;
  std::memcpy(b.ipv6, room, sizeof b.ipv6);
  b.port = qmoInetHtons(80);
  EXPECT_STREQ(qmoInetToString(&b), "[fe80::1]:80");
}

TEST(InetAddress, FreeReleasesTheChainBehindTheFirstRecord) {
  qmoInetAddress first{};
  qmoInetAddress* at = &first;
  for (int i = 0; i < 3; ++i) {
    at->next = static_cast<qmoInetAddress*>(qmoMallocOS(sizeof(qmoInetAddress), 0));
    std::memset(at->next, 0, sizeof(qmoInetAddress));
    at = at->next;
  }
  qmoInetAddrFree(&first);  // ASan finds any record left behind
  EXPECT_EQ(first.next, nullptr);
  qmoInetAddrFree(&first);  // a chain freed already: nothing is behind it
  qmoInetAddrFree(nullptr);
  EXPECT_EQ(first.next, nullptr);
}

}  // namespace

namespace {

// Hexadecimal numbers after 0X as after 0x, in any case of digits; every kind of white
// space ends the text.
TEST(InetAddress, AtonReadsHexadecimalAfter0XAndStopsAtAnyWhiteSpace) {
  const struct {
    const char* text;
    uint32_t read;  // in host byte order
  } cases[] = {{"0X7F.0.0.1", 0x7F000001u}, {"0Xa.0XB.0xc.0xD", 0x0A0B0C0Du}, {"0XFFFFFFFF", 0xFFFFFFFFu},
               {"1.2.3.4\r", 0x01020304u},  {"1.2.3.4\v", 0x01020304u},        {"1.2.3.4\f", 0x01020304u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t address = 7;
    EXPECT_EQ(qmoInetAton(&address, c.text), QMO_SUCCESS);
    EXPECT_EQ(qmoInetNtohl(address), c.read);
    EXPECT_EQ(qmoSocketGetError(), 0);
  }
}

// The text is written into the record's own text field, and that is what comes back.
TEST(InetAddress, TheTextIsTheRecordsOwn) {
  qmoInetAddress records[] = {v4("10.1.2.3", 80), v6("fe80::1", 0), localAddress("/tmp/quillon-text"), {}};
  const char* texts[] = {"10.1.2.3:80", "fe80::1", "/tmp/quillon-text", ""};
  for (size_t i = 0; i < std::size(records); ++i) {
    SCOPED_TRACE(texts[i]);
    std::memset(records[i].text, 'x', sizeof records[i].text);
    EXPECT_EQ(qmoInetToString(&records[i]), records[i].text);
    EXPECT_STREQ(records[i].text, texts[i]);
  }
}

}  // namespace

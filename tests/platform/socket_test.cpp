// The socket layer over loopback: error numbers, wake-ups by shutdown, no SIGPIPE, poll on high
// descriptors.
#include "platform/socket.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A listener on an ephemeral loopback port.
struct Listener {
  SOCKET s = INVALID_SOCKET;
  uint16_t port = 0;  // network order

  Listener() {
    s = platform::socketOpenTcp();
    platform::SocketAddress a{platform::kAddressFamilyInet, 0, platform::inetAddress("127.0.0.1")};
    EXPECT_EQ(platform::socketBind(s, a), 0);
    EXPECT_EQ(platform::socketListen(s, 5), 0);
    platform::SocketAddress local;
    EXPECT_EQ(platform::socketLocalName(s, &local), 0);
    port = local.port;
  }
  ~Listener() { platform::socketClose(s); }

  platform::SocketAddress address() const {
    return {platform::kAddressFamilyInet, port, platform::inetAddress("127.0.0.1")};
  }
};

SOCKET connectTo(const platform::SocketAddress& a) {
  SOCKET c = platform::socketOpenTcp();
  EXPECT_EQ(platform::socketConnect(c, a), 0) << platform::socketLastError();
  return c;
}

TEST(PlatformSocket, ErrorNumbersFollowTheLogTexts) {
  struct Row {
    int err;
    int expected;
  };
  const Row rows[] = {{0, 0},
                      {EINTR, WSAEINTR},
                      {EBADF, WSAEBADF},
                      {EINVAL, WSAEINVAL},
                      {EMFILE, WSAEMFILE},
                      {EAGAIN, WSAEWOULDBLOCK},
                      {EAFNOSUPPORT, WSAEAFNOSUPPORT},
                      {EADDRINUSE, WSAEADDRINUSE},
                      {ECONNABORTED, WSAECONNABORTED},
                      {ECONNRESET, WSAECONNRESET},
                      {EPIPE, WSAESHUTDOWN},
                      {ETIMEDOUT, WSAETIMEDOUT},
                      {ECONNREFUSED, WSAECONNREFUSED}};
  for (const Row& r : rows) EXPECT_EQ(platform::socketErrorFromErrno(r.err), r.expected) << r.err;
}

TEST(PlatformSocket, DottedAddresses) {
  EXPECT_EQ(platform::inetText(platform::inetAddress("127.0.0.1")), "127.0.0.1");
  EXPECT_EQ(platform::inetAddress("0.0.0.0"), platform::kInaddrAny);
  for (const char* bad : {"300.1.1.1", "", "1.2.3", "localhost", "1.2.3.4.5"})
    EXPECT_EQ(platform::inetAddress(bad), platform::kInaddrNone) << bad;
  EXPECT_EQ(platform::inetAddress(nullptr), platform::kInaddrNone);
  EXPECT_EQ(platform::networkToHost16(platform::hostToNetwork16(8889)), 8889);
}

TEST(PlatformSocket, StartupGrantsOneOneAndIgnoresSigpipe) {
  platform::SocketStartupData data;
  EXPECT_EQ(platform::socketStartup(0x0101, &data), 0);
  EXPECT_EQ(data.version, 0x0101);
  EXPECT_GT(data.maxSockets, 0);

  // A send to a peer that has gone must fail with an error, not end the process.
  SOCKET pair[2];
  ASSERT_EQ(platform::socketPair(pair), 0);
  platform::socketClose(pair[1]);
  const char byte = 'x';
  EXPECT_EQ(platform::socketSend(pair[0], &byte, 1), SOCKET_ERROR);
  EXPECT_EQ(platform::socketLastError(), WSAESHUTDOWN);
  platform::socketClose(pair[0]);
}

TEST(PlatformSocket, LoopbackExchangeAndEndpoints) {
  Listener l;
  SOCKET c = connectTo(l.address());
  SOCKET a = platform::socketAccept(l.s);
  ASSERT_NE(a, INVALID_SOCKET);

  EXPECT_EQ(platform::socketSend(c, "hello", 5), 5);
  EXPECT_EQ(platform::socketWaitReadable(a, 1000), 1);
  char buf[16];
  EXPECT_EQ(platform::socketRecv(a, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(platform::socketPendingBytes(a), 0);

  platform::SocketAddress peer;
  ASSERT_EQ(platform::socketPeerName(a, &peer), 0);
  EXPECT_EQ(platform::inetText(peer.address), "127.0.0.1");
  EXPECT_EQ(peer.family, platform::kAddressFamilyInet);

  platform::socketClose(c);
  EXPECT_EQ(platform::socketRecv(a, buf, sizeof buf), 0);  // the peer's close reads as the end
  platform::socketClose(a);
}

TEST(PlatformSocket, BindAndConnectFailuresCarryTheirNumbers) {
  Listener l;
  SOCKET s = platform::socketOpenTcp();
  EXPECT_EQ(platform::socketBind(s, l.address()), SOCKET_ERROR);  // a live listener holds it
  EXPECT_EQ(platform::socketLastError(), WSAEADDRINUSE);
  platform::socketClose(s);

  platform::SocketAddress gone = l.address();
  platform::socketClose(l.s);
  l.s = INVALID_SOCKET;
  s = platform::socketOpenTcp();
  EXPECT_EQ(platform::socketConnect(s, gone), SOCKET_ERROR);
  EXPECT_EQ(platform::socketLastError(), WSAECONNREFUSED);
  platform::socketClose(s);
}

TEST(PlatformSocket, ShutdownWakesBlockedAcceptAndReceive) {
  Listener l;
  auto accepted = std::async(std::launch::async, [&] {
    const SOCKET s = platform::socketAccept(l.s);
    return std::make_pair(s, platform::socketLastError());
  });
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(platform::socketShutdown(l.s), 0);
  ASSERT_EQ(accepted.wait_for(5s), std::future_status::ready);
  const auto [s, err] = accepted.get();
  EXPECT_EQ(s, INVALID_SOCKET);
  EXPECT_EQ(err, WSAEINVAL);

  SOCKET pair[2];
  ASSERT_EQ(platform::socketPair(pair), 0);
  auto received = std::async(std::launch::async, [&] {
    char b;
    return platform::socketRecv(pair[0], &b, 1);
  });
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(platform::socketShutdown(pair[0]), 0);
  ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(received.get(), 0);
  platform::socketClose(pair[0]);
  platform::socketClose(pair[1]);
}

TEST(PlatformSocket, WaitTimesOutAndWorksOnHighDescriptors) {
  SOCKET pair[2];
  ASSERT_EQ(platform::socketPair(pair), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::socketWaitReadable(pair[0], 100), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);

  // A descriptor above 1023 would overrun a select set; the wait must still work there.
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 1100 && limit.rlim_max >= 1100) {
    limit.rlim_cur = 1100;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const int high = dup2(pair[0], 1050);
  if (high == 1050) {
    EXPECT_EQ(platform::socketWaitReadable(high, 10), 0);
    EXPECT_EQ(platform::socketSend(pair[1], "z", 1), 1);
    EXPECT_EQ(platform::socketWaitReadable(high, 1000), 1);
    platform::socketClose(high);
  }
  platform::socketClose(pair[0]);
  platform::socketClose(pair[1]);
  EXPECT_EQ(platform::socketWaitReadable(pair[0], 10), SOCKET_ERROR);  // closed: refused at once
}

TEST(PlatformSocket, HostNameLooksUp) {
  std::string name;
  ASSERT_EQ(platform::hostName(&name), 0);
  EXPECT_FALSE(name.empty());
  std::string official;
  uint32_t address = 0;
  EXPECT_EQ(platform::hostLookup("localhost", &official, &address), 0);
  EXPECT_EQ(platform::inetText(address).rfind("127.", 0), 0u);
}

}  // namespace

namespace {

// Pieces gathered into one stream: empty pieces are skipped, and a socket that takes the bytes
// in parts (a small send buffer, a slow reader) still gets every byte once, in order, also when a
// part ends inside a piece.
TEST(PlatformSocket, GatheredSendDeliversEveryPieceInOrder) {
  Listener listener;
  const int small = 4096;
  ASSERT_EQ(setsockopt(listener.s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  SOCKET pair[2];
  pair[0] = connectTo(listener.address());
  pair[1] = platform::socketAccept(listener.s);
  ASSERT_NE(pair[1], INVALID_SOCKET);
  ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  // A send time-out makes a blocked send return what it has sent so far: sends end in parts.
  const timeval part{0, 100000};
  ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &part, sizeof part), 0);
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i * 7 % 26);
  const std::string expected = "head" + big + "tail";

  auto reader = std::async(std::launch::async, [&] {
    std::string got;
    char buf[1000];  // small reads, so that the sender is held up many times
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      if (platform::socketWaitReadable(pair[1], 1000) != 1) continue;
      const int n = platform::socketRecv(pair[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
      std::this_thread::sleep_for(1ms);
    }
    return got;
  });
  const platform::SendPiece pieces[] = {
      {"head", 4}, {nullptr, 0}, {big.data(), int(big.size())}, {"tail", 4}};
  int sent = -1;
  EXPECT_EQ(platform::socketSendGather(pair[0], pieces, 4, &sent), 0);
  EXPECT_EQ(sent, int(expected.size()));
  ASSERT_EQ(reader.wait_for(15s), std::future_status::ready);
  EXPECT_TRUE(reader.get() == expected);

  // A peer that has gone: an error, no SIGPIPE, and the count of what went out.
  platform::socketClose(pair[1]);
  EXPECT_EQ(platform::socketSendGather(pair[0], pieces, 4, &sent), SOCKET_ERROR);
  EXPECT_TRUE(platform::socketLastError() == WSAESHUTDOWN ||
              platform::socketLastError() == WSAECONNRESET)
      << platform::socketLastError();
  EXPECT_LT(sent, int(expected.size()));  // what the socket took before it failed
  const platform::SendPiece negative[] = {{"x", -1}};
  EXPECT_EQ(platform::socketSendGather(pair[0], negative, 1, &sent), SOCKET_ERROR);
  EXPECT_EQ(platform::socketLastError(), WSAEINVAL);
  platform::socketClose(pair[0]);
}

// A receive time-out ends a silent wait with WSAEWOULDBLOCK, lets waiting bytes through at once,
// and is taken away again by 0.
TEST(PlatformSocket, ReceiveTimeoutBoundsAndIsTakenAway) {
  SOCKET pair[2];
  ASSERT_EQ(platform::socketPair(pair), 0);
  ASSERT_EQ(platform::socketSetReceiveTimeout(pair[0], 200), 0);
  char c;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::socketRecv(pair[0], &c, 1), SOCKET_ERROR);
  EXPECT_EQ(platform::socketLastError(), WSAEWOULDBLOCK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

  ASSERT_EQ(platform::socketSend(pair[1], "x", 1), 1);
  EXPECT_EQ(platform::socketRecv(pair[0], &c, 1), 1);

  ASSERT_EQ(platform::socketSetReceiveTimeout(pair[0], 0), 0);
  auto late = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(400ms);
    return platform::socketSend(pair[1], "y", 1);
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::socketRecv(pair[0], &c, 1), 1);  // waited past the old bound
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(late.get(), 1);
  EXPECT_EQ(platform::socketSetReceiveTimeout(pair[0], -1), SOCKET_ERROR);
  platform::socketClose(pair[0]);
  platform::socketClose(pair[1]);
}

}  // namespace

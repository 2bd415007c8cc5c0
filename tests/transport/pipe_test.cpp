// CKZLPipe over socket pairs and loopback TCP: frame bytes, frames split and merged at every
// offset, length limits, the idle limit over every wait, sends to a peer that has gone, the
// listener and the client pipe.
#include "vrnk/kzlpipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "vrnk/exceptions.h"
#include "vrnk/perfcounters.h"
#include "transporttest.h"
#include "vrnk/webprotocol.h"
#include "platform/socket.h"

namespace {

using namespace std::chrono_literals;
using transporttest::bytes;
using transporttest::frame;
using transporttest::hex;

// The 28-byte request payload "session,connect,3,0" (request header, STRING, EOT).
const std::string kConnectRequest =
    bytes({0x38, 0x00, 0x00, 0x34, 0x00, 0x13}) + "session,connect,3,0" + bytes({0x32, 0x00, 0x00});
// Its reply: DATA holding the first connection id, 10000.
const std::string kConnectReply = bytes({0x33, 0x00, 0x04, 0x00, 0x00, 0x27, 0x10});

// A connection pipe over one end of a socket pair; the test speaks raw bytes on the other end.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transporttest::resetSettings();
    SOCKET pair[2];
    ASSERT_EQ(platform::socketPair(pair), 0);
    pipe = new CKZLServerPipe(pair[0], 0, false);
    peer = pair[1];
  }
  void TearDown() override {
    delete pipe;
    platform::socketClose(peer);
    WebProtocol::traceBytesRead(0);
    WebProtocol::traceBytesWritten(0);
    transporttest::resetSettings();
  }

  void send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const int n = platform::socketSend(peer, data.data() + done, int(data.size() - done));
      ASSERT_GT(n, 0);
      done += size_t(n);
    }
  }
  // Receives exactly n bytes from the peer end (bounded in time).
  std::string receive(size_t n) {
    std::string got;
    char buf[4096];
    while (got.size() < n) {
      if (platform::socketWaitReadable(peer, 5000) != 1) break;
      const int r = platform::socketRecv(peer, buf, int(std::min(sizeof buf, n - got.size())));
      if (r <= 0) break;
      got.append(buf, size_t(r));
    }
    return got;
  }
  // Waits until the pipe has taken every byte sent so far (bounded in time).
  void drained() {
    for (int i = 0; i < 5000 && platform::socketPendingBytes(pipe->getConnectionSocket()) > 0; ++i)
      std::this_thread::sleep_for(100us);
  }
  std::pair<int, std::string> read() {
    CKZLVarBuffer payload(32, 32);
    int id = -1;
    const int n = pipe->Read(&id, payload);
    return {n, std::string(reinterpret_cast<char*>(payload.getBuffer()), n > 0 ? size_t(n) : 0)};
  }

  CKZLServerPipe* pipe = nullptr;
  SOCKET peer = INVALID_SOCKET;
};

TEST_F(PipeTest, WritesFramesByteForByte) {
  struct Row {
    int id;
    std::string payload;
    int length;  // as passed to Write
    std::string expected;
  };
  const Row rows[] = {
      {1, kConnectRequest, 28, bytes({0xBB, 0x00, 0x1E, 0x00, 0x01}) + kConnectRequest},
      {1, kConnectReply, 7,
       bytes({0xBB, 0x00, 0x09, 0x00, 0x01, 0x33, 0x00, 0x04, 0x00, 0x00, 0x27, 0x10})},
      {70000, "abc", 3, bytes({0xBB, 0x00, 0x05, 0x11, 0x70}) + "abc"},  // id modulo 65,536
      {7, "hello", 0, bytes({0xBB, 0x00, 0x07, 0x00, 0x07}) + "hello"},   // 0: a text's length
  };
  for (const Row& r : rows) {
    EXPECT_EQ(pipe->Write(r.id, r.payload.c_str(), r.length), int(r.expected.size()));
    EXPECT_EQ(hex(receive(r.expected.size())), hex(r.expected));
  }
  EXPECT_EQ(pipe->totalBytesWritten(), 33 + 12 + 8 + 10);
}

TEST_F(PipeTest, ReadsTheConnectRequest) {
  send(bytes({0xBB, 0x00, 0x1E, 0x00, 0x01}) + kConnectRequest);
  CKZLVarBuffer payload(32, 32);
  payload.appendBuf("stale", 5);  // a reused buffer holds exactly the new payload afterwards
  int id = -1;
  ASSERT_EQ(pipe->Read(&id, payload), 28);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(payload.getUsedLength(), 28u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(payload.getBuffer()), 28), kConnectRequest);
  EXPECT_EQ(pipe->totalBytesRead(), 33);
}

// Three frames (a short one, one longer than the first receive takes, another short one): however
// the bytes arrive, split at any offset or all together, every frame is read in turn.
TEST_F(PipeTest, ReadsFramesSplitOrMergedAtEveryOffset) {
  std::string longPayload;
  for (int i = 0; i < 300; ++i) longPayload += char('A' + i % 26);
  const std::string stream = frame(11, "first") + frame(12, longPayload) + frame(13, "xyz");

  for (size_t split = 1; split <= stream.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    send(stream.substr(0, split));
    auto reader = std::async(std::launch::async, [&] {
      std::vector<std::pair<int, std::string>> got;
      for (int i = 0; i < 3; ++i) {
        CKZLVarBuffer payload(32, 32);
        int id = -1;
        const int n = pipe->Read(&id, payload);
        got.emplace_back(id, std::string(reinterpret_cast<char*>(payload.getBuffer()), n > 0 ? size_t(n) : 0));
        if (n <= 0) break;
      }
      return got;
    });
    drained();  // the reader holds the first part before the rest arrives
    send(stream.substr(split));
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    const auto got = reader.get();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(11, std::string("first")));
    EXPECT_EQ(got[1], std::make_pair(12, longPayload));
    EXPECT_EQ(got[2], std::make_pair(13, std::string("xyz")));
  }
}

TEST_F(PipeTest, PayloadLimit) {
  // The largest payload the reader takes.
  const std::string largest(32762, 'q');
  send(frame(5, largest));
  auto [n, payload] = read();
  EXPECT_EQ(n, 32762);
  EXPECT_EQ(payload, largest);

  // One more byte: refused, and the frame's id is still reported.
  send(bytes({0xBB, 0x7F, 0xFD, 0x01, 0x02}));
  CKZLVarBuffer buffer(32, 32);
  int id = -1;
  try {
    pipe->Read(&id, buffer);
    ADD_FAILURE() << "a length field of 32,765 was accepted";
  } catch (CXObject& e) {
    EXPECT_EQ(std::string(e.getPrefix()) + std::string(e.getErrorCode()), "VERF5501");
    EXPECT_EQ(std::string(e.getMessage()), "Verification failed. Verification failed.");
  }
  EXPECT_EQ(id, 0x0102);
}

TEST_F(PipeTest, MalformedFramesEndTheRead) {
  struct Row {
    std::string frame;
    const char* logged;  // text a log line must hold, or null for silence
  };
  const Row rows[] = {
      {bytes({0xBB, 0x00, 0x02, 0x00, 0x09}), nullptr},                      // empty payload: 0
      {bytes({0xBB, 0x00, 0x01, 0x00, 0x09}), " Message Length: -1 Bytes Read: 5"},  // below 2
      {bytes({0xBB, 0x00, 0x00, 0x00, 0x09}), " Message Length: -2 Bytes Read: 5"},
      {bytes({0xAA, 0x00, 0x05, 0x00, 0x09}) + "abc", nullptr},              // silent marker error
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(hex(r.frame));
    transporttest::LogRecorder log;
    send(r.frame);
    EXPECT_EQ(read().first, 0);
    if (r.logged) {
      EXPECT_EQ(log.containing("Failed to read from socket or pipe.").size(), 1u);
      EXPECT_EQ(log.containing(r.logged).size(), 1u);
    } else {
      EXPECT_TRUE(log.empty());
    }
    // Drain whatever the refused frame left behind before the next row.
    while (platform::socketPendingBytes(pipe->getConnectionSocket()) > 0) {
      char junk[64];
      platform::socketRecv(pipe->getConnectionSocket(), junk, sizeof junk);
    }
  }

  // With read tracing on, a wrong marker is logged with its value.
  WebProtocol::traceBytesRead(1);
  transporttest::LogRecorder log;
  send(bytes({0xAA, 0x00, 0x02, 0x00, 0x09}));
  EXPECT_EQ(read().first, 0);
  EXPECT_EQ(log.containing("Failed to synchronize socket or pipe.").size(), 1u);
  EXPECT_EQ(log.containing(" Type: 170").size(), 1u);
}

TEST_F(PipeTest, IdleLimitCoversEveryWait) {
  transporttest::settings().setMaxIdleTime(1);
  const auto timed = [&] {
    const auto start = std::chrono::steady_clock::now();
    const int n = read().first;
    return std::make_pair(n, std::chrono::steady_clock::now() - start);
  };

  // A silent peer.
  auto [n, waited] = timed();
  EXPECT_EQ(n, 0);
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(pipe->getLastSocketError(), WSAETIMEDOUT);

  // Half a header, then silence; and a whole header with half its payload, then silence.
  for (const std::string& part : {bytes({0xBB, 0x00}), frame(3, "0123456789").substr(0, 9)}) {
    send(part);
    std::tie(n, waited) = timed();
    EXPECT_EQ(n, 0);
    EXPECT_LT(waited, 5s);
  }
}

TEST_F(PipeTest, NoIdleLimitWaitsForTheFrame) {
  auto late = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(1500ms);
    send(frame(6, "late"));
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read(), std::make_pair(4, std::string("late")));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
  late.wait();
}

TEST_F(PipeTest, SlowPeerWithinTheLimitIsReadToTheEnd) {
  transporttest::settings().setMaxIdleTime(1);
  const std::string f = frame(4, "slow but steady");
  auto slow = std::async(std::launch::async, [&] {
    for (char c : f) {
      std::this_thread::sleep_for(60ms);  // 20 bytes over a second and more, each wait short
      ASSERT_EQ(platform::socketSend(peer, &c, 1), 1);
    }
  });
  EXPECT_EQ(read(), std::make_pair(15, std::string("slow but steady")));
  slow.wait();
}

TEST_F(PipeTest, PeerClosingEndsTheRead) {
  send(frame(3, "0123456789").substr(0, 8));
  platform::socketClose(peer);
  peer = INVALID_SOCKET;
  EXPECT_EQ(read().first, 0);
}

TEST_F(PipeTest, WriteRefusesWhatTheLengthFieldCannotCarry) {
  const std::string big(65534, 'z');
  try {
    pipe->Write(1, big.data(), int(big.size()));
    ADD_FAILURE() << "a payload of 65,534 bytes was sent";
  } catch (CXObject& e) {
    EXPECT_EQ(std::string(e.getPrefix()) + std::string(e.getErrorCode()), "PROT2511");
  }
  EXPECT_EQ(platform::socketPendingBytes(peer), 0);  // nothing went out
  EXPECT_THROW(pipe->Write(1, big.c_str(), 0), CXProtocol);  // the same for a text
  EXPECT_THROW(pipe->Write(1, "x", -1), CXProtocol);

  // The largest payload: its length field is FF FF, and every byte arrives.
  const std::string largest(65533, 'y');
  auto reader = std::async(std::launch::async, [&] { return receive(largest.size() + 5); });
  EXPECT_EQ(pipe->Write(2, largest.data(), int(largest.size())), 65538);
  const std::string got = reader.get();
  EXPECT_EQ(hex(got.substr(0, 5)), "BB FF FF 00 02");
  EXPECT_EQ(got.substr(5), largest);
}

TEST_F(PipeTest, WriteToAPeerThatHasGoneFailsQuietly) {
  platform::socketClose(peer);
  peer = INVALID_SOCKET;
  EXPECT_EQ(pipe->Write(1, "gone", 4), SOCKET_ERROR);  // and the process lives on: no SIGPIPE
  EXPECT_EQ(pipe->getLastSocketError(), WSAESHUTDOWN);
  EXPECT_EQ(pipe->totalBytesWritten(), 0);
}

TEST_F(PipeTest, CountersAndTraces) {
  KZLPerfCounters block{};
  KZLPerfClient& slot = block.slots[3];
  pCounterBlock = &block;
  pipe->setPerfPtr(&slot);
  WebProtocol::traceBytesRead(1);
  WebProtocol::traceBytesWritten(1);
  transporttest::LogRecorder log;

  send(frame(7, "ab\x01\xff"));
  EXPECT_EQ(read().first, 4);
  EXPECT_EQ(pipe->Write(8, "xyz", 3), 8);
  receive(8);
  std::string longPayload(2000, 'L');
  send(frame(9, longPayload));
  EXPECT_EQ(read().first, 2000);
  pCounterBlock = nullptr;

  EXPECT_EQ(block.bytesRead, 9u + 2005u);
  EXPECT_EQ(slot.bytesRead, 9u + 2005u);
  EXPECT_EQ(block.bytesWritten, 8u);
  EXPECT_EQ(slot.bytesWritten, 8u);

  const std::string sock = std::to_string(pipe->getConnectionSocket());
  // A payload that is no request shows none of its bytes.
  EXPECT_EQ(log.containing("RECV(sock" + sock + ", len9, thrd7), <****>\n").size(), 1u);
  EXPECT_EQ(log.containing("SENT(sock" + sock + ", len8, thrd8), <>\n").size(), 1u);
  const auto cut = log.containing("len2005");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut[0].find("***...>\n"), std::string::npos);
  EXPECT_LT(cut[0].size(), 1100u);
}

TEST_F(PipeTest, ReceiveTraceShowsTheRequestTextOnly) {
  WebProtocol::traceBytesRead(1);
  transporttest::LogRecorder log;
  const std::string text = "proxy,invoke,2003,0";
  const std::string secret = "s3cret-Pw";
  const std::string payload = bytes({0x38, 0x00, 0x00, 0x34, 0x00, char(text.size())}) + text +
                              bytes({0x34, 0x00, char(secret.size())}) + secret +
                              bytes({0x32, 0x00, 0x00});
  send(frame(5, payload));
  EXPECT_EQ(read().first, int(payload.size()));
  const auto lines = log.containing("RECV(");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(text), std::string::npos);
  EXPECT_EQ(lines[0].find(secret), std::string::npos);
  EXPECT_NE(lines[0].find(text + std::string(secret.size() + 6, '*') + ">"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Listener and client over loopback TCP

uint16_t listeningPort(CKZLPipe& listener) {
  platform::SocketAddress local;
  EXPECT_EQ(platform::socketLocalName(listener.getListenSocket(), &local), 0);
  return platform::networkToHost16(local.port);
}

TEST(ServerPipe, AcceptsClientsAndCarriesFramesBothWays) {
  transporttest::resetSettings();
  CKZLServerPipe listener(0, "127.0.0.1", 0);
  ASSERT_EQ(listener.OK(), 1);
  EXPECT_EQ(std::string(listener.getHostAddress()), "127.0.0.1");
  EXPECT_FALSE(std::string(listener.getHostName()).empty());
  EXPECT_GT(listener.getMaxSockets(), 0);
  const uint16_t port = listeningPort(listener);

  CKZLClientPipe client(port, "127.0.0.1", 0);
  ASSERT_EQ(client.OK(), 1);
  const SOCKET accepted = listener.Connect();
  ASSERT_NE(accepted, INVALID_SOCKET);
  CKZLServerPipe connection(accepted, 0, false);
  EXPECT_EQ(connection.OK(), 0);

  CKZLString peer;
  connection.getPeerAddress(peer);
  EXPECT_EQ(std::string(peer), "127.0.0.1");

  EXPECT_EQ(client.Write(1, kConnectRequest.data(), int(kConnectRequest.size())), 33);
  CKZLVarBuffer payload(32, 32);
  int id = -1;
  ASSERT_EQ(connection.Read(&id, payload), 28);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(connection.Write(id, kConnectReply.data(), int(kConnectReply.size())), 12);
  ASSERT_EQ(client.Read(&id, payload), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(payload.getBuffer()), 7), kConnectReply);

  connection.Close();
  EXPECT_EQ(connection.getConnectionSocket(), INVALID_SOCKET);
  connection.getPeerAddress(peer);
  EXPECT_EQ(std::string(peer), "UNKNOWN");
  EXPECT_EQ(client.Read(&id, payload), 0);  // the server side has closed
}

TEST(ServerPipe, ListenerSetUpFailures) {
  transporttest::LogRecorder log;
  try {
    CKZLServerPipe bad(0, "300.1.1.1", 0);
    ADD_FAILURE() << "an invalid address was accepted";
  } catch (CXObject& e) {
    EXPECT_EQ(std::string(e.getPrefix()) + std::string(e.getErrorCode()), "COMM2003");
    EXPECT_NE(std::string(e.getMessage()).find(" IP Address specified: 300.1.1.1"), std::string::npos);
  }

  CKZLServerPipe first(0, "127.0.0.1", 0);
  const int port = listeningPort(first);
  try {
    CKZLServerPipe second(port, "127.0.0.1", 0);
    ADD_FAILURE() << "a port in use was bound twice";
  } catch (CXObject& e) {
    EXPECT_EQ(std::string(e.getPrefix()) + std::string(e.getErrorCode()), "COMM2004");
    EXPECT_NE(std::string(e.getMessage()).find(" Error: 10048 Port specified: " + std::to_string(port)),
              std::string::npos);
  }

  // Null and empty addresses listen on every interface.
  for (const char* any : {static_cast<const char*>(nullptr), ""}) {
    CKZLServerPipe all(0, any, 0);
    EXPECT_EQ(all.OK(), 1);
    platform::SocketAddress local;
    ASSERT_EQ(platform::socketLocalName(all.getListenSocket(), &local), 0);
    EXPECT_EQ(local.address, platform::kInaddrAny);
  }
}

TEST(ServerPipe, ShutdownEndsABlockedAcceptQuietly) {
  transporttest::LogRecorder log;
  CKZLServerPipe listener(0, "127.0.0.1", 0);
  auto accepting = std::async(std::launch::async, [&] { return listener.Connect(); });
  std::this_thread::sleep_for(50ms);
  platform::socketShutdown(listener.getListenSocket());
  ASSERT_EQ(accepting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(accepting.get(), INVALID_SOCKET);
  EXPECT_EQ(listener.getLastSocketError(), WSAEINTR);
  EXPECT_TRUE(log.containing("Failed to open socket on pipe.").empty());
}

TEST(ServerPipe, AcceptWaitsOutAShortageOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own to check memory";
#endif
  transporttest::LogRecorder log;
  CKZLServerPipe listener(0, "127.0.0.1", 0);
  CKZLClientPipe client(listeningPort(listener), "127.0.0.1", 0);
  ASSERT_EQ(client.OK(), 1);

  // Every descriptor the process may have in use, so that the accept finds none free.
  const int base = open("/dev/null", O_RDONLY);
  ASSERT_GE(base, 0);
  if (base > 200) GTEST_SKIP() << "too many descriptors open already";
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = dup(base)) >= 0;) fillers.push_back(fd);

  auto accepting = std::async(std::launch::async, [&] { return listener.Connect(); });
  EXPECT_EQ(accepting.wait_for(500ms), std::future_status::timeout);  // waiting, not giving up
  close(fillers.back());
  fillers.pop_back();
  const bool finished = accepting.wait_for(5s) == std::future_status::ready;
  for (int fd : fillers) close(fd);
  close(base);
  setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(finished);
  const SOCKET accepted = accepting.get();
  EXPECT_NE(accepted, INVALID_SOCKET);
  platform::socketClose(accepted);
  EXPECT_FALSE(log.containing(" Error: 10024").empty());
}

TEST(ClientPipe, RefusedConnectionIsLogged) {
  transporttest::LogRecorder log;
  int port;
  {
    CKZLServerPipe gone(0, "127.0.0.1", 0);
    port = listeningPort(gone);
  }
  CKZLClientPipe client(port, "127.0.0.1", 0);
  EXPECT_EQ(client.OK(), 0);
  EXPECT_EQ(client.getLastSocketError(), WSAECONNREFUSED);
  EXPECT_EQ(log.containing("Failed to bind or connect to socket or pipe.").size(), 1u);
  EXPECT_EQ(log.containing(" Error: 10061").size(), 1u);
}

}  // namespace

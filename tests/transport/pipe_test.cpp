// CKZLPipe over socket pairs and loopback TCP: frame bytes, frames split and merged at every
// offset, length limits, the idle limit over every wait, sends to a peer that has gone, the
// listener and the client pipe.
#include "vrnk/kzlpipe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vrnk/exceptions.h"
#include "vrnk/kzlstream.h"
#include "vrnk/perfcounters.h"
#include "transporttest.h"
#include "vrnk/webprotocol.h"
#include "platform/socket.h"
#include "testenv.h"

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
// The pipe's waits run on a fake clock: a wait for bytes runs the scripted peer (env.onIdle) or
// times out at once, and a wait without a limit that nobody ends fails the test.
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

  testenv::FakeClockEnv env;
  testenv::ScopedEnv installed{&env};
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

// A payload marked as having room for the header before it: the same bytes leave in one send,
// the header written into that room and the payload left as it was. Without the mark, or with a
// mark for another payload, the bytes before the payload stay untouched.
TEST_F(PipeTest, HeadroomFramesAreTheSameBytesInOneSend) {
  struct Row {
    const char* what;
    int length;
    bool marked;  // the mark is for this very payload
  };
  const Row rows[] = {
      {"one byte", 1, true},
      {"a small reply", 12, true},
      {"the copy limit", CKZLPipe::kCopiedPayload, true},
      {"past the copy limit", CKZLPipe::kCopiedPayload + 1, true},
      {"large", 20000, true},
      {"small, mark for another payload", 12, false},
      {"large, mark for another payload", 20000, false},
  };
  const std::string guard = "GUARD";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string payload(size_t(r.length), '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char('a' + i % 23);
    std::string buffer = guard + payload;
    char* data = buffer.data() + guard.size();
    const int sends = env.calls(testenv::Op::socketSend);
    {
      const CKZLPipe::Headroom room(r.marked ? data : buffer.data());
      ASSERT_EQ(pipe->Write(42, data, r.length), r.length + 5);
    }
    const std::string expected = frame(42, payload);
    EXPECT_EQ(env.calls(testenv::Op::socketSend), sends + 1);
    EXPECT_TRUE(receive(expected.size()) == expected);
    EXPECT_TRUE(buffer.substr(guard.size()) == payload);
    EXPECT_EQ(hex(buffer.substr(0, guard.size())), hex(r.marked ? expected.substr(0, 5) : guard));
  }

  // Marks nest: the outer one holds again once the inner one ends.
  std::string outer = guard + "outer", inner = guard + "inner";
  {
    const CKZLPipe::Headroom a(outer.data() + 5);
    {
      const CKZLPipe::Headroom b(inner.data() + 5);
      ASSERT_EQ(pipe->Write(1, outer.data() + 5, 5), 10);
    }
    ASSERT_EQ(pipe->Write(2, outer.data() + 5, 5), 10);
  }
  ASSERT_EQ(pipe->Write(3, outer.data() + 5, 5), 10);
  EXPECT_EQ(hex(receive(30)), hex(frame(1, "outer") + frame(2, "outer") + frame(3, "outer")));
  EXPECT_EQ(hex(outer.substr(0, 5)), hex(frame(2, "outer").substr(0, 5)));  // the marked write
  EXPECT_EQ(inner, guard + "inner");
}

// An output stream flushes from the headroom of its buffer, also once the buffer has grown for a
// value larger than it: the wire carries exactly the frames of the stream's bytes.
TEST_F(PipeTest, OutputStreamFramesFromItsHeadroom) {
  CKZLOutputStream out(16);
  out.attach(9, pipe);
  out.writeBytes("0123456789", 10);
  const std::string big(40, 'B');  // does not fit: the ten bytes go first, then the buffer grows
  out.writeBytes(big.data(), int(big.size()));
  out.writeInt(0x01020304);  // the grown buffer is full: the 40 bytes go first
  ASSERT_EQ(out.flush(), 4 + 5);
  EXPECT_EQ(hex(receive(15 + 45 + 9)),
            hex(frame(9, "0123456789") + frame(9, big) + frame(9, bytes({1, 2, 3, 4}))));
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
    // The rest comes when the reader has taken every byte there is and waits for more.
    bool restSent = false;
    env.onIdle = [&](SOCKET, int) {
      if (!restSent) send(stream.substr(split));
      restSent = true;
    };
    std::vector<std::pair<int, std::string>> got;
    for (int i = 0; i < 3; ++i) {
      CKZLVarBuffer payload(32, 32);
      int id = -1;
      const int n = pipe->Read(&id, payload);
      const char* data = reinterpret_cast<char*>(payload.getBuffer());
      got.emplace_back(id, std::string(data, n > 0 ? size_t(n) : 0));
      if (n <= 0) break;
    }
    env.onIdle = nullptr;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(11, std::string("first")));
    EXPECT_EQ(got[1], std::make_pair(12, longPayload));
    EXPECT_EQ(got[2], std::make_pair(13, std::string("xyz")));
    EXPECT_EQ(platform::socketPendingBytes(pipe->getConnectionSocket()), 0);
  }
}

// After a frame large enough that the next one is received straight into the caller's buffer: the
// frames that follow, split at any offset (inside the header too), are read in turn.
TEST_F(PipeTest, FramesAfterALargeOneSplitAtEveryOffset) {
  const std::string large(CKZLPipe::kCopiedPayload + 100, 'L');
  const std::string tail = frame(21, "xyz") + frame(22, "") + frame(23, std::string(1500, 'm')) +
                           frame(24, "end");
  for (size_t split = 1; split < tail.size(); split += split < 40 ? 1 : 97) {
    SCOPED_TRACE("split at " + std::to_string(split));
    auto reader = std::async(std::launch::async, [&] {
      std::vector<std::pair<int, int>> got;  // id and length
      for (int i = 0; i < 5; ++i) {
        CKZLVarBuffer payload(32, 32);
        int id = -1;
        got.emplace_back(id, pipe->Read(&id, payload));
        got.back().first = id;
        if (got.back().second < 0) break;
      }
      return got;
    });
    send(frame(20, large));
    drained();  // taken alone: nothing is held when the next frame begins
    send(tail.substr(0, split));
    drained();
    send(tail.substr(split));
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    const std::vector<std::pair<int, int>> expected = {
        {20, int(large.size())}, {21, 3}, {22, 0}, {23, 1500}, {24, 3}};
    EXPECT_EQ(reader.get(), expected);
  }
}

// Frames of sizes around the receive buffer's, sent back to back so that they arrive merged and
// cut at every kind of place: each is read whole and in order, those larger than the buffer too.
TEST_F(PipeTest, StreamedFramesAroundTheReceiveBufferSize) {
  constexpr int B = CKZLPipe::kReceiveBuffer;
  const int sizes[] = {1,         7,         250,       B - 6, B - 5,  B - 4, 3,
                       B,         B + 1,     2 * B - 6, 9,     20000, 32762, 1,
                       B / 2 - 2, B / 2 - 3, B / 2,     B - 5, 2,      B - 5};
  std::vector<std::string> payloads;
  std::string stream;
  for (int round = 0; round < 3; ++round)
    for (int size : sizes) {
      std::string p(size_t(size), '\0');
      for (size_t i = 0; i < p.size(); ++i) p[i] = char('a' + (i * 31 + payloads.size()) % 26);
      stream += frame(int(payloads.size()), p);
      payloads.push_back(std::move(p));
    }
  auto writer = std::async(std::launch::async, [&] { send(stream); });
  // Whatever ends the test, the writer is not left blocked.
  struct Unblock {
    SOCKET s;
    ~Unblock() { platform::socketShutdown(s); }
  } unblock{peer};
  CKZLVarBuffer payload(32, 32);
  for (size_t i = 0; i < payloads.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    int id = -1;
    ASSERT_EQ(pipe->Read(&id, payload), int(payloads[i].size()));
    EXPECT_EQ(id, int(i));
    ASSERT_TRUE(std::string(reinterpret_cast<char*>(payload.getBuffer()), payloads[i].size()) ==
                payloads[i]);
  }
  ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pipe->totalBytesRead(), int(stream.size()));
}

// Frames that have arrived together come with one receive, the later ones read from what it
// brought: no further receive and, with the idle limit on, no wait either.
TEST_F(PipeTest, FramesThatArrivedTogetherTakeOneReceive) {
  transporttest::settings().setMaxIdleTime(5);
  const std::string stream(frame(1, "first") + frame(2, std::string(4096, 's')) + frame(3, "") +
                           frame(4, std::string(4096, 't')) + frame(5, "last"));
  ASSERT_LT(stream.size(), size_t(CKZLPipe::kReceiveBuffer));
  send(stream);
  const int receives = env.calls(testenv::Op::socketRecv);
  const int waits = env.calls(testenv::Op::socketWaitReadable);
  EXPECT_EQ(read(), std::make_pair(5, std::string("first")));
  EXPECT_EQ(read(), std::make_pair(4096, std::string(4096, 's')));
  EXPECT_EQ(read(), std::make_pair(0, std::string()));
  EXPECT_EQ(read(), std::make_pair(4096, std::string(4096, 't')));
  EXPECT_EQ(read(), std::make_pair(4, std::string("last")));
  EXPECT_EQ(env.calls(testenv::Op::socketRecv), receives + 1);
  EXPECT_EQ(env.calls(testenv::Op::socketWaitReadable), waits);
  EXPECT_EQ(pipe->totalBytesRead(), int(stream.size()));

  // Held bytes that end inside a frame: its rest is waited for under the limit, which fires.
  send(frame(6, "whole") + frame(7, "cut short").substr(0, 8));
  EXPECT_EQ(read(), std::make_pair(5, std::string("whole")));
  const int64_t start = env.now();
  EXPECT_EQ(read().first, 0);
  EXPECT_EQ(env.now() - start, 5000);
  EXPECT_EQ(pipe->getLastSocketError(), WSAETIMEDOUT);
}

// The caller's buffer at every place in memory relative to the pipe's own (the receive starts
// where the payload's copy runs fast): frames of many sizes, some arriving two together, each
// read whole into a buffer of its own.
TEST_F(PipeTest, PayloadBuffersAnywhereInMemory) {
  std::vector<std::unique_ptr<CKZLVarBuffer>> buffers;  // kept, so that each lies elsewhere
  auto payloadOf = [](int i) {
    std::string p(size_t(1 + i * 37 % 5000), '\0');
    for (size_t k = 0; k < p.size(); ++k) p[k] = char(i + k * 7);
    return p;
  };
  for (int i = 0; i < 300; i += 2) {
    SCOPED_TRACE("frame " + std::to_string(i));
    send(frame(i, payloadOf(i)) + (i % 4 == 0 ? frame(i + 1, payloadOf(i + 1)) : ""));
    for (int k = i; k <= i + 1; ++k) {
      if (k == i + 1 && i % 4 != 0) send(frame(k, payloadOf(k)));
      buffers.push_back(std::make_unique<CKZLVarBuffer>(4096 + 16 * (k % 7), 64));
      int id = -1;
      const std::string expected = payloadOf(k);
      ASSERT_EQ(pipe->Read(&id, *buffers.back()), int(expected.size()));
      EXPECT_EQ(id, k);
      ASSERT_TRUE(std::string(reinterpret_cast<char*>(buffers.back()->getBuffer()),
                              expected.size()) == expected);
    }
  }
}

// The idle limit follows the setting from one Read to the next on the same socket, and holds for
// a socket that replaces the pipe's earlier one under the same descriptor number.
TEST_F(PipeTest, IdleLimitFollowsTheSettingAndTheSocket) {
  transporttest::settings().setMaxIdleTime(1);
  EXPECT_EQ(read().first, 0);  // a silent peer: the limit ends the wait
  EXPECT_EQ(pipe->getLastSocketError(), WSAETIMEDOUT);

  transporttest::settings().setMaxIdleTime(0);
  auto late = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(1500ms);
    send(frame(6, "late"));
  });
  EXPECT_EQ(read(), std::make_pair(4, std::string("late")));  // no limit any more
  late.wait();

  transporttest::settings().setMaxIdleTime(1);
  send(frame(7, "now"));
  EXPECT_EQ(read(), std::make_pair(3, std::string("now")));  // limited again, bytes waiting
  pipe->Close();
  platform::socketClose(peer);
  SOCKET pair[2];
  ASSERT_EQ(platform::socketPair(pair), 0);  // most likely the numbers just released
  pipe->setConnectionSocket(pair[0]);
  peer = pair[1];
  auto silent = std::async(std::launch::async, [&] { return read().first; });
  const bool ended = silent.wait_for(5s) == std::future_status::ready;
  if (!ended) platform::socketShutdown(pair[0]);  // unblock the read before failing
  ASSERT_TRUE(ended) << "the idle limit did not hold for the new socket";
  EXPECT_EQ(silent.get(), 0);
  EXPECT_EQ(pipe->getLastSocketError(), WSAETIMEDOUT);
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
    const int64_t start = env.now();
    const int n = read().first;
    return std::make_pair(n, env.now() - start);
  };

  // A silent peer.
  auto [n, waited] = timed();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(waited, 1000);
  EXPECT_EQ(pipe->getLastSocketError(), WSAETIMEDOUT);

  // Half a header, then silence; and a whole header with half its payload, then silence.
  for (const std::string& part : {bytes({0xBB, 0x00}), frame(3, "0123456789").substr(0, 9)}) {
    send(part);
    std::tie(n, waited) = timed();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(waited, 1000);
    EXPECT_EQ(pipe->getLastSocketError(), WSAETIMEDOUT);
  }
}

TEST_F(PipeTest, NoIdleLimitWaitsForTheFrame) {
  env.onIdle = [&](SOCKET, int) {
    env.advance(3600 * 1000);  // an hour later
    send(frame(6, "late"));
  };
  EXPECT_EQ(read(), std::make_pair(4, std::string("late")));
  EXPECT_EQ(env.now(), 3600 * 1000);
}

// A peer that sends one byte at a time: each wait shorter than the limit is fine however long
// they take together; one wait as long as the limit ends the read.
TEST_F(PipeTest, SlowPeerWithinTheLimitIsReadToTheEnd) {
  transporttest::settings().setMaxIdleTime(1);
  const std::string f = frame(4, "slow but steady");
  for (int64_t gap : {999, 1000}) {
    SCOPED_TRACE(gap);
    size_t next = 0;
    env.onIdle = [&](SOCKET, int) {
      if (next == f.size()) return;
      env.advance(gap);
      ASSERT_EQ(platform::socketSend(peer, &f[next++], 1), 1);
    };
    const int64_t start = env.now();
    if (gap < 1000) {
      EXPECT_EQ(read(), std::make_pair(15, std::string("slow but steady")));
      EXPECT_EQ(env.now() - start, gap * int64_t(f.size()));  // 20 seconds in all
    } else {
      EXPECT_EQ(read().first, 0);
      EXPECT_EQ(pipe->getLastSocketError(), WSAETIMEDOUT);
      EXPECT_EQ(next, 1u);
    }
  }
}

TEST_F(PipeTest, PeerClosingEndsTheRead) {
  send(frame(3, "0123456789").substr(0, 8));
  platform::socketClose(peer);
  peer = INVALID_SOCKET;
  EXPECT_EQ(read().first, 0);
}

// With receive polls, a Read first tries receives that never wait: a frame already there (or the
// peer's end) takes one of them and no waiting receive; otherwise, after the polls, the receive
// waits as without them, under the same idle limit. A failed poll leaves the failure to the
// receive that waits.
TEST_F(PipeTest, ReceivePollsComeBeforeTheWait) {
  pipe->setReceivePolls(3);
  const auto calls = [&] {
    return std::make_pair(env.calls(testenv::Op::socketRecvNowait), env.calls(testenv::Op::socketRecv));
  };
  const auto since = [&](std::pair<int, int> before) {
    const auto now = calls();
    return std::make_pair(now.first - before.first, now.second - before.second);
  };

  auto before = calls();
  send(frame(1, "waiting"));
  EXPECT_EQ(read(), std::make_pair(7, std::string("waiting")));
  EXPECT_EQ(since(before), std::make_pair(1, 0));

  before = calls();
  env.onIdle = [&](SOCKET, int) { send(frame(2, "later")); };
  EXPECT_EQ(read(), std::make_pair(5, std::string("later")));
  EXPECT_EQ(since(before), std::make_pair(3, 1));

  transporttest::settings().setMaxIdleTime(1);
  env.onIdle = nullptr;
  before = calls();
  const int64_t start = env.now();
  EXPECT_EQ(read().first, 0);
  EXPECT_EQ(env.now() - start, 1000);
  EXPECT_EQ(pipe->getLastSocketError(), WSAETIMEDOUT);
  EXPECT_EQ(since(before).first, 3);  // then the wait, which timed out on the fake clock

  env.fail(testenv::Op::socketRecvNowait, ECONNRESET, 0, 1);
  send(frame(3, "after a failed poll"));
  before = calls();
  EXPECT_EQ(read(), std::make_pair(19, std::string("after a failed poll")));
  EXPECT_EQ(since(before), std::make_pair(1, 1));

  platform::socketClose(peer);
  peer = INVALID_SOCKET;
  before = calls();
  EXPECT_EQ(read().first, 0);
  EXPECT_EQ(since(before), std::make_pair(1, 0));
}

// However many pipes wait for bytes, only a few threads poll at once.
TEST(PipePolls, OnlyAFewThreadsPollAtOnce) {
  class Counting : public platform::EnvWrapper {
   public:
    Counting() : EnvWrapper(platform::systemEnv()) {}
    int socketRecvNowait(SOCKET s, void* buffer, int length) override {
      const int now = ++active;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(100us);
      const int n = EnvWrapper::socketRecvNowait(s, buffer, length);
      --active;
      return n;
    }
    std::atomic<int> active{0}, most{0};
  } env;
  testenv::ScopedEnv installed(&env);
  transporttest::resetSettings();

  const int readers = CKZLPipe::pollingThreadLimit() + 4;
  std::vector<SOCKET> peers;
  std::vector<std::unique_ptr<CKZLServerPipe>> pipes;
  for (int i = 0; i < readers; ++i) {
    SOCKET pair[2];
    ASSERT_EQ(platform::socketPair(pair), 0);
    pipes.push_back(std::make_unique<CKZLServerPipe>(pair[0], 0, false));
    pipes.back()->setReceivePolls(50);
    peers.push_back(pair[1]);
  }
  std::vector<std::future<int>> reads;
  for (auto& pipe : pipes) {
    reads.push_back(std::async(std::launch::async, [p = pipe.get()] {
      CKZLVarBuffer payload(32, 32);
      int id = 0;
      return p->Read(&id, payload);
    }));
  }
  std::this_thread::sleep_for(20ms);
  const std::string f = frame(9, "ping");
  for (SOCKET peer : peers) ASSERT_EQ(platform::socketSend(peer, f.data(), int(f.size())), int(f.size()));
  for (auto& r : reads) EXPECT_EQ(r.get(), 4);
  EXPECT_GE(env.most.load(), 1);
  EXPECT_LE(env.most.load(), CKZLPipe::pollingThreadLimit());
  for (SOCKET peer : peers) platform::socketClose(peer);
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

// Two threads write to one pipe at once, with frames so large that the socket takes each in
// several sends: every frame arrives whole, never interleaved with the other thread's.
TEST_F(PipeTest, TwoWritersNeverInterleaveTheirFrames) {
  constexpr int kFrames = 40;
  const auto payloadOf = [](int writer, int k) {
    return std::string(size_t(20000 + 1000 * k + writer), char('a' + writer));
  };
  size_t total = 0;
  for (int w = 0; w < 2; ++w)
    for (int k = 0; k < kFrames; ++k) total += payloadOf(w, k).size() + 5;

  auto reader = std::async(std::launch::async, [&] { return receive(total); });
  std::atomic<int> ready{0};
  const auto writer = [&](int w) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();  // both start together
    for (int k = 0; k < kFrames; ++k) {
      const std::string p = payloadOf(w, k);
      EXPECT_EQ(pipe->Write(100 * w + k, p.data(), int(p.size())), int(p.size()) + 5);
    }
  };
  std::thread first(writer, 0), second(writer, 1);
  first.join();
  second.join();
  const std::string got = reader.get();
  ASSERT_EQ(got.size(), total);

  int next[2] = {0, 0};  // each writer's frames come in its own order
  for (size_t at = 0; at < got.size();) {
    ASSERT_LE(at + 5, got.size());
    ASSERT_EQ(uint8_t(got[at]), 0xBB) << "at " << at;
    const size_t length = (uint8_t(got[at + 1]) << 8 | uint8_t(got[at + 2])) - 2;
    const int id = uint8_t(got[at + 3]) << 8 | uint8_t(got[at + 4]);
    const int w = id / 100;
    ASSERT_TRUE(w == 0 || w == 1) << "id " << id << " at " << at;
    ASSERT_EQ(id % 100, next[w]);
    ASSERT_EQ(got.substr(at + 5, length), payloadOf(w, next[w])) << "frame " << id;
    ++next[w];
    at += 5 + length;
  }
  EXPECT_EQ(next[0], kFrames);
  EXPECT_EQ(next[1], kFrames);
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

// The pipe whose traced Write the log callback below answers with a Write of its own.
CKZLPipe* loggedPipe = nullptr;
std::atomic<int> loggedWrites{0};
void writeOnLog(eMSG_SEVERITY, const char* format, ...) {
  if (loggedPipe && loggedWrites.fetch_add(1) == 0) loggedPipe->Write(9, "log", 3);
  (void)format;
}

// The trace of a Write is logged while the Write holds its lock: a log callback that writes to
// the same pipe on the same thread enters it again instead of waiting for itself.
TEST_F(PipeTest, ALogCallbackMayWriteToThePipeItTraces) {
  WebProtocol::traceBytesWritten(1);
  loggedPipe = pipe;
  loggedWrites = 0;
  CGlobal::setMessageCallback(&writeOnLog);
  // On a thread of its own, so that a Write stuck on its own lock fails the test instead of
  // stopping it; the stuck pipe is then left to that thread.
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> written = result->get_future();
  std::thread([result, p = pipe] { result->set_value(p->Write(8, "xyz", 3)); }).detach();
  const bool done = written.wait_for(5s) == std::future_status::ready;
  CGlobal::setMessageCallback(nullptr);
  loggedPipe = nullptr;
  if (!done) {
    pipe = nullptr;
    FAIL() << "the Write waits for its own lock";
  }
  EXPECT_EQ(written.get(), 8);
  EXPECT_EQ(loggedWrites.load(), 2);
  // The frame whose trace was logged first, then the one the callback wrote.
  EXPECT_EQ(hex(receive(16)), hex(frame(8, "xyz") + frame(9, "log")));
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
  testenv::FakeClockEnv clock;
  testenv::ScopedEnv installed(&clock);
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

  // The listener waits and tries again; while it waits for the second time, one is freed.
  int waits = 0;
  clock.onSleep = [&](int64_t) {
    if (++waits == 2) {
      close(fillers.back());
      fillers.pop_back();
    }
  };
  const SOCKET accepted = listener.Connect();
  for (int fd : fillers) close(fd);
  close(base);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_NE(accepted, INVALID_SOCKET);
  EXPECT_EQ(clock.sleeps(), (std::vector<int64_t>{200, 200}));
  platform::socketClose(accepted);
  EXPECT_EQ(log.containing(" Error: 10024").size(), 2u);
}

TEST(ServerPipe, ABurstOfClientsWaitsInTheBacklogUntilAccepted) {
  // Clients connect all at once while the server accepts none; each connection must complete in
  // the kernel's queue (a short backlog drops the surplus SYNs, which then wait for retransmits).
  transporttest::resetSettings();
  CKZLServerPipe listener(0, "127.0.0.1", 0);
  ASSERT_EQ(listener.OK(), 1);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(listeningPort(listener));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  constexpr int kClients = 64;
  std::vector<pollfd> clients;
  for (int i = 0; i < kClients; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);
    clients.push_back(pollfd{fd, POLLOUT, 0});
  }
  // Bounded: a dropped SYN is first sent again after a second.
  int connected = 0;
  const auto deadline = std::chrono::steady_clock::now() + 800ms;
  for (auto& c : clients) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (poll(&c, 1, int(std::max<int64_t>(left.count(), 0))) != 1) continue;
    int error = -1;
    socklen_t length = sizeof error;
    if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) ++connected;
  }
  EXPECT_EQ(connected, kClients);
  for (int i = 0; i < connected; ++i) {
    const SOCKET accepted = listener.Connect();
    ASSERT_NE(accepted, INVALID_SOCKET);
    platform::socketClose(accepted);
  }
  for (auto& c : clients) close(c.fd);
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

// The connection pipe's held replies and the pipe's query for a waiting frame, over a socket pair
// whose other end the test reads and writes as raw bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "platform/socket.h"
#include "server/webconnection.h"
#include "vrnk/varbuffer.h"

namespace {

std::string frameOf(int id, const std::string& payload) {
  const int length = int(payload.size()) + 2;
  return std::string{char(0xBB), char(length >> 8), char(length & 0xFF), char(id >> 8), char(id & 0xFF)} +
         payload;
}

class ConnectionPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SOCKET pair[2];
    ASSERT_EQ(platform::socketPair(pair), 0);
    pipe = new ConnectionPipe(pair[0], 5000);
    peer = pair[1];
  }
  void TearDown() override {
    delete pipe;
    platform::socketClose(peer);
  }

  // Whatever the peer end can read within `waitMs`, up to n bytes (bounded in time).
  std::string receive(size_t n, int waitMs = 2000) {
    std::string got;
    char buffer[65536];
    while (got.size() < n) {
      if (platform::socketWaitReadable(peer, waitMs) != 1) break;
      const int r = platform::socketRecv(peer, buffer, int(std::min(sizeof buffer, n - got.size())));
      if (r <= 0) break;
      got.append(buffer, size_t(r));
    }
    return got;
  }
  void send(const std::string& data) {
    ASSERT_EQ(platform::socketSend(peer, data.data(), int(data.size())), int(data.size()));
  }
  int write(int id, const std::string& payload) { return pipe->Write(id, payload.data(), int(payload.size())); }

  ConnectionPipe* pipe = nullptr;
  SOCKET peer = INVALID_SOCKET;
};

TEST_F(ConnectionPipeTest, HeldRepliesLeaveInOrderWhenFlushedOrWhenHoldingEnds) {
  const std::string a = frameOf(1, "first"), b = frameOf(2, std::string(2000, 'b')), c = frameOf(3, "");
  // Not holding: each frame leaves as written.
  EXPECT_EQ(write(1, "first"), int(a.size()));
  EXPECT_EQ(receive(a.size()), a);

  pipe->holdReplies(true);
  EXPECT_EQ(write(1, "first"), int(a.size()));
  EXPECT_EQ(write(2, std::string(2000, 'b')), int(b.size()));
  EXPECT_EQ(pipe->heldBytes(), a.size() + b.size());
  EXPECT_EQ(receive(1, 100), "");  // nothing has left yet
  EXPECT_EQ(pipe->flushReplies(), 0);
  EXPECT_EQ(pipe->heldBytes(), 0u);
  EXPECT_EQ(receive(a.size() + b.size()), a + b);

  // The first frame written after holding ends takes the held ones along, behind them.
  EXPECT_EQ(write(2, std::string(2000, 'b')), int(b.size()));
  pipe->holdReplies(false);
  EXPECT_EQ(receive(1, 100), "");
  EXPECT_EQ(pipe->Write(3, "", 0), int(c.size()));
  EXPECT_EQ(pipe->heldBytes(), 0u);
  EXPECT_EQ(receive(b.size() + c.size()), b + c);
  EXPECT_EQ(pipe->flushReplies(), 0);  // nothing held: nothing sent
  EXPECT_EQ(receive(1, 100), "");
  EXPECT_EQ(pipe->totalBytesWritten(), int(2 * a.size() + 2 * b.size() + c.size()));
}

TEST_F(ConnectionPipeTest, HeldRepliesStayWithinTheirBound) {
  // A reader that takes everything, so that the sends at the bound never wait long.
  std::string got;
  const size_t frames = 100, payload = 3000;
  const size_t total = frames * (payload + 5) + CKZLPipe::kMaxWritePayload + 5;
  std::thread reader([&] { got = receive(total, 5000); });
  pipe->holdReplies(true);
  size_t most = 0;
  std::string expected;
  for (size_t i = 0; i < frames; ++i) {
    const std::string body(payload, char('a' + i % 26));
    ASSERT_EQ(write(int(i), body), int(payload + 5));
    expected += frameOf(int(i), body);
    most = std::max(most, pipe->heldBytes());
  }
  EXPECT_LE(most, ConnectionPipe::kHeldReplyLimit);
  EXPECT_GT(most, ConnectionPipe::kHeldReplyLimit / 2);
  // The largest frame is larger than the bound: it leaves at once, behind what was held.
  const std::string largest(size_t(CKZLPipe::kMaxWritePayload), 'z');
  ASSERT_EQ(write(7, largest), int(largest.size() + 5));
  expected += frameOf(7, largest);
  EXPECT_EQ(pipe->heldBytes(), 0u);
  pipe->holdReplies(false);
  EXPECT_EQ(pipe->flushReplies(), 0);
  reader.join();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(ConnectionPipeTest, AFailedSendOfHeldRepliesEndsTheConnection) {
  pipe->holdReplies(true);
  write(1, "lost");
  platform::socketClose(peer);
  peer = INVALID_SOCKET;
  EXPECT_EQ(pipe->flushReplies(), SOCKET_ERROR);
  EXPECT_EQ(pipe->heldBytes(), 0u);
  // The socket is shut down: later writes fail at once, held or not.
  pipe->holdReplies(false);
  EXPECT_EQ(write(2, "late"), SOCKET_ERROR);
}

TEST_F(ConnectionPipeTest, AFrameWaitsOnlyWhenItHasArrivedWhole) {
  const std::string one = frameOf(1, "one"), two = frameOf(2, std::string(300, 't'));
  EXPECT_FALSE(pipe->frameWaiting());
  // The first frame, and the next one cut short: only the first is waiting.
  send(one + two.substr(0, 4));
  CKZLVarBuffer payload(32, 32);
  int id = 0;
  ASSERT_EQ(pipe->Read(&id, payload), 3);
  EXPECT_FALSE(pipe->frameWaiting());
  send(two.substr(4, 100));
  // Bytes on the socket that no Read has taken yet are not known to the pipe.
  EXPECT_FALSE(pipe->frameWaiting());
  send(two.substr(104) + one);
  ASSERT_EQ(pipe->Read(&id, payload), 300);
  EXPECT_EQ(id, 2);
  EXPECT_TRUE(pipe->frameWaiting());
  // Its first bytes can be looked at; nothing is consumed.
  char head[2] = {0, 0};
  EXPECT_EQ(pipe->peekWaitingFrame(head, 2), 2);
  EXPECT_EQ(std::string(head, 2), "on");
  EXPECT_EQ(pipe->peekWaitingFrame(head, 0), 0);
  ASSERT_EQ(pipe->Read(&id, payload), 3);
  EXPECT_FALSE(pipe->frameWaiting());
  // A header the pipe refuses is no waiting frame: the replies before it leave first.
  send(one + std::string{char(0xBB), char(0x7F), char(0xFF), 0, 1});
  ASSERT_EQ(pipe->Read(&id, payload), 3);
  EXPECT_FALSE(pipe->frameWaiting());
  EXPECT_EQ(pipe->peekWaitingFrame(head, 2), -1);
}

}  // namespace

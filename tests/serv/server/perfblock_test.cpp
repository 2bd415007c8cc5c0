// The counter block: slots handed out and given back by the process's own mask, blocks that must
// be refused, and an outside process reading the block by its layout while it is updated.
#include "server/perfblock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shm.h"
#include "vrnk/global.h"

namespace {

std::mutex g_logLock;
std::vector<std::pair<int, std::string>> g_logged;

// Keeps the first variable argument as the text and does not expand the format. This holds only
// for messages whose first argument is a string, which is where the tests look for the number
// 3011.
void recordLog(eMSG_SEVERITY severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = va_arg(args, const char*);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_logLock);
  g_logged.emplace_back(int(severity), text);
}

class PerfBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and serial give each test a name of its own; the unlink below clears a block left
    // by an earlier process that had the same id.
    static int serial = 0;
    name = "vrnk_perf_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    ::shm_unlink(("/" + name).c_str());
    g_logged.clear();
    CGlobal::setMessageCallback(recordLog);
  }
  void TearDown() override {
    // The view is global to the process, so it has to go before the next test; PerfBlockAbsent
    // even requires pCounterBlock to be null.
    unmapPerfBlock();
    ::shm_unlink(("/" + name).c_str());
    CGlobal::setMessageCallback(nullptr);
  }
  // The index of a slot in the published block.
  int indexOf(KZLPerfClient* slot) const { return slot ? int(slot - &pCounterBlock->slots[0]) : -1; }

  std::string name;
};

TEST_F(PerfBlock, CreatedBlockIsPublishedWithItsFixedHeader) {
  ASSERT_EQ(createPerfBlock(name.c_str()), 1);
  ASSERT_NE(pCounterBlock, nullptr);
  EXPECT_EQ(pCounterBlock->firstSlotOffset, 68u);
  EXPECT_EQ(pCounterBlock->slotCount, 32u);
  EXPECT_EQ(pCounterBlock->usedSlotMask, 0u);
  struct stat st;
  platform::SharedMapping probe;
  ASSERT_TRUE(platform::sharedMemoryOpen(name, 4096, probe));
  ASSERT_EQ(::fstat(probe.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 4096);
  platform::sharedMemoryClose(probe, false);
}

// A new slot is one above the highest in use, not the first free one. With 0, 1 and 2 taken and 1
// released the mask is 0b101, and the next slot is 3. Once 2 and 3 are released too, only 0 is
// left and the next slot is 1.
TEST_F(PerfBlock, SlotsGoOneAboveTheHighestInUse) {
  ASSERT_EQ(createPerfBlock(name.c_str()), 1);
  KZLPerfClient* a = allocPerfSlot(10000);
  EXPECT_EQ(indexOf(a), 0);
  EXPECT_EQ(pCounterBlock->usedSlotMask, 1u);
  EXPECT_EQ(a->connectionId, 10000u);
  KZLPerfClient* b = allocPerfSlot(10001);
  KZLPerfClient* c = allocPerfSlot(10002);
  EXPECT_EQ(indexOf(b), 1);
  EXPECT_EQ(indexOf(c), 2);
  vrnk::perfAdd(b->bytesRead, 99);
  releasePerfSlot(b);
  EXPECT_EQ(pCounterBlock->usedSlotMask, 0b101u);
  KZLPerfClient* d = allocPerfSlot(10003);
  EXPECT_EQ(indexOf(d), 3);
  releasePerfSlot(c);
  releasePerfSlot(d);
  EXPECT_EQ(pCounterBlock->usedSlotMask, 1u);
  KZLPerfClient* e = allocPerfSlot(10004);
  EXPECT_EQ(indexOf(e), 1);
  EXPECT_EQ(e->bytesRead, 0u);  // zeroed when taken again
  EXPECT_EQ(e->connectionId, 10004u);
}

// Slot 31 has nothing above it, so while it is in use allocation gives null even with slots 0 to
// 30 free. Releasing it empties the block and allocation starts again at 0.
TEST_F(PerfBlock, WithTheTopSlotTakenConnectionsRunWithoutSlotAndStillCount) {
  ASSERT_EQ(createPerfBlock(name.c_str()), 1);
  std::vector<KZLPerfClient*> slots;
  for (uint32_t i = 0; i < 32; ++i) slots.push_back(allocPerfSlot(10000 + i));
  EXPECT_EQ(indexOf(slots.back()), 31);
  EXPECT_EQ(allocPerfSlot(20000), nullptr);
  for (int i = 0; i < 31; ++i) releasePerfSlot(slots[i]);
  EXPECT_EQ(allocPerfSlot(20001), nullptr);  // slot 31 still in use
  // A connection without a slot passes null: the request still goes into the block's total.
  perfCountRequest(nullptr, 1);
  EXPECT_EQ(pCounterBlock->requests, 1u);
  releasePerfSlot(slots[31]);
  EXPECT_EQ(indexOf(allocPerfSlot(20002)), 0);
}

// Another process of the user can write the block; what it writes must not move our writes.
TEST_F(PerfBlock, SlotAddressesIgnoreWhatTheBlockSays) {
  ASSERT_EQ(createPerfBlock(name.c_str()), 1);
  KZLPerfClient* first = allocPerfSlot(1);
  pCounterBlock->firstSlotOffset = 0x7FFFFF00;
  // Clearing the shared mask makes slot 0 look free. The second allocation must still give slot 1,
  // and it publishes 0b11 again from the process's own mask.
  pCounterBlock->usedSlotMask = 0;
  KZLPerfClient* second = allocPerfSlot(2);
  EXPECT_EQ(indexOf(first), 0);
  EXPECT_EQ(indexOf(second), 1);
  EXPECT_EQ(pCounterBlock->usedSlotMask, 0b11u);
  // A pointer that is not one of the slots gives nothing back.
  releasePerfSlot(reinterpret_cast<KZLPerfClient*>(reinterpret_cast<char*>(second) + 4));
  // The pointer above lies 4 bytes inside slot 1, this one outside the block altogether. Neither
  // is the start of a slot, so both bits stay set.
  KZLPerfClient stray{};
  releasePerfSlot(&stray);
  EXPECT_EQ(pCounterBlock->usedSlotMask, 0b11u);
}

TEST_F(PerfBlock, TooSmallBlockIsRefusedWith3011) {
  platform::SharedMapping small;
  // Creates the name beforehand with only 100 bytes, so createPerfBlock finds an existing object
  // that cannot hold the block.
  ASSERT_TRUE(platform::sharedMemoryOpen(name, 100, small));
  EXPECT_EQ(createPerfBlock(name.c_str()), 0);
  EXPECT_EQ(pCounterBlock, nullptr);
  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_EQ(g_logged[0].first, 3);
  EXPECT_NE(g_logged[0].second.find("3011"), std::string::npos) << g_logged[0].second;
  platform::sharedMemoryClose(small, false);
}

TEST_F(PerfBlock, BlockOfAnotherUserIsRefusedAndLeftInPlace) {
  // Only root can give the object to another user id.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a block to another user";
  platform::SharedMapping foreign;
  ASSERT_TRUE(platform::sharedMemoryOpen(name, 4096, foreign));
  ASSERT_EQ(::fchown(foreign.fd, 65534, 65534), 0);
  // Full size and open to everyone, so the owner is what is left as the ground for the refusal.
  ASSERT_EQ(::fchmod(foreign.fd, 0666), 0);
  EXPECT_EQ(createPerfBlock(name.c_str()), 0);
  EXPECT_EQ(pCounterBlock, nullptr);
  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_NE(g_logged[0].second.find("3011"), std::string::npos);
  // New shared memory reads as zero, and a block taken into use would hold 32 here.
  EXPECT_EQ(static_cast<KZLPerfCounters*>(foreign.view)->slotCount, 0u);  // not touched
  platform::sharedMemoryClose(foreign, false);
}

TEST_F(PerfBlock, ExistingBlockKeepsItsTotals) {
  // A block an earlier run left, with its totals and a stale mask.
  platform::SharedMapping kept;
  ASSERT_TRUE(platform::sharedMemoryOpen(name, 4096, kept));
  static_cast<KZLPerfCounters*>(kept.view)->bytesRead = 1234;
  // 0xFF claims eight slots for connections of a run that is over. Creating the block has to clear
  // the mask while the totals carry on.
  static_cast<KZLPerfCounters*>(kept.view)->usedSlotMask = 0xFF;
  ASSERT_EQ(createPerfBlock(name.c_str()), 1);
  EXPECT_EQ(pCounterBlock->bytesRead, 1234u);
  EXPECT_EQ(pCounterBlock->usedSlotMask, 0u);
  platform::sharedMemoryClose(kept, false);
}

TEST_F(PerfBlock, ClosingRemovesTheNameButKeepsTheView) {
  ASSERT_EQ(createPerfBlock(name.c_str()), 1);
  // Only the name goes away. The mapping stays valid, so code that still counts after the close
  // writes to mapped memory.
  closePerfBlock();
  ASSERT_NE(pCounterBlock, nullptr);
  perfCountRows(3);
  EXPECT_EQ(pCounterBlock->rowsWritten, 3u);
  EXPECT_EQ(::shm_open(("/" + name).c_str(), O_RDONLY, 0), -1);
}

// Uses no fixture and creates no block. Each update has to check for the missing block itself, or
// it would write through a null pointer.
TEST(PerfBlockAbsent, UpdatesWithoutBlockTouchNothing) {
  ASSERT_EQ(pCounterBlock, nullptr);
  EXPECT_EQ(allocPerfSlot(1), nullptr);
  releasePerfSlot(nullptr);
  perfSetConnections(3);
  perfCountRequest(nullptr, 1);
  perfCountRows(1);
}

// One pass of the monitor: the numbers of its "header" line, then one entry for each "slot" line
// that follows, starting with the slot's index.
struct MonitorRead {
  std::vector<uint32_t> header;
  std::vector<std::vector<uint32_t>> slots;
};

// Runs the outside monitor and parses what it printed.
std::vector<MonitorRead> readByMonitor(const std::string& name, int reads) {
  const std::string command = "python3 " VRNK_TEST_DATA "/perfmon.py " + name + " " + std::to_string(reads);
  std::vector<MonitorRead> out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::istringstream line(buffer);
    std::string kind;
    line >> kind;
    std::vector<uint32_t> values;
    // Extraction stops at the end of the line or at the first word that is not a number.
    for (uint32_t v; line >> v;) values.push_back(v);
    if (kind == "header")
      out.push_back({values, {}});
    else if (kind == "slot" && !out.empty())
      out.back().slots.push_back(values);
  }
  // A monitor that exits with an error gives no reads at all, so partial output cannot pass for a
  // result; the caller's size check then fails.
  if (::pclose(pipe) != 0) out.clear();
  return out;
}

TEST_F(PerfBlock, OutsideMonitorReadsTheLayoutWhileTheServiceUpdatesIt) {
  ASSERT_EQ(createPerfBlock(name.c_str()), 1);
  KZLPerfClient* s0 = allocPerfSlot(10000);
  KZLPerfClient* s1 = allocPerfSlot(10001);
  KZLPerfClient* s2 = allocPerfSlot(10002);
  // Leaves a gap, mask 0b101, so the monitor has to follow the mask and print slots 0 and 2 rather
  // than the first two.
  releasePerfSlot(s1);
  perfSetConnections(2);
  vrnk::perfAdd(pCounterBlock->bytesRead, 111);
  vrnk::perfAdd(pCounterBlock->bytesWritten, 222);
  vrnk::perfAdd(s0->bytesRead, 11);
  vrnk::perfAdd(s2->bytesWritten, 22);
  perfCountRows(5);

  // Requests keep coming while the monitor reads.
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> counted{0};
  std::thread service([&] {
    // The bound ends the thread even if stop is never set. The count is stored after the request
    // is added, so it may trail the block by one until the thread has ended.
    for (uint32_t n = 1; !stop.load() && n < 50'000'000; ++n) {
      perfCountRequest(s2, n);
      counted.store(n);
    }
  });
  const std::vector<MonitorRead> reads = readByMonitor(name, 2);
  stop = true;
  // Joined before the first ASSERT, because an early return with a joinable thread would terminate
  // the process. After the join the counted value is final and can be compared exactly.
  service.join();

  ASSERT_EQ(reads.size(), 2u) << "the monitor failed";
  // The header numbers compared here stay still during both reads. Number 7, the request total,
  // moves and is only bounded below. Slot 2 is checked number by number because the requests are
  // counted on it.
  for (const MonitorRead& r : reads) {
    ASSERT_EQ(r.header.size(), 9u);
    EXPECT_EQ(r.header[0], 68u);
    EXPECT_EQ(r.header[1], 32u);
    EXPECT_EQ(r.header[2], 0b101u);
    EXPECT_EQ(r.header[3], 2u);
    EXPECT_EQ(r.header[4], 111u);
    EXPECT_EQ(r.header[5], 222u);
    EXPECT_EQ(r.header[8], 5u);
    ASSERT_EQ(r.slots.size(), 2u);
    EXPECT_EQ(r.slots[0], (std::vector<uint32_t>{0, 11, 0, 0, 10000}));
    EXPECT_EQ(r.slots[1][0], 2u);
    EXPECT_EQ(r.slots[1][2], 22u);
    EXPECT_EQ(r.slots[1][4], 10002u);
  }
  // The monitor saw the request total grow, never past what was counted.
  EXPECT_LE(reads[0].header[7], reads[1].header[7]);
  EXPECT_LE(reads[1].header[7], counted.load());
  EXPECT_EQ(pCounterBlock->requests, counted.load());
}

}  // namespace

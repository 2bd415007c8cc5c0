// The allocation tracer (see memtrace.h). Its table has a fixed number of slots, made on the first
// traced allocation and kept for the life of the process; each traced block carries a guard word,
// the block's size (2 for an empty block), stored that many bytes past its start.
#include "vrnk/memtrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "vrnk/global.h"
#include "vrnk/kzlmem.h"
#include "vrnk/perfcounters.h"

namespace {

constexpr int kSlots = 2700;
// Blocks from this size on are not checked.
constexpr uint32_t kCheckedBelow = 4096;
constexpr int kFileChars = 12;
constexpr int kContentBytes = 28;
constexpr char kFreeFile[] = "-----------";

struct Slot {
  void* address;  // null: a free slot
  int sequence;
  uint32_t size;
  int line;
  char file[16];
};

struct Tracer {
  std::recursive_mutex lock;
  Slot* slots = nullptr;
  int traceOn = 0;
  int freesOnly = 0;
  int traceCalls = 0;
  int check = 0;
  int ignoreBelow = 0;
  int ignoreAbove = 65000;
  int sequenceStop = 0;
  int count = 0;
  uint32_t bytes = 0;
  int sequence = 0;
};

Tracer& tracer() {
  static Tracer* t = new Tracer;  // never destroyed: traced blocks may be freed during exit
  return *t;
}

void traceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceLine(const char* format, ...) {
  char line[1100];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  CGlobal::messageLog(MSG_INFO, "%.1024s\n", line);
}

// Where the guard word of a block of `size` bytes lies, which is also its value.
uint32_t guardOffset(uint32_t size) { return size ? size : 2; }

void writeGuard(void* block, uint32_t size) {
  const uint32_t at = guardOffset(size);
  std::memcpy(static_cast<char*>(block) + at, &at, sizeof at);
}

unsigned long addressText(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

void freeSlot(Slot& s) {
  s.address = nullptr;
  s.size = 0;
  s.line = 0;
  std::memcpy(s.file, kFreeFile, sizeof kFreeFile);
}

void resetLocked(Tracer& t) {
  traceLine("Resetting trace stats.");
  if (!t.slots) return;
  for (int i = 0; i < kSlots; ++i) freeSlot(t.slots[i]);
  t.count = 0;
  t.bytes = 0;
  t.sequence = 0;
  vrnk::clearPublishedHeapBytes();
}

void checkLocked(Tracer& t) {
  if (!t.slots) return;
  traceLine("%s %d", "heap check ", t.sequence);
  for (int i = 0; i < kSlots; ++i) {
    const Slot& s = t.slots[i];
    if (!s.address || s.size >= kCheckedBelow) continue;
    const uint32_t expected = guardOffset(s.size);
    uint32_t found;
    std::memcpy(&found, static_cast<const char*>(s.address) + expected, sizeof found);
    if (found != expected) traceLine("%s %d", "Bad end size", i);
  }
}

void record(Tracer& t, void* block, uint32_t size, const char* file, int line) {
  if (!t.slots) {
    t.slots = new (std::nothrow) Slot[kSlots]();
    if (!t.slots) return;
    resetLocked(t);
  }
  if (!t.traceOn || t.count >= kSlots || t.freesOnly) return;
  if (int64_t(size) < t.ignoreBelow || int64_t(size) > t.ignoreAbove) return;
  int i = 0;
  while (t.slots[i].address) ++i;  // count < kSlots, so a free slot exists
  Slot& s = t.slots[i];
  ++t.sequence;
  t.bytes += size;
  if (t.sequence == t.sequenceStop) traceLine("%s %d", "SequenceStop", t.sequence);
  if (!file) file = "";
  const size_t len = std::strlen(file);
  const char* tail = len > size_t(kFileChars) ? file + len - kFileChars : file;
  s.address = block;
  s.sequence = t.sequence;
  s.size = size;
  s.line = line;
  std::snprintf(s.file, sizeof s.file, "%s", tail);
  ++t.count;
  if (t.traceCalls)
    traceLine("ALLOC: %4d. %12s: %5d (%5d,%lX) %5d", i, s.file, s.line, int(s.size),
              addressText(s.address), s.sequence);
}

// A recorded block leaves the table when it is released even while tracing is off (then without a
// line): a record left behind would make the dump and the check read a released block.
void forget(Tracer& t, void* block) {
  if (!t.slots || !block) return;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = t.slots[i];
    if (s.address != block) continue;
    --t.count;
    t.bytes -= s.size;
    if (t.traceOn && t.traceCalls)
      traceLine("FREE:  %4d. %12s: %5d (%5d,%lX) %5d", i, s.file, s.line, int(s.size),
                addressText(s.address), s.sequence);
    freeSlot(s);
    return;
  }
}

void checkIfAsked(Tracer& t) {
  if (t.traceOn && t.check) checkLocked(t);
}

}  // namespace

extern "C" {

void* deTraceAlloc(uint32_t size, const char* file, int line) {
  Tracer& t = tracer();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  checkIfAsked(t);
  if (size > UINT32_MAX - 6) return nullptr;
  void* block = KZLmemAlloc(guardOffset(size) + 4);
  if (!block) return nullptr;
  writeGuard(block, size);
  record(t, block, size, file, line);
  return block;
}

void* deTraceReAlloc(void* block, uint32_t size, const char* file, int line) {
  if (!block) return deTraceAlloc(size, file, line);
  Tracer& t = tracer();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  checkIfAsked(t);
  if (size > UINT32_MAX - 6) return nullptr;
  void* moved = KZLmemRealloc(block, guardOffset(size) + 4);
  if (!moved) return nullptr;  // the old block is still valid, and still recorded
  forget(t, block);
  writeGuard(moved, size);
  record(t, moved, size, file, line);
  return moved;
}

void deTraceFree(void* block) {
  Tracer& t = tracer();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  checkIfAsked(t);
  forget(t, block);
  KZLmemFree(block);
}

void deTraceReset(void) {
  Tracer& t = tracer();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  resetLocked(t);
}

void deTraceDump(short minSize, int totalsOnly) {
  Tracer& t = tracer();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  if (!t.slots) return;
  if (!totalsOnly) {
    traceLine("Allocs not yet freed...");
    traceLine("Slot Filename      Line# (Size, Address)  Sequence Contents");
    traceLine("==== ============= ===== ================ ======== ==============================");
    for (int i = 0; i < kSlots; ++i) {
      const Slot& s = t.slots[i];
      if (!s.address || int64_t(s.size) < minSize) continue;
      // The first bytes of the block: letters as they are, anything else as '.'.
      char contents[kContentBytes + 1];
      const uint32_t shown = s.size < uint32_t(kContentBytes) ? s.size : uint32_t(kContentBytes);
      const auto* bytes = static_cast<const unsigned char*>(s.address);
      for (uint32_t k = 0; k < shown; ++k) {
        const unsigned char c = bytes[k];
        contents[k] = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? char(c) : '.';
      }
      contents[shown] = '\0';
      traceLine("%4d. %13s: %5d (%5d,%lX)  %5d %s", i, s.file, s.line, int(s.size),
                addressText(s.address), s.sequence, contents);
    }
  }
  traceLine("%s %d %d", "unfreed ", int(t.bytes), t.count);
}

void deTraceCheck(void) {
  Tracer& t = tracer();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  checkLocked(t);
}

void deTraceControl(int code, int value) {
  Tracer& t = tracer();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  int* option;
  const char* label;
  switch (code) {
    case 0: option = &t.traceOn; label = "TraceOn (0=off)"; break;
    case 1: option = &t.freesOnly; label = "bTraceFreesOnly (0=off): "; break;
    case 2: option = &t.traceCalls; label = "bTraceCalls (0=off): "; break;
    case 3: option = &t.check; label = "bCheck (check heap on every call, 0=off) : "; break;
    case 4: option = &t.ignoreBelow; label = "Ignoring allocs < "; break;
    case 5: option = &t.ignoreAbove; label = "Ignoring allocs > "; break;
    case 10: option = &t.sequenceStop; label = "Sequence stop at: "; break;
    default: return;
  }
  *option = value;
  traceLine("%s %d", label, value);
}

}  // extern "C"

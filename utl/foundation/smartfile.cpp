// Private heaps, the large-value heap and smart files, plus CGlobal::initUTL, which makes the heap
// from the settings. A smart file keeps the bytes of its buffer beyond its length zero, so a length
// that grows again, or a write past the length, never shows bytes of an earlier value.
#include "vrnk/smartfile.h"

#include <algorithm>
#include <cstring>

#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "platform/heap.h"
#include "vrnk/props.h"

namespace {

// Positions and lengths are int32_t, so sums are formed in 64 bits and checked against this before
// they are narrowed.
constexpr int64_t kLargestStream = INT32_MAX;

[[noreturn]] void raiseVerification() { throw CXVerification(EH_CODE_5501); }

platform::Heap* asHeap(void* heap) { return static_cast<platform::Heap*>(heap); }

}  // namespace

int32_t CUtlHeap::m_allocFlags = 0;
// One heap shared through a static pointer; null means that no heap has been created or that it
// was destroyed.
std::atomic<void*> CUtlHeapSmartFile::m_heap{nullptr};

// A maximum of zero is valid and yields no heap; only negative sizes raise.
void* CUtlHeap::create(int32_t initialBytes, int32_t maximumBytes) {
  if (initialBytes < 0 || maximumBytes < 0) raiseVerification();
  m_allocFlags = 0;
  if (maximumBytes < 1) return nullptr;
  return platform::heapCreate(size_t(initialBytes), size_t(maximumBytes));
}

void CUtlHeap::destroy(void* heap) {
  if (heap) platform::heapDestroy(asHeap(heap));
}

// Without a heap, or for a negative size, the result is null rather than an exception, so callers
// must test it.
void* CUtlHeap::malloc(int32_t bytes) {
  void* heap = getHeap();
  if (!heap || bytes < 0) return nullptr;
  return platform::heapAlloc(asHeap(heap), size_t(bytes));
}

bool CUtlHeap::free(void* block) {
  void* heap = getHeap();
  return heap && platform::heapFree(asHeap(heap), block);
}

// A null block turns the call into malloc, so a first allocation and a later growth can share one
// call.
void* CUtlHeap::realloc(void* block, int32_t bytes) {
  if (!block) return malloc(bytes);
  void* heap = getHeap();
  if (!heap || bytes < 0) return nullptr;
  return platform::heapRealloc(asHeap(heap), block, size_t(bytes));
}

void* CUtlHeapSmartFile::create(int32_t initialBytes, int32_t maximumBytes) {
  // A second create without a destroy between them raises. The test and the store below are
  // separate steps, so calls to create must not overlap.
  if (m_heap.load(std::memory_order_acquire)) raiseVerification();
  void* heap = CUtlHeap::create(initialBytes, maximumBytes);
  m_heap.store(heap, std::memory_order_release);
  return heap;
}

// The exchange hands the pointer to one caller only; a repeated destroy gets null, which
// CUtlHeap::destroy ignores.
void CUtlHeapSmartFile::destroy() { CUtlHeap::destroy(m_heap.exchange(nullptr)); }

void CGlobal::initUTL() {
  CProps* props = getPropsObj();
  if (!props) return;
  const int32_t initial = props->getSmartFileInit();
  const int32_t maximum = props->getSmartFileMax();
  // With a memory limit of zero, each smart file moves to its temporary file at the first byte
  // written, so a heap would serve nothing.
  if (maximum > 0 && props->getSmartFileMemLim() > 0) {
    messageLog(MSG_INFO, "Creating heap for large datatypes: %6.3f initial MBytes, %6.3f max MBytes",
               initial / 1048576.0, maximum / 1048576.0);
    CUtlHeapSmartFile::create(initial, maximum);
  }
}

CUtlSmartFile::CUtlSmartFile(int32_t)
    : m_validMark(kValidMark),
      m_bFileMode(false),
      m_pTempFile(nullptr),
      m_bFileOpen(false),
      m_memLimit(0),
      m_position(0),
      m_capacity(0),
      m_length(0),
      m_pBuffer(nullptr) {
  // A negative setting counts as zero, and without a settings object the limit stays zero, so the
  // first non-empty write goes to a file.
  if (CProps* props = CGlobal::getPropsObj()) m_memLimit = std::max(props->getSmartFileMemLim(), 0);
}

CUtlSmartFile::~CUtlSmartFile() {
  cleanup();
  m_validMark = 0;
}

// Both pointers are nulled, so a repeated call finds nothing to release. The mode, length and
// capacity keep their values; this is for an object at its end, as in the destructor.
void CUtlSmartFile::cleanup() {
  delete m_pTempFile;
  m_pTempFile = nullptr;
  m_bFileOpen = false;
  if (m_pBuffer) free(m_pBuffer);
  m_pBuffer = nullptr;
}

// Makes room for needed bytes in memory and returns true, or moves the content to a file and
// returns false. After false, data has already been written and the caller must not write it
// again.
bool CUtlSmartFile::growTo(int64_t needed, const void* data, uint32_t n) {
  if (needed > m_memLimit) {
    switchToFile(data, n);
    return false;
  }
  if (needed > m_capacity) {
    // Doubling, but never past the limit: beyond it the bytes go to the file anyway.
    const int64_t doubled = std::min<int64_t>(2 * int64_t(m_capacity), m_memLimit);
    // With a limit of 1000 and a capacity of 100, a need of 130 gives 200 and a need of 250 gives
    // 250; with a capacity of 600, a need of 700 gives 1000.
    const int32_t capacity = int32_t(std::max(needed, doubled));
    // The result is kept apart from m_pBuffer because, on null, switchToFile still has to copy the
    // old content.
    void* grown = realloc(m_pBuffer, capacity);
    if (!grown) {
      switchToFile(data, n);
      return false;
    }
    m_pBuffer = static_cast<char*>(grown);
    m_capacity = capacity;
  }
  return true;
}

void CUtlSmartFile::switchToFile(const void* data, uint32_t n) {
  CUtlFileTemp* file = new CUtlFileTemp(true);
  if (!file) throw CXMemory(EH_CODE_1502);
  // The members change only after all file operations have succeeded. If one throws, the temporary
  // file is deleted and the smart file stays in memory mode with its content intact.
  try {
    if (m_length > 0) file->write(m_pBuffer, uint32_t(m_length));
    // The position carries over even without data: a later write lands where it would have.
    file->seek(m_position, CKZLFile::begin);
    if (data && n) file->write(data, n);
  } catch (...) {
    delete file;
    throw;
  }
  m_pTempFile = file;
  m_bFileMode = true;
  m_bFileOpen = true;
  if (m_pBuffer) free(m_pBuffer);
  m_pBuffer = nullptr;
  // The memory fields have no meaning from here on; length and position are asked of the file.
  m_position = m_capacity = m_length = -1;
}

// Called ahead of the file operations in file mode, because a short read or close() may have
// closed the file. In memory mode it does nothing.
void CUtlSmartFile::open() {
  if (m_bFileMode && !m_bFileOpen) {
    m_pTempFile->open();
    m_bFileOpen = true;
  }
}

void CUtlSmartFile::close() {
  if (m_bFileOpen) {
    // Cleared first, so an exception from the file's close does not leave it marked as open.
    m_bFileOpen = false;
    m_pTempFile->close();
  }
}

void CUtlSmartFile::write(const void* data, uint32_t n) {
  if (!data && n) raiseVerification();
  if (m_bFileMode) {
    open();
    // Widened before the addition, so a position near the limit plus a large n cannot wrap past
    // the check.
    if (int64_t(m_pTempFile->getPosition()) + n > kLargestStream) raiseVerification();
    m_pTempFile->write(data, n);
    return;
  }
  const int64_t end = int64_t(m_position) + n;
  if (end > kLargestStream) raiseVerification();
  if (!growTo(end, data, n)) return;  // the move to the file wrote the data
  if (n) std::memcpy(m_pBuffer + m_position, data, n);
  m_position = int32_t(end);
  m_length = std::max(m_length, m_position);
}

uint32_t CUtlSmartFile::read(void* buffer, uint32_t n) {
  if (!buffer && n) raiseVerification();
  if (m_bFileMode) {
    open();
    const uint32_t got = m_pTempFile->read(buffer, n);
    // Fewer bytes than asked for ends the reading for now, so the file is closed; the next access
    // reopens it through open().
    if (got < n) close();
    return got;
  }
  // setLength can leave the position beyond the length; without this test the subtraction below
  // would go negative and become a huge unsigned count.
  if (n == 0 || m_position >= m_length) return 0;
  const uint32_t count = std::min(n, uint32_t(m_length - m_position));
  std::memcpy(buffer, m_pBuffer + m_position, count);
  m_position += int32_t(count);
  return count;
}

int32_t CUtlSmartFile::getLength() {
  if (!m_bFileMode) return m_length;
  open();
  return int32_t(m_pTempFile->getLength());
}

// Needs an open temporary file. The position is put back afterwards, so changing the length does
// not move the stream.
void CUtlSmartFile::setFileLength(int32_t n) {
  const uint32_t position = m_pTempFile->getPosition();
  m_pTempFile->setLength(uint32_t(n));
  m_pTempFile->seek(int32_t(position), CKZLFile::begin);
}

// The position is left alone. With length 100 and position 80, setLength(50) and a write of 10
// bytes fill 80 to 89, make the length 90 and leave zeros from 50 to 79.
void CUtlSmartFile::setLength(int32_t n) {
  if (n < 0) raiseVerification();
  if (m_bFileMode) {
    open();
    setFileLength(n);
    return;
  }
  if (!growTo(n, nullptr, 0)) {
    setFileLength(n);
    return;
  }
  if (n < m_length) std::memset(m_pBuffer + n, 0, size_t(m_length - n));
  m_length = n;
}

int32_t CUtlSmartFile::getPosition() {
  if (!m_bFileMode) return m_position;
  open();
  return int32_t(m_pTempFile->getPosition());
}

int32_t CUtlSmartFile::seek(int32_t offset, CKZLFile::SeekPosition origin) {
  if (m_bFileMode) {
    open();
    const uint32_t before = m_pTempFile->getPosition();
    const uint32_t after = m_pTempFile->seek(offset, origin);
    // A larger position would not fit the signed result, so the old one is restored before the
    // exception.
    if (after > uint32_t(kLargestStream)) {
      m_pTempFile->seek(int32_t(before), CKZLFile::begin);
      throw CXIO(EH_CODE_3008);
    }
    return int32_t(after);
  }
  int64_t target;
  switch (origin) {
    case CKZLFile::begin: target = offset; break;
    case CKZLFile::current: target = int64_t(m_position) + offset; break;
    case CKZLFile::end: target = int64_t(m_length) + offset; break;
    default: target = -1; break;
  }
  // The end itself is a valid target: with length 10, an offset of -3 from the end gives 7, 0
  // gives 10 and 1 throws. The position changes only after this test.
  if (target < 0 || target > m_length) throw CXIO(EH_CODE_3008);
  m_position = int32_t(target);
  return m_position;
}

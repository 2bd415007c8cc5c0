// Heaps and smart files. CUtlHeap wraps a private heap, CUtlHeapSmartFile binds it to the
// process's large-value heap (made once at start-up by CGlobal::initUTL), and CUtlSmartFile is a
// byte stream that lives in that heap while it is small and moves to a temporary file for good
// once it passes the settings' memory limit (or the heap has no room, or there is no heap).
#pragma once

#include <atomic>
#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlfile.h"

// A private heap: blocks are zero-filled, and so are the bytes a reallocation adds.
class VRNK_EXPORT CUtlHeap {
 public:
  virtual ~CUtlHeap() = default;

  // Null when there is no heap or it has no room.
  void* malloc(int32_t bytes);
  // True when the block went back to the heap.
  bool free(void* block);
  // A null block allocates. Null on failure; the block then stays valid.
  void* realloc(void* block, int32_t bytes);

  virtual void* getHeap() = 0;
  virtual void setHeap(void* heap) = 0;

  // The options of every allocation; kept at 0 (the heap zero-fills whatever they say).
  static int32_t m_allocFlags;

 protected:
  virtual void assertValid() const {}
  // A heap of initialBytes that may grow to maximumBytes; null when the maximum is below 1 or the
  // system refuses. Negative sizes raise CXVerification "5501".
  static void* create(int32_t initialBytes, int32_t maximumBytes);
  static void destroy(void* heap);
};

// The process-wide large-value heap.
class VRNK_EXPORT CUtlHeapSmartFile : public virtual CUtlHeap {
 public:
  // Creates the heap; CXVerification "5501" when there is one already. Returns it (null when the
  // maximum is below 1 or the system refused).
  static void* create(int32_t initialBytes, int32_t maximumBytes);
  // Destroys the heap, with every block still in it; no smart file may be alive.
  static void destroy();

  void* getHeap() override { return m_heap.load(std::memory_order_acquire); }
  void setHeap(void* heap) override { m_heap.store(heap, std::memory_order_release); }

 private:
  static std::atomic<void*> m_heap;
};

// A seekable byte stream of at most 2^31 - 1 bytes. In memory its bytes sit in one buffer of the
// large-value heap whose capacity doubles as it grows; past the memory limit every byte moves to a
// temporary file (removed on destruction) and stays there. Bytes the stream never wrote read as
// zero. In file mode a read that comes up short closes the file, and the next access reopens it at
// position 0. A smart file is used by one thread at a time.
class VRNK_EXPORT CUtlSmartFile : public CUtlHeapSmartFile {
 public:
  // The size hint is not used; the memory limit is read from the settings.
  explicit CUtlSmartFile(int32_t sizeHint = 256);
  CUtlSmartFile(const CUtlSmartFile&) = delete;
  CUtlSmartFile& operator=(const CUtlSmartFile&) = delete;
  virtual ~CUtlSmartFile();

  virtual int32_t getLength();
  // Reads up to n bytes at the position; returns the count.
  virtual uint32_t read(void* buffer, uint32_t n);
  virtual int32_t getPosition();
  virtual bool isValid() const { return m_validMark == kValidMark; }
  // File mode: reopens the temporary file when it is closed. Nothing in memory mode.
  virtual void open();
  virtual void close();
  // Cuts or extends (with zero bytes) to n bytes; the position stays where it was.
  virtual void setLength(int32_t n);
  // Writes at the position and moves it past the bytes. A stream that would pass 2^31 - 1 bytes
  // raises CXVerification "5501" and is left as it was.
  virtual void write(const void* data, uint32_t n);
  // Memory mode: a target outside 0 to the length raises CXIO "3008". File mode: as the file.
  virtual int32_t seek(int32_t offset, CKZLFile::SeekPosition origin);

 protected:
  virtual void cleanup();
  // Makes room for `needed` bytes in memory, or moves to the file (writing data there); returns
  // whether the stream is still in memory.
  virtual bool growTo(int64_t needed, const void* data, uint32_t n);
  // Moves the bytes to a new temporary file, then writes data at the position. On failure the
  // stream stays in memory as it was.
  virtual void switchToFile(const void* data, uint32_t n);

 private:
  static constexpr uint32_t kValidMark = 0x12345678;

  // File mode: sets the length without moving the position.
  void setFileLength(int32_t n);

  uint32_t m_validMark;
  bool m_bFileMode;
  CUtlFileTemp* m_pTempFile;
  bool m_bFileOpen;
  int32_t m_memLimit;
  int32_t m_position;
  int32_t m_capacity;
  int32_t m_length;
  char* m_pBuffer;
};

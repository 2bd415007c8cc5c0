// CUtlSharedMemory: a named block of memory that every process of this user connecting to the same
// name shares, read and written as 32-bit slots. The server keeps its pool table in one.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"

class VRNK_EXPORT CUtlSharedMemory : public virtual CKZLObject {
 public:
  CUtlSharedMemory();
  // connect(name, size).
  CUtlSharedMemory(const CKZLString& name, int32_t size);
  CUtlSharedMemory(const CUtlSharedMemory&) = delete;
  CUtlSharedMemory& operator=(const CUtlSharedMemory&) = delete;
  // Unmaps the block. The block made by this object loses its name: later connects make a new one.
  ~CUtlSharedMemory() override;

  // Creates the block of `size` zero bytes, or opens it when it exists, and maps it. A block this
  // object was connected to before is let go first. An existing block smaller than `size`, or a
  // failed map, raises CXVerification "5501" and leaves the object unconnected.
  void connect(const CKZLString& name, int32_t size);
  // Sets every byte of the block to `fill`; nothing when not connected.
  void reset(signed char fill);
  // The 32-bit slot `index` (bytes 4 * index to 4 * index + 3). An index outside the mapped block
  // raises CXVerification "5501".
  int32_t getInt(int32_t index) const;
  void setInt(int32_t index, int32_t value);

  CKZLString getName() const { return m_strName; }
  int32_t getSize() const { return m_size; }

 private:
  void disconnect();
  void checkIndex(int32_t index) const;

  CKZLString m_strName;
  void* m_hMapping;  // the platform's mapping, null until connected
  int32_t m_size;
  int32_t* m_pView;
};

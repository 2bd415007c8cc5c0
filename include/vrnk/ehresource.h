// The error catalog: turns an error key (a category code directly followed by a 4-digit error
// code, "COMM2001") into the texts that describe the error. One process-wide catalog,
// CEHResource::getInstance(), over a read-only table built into the library; every exception
// copies its entry when it is constructed.
//
// Thread safety: the catalog is immutable once built; lookups run concurrently without a lock and
// each copies its result straight into the caller's item.
#pragma once

#include <atomic>
#include <cstdint>

#include "vrnk/ehdefs.h"
#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"

class CKZLStdioFile;

// One catalog entry: prefix (the category code, "COMM"), error code ("2001"), message and
// suggestion (empty when the entry has none).
class VRNK_EXPORT CEHResourceItem : public virtual CKZLObject {
 public:
  CEHResourceItem();
  CEHResourceItem(const CKZLString& prefix, const CKZLString& errorCode, const CKZLString& message,
                  const CKZLString& suggestion);
  CEHResourceItem(const CEHResourceItem& other);
  CEHResourceItem& operator=(const CEHResourceItem& other);
  ~CEHResourceItem() override;

  // A new copy from the library allocator; null when memory is exhausted. Owned by the caller.
  virtual CEHResourceItem* clone() const;
  // Writes the entry to the catalog dump, after its section banner when it opens a section.
  virtual void serialize(CKZLStdioFile& file) const;

  CKZLString getPrefix() const { return m_prefix; }
  CKZLString getErrorCode() const { return m_errorCode; }
  CKZLString getMessage() const { return m_message; }
  CKZLString getSuggestion() const { return m_suggestion; }
  void setPrefix(const CKZLString& prefix) { m_prefix = prefix; }
  void setErrorCode(const CKZLString& errorCode) { m_errorCode = errorCode; }
  void setMessage(const CKZLString& message) { m_message = message; }
  void setSuggestion(const CKZLString& suggestion) { m_suggestion = suggestion; }

  // 1 when all four texts are equal, else 0.
  unsigned char operator==(const CEHResourceItem& other) const;
  // Orders entries by error code, then prefix, message and suggestion: 1 when this entry comes
  // first, 0 when it does not (in particular when the two are equal).
  unsigned char operator<(const CEHResourceItem& other) const;

 protected:
  virtual void cleanup() {}
  virtual void memberCopy(const CEHResourceItem& other);
  virtual void memberAssign(const CEHResourceItem& other) { memberCopy(other); }

 private:
  friend class CEHResourceArrayImp;

  // Whether this entry's key (prefix directly followed by error code) is exactly `key`.
  bool hasKey(const CKZLString& key) const;

  CKZLString m_prefix;
  CKZLString m_errorCode;
  CKZLString m_message;
  CKZLString m_suggestion;
};

// The catalog's implementation behind the facade.
class VRNK_EXPORT CEHResourceImp : public virtual CKZLObject {
 public:
  CEHResourceImp() = default;
  CEHResourceImp(const CEHResourceImp&) = default;
  CEHResourceImp& operator=(const CEHResourceImp&) = default;
  ~CEHResourceImp() override = default;

  // A new copy from the library allocator; null when memory is exhausted.
  virtual CEHResourceImp* clone() const = 0;
  // Makes the catalog's data ready; raises when it cannot be built.
  virtual void loadImp() = 0;
  // Finds the entry whose key is `key`: on a hit copies it into `item` and returns 1; on a miss
  // returns 0 and leaves `item` as it was. Safe to call from many threads at once.
  virtual unsigned char lookupImp(const CKZLString& key, CEHResourceItem& item) const = 0;
  // Writes the catalog dump, every entry under its section banners, to the file `path`.
  virtual void serialize(const CKZLString& path) const = 0;
};

// The implementation over the library's built-in table: entries sorted by ascending error code,
// no code twice, each filed under one category (a few under a neighbouring category's range).
class VRNK_EXPORT CEHResourceArrayImp : public CEHResourceImp {
 public:
  CEHResourceArrayImp() = default;
  CEHResourceArrayImp(const CEHResourceArrayImp& other) = default;
  CEHResourceArrayImp& operator=(const CEHResourceArrayImp& other) = default;
  ~CEHResourceArrayImp() override = default;

  CEHResourceImp* clone() const override;
  // Builds the table now (it is otherwise built on first use).
  void loadImp() override;
  unsigned char lookupImp(const CKZLString& key, CEHResourceItem& item) const override;
  void serialize(const CKZLString& path) const override;

 protected:
  // The table, built on first use (safely from any thread, and from static initialisers of any
  // unit), destroyed when the library is unloaded. It has m_iArraySize entries.
  static const CEHResourceItem* resourceArray();
  static const uint32_t m_iArraySize;

 private:
  // Binary search by the key's last four characters: the index of the entry with that code when
  // its key is exactly `key`, else -1.
  static int32_t bsearch(const CKZLString& key);
};

// The process's catalog.
class VRNK_EXPORT CEHResource : public virtual CKZLObject {
 public:
  // The catalog, created on the first call (the library's entry creates it while the library
  // loads). Null when it cannot be created, and from the library's unload on.
  static CEHResource* getInstance();

  // Deletes the implementation; deleting the process's catalog also clears getInstance().
  ~CEHResource() override;

  // Looks `key` up: 1 and a copy of the entry in `item` on a hit; 0 and `item` unchanged on a miss.
  unsigned char lookup(const CKZLString& key, CEHResourceItem& item) const;
  // Makes the catalog's data ready (the implementation's loadImp).
  void load();
  // Writes the catalog dump to the file `path`, replacing it: a text file with a title and every
  // entry's code, message and suggestion under section banners. File errors raise (the file may
  // then hold part of the dump).
  virtual void serialize(const CKZLString& path) const;

 protected:
  CEHResource();
  CEHResource(const CEHResource& other);
  CEHResource& operator=(const CEHResource& other);

  // Deletes the implementation.
  virtual void cleanup();

 private:
  // The library entry opens the catalog at load and closes it at unload.
  friend int dllProcessAttach(void* module);
  friend int dllProcessDetach();

  CEHResourceImp* m_pImp;
  static std::atomic<CEHResource*> m_pInstance;
  // Set while the library unloads: getInstance then creates nothing.
  static std::atomic<bool> m_bClosed;
};

VRNK_EXPORT int dllProcessAttach(void* module);
VRNK_EXPORT int dllProcessDetach();

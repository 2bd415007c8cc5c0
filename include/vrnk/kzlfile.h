// Files: CKZLFile over a system file handle, CKZLStdioFile with a stdio stream on top of it for
// line-oriented text, and CUtlFileTemp, a temporary file that removes itself. Every system failure
// raises CXIO naming the file and the system error number (errno); wrong arguments raise
// CXVerification "5501". A file object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"

class VRNK_EXPORT CKZLFile : public CKZLObject {
 public:
  // Open flags: access (mode & 3), sharing (mode & 0x70), then the option bits.
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,  // others may read
    shareDenyRead = 0x0030,   // others may write
    shareDenyNone = 0x0040,   // others may read and write
    modeNoInherit = 0x0080,   // the handle is closed in child programs
    modeCreate = 0x1000,      // create, or empty an existing file ...
    modeNoTruncate = 0x2000,  // ... unless this is set too: then an existing file is kept as it is
    typeText = 0x4000,        // refused by CKZLFile::open; text streams in CKZLStdioFile
    typeBinary = 0x8000,      // binary streams in CKZLStdioFile
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };
  // The handle value that means "no file".
  static constexpr uint32_t hFileNull = 0xFFFF;

  // No file.
  CKZLFile();
  // Wraps a descriptor opened elsewhere; the object never closes it on destruction.
  explicit CKZLFile(int handle);
  // open(name, mode); a refused mode raises CXIO "3001".
  CKZLFile(const char* name, unsigned mode);
  // Copies share the source's descriptor and never close it; the copy must not outlive the
  // source's close.
  CKZLFile(const CKZLFile& other);
  CKZLFile& operator=(const CKZLFile& other);
  // Closes the file when this object opened it; never raises.
  ~CKZLFile() override;

  // Opens `name` by the open flags, closing a file this object opened before. Returns 1 on
  // success, 0 for a refused mode (access 3, sharing above 0x40, or 0x4000); a failed system open
  // raises CXIO "3001". Sharing bits are checked but not enforced: the system has no deny modes.
  virtual unsigned char open(const char* name, unsigned mode);
  virtual uint32_t getPosition();
  virtual CKZLString getFileName() const;
  // Moves the file pointer (origin: a SeekPosition) and returns the new position.
  virtual uint32_t seek(int32_t offset, unsigned origin);
  // Sets the end of file at n; the file pointer is left at n.
  virtual void setLength(uint32_t n);
  // The file's length; the file pointer stays where it was.
  virtual uint32_t getLength();
  // Reads up to n bytes; returns the count, 0 at end of file.
  virtual uint32_t read(void* buffer, unsigned n);
  // Writes all n bytes: CXIO "3005" on failure, "3009" when the device took fewer.
  virtual void write(const void* data, unsigned n);
  // Closes without checking and empties the name; never raises.
  virtual void abort();
  virtual void flush();
  // Closes the file (the name stays); CXIO "3003" on failure, after which the object is closed.
  virtual void close();

  uint32_t seekToEnd() { return seek(0, end); }
  void seekToBegin() { seek(0, begin); }
  operator int() const { return int(m_hFile); }

  static void rename(const char* from, const char* to);
  static void remove(const char* name);
  // Creates a new empty file in the temporary directory (mode 0600) and returns its name, allocated
  // with CKZLObject::malloc; the caller releases it with CKZLObject::free.
  static char* CreateTempFile();

 protected:
  virtual uint32_t privateSeek(int32_t offset, unsigned origin);
  // Raises CXIO `code` with the detail " File specified: <name> Error: <err>".
  [[noreturn]] void raiseFileError(const CKZLString& code, int err) const;

  uint32_t m_hFile;
  bool m_bCloseOnDelete;
  CKZLString m_strFileName;
};

// A stdio stream on a file handle. Text streams (no 0x8000 in the mode) store each line feed as
// carriage return and line feed and read carriage return and line feed back as one line feed, so
// files keep the line ends other systems read them with.
class VRNK_EXPORT CKZLStdioFile : public CKZLFile {
 public:
  CKZLStdioFile();
  // Wraps a stream opened elsewhere, untranslated; the object never closes it on destruction.
  explicit CKZLStdioFile(FILE* stream);
  CKZLStdioFile(const char* name, unsigned mode);
  // As CKZLFile: copies share the stream and never close it.
  CKZLStdioFile(const CKZLStdioFile& other);
  CKZLStdioFile& operator=(const CKZLStdioFile& other);
  ~CKZLStdioFile() override;

  // Opens the file and a stream on it, closing a stream this object opened before. A plain write
  // opening appends; 0x1000 empties the file unless 0x2000 keeps it.
  unsigned char open(const char* name, unsigned mode) override;
  uint32_t getPosition() override;
  // Stream seek; CXIO "3008" on failure. Returns the position afterwards.
  uint32_t seek(int32_t offset, unsigned origin) override;
  uint32_t read(void* buffer, unsigned n) override;
  void write(const void* data, unsigned n) override;
  void abort() override;
  void flush() override;
  void close() override;

  // Writes the text as it is; a null text or no stream raises CXVerification "5501".
  virtual void writeString(const char* text);
  // Reads one line into the buffer, at most n - 1 bytes, the line feed kept, zero-terminated.
  // Returns the buffer, or null at end of file.
  virtual char* readString(char* buffer, unsigned n);
  // Reads one whole line, whatever its length, without its line feed. Returns 1 when a line was
  // read (also a last line without line feed), 0 at end of file (the string is then empty).
  unsigned char readString(CKZLString& line);

 protected:
  FILE* m_pStream;

 private:
  // Reads n bytes while folding CR LF into LF.
  uint32_t readText(char* buffer, unsigned n);
  // Writes n bytes while expanding LF into CR LF; returns the source bytes written.
  size_t writeText(const char* data, size_t n);

  bool m_bTextMode;
};

// A temporary file with a new name in the temporary directory, open for reading and writing from
// construction to destruction; destruction removes it when asked.
class VRNK_EXPORT CUtlFileTemp : public virtual CKZLFile {
 public:
  explicit CUtlFileTemp(bool deleteOnDestroy = true);
  CUtlFileTemp(const CUtlFileTemp&) = delete;
  ~CUtlFileTemp() override;

  using CKZLFile::open;
  // (Re)opens the temporary file for reading and writing; CXIO "3002" when that fails.
  virtual void open();

 protected:
  virtual void cleanup() {}

 private:
  CUtlFileTemp& operator=(const CUtlFileTemp&) = delete;

  bool m_bDeleteOnDestroy;
  CKZLString m_strTempName;
};

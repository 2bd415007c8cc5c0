// CKZLFile and CUtlFileTemp over the platform's POSIX files. The system error number in every
// detail text is errno, taken right after the failing call.
#include "vrnk/kzlfile.h"

#include <cerrno>
#include <cstring>

#include "vrnk/exceptions.h"
#include "platform/file.h"

namespace {

// Wraps one file handle with its name and a flag telling whether this object must close it. open
// sets all three, the reading, writing and seeking methods pass the handle to the platform layer,
// and raiseFileError turns their failures into a CXIO with a code, the file name and errno. The
// destructor closes a handle opened here, but not one passed in or copied. CUtlFileTemp adds a
// temporary file that is made, opened at once and optionally deleted with the object.
constexpr unsigned kAccessMask = 0x0003;
constexpr unsigned kShareMask = 0x0070;

// " Error: <err>", the tail of every file detail text.
CKZLString errorDetail(int err) {
  CKZLString text;
  text.Format(" Error: %d", err);
  return text;
}

[[noreturn]] void raiseVerification() { throw CXVerification(EH_CODE_5501); }

}  // namespace

CKZLFile::CKZLFile() : m_hFile(hFileNull), m_bCloseOnDelete(false) {}

CKZLFile::CKZLFile(int handle) : m_hFile(uint32_t(handle)), m_bCloseOnDelete(false) {}

CKZLFile::CKZLFile(const char* name, unsigned mode) : m_hFile(hFileNull), m_bCloseOnDelete(false) {
  // Qualified: a derived class's open must not run before its part is built.
  if (!CKZLFile::open(name, mode)) raiseFileError(EH_CODE_3001, 0);
}

// Shares the handle without the duty to close it, so the copy is usable only as long as the source
// keeps the file open.
CKZLFile::CKZLFile(const CKZLFile& other)
    : CKZLObject(other),
      m_hFile(other.m_hFile),
      m_bCloseOnDelete(false),
      m_strFileName(other.m_strFileName) {}

CKZLFile& CKZLFile::operator=(const CKZLFile& other) {
  if (this != &other) {
    m_hFile = other.m_hFile;
    m_bCloseOnDelete = false;
    m_strFileName = other.m_strFileName;
  }
  return *this;
}

CKZLFile::~CKZLFile() {
  if (m_hFile != hFileNull && m_bCloseOnDelete) {
    try {
      CKZLFile::close();
    } catch (...) {
    }
  }
  m_strFileName.Empty();
}

void CKZLFile::raiseFileError(const CKZLString& code, int err) const {
  CXIO error(code);
  error.appendMessage(CKZLString(" File specified: ") + m_strFileName + errorDetail(err));
  throw error;
}

unsigned char CKZLFile::open(const char* name, unsigned mode) {
  // A refused text mode returns 0 before the state is touched, so a file already open stays open.
  // The refusals further down return 0 after it was closed and the new name stored.
  if (mode & typeText) return 0;
  if (!name) raiseVerification();
  // A file this object opened before is closed, not leaked.
  if (m_hFile != hFileNull && m_bCloseOnDelete) CKZLFile::close();
  m_bCloseOnDelete = false;
  m_hFile = hFileNull;
  m_strFileName = name;

  const unsigned access = mode & kAccessMask;
  if (access == 3) return 0;
  if ((mode & kShareMask) > shareDenyNone) return 0;

  const platform::FileAccess how = access == modeRead    ? platform::FileAccess::read
                                   : access == modeWrite ? platform::FileAccess::write
                                                         : platform::FileAccess::readWrite;
  platform::FileCreation creation = platform::FileCreation::openExisting;
  if (mode & modeCreate)
    creation = (mode & modeNoTruncate) ? platform::FileCreation::openAlways
                                       : platform::FileCreation::createAlways;
  const int fd = platform::openFile(name, how, creation, !(mode & modeNoInherit));
  if (fd < 0) raiseFileError(EH_CODE_3001, platform::lastError());
  m_hFile = uint32_t(fd);
  m_bCloseOnDelete = true;
  return 1;
}

void CKZLFile::close() {
  bool failed = false;
  int err = 0;
  if (m_hFile != hFileNull) {
    failed = !platform::closeFile(int(m_hFile));
    err = platform::lastError();
  }
  // The handle is forgotten before the throw, so that a later close or the destructor does not
  // close the same number again, which the system may have given to another file.
  m_hFile = hFileNull;
  m_bCloseOnDelete = false;
  if (failed) raiseFileError(EH_CODE_3003, err);
}

void CKZLFile::abort() {
  if (m_hFile != hFileNull) platform::closeFile(int(m_hFile));
  m_hFile = hFileNull;
  m_bCloseOnDelete = false;
  m_strFileName.Empty();
}

uint32_t CKZLFile::privateSeek(int32_t offset, unsigned origin) {
  const int64_t pos = platform::seekFile(int(m_hFile), offset, int(origin));
  if (pos < 0) raiseFileError(EH_CODE_3001, platform::lastError());
  // Positions are 32-bit; a file beyond that is out of this class's reach.
  if (pos >= int64_t(UINT32_MAX)) raiseFileError(EH_CODE_3001, EOVERFLOW);
  return uint32_t(pos);
}

uint32_t CKZLFile::seek(int32_t offset, unsigned origin) { return privateSeek(offset, origin); }

uint32_t CKZLFile::getPosition() { return privateSeek(0, current); }

uint32_t CKZLFile::getLength() {
  // The pointer is put back with seekFile itself, because privateSeek takes a signed 32-bit
  // offset: a position of 3,000,000,000 would not fit.
  const uint32_t here = getPosition();
  const uint32_t length = privateSeek(0, end);
  if (platform::seekFile(int(m_hFile), here, begin) != int64_t(here))
    raiseFileError(EH_CODE_3008, platform::lastError());
  return length;
}

void CKZLFile::setLength(uint32_t n) {
  // The pointer moves to n, as the end of file is set where the pointer stands.
  const int64_t pos = platform::seekFile(int(m_hFile), int64_t(n), begin);
  if (pos < 0 || !platform::truncateFile(int(m_hFile), int64_t(n)))
    raiseFileError(EH_CODE_3001, platform::lastError());
}

uint32_t CKZLFile::read(void* buffer, unsigned n) {
  if (n == 0) return 0;
  if (!buffer) raiseVerification();
  // The count may be smaller than n and is returned as it is; only a negative result is an error.
  const int64_t got = platform::readFile(int(m_hFile), buffer, n);
  if (got < 0) raiseFileError(EH_CODE_3004, platform::lastError());
  return uint32_t(got);
}

void CKZLFile::write(const void* data, unsigned n) {
  if (n == 0) return;
  if (!data) raiseVerification();
  const int64_t put = platform::writeFile(int(m_hFile), data, n);
  if (put < 0) raiseFileError(EH_CODE_3005, platform::lastError());
  // Unlike in read, a partial transfer is a failure: 60 of 100 bytes written throws EH_CODE_3009.
  if (uint64_t(put) != n) raiseFileError(EH_CODE_3009, platform::lastError());
}

void CKZLFile::flush() {
  if (m_hFile == hFileNull) return;
  if (!platform::syncFile(int(m_hFile))) raiseFileError(EH_CODE_3010, platform::lastError());
}

CKZLString CKZLFile::getFileName() const { return m_strFileName; }

void CKZLFile::rename(const char* from, const char* to) {
  if (!from || !to) raiseVerification();
  if (!platform::renameFile(from, to)) {
    CXIO error(EH_CODE_3006);
    error.appendMessage(errorDetail(platform::lastError()));
    throw error;
  }
}

void CKZLFile::remove(const char* name) {
  if (!name) raiseVerification();
  if (!platform::removeFile(name)) {
    CXIO error(EH_CODE_3007);
    error.appendMessage(errorDetail(platform::lastError()));
    throw error;
  }
}

// Returns the path in a block from CKZLObject::malloc, which the caller must release with
// CKZLObject::free. The file itself is left in place, closed, for the caller to open and remove.
char* CKZLFile::CreateTempFile() {
  std::string dir = platform::tempDirectory();
  if (dir.empty()) dir = "./";
  std::string path;
  const int fd = platform::makeTempFile(dir, "VRN", path);
  if (fd < 0) raiseVerification();
  platform::closeFile(fd);
  char* name = static_cast<char*>(CKZLObject::malloc(path.size() + 1));
  if (!name) {
    platform::removeFile(path.c_str());
    raiseVerification();
  }
  std::memcpy(name, path.c_str(), path.size() + 1);
  return name;
}

CUtlFileTemp::CUtlFileTemp(bool deleteOnDestroy) : m_bDeleteOnDestroy(deleteOnDestroy) {
  char* name = CKZLFile::CreateTempFile();
  m_strTempName = name;
  CKZLObject::free(name);
  try {
    open();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the file is removed
    // here.
    if (m_bDeleteOnDestroy) platform::removeFile(m_strTempName);
    throw;
  }
}

CUtlFileTemp::~CUtlFileTemp() {
  try {
    // Closing comes before deleting and leaves the handle null, so the base destructor finds
    // nothing to close. Both steps swallow exceptions, as one leaving a destructor would end the
    // program.
    close();
  } catch (...) {
  }
  if (m_bDeleteOnDestroy) {
    try {
      remove(m_strTempName);
    } catch (...) {
    }
  }
}

void CUtlFileTemp::open() {
  // A plain 0 from the base open is turned into an exception too, so the constructor never leaves
  // behind an object without an open file.
  if (!CKZLFile::open(m_strTempName, modeReadWrite | shareDenyNone)) {
    CXIO error(EH_CODE_3002);
    error.appendMessage(CKZLString(" Temp file specified: ") + m_strTempName +
                        errorDetail(platform::lastError()));
    throw error;
  }
}

// CKZLStdioFile: a stdio stream on a CKZLFile handle. The streams are binary underneath; text
// streams translate line ends here, LF to CR LF on writing and CR LF to LF on reading.
#include <climits>
#include <cstring>

#include "vrnk/exceptions.h"
#include "vrnk/kzlfile.h"
#include "platform/file.h"

namespace {

// Lines are read in pieces of this many bytes.
constexpr int kLinePiece = 128;

[[noreturn]] void raiseVerification() { throw CXVerification(EH_CODE_5501); }

// The stream mode for the open flags: the letter from the creation and access bits, "+" when the
// stream must both read and write, then "b" or "t".
void streamModeText(unsigned mode, char out[4]) {
  const unsigned access = mode & 3;
  char letter;
  if (mode & CKZLFile::modeCreate)
    letter = (mode & CKZLFile::modeNoTruncate) ? 'a' : 'w';
  else
    letter = access == CKZLFile::modeWrite ? 'a' : 'r';
  int i = 0;
  out[i++] = letter;
  if (letter == 'r' ? access == CKZLFile::modeReadWrite : access != CKZLFile::modeWrite)
    out[i++] = '+';
  out[i++] = (mode & CKZLFile::typeBinary) ? 'b' : 't';
  out[i] = '\0';
}

// What the descriptor can carry of that mode: creation and truncation were done by the open, and a
// read-only descriptor can only be read.
void descriptorModeText(const char* streamMode, unsigned mode, char out[4]) {
  int i = 0;
  if ((mode & 3) == CKZLFile::modeRead) {
    out[i++] = 'r';
  } else {
    out[i++] = streamMode[0];
    if (streamMode[1] == '+') out[i++] = '+';
  }
  out[i++] = 'b';
  out[i] = '\0';
}

}  // namespace

CKZLStdioFile::CKZLStdioFile() : m_pStream(nullptr), m_bTextMode(false) {}

CKZLStdioFile::CKZLStdioFile(FILE* stream) : m_pStream(stream), m_bTextMode(false) {
  const int fd = platform::streamDescriptor(stream);
  m_hFile = fd < 0 ? hFileNull : uint32_t(fd);
}

CKZLStdioFile::CKZLStdioFile(const char* name, unsigned mode)
    : m_pStream(nullptr), m_bTextMode(false) {
  if (!open(name, mode)) raiseFileError(EH_CODE_3001, 0);
}

CKZLStdioFile::CKZLStdioFile(const CKZLStdioFile& other)
    : CKZLFile(other), m_pStream(other.m_pStream), m_bTextMode(other.m_bTextMode) {}

CKZLStdioFile& CKZLStdioFile::operator=(const CKZLStdioFile& other) {
  if (this != &other) {
    CKZLFile::operator=(other);
    m_pStream = other.m_pStream;
    m_bTextMode = other.m_bTextMode;
  }
  return *this;
}

CKZLStdioFile::~CKZLStdioFile() {
  if (m_pStream && m_bCloseOnDelete) {
    try {
      CKZLStdioFile::close();
    } catch (...) {
    }
  }
}

unsigned char CKZLStdioFile::open(const char* name, unsigned mode) {
  // A stream this object opened before is closed, not leaked; one wrapped from elsewhere is let go.
  if (m_pStream && m_bCloseOnDelete) {
    CKZLStdioFile::close();
  } else if (m_pStream) {
    m_pStream = nullptr;
    m_hFile = hFileNull;
    m_bCloseOnDelete = false;
  }
  if (!CKZLFile::open(name, mode & ~unsigned(typeText))) return 0;

  char streamMode[4];
  char fdMode[4];
  streamModeText(mode, streamMode);
  descriptorModeText(streamMode, mode, fdMode);
  m_pStream = platform::openStream(int(m_hFile), fdMode);
  if (!m_pStream) {
    CKZLFile::abort();
    return 0;
  }
  m_bTextMode = !(mode & typeBinary);
  return 1;
}

void CKZLStdioFile::close() {
  bool failed = false;
  int err = 0;
  if (m_pStream) {
    failed = std::fclose(m_pStream) != 0;
    err = platform::lastError();
  }
  m_hFile = hFileNull;
  m_bCloseOnDelete = false;
  m_pStream = nullptr;
  if (failed) raiseFileError(EH_CODE_3001, err);
}

void CKZLStdioFile::abort() {
  if (m_pStream && m_bCloseOnDelete) std::fclose(m_pStream);
  m_hFile = hFileNull;
  m_pStream = nullptr;
  m_bCloseOnDelete = false;
}

void CKZLStdioFile::flush() {
  if (m_pStream && std::fflush(m_pStream) != 0) raiseFileError(EH_CODE_3001, platform::lastError());
}

uint32_t CKZLStdioFile::seek(int32_t offset, unsigned origin) {
  if (!m_pStream) raiseVerification();
  if (origin > end || std::fseek(m_pStream, offset, int(origin)) != 0)
    raiseFileError(EH_CODE_3008, platform::lastError());
  return getPosition();
}

uint32_t CKZLStdioFile::getPosition() {
  if (!m_pStream) raiseVerification();
  const long pos = std::ftell(m_pStream);
  if (pos < 0 || pos >= long(UINT32_MAX)) raiseFileError(EH_CODE_3001, platform::lastError());
  return uint32_t(pos);
}

uint32_t CKZLStdioFile::readText(char* buffer, unsigned n) {
  unsigned done = 0;
  while (done < n) {
    const size_t got = std::fread(buffer + done, 1, n - done, m_pStream);
    if (got == 0) break;
    char* out = buffer + done;
    const char* in = out;
    const char* stop = out + got;
    for (; in < stop; ++in) {
      if (*in == '\r') {
        if (in + 1 < stop) {
          if (in[1] == '\n') continue;  // the LF that follows stands for the pair
        } else {
          // A CR at the end of what was read: the next byte decides.
          const int next = std::getc(m_pStream);
          if (next == '\n') {
            *out++ = '\n';
            continue;
          }
          if (next != EOF) std::ungetc(next, m_pStream);
        }
      }
      *out++ = *in;
    }
    done = unsigned(out - buffer);
  }
  return done;
}

uint32_t CKZLStdioFile::read(void* buffer, unsigned n) {
  if (n == 0) return 0;
  if (!buffer || !m_pStream) raiseVerification();
  const uint32_t got = m_bTextMode ? readText(static_cast<char*>(buffer), n)
                                   : uint32_t(std::fread(buffer, 1, n, m_pStream));
  if (got == 0 && !std::feof(m_pStream)) raiseFileError(EH_CODE_3004, platform::lastError());
  if (std::ferror(m_pStream)) {
    std::clearerr(m_pStream);
    raiseFileError(EH_CODE_3001, platform::lastError());
  }
  return got;
}

size_t CKZLStdioFile::writeText(const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const void* lf = std::memchr(data + done, '\n', n - done);
    const size_t run = lf ? size_t(static_cast<const char*>(lf) - (data + done)) : n - done;
    if (run && std::fwrite(data + done, 1, run, m_pStream) != run) break;
    done += run;
    if (!lf) break;
    if (std::fwrite("\r\n", 1, 2, m_pStream) != 2) break;
    ++done;
  }
  return done;
}

void CKZLStdioFile::write(const void* data, unsigned n) {
  if (n == 0) return;
  if (!data || !m_pStream) raiseVerification();
  const size_t put = m_bTextMode ? writeText(static_cast<const char*>(data), n)
                                 : std::fwrite(data, 1, n, m_pStream);
  if (put != n) raiseFileError(EH_CODE_3005, platform::lastError());
}

void CKZLStdioFile::writeString(const char* text) {
  if (!text || !m_pStream) raiseVerification();
  const size_t n = std::strlen(text);
  const size_t put = m_bTextMode ? writeText(text, n) : std::fwrite(text, 1, n, m_pStream);
  if (put != n) raiseFileError(EH_CODE_3001, platform::lastError());
}

// One line piece as the C line reader gives it, with the CR LF of text streams folded into LF.
// Null at end of file or on a read error.
static char* readLinePiece(FILE* stream, bool text, char* buffer, int n) {
  if (!std::fgets(buffer, n, stream)) return nullptr;
  if (!text) return buffer;
  const size_t len = std::strlen(buffer);
  if (len >= 2 && buffer[len - 2] == '\r' && buffer[len - 1] == '\n') {
    buffer[len - 2] = '\n';
    buffer[len - 1] = '\0';
  } else if (len >= 1 && buffer[len - 1] == '\r') {
    // The piece ended on a CR: a following LF belongs to it.
    const int next = std::getc(stream);
    if (next == '\n')
      buffer[len - 1] = '\n';
    else if (next != EOF)
      std::ungetc(next, stream);
  }
  return buffer;
}

char* CKZLStdioFile::readString(char* buffer, unsigned n) {
  if (!buffer || n == 0 || !m_pStream) raiseVerification();
  char* line = readLinePiece(m_pStream, m_bTextMode, buffer, int(n > INT_MAX ? INT_MAX : n));
  if (!line && !std::feof(m_pStream)) {
    std::clearerr(m_pStream);
    raiseFileError(EH_CODE_3004, platform::lastError());
  }
  return line;
}

unsigned char CKZLStdioFile::readString(CKZLString& line) {
  line.Empty();
  if (!m_pStream) raiseVerification();
  int length = 0;
  bool gotText = false;
  char* buffer = line.GetBuffer(kLinePiece);
  for (;;) {
    if (!readLinePiece(m_pStream, m_bTextMode, buffer + length, kLinePiece + 1)) {
      if (!std::feof(m_pStream)) {
        std::clearerr(m_pStream);
        line.ReleaseBuffer(length);
        raiseFileError(EH_CODE_3001, platform::lastError());
      }
      break;
    }
    gotText = true;
    const int piece = int(std::strlen(buffer + length));
    length += piece;
    if (piece < kLinePiece || buffer[length - 1] == '\n') break;
    line.ReleaseBuffer(length);
    buffer = line.GetBuffer(length + kLinePiece);
  }
  if (length > 0 && buffer[length - 1] == '\n') --length;
  line.ReleaseBuffer(length);
  // Any text read is a line, also a last one without line feed that filled its last piece.
  return gotText ? 1 : 0;
}

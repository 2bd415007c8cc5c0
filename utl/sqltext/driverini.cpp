// The driver support classes and the driver INI file: loading the file whole into blocks of the
// kernel's allocator, fetching a value by key from a line of its own, and releasing the blocks.
#include "vrnk/driverini.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "vrnk/exceptions.h"
#include "vrnk/kzlfile.h"

namespace {

// The variable naming the directory of the INI file.
constexpr const char* kPathVariable = "DRVINIPATH";
// Read access, others may read and write, text stream.
constexpr unsigned kOpenMode = CKZLFile::modeRead | CKZLFile::shareDenyNone;

// Characters that end a value; all but the line feed may stand between "=" and the value.
constexpr const char* kValueEnd = " \t\n\f\r\v";
constexpr const char* kValueLead = " \t\f\r\v";

bool hasEntries(const EngineInfo* engine) {
  return engine && engine->functionTable && engine->functionTable->pfnAlloc &&
         engine->functionTable->pfnFree;
}

// The path to open: fileName itself, or its base name in the directory DRVINIPATH names. False
// when the base name names no file of its own.
bool buildPath(const char* fileName, CKZLString& path) {
  const char* dir = std::getenv(kPathVariable);
  if (!dir || !*dir) {
    path = fileName;
    return true;
  }
  const char* slash = std::strrchr(fileName, '/');
  const char* base = slash ? slash + 1 : fileName;
  if (!*base || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) return false;
  path = dir;
  if (dir[std::strlen(dir) - 1] != '/') path += "/";
  path += base;
  return true;
}

// The start of the value on the first line that holds `key` followed by "=", null when no line
// does. Lines may be indented with blanks and tabs; so may the "=".
const char* findKeyValue(const char* text, const char* key, size_t keyLength) {
  for (const char* line = text; line; line = std::strchr(line, '\n')) {
    if (*line == '\n') ++line;
    const char* p = line + std::strspn(line, " \t");
    if (std::strncmp(p, key, keyLength) != 0) continue;
    p += keyLength;
    p += std::strspn(p, " \t");
    if (*p == '=') return p + 1;
  }
  return nullptr;
}

void toUpperAscii(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

}  // namespace

CUtlDriverEnv::~CUtlDriverEnv() = default;

CUtlRemoteDataInfo::~CUtlRemoteDataInfo() { CUtlRemoteDataInfo::cleanup(); }

void CUtlRemoteDataInfo::cleanup() { m_bNull = 0; }

void CUtlRemoteDataInfo::memberCopy(const CUtlRemoteDataInfo& other) { m_bNull = other.m_bNull; }

short sqlc_get_ini_file(EngineInfo* engine, unsigned char* fileName, parse_ini_struct** record) {
  if (!record) return 1;
  *record = nullptr;
  if (!hasEntries(engine) || !fileName) return 1;
  const FunctionTable& table = *engine->functionTable;

  void* block = nullptr;
  const int16_t status = table.pfnAlloc(&block, int32_t(sizeof(parse_ini_struct)));
  if (status != 0) return status;
  if (!block) return 1;
  parse_ini_struct* loaded = static_cast<parse_ini_struct*>(block);
  loaded->pszText = nullptr;
  loaded->pItem = nullptr;
  *record = loaded;

  CKZLString path;
  if (!buildPath(reinterpret_cast<const char*>(fileName), path)) return 0;

  CKZLStdioFile file;
  try {
    if (!file.open(path, kOpenMode)) return 0;
  } catch (CXObject&) {
    return 0;
  }
  // A directory opens too, but holds no text to read.
  if (!platform::isRegularFile(int(file))) return 0;

  // A failure here reaches the caller as CXIO; the record stays for sqlc_drop_ini_file.
  const uint32_t length = file.getLength();

  auto releaseAll = [&] {
    table.pfnFree(loaded->pszText);
    table.pfnFree(loaded);
    *record = nullptr;
  };
  // The text block's size must fit the allocation entry's signed 32-bit size.
  if (length >= uint32_t(INT32_MAX)) {
    releaseAll();
    return 1;
  }
  void* text = nullptr;
  const int16_t textStatus = table.pfnAlloc(&text, int32_t(length + 1));
  if (textStatus != 0) return textStatus;
  if (!text) return 1;
  loaded->pszText = static_cast<char*>(text);

  try {
    // Line ends arrive translated, so fewer bytes than the length may come.
    const uint32_t got = length ? file.read(loaded->pszText, length) : 0;
    loaded->pszText[got] = '\0';
    file.close();
  } catch (...) {
    releaseAll();
    return 1;
  }
  return 0;
}

short sqlc_fetch_ini_info(parse_ini_struct* record, unsigned char* output) {
  if (!record || !record->pItem || !record->pItem->pszKey || !record->pszText || !output) return 1;
  const IniItem& item = *record->pItem;
  char* text = record->pszText;
  const size_t keyLength = std::strlen(item.pszKey);
  if (!*text || keyLength == 0) return 1;

  toUpperAscii(text);
  const char* value = findKeyValue(text, item.pszKey, keyLength);
  if (!value) {
    const char* fallback = item.pszDefault ? item.pszDefault : "";
    std::memcpy(output, fallback, std::strlen(fallback) + 1);
    return 0;
  }
  value += std::strspn(value, kValueLead);
  if (!*value || *value == '\n') return 1;
  const size_t length = std::strcspn(value, kValueEnd);
  if (item.maxLength < 0 || length > size_t(item.maxLength)) return 1;
  std::memcpy(output, value, length);
  output[length] = '\0';
  return 0;
}

short sqlc_drop_ini_file(EngineInfo* engine, parse_ini_struct* record) {
  if (!record || !hasEntries(engine)) return 0;
  // The record goes with or without a text: one made for a missing file is released too.
  if (record->pszText) engine->functionTable->pfnFree(record->pszText);
  engine->functionTable->pfnFree(record);
  return 0;
}

// Services for the database driver modules the kernel loads: an error-text holder, a base for
// remote data values with a null indicator, and the driver INI file ("vrnkdrvr.ini"), loaded whole
// and searched by key. The INI functions take the kernel's engine record and draw every block from
// its function table's allocation entry, so that the driver and the kernel release them with the
// kernel's own allocator; they read the record and nothing else of the kernel, so the library needs
// no link to the information module. Nothing here logs or locks: a loaded file is used by one
// thread at a time.
//
// Calling order: sqlc_get_ini_file once, then for each wanted key set pItem and call
// sqlc_fetch_ini_info, then sqlc_drop_ini_file.
//
// The file: the first fetch turns the whole loaded text to upper case (ASCII a-z), values
// included, and it stays so. Kept: values in upper case too, because drivers may rely on the
// values as they have always been fetched (DriverIni.LoadedTextStaysUpperCaseAcrossFetches pins
// it).
//
// A key is found on a line of its own: at the start of the line (after blanks or tabs), then
// blanks or tabs, then "=", all on that line, as in "TIMEOUT = 30"; the first such line counts,
// so a key inside a longer key, inside a value or after ";" is never taken. The value is the
// first run of characters after the "=" and its blanks, on the same line, up to a blank, tab,
// form feed, vertical tab, carriage return or line end.
#pragma once

#include <cstdint>

#include "vrnk/dbrecords.h"
#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"

// A driver's last error text.
class VRNK_EXPORT CUtlDriverEnv : public virtual CKZLObject {
 public:
  CUtlDriverEnv() {}
  CUtlDriverEnv(const CUtlDriverEnv& other) : CKZLObject(other), m_errorMsg(other.m_errorMsg) {}
  CUtlDriverEnv& operator=(const CUtlDriverEnv& other) {
    m_errorMsg = other.m_errorMsg;
    return *this;
  }
  ~CUtlDriverEnv() override;

  CKZLString getErrorMsg() const { return m_errorMsg; }
  // Stores the text unless it is empty: an empty text keeps the last message.
  void setErrorMsg(const CKZLString& text) {
    if (!text.IsEmpty()) m_errorMsg = text;
  }

 protected:
  CKZLString m_errorMsg;
};

// The base of a driver's remote data values: a null indicator, 0 when the value is not null.
class VRNK_EXPORT CUtlRemoteDataInfo : public virtual CKZLObject {
 public:
  CUtlRemoteDataInfo() : m_bNull(0) {}
  CUtlRemoteDataInfo(const CUtlRemoteDataInfo& other) : CKZLObject(other), m_bNull(other.m_bNull) {}
  CUtlRemoteDataInfo& operator=(const CUtlRemoteDataInfo& other) {
    if (this != &other) memberCopy(other);
    return *this;
  }
  // Clears the indicator.
  ~CUtlRemoteDataInfo() override;

  unsigned char isNull() const { return m_bNull; }
  void setNull(const unsigned char& value) { m_bNull = value; }

 protected:
  // Clears the indicator; a derived value releases its own parts too.
  virtual void cleanup();
  // Copies the indicator; a derived value copies its own parts too.
  virtual void memberCopy(const CUtlRemoteDataInfo& other);

  unsigned char m_bNull;
};

extern "C" {

// One value a driver asks for; the driver owns it and its texts.
struct IniItem {
  const char* pszKey;      // in upper case
  const char* pszDefault;  // returned when the key is absent; null counts as ""
  int16_t maxLength;       // longest value taken, in characters
};

// A loaded file, in a block of the engine's allocation entry.
struct parse_ini_struct {
  char* pszText;   // the file's text, NUL-terminated, in its own block; null when no file was read
  IniItem* pItem;  // the item the next fetch looks for; set by the driver
};

// Loads the file into a new record at *record. When DRVINIPATH names a directory (a non-empty
// value), the file is taken from it under the base name of fileName (the text after its last "/");
// otherwise fileName is opened as it is. Returns 0 when loaded, and 0 with a record whose pszText
// is null when there is no such regular file or it cannot be opened (or DRVINIPATH is used and the
// base name is empty, "." or ".."); the status of the allocation entry when it fails (the record
// stays when only the text could not be had); 1 when reading fails or the file is too large, and
// for a null argument or an engine without allocation and release entries (*record is then null,
// or untouched when record itself is null). A failure to take the file's length raises CXIO, with
// *record holding a record without text.
VRNK_EXPORT short sqlc_get_ini_file(EngineInfo* engine, unsigned char* fileName,
                                    parse_ini_struct** record);

// Writes the value of the record's current item, NUL-terminated, into output, which holds at
// least maxLength + 1 bytes and the default's length + 1. Returns 0 with the value, or with the
// default when no line holds the key; 1, leaving output unchanged, when the record, its item, the
// item's key or the text is missing, the key or the text is empty, the key's line has no value
// after its "=", or the value is longer than maxLength.
VRNK_EXPORT short sqlc_fetch_ini_info(parse_ini_struct* record, unsigned char* output);

// Releases the record and its text through the engine's release entry; a null record does
// nothing. Returns 0. The caller's pointer to the record is left as it was.
VRNK_EXPORT short sqlc_drop_ini_file(EngineInfo* engine, parse_ini_struct* record);

}  // extern "C"

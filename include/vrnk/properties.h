// CProperties: key/value pairs kept as "key=value" text lines, loaded from and stored to a file
// that may carry a checksum line and be enciphered as a whole with CKZLBlowfish.
// CPropertiesSet: the sections of an INI-style text ("[name]" followed by key/value lines), one
// CProperties per section; read-only. Both are used by one thread at a time.
#pragma once

#include "vrnk/export.h"
#include "vrnk/kzlfile.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/ptrarray.h"
#include "vrnk/superstring.h"

class VRNK_EXPORT CProperties : public CKZLObject {
 public:
  // Longest file text read, and longest text stored enciphered (the file then has at most 4096
  // bytes).
  static constexpr int kMaxFileBytes = 4096;
  static constexpr int kMaxEncipheredText = 4095;

  CProperties();
  CProperties(const CProperties& other);
  CProperties& operator=(const CProperties& other);
  ~CProperties() override;

  // Replaces every pair by those of `text`: "key=value" lines (CR LF or LF). Keys may repeat. A
  // "checksum=<n>" line is not kept: when n is not 0 and differs from the signed byte sum of the
  // values, the object ends up empty. Returns 1. Kept: 1 with an empty object on a checksum
  // mismatch, because callers may rely on telling a damaged file by its missing pairs.
  int load(const CKZLString& text);
  // Reads at most kMaxFileBytes from the file's position; with a key the bytes are deciphered
  // first (a trailing part shorter than a block stays as read) and the text ends at the first
  // zero byte. Returns 1.
  int load(CKZLFile& file, const char* key);
  // Opens the file for reading and loads it; 0 when the file cannot be read. Only a regular file
  // (or a link to one) is read: a FIFO or a device is refused at once, never waited on.
  int loadFile(const CKZLString& path, const char* key);
  // Empties the object.
  void clear();

  // The text of the pairs, each line ended by CR LF; with a key a last line "checksum=<n>\n".
  // The text itself is not enciphered here.
  void store(CKZLString& out, const char* key) const;
  // Writes the text, enciphered with the key when one is given. With a key, a text of more than
  // kMaxEncipheredText bytes returns 0 and writes nothing. Returns 1.
  int store(CKZLFile& file, const char* key) const;
  // Replaces the file at `path` with the stored text. The old file stays as it was when the text
  // is refused or writing fails: the text goes to a new file beside it, renamed over the old one.
  // A symbolic link is written through to its target, which must be a regular file this process
  // may write; an existing file keeps its mode and (where the system allows) its owner, a new one
  // gets mode 0600. Returns store's result, or 0 when the file cannot be written.
  int storeFile(const CKZLString& path, const char* key) const;

  // The keys in file order; returns their count.
  int getKeyList(CKZLSuperstring& list) const;
  // The value of the first key equal to `key` ignoring case: 1 and `value` set, else 0 and
  // `value` left alone.
  int get(const CKZLString& key, CKZLString& value) const;
  // The value as a decimal integer (leading blanks and a sign allowed, ends at the first
  // non-digit, no digits give 0, out-of-range values give the nearest int).
  int get(const CKZLString& key, int& value) const;
  // The value's comma-separated items in order into `list` (emptied first), empty items left out.
  int get(const CKZLString& key, CKZLSuperstring& list) const;

  // Appends a pair; an existing pair with the same key stays and is found first. CXMemory "1502"
  // when the object holds 32,767 pairs already or memory is exhausted (also from load).
  void put(const CKZLString& key, const CKZLString& value);
  void put(const CKZLString& key, int value);
  void put(const CKZLString& key, const CKZLSuperstring& list);

 protected:
  // Removes trailing white space in place, never the first character; returns `text`.
  static char* deleteTrailingBlanks(char* text);

 private:
  // Appends a pair; CXMemory "1502" when the lists cannot take it (at most 32,767 pairs).
  void append(const CKZLString& key, const CKZLString& value);

  CKZLString m_text;
  CKZLSuperstring m_keys;
  CKZLSuperstring m_values;
};

class VRNK_EXPORT CPropertiesSet : public virtual CKZLObject {
 public:
  // Longest section file read.
  static constexpr int kMaxFileBytes = 32766;

  CPropertiesSet();
  // Reads the section file at `path` (see deserializePath).
  CPropertiesSet(const CKZLString& path, const char* key);
  ~CPropertiesSet() override;

  // Writing is not offered: CXNoSupport "1007".
  virtual void serialize(const CKZLString& path);
  // Opens the file and reads it with the file form of deserialize; 0 when anything fails. Only a
  // regular file (or a link to one) is read: a FIFO or a device is refused at once.
  virtual int deserializePath(const CKZLString& path, int append, const char* key);
  // Adds the sections of `text`, after dropping the present ones unless `append`. Returns 1.
  virtual int deserialize(const CKZLString& text, int append);
  // A file over kMaxFileBytes raises CXVerification "5501" (" INI file too large"); otherwise its
  // text is read. Section files are plain text: `key` is not used.
  virtual int deserialize(CKZLFile& file, int append, const char* key);

  // The section names in file order; returns their count.
  virtual int getSectionList(CKZLSuperstring& list);
  // The keys of a section and their count; 0 without such a section.
  virtual int getKeyList(const CKZLString& section, CKZLSuperstring& list);
  // CProperties::get in the first section named `section` (ignoring case); 0 without one.
  virtual int get(const CKZLString& section, const CKZLString& key, CKZLSuperstring& list);
  virtual int get(const CKZLString& section, const CKZLString& key, int& value);
  virtual int get(const CKZLString& section, const CKZLString& key, CKZLString& value);
  // Drops every section.
  virtual void clear();
  // Writing is not offered: CXNoSupport "1007".
  virtual void put(const CKZLString& section, const CKZLString& key, const CKZLSuperstring& list);
  virtual void put(const CKZLString& section, const CKZLString& key, int value);
  virtual void put(const CKZLString& section, const CKZLString& key, const CKZLString& value);

 protected:
  virtual CProperties* findSection(const CKZLString& name);

 private:
  CPropertiesSet(const CPropertiesSet&) = delete;
  CPropertiesSet& operator=(const CPropertiesSet&) = delete;

  CKZLSuperstring m_names;
  CKZLPtrArray m_sections;  // owned CProperties*, parallel to m_names
};

// The referential-integrity trigger toolkit offered to the kernel and driver modules: TRGTRENTRY,
// a doubly linked list of coded entries that holds a parsed referential-integrity definition;
// pickers that walk such a list and pick out its parts; builders that write SQL fragments from a
// key record (Attr); and the functions that create a trigger file and write text to it with CR LF
// line ends. The caller drives the whole and joins the fragments with its own text. The fragments
// name the trigger's pseudo-tables "deleted" and "inserted".
//
// Every name that a picker hands out for splicing (trigger, file, entity and attribute names,
// trigger keys) and every name a builder splices must be a plain identifier, optionally qualified:
// ASCII letters, digits, '_', '$' and '#', starting with a letter or '_', in one or more parts
// joined by '.'. A picker that meets another name writes an empty text and returns null; a builder
// writes an empty output and returns -1 (as it does when memory runs out). Output buffers are the
// caller's and must hold what is written. Nothing here locks; a list is used by one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrnk/export.h"

// Op codes of list entries, by what the pickers do with them.
enum : short {
  TRG_OP_ACTION_1 = 1,  // referential-integrity actions; the text names the action
  TRG_OP_ACTION_2 = 2,
  TRG_OP_ACTION_3 = 3,
  TRG_OP_RI_TYPE = 4,   // "CASCADE ", "SET NULL ", "PREVENT " or "DO NOTHING "
  TRG_OP_ENTITY_1 = 5,  // entity (table) names of the definition
  TRG_OP_ENTITY_2 = 6,
  TRG_OP_ATTRIBUTE = 8,  // attribute (column) name
  TRG_OP_DERIVATION = 10,
  TRG_OP_ATT_TYPE = 30,     // decimal number
  TRG_OP_OPEN = 40,         // '('
  TRG_OP_CLOSE = 41,        // ')'
  TRG_OP_STAR = 42,         // '*'
  TRG_OP_TYPE_LENGTH = 46,  // decimal number
  TRG_OP_TYPE_LENGTH_END = 47,
  TRG_OP_VALIDATION = 48,
  TRG_OP_PREVENT_FLAG = 50,  // decimal number
  TRG_OP_TRIGGER_KEYS = 54,  // pairs of key names, each name followed by "+"
  TRG_OP_TRIGGER_NAME = 55,  // also the trigger file's name
  TRG_OP_RI_END = 100,       // end of one definition
  TRG_OP_LIST_END = 101,
};

// Referential-integrity types that GetRiType reports.
enum : unsigned short {
  TRG_RI_NONE = 0,
  TRG_RI_CASCADE = 1,
  TRG_RI_SET_NULL = 2,
  TRG_RI_PREVENT = 3,
  TRG_RI_DO_NOTHING = 4,
};

// One entry of a definition list. The first entry of a list (the head) serves as the list: its
// tail link names the last entry; every other entry's tail link names the entry itself. Entries
// live in the library's counted allocator, their texts are DPAlloc blocks the entry owns.
class VRNK_EXPORT TRGTRENTRY {
 public:
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // An entry holding textSize zero bytes of text (none when textSize is 0 or less), linked to
  // nothing.
  TRGTRENTRY(short opCode, short textSize);
  // Unlinks the entry from its list (DeleteEntry on itself); a head hands the list over to the
  // entry that followed it.
  virtual ~TRGTRENTRY();
  // Entries own their texts and links: they are not copied.
  TRGTRENTRY(const TRGTRENTRY&) = delete;
  TRGTRENTRY& operator=(const TRGTRENTRY&) = delete;

  // Frees the entry's text and unlinks it from its list, keeping the list's head and tail links
  // right; the entry object stays for its owner to delete. Returns -1 for a null entry, else 0.
  virtual short DeleteEntry(TRGTRENTRY* entry);

  // Appends a new entry holding a copy of text (null counts as "") at the end of this entry's
  // list. Returns null.
  void* AddEntry(short opCode, unsigned char* text);
  // Inserts a new entry right after this entry. Returns null.
  void* InsertEntry(short opCode, unsigned char* text);
  // Inserts a new entry right after `after`; a null `after` creates nothing. Returns null.
  void* InsertEntry(TRGTRENTRY* after, short opCode, unsigned char* text);
  // Deletes every entry after this one, from the last backwards; this entry ends the list.
  void DeleteAll();

  // Sets the entry's op code and text (null counts as ""); the text buffer grows to length + 2
  // bytes when the old text is shorter. Returns the entry; null for a null entry, or when memory
  // for the text is exhausted (the entry then stays as it was).
  TRGTRENTRY* ReplaceTreeEntry(TRGTRENTRY* entry, short opCode, unsigned char* text);
  TRGTRENTRY* ReplaceTreeEntry(short opCode, unsigned char* text);

  // The op code; -1 for a null entry.
  short GetTreeEntryOpCode(TRGTRENTRY* entry) const;
  short GetTreeEntryOpCode() const { return m_opCode; }
  // The text (null for an entry made without one, or for a null entry).
  char* GetTreeEntryStr(TRGTRENTRY* entry) const;
  char* GetTreeEntryStr() const { return m_pStr; }

  TRGTRENTRY* GetFirst() const { return m_pFirst; }
  TRGTRENTRY* GetLast() const { return m_pLast; }
  TRGTRENTRY* GetNext() const { return m_pNext; }
  TRGTRENTRY* GetPrev() const { return m_pPrev; }

 private:
  // A new entry holding a copy of text; null when memory is exhausted.
  static TRGTRENTRY* make(short opCode, const unsigned char* text);
  // The head of the list this entry belongs to.
  TRGTRENTRY* head();
  // Links `entry` in right after `after`, keeping the head's tail link right.
  static void linkAfter(TRGTRENTRY* after, TRGTRENTRY* entry);

  short m_opCode;
  char* m_pStr;
  TRGTRENTRY* m_pLast;
  TRGTRENTRY* m_pFirst;
  TRGTRENTRY* m_pPrev;
  TRGTRENTRY* m_pNext;
};

// The key record the builders read. The caller fills it; pKeys holds the key columns of the
// record's entity and pOtherKeys the matching columns of the other entity, pair by pair, each list
// ended by a null pointer (at most 12 pairs). Layout: 32 pointer-sized slots (128 bytes on a
// 32-bit build).
struct Attr {
  void* reserved0;
  char* pEntName;  // the record's entity (table) name
  char* pAttName;  // an attribute (column) name compared with the keys
  void* reserved1[5];
  char* pKeys[12];
  char* pOtherKeys[12];
};
static_assert(sizeof(Attr) == 32 * sizeof(void*), "Attr keeps its 32 slots");
static_assert(sizeof(void*) != 4 || sizeof(Attr) == 128, "Attr is 128 bytes on a 32-bit build");

// Open flags and permission bits that FilOpen takes, in the C runtime's numbering that the
// drivers use. Only the access bits matter: the file is always created anew for reading and
// writing.
enum : short {
  TRG_O_RDONLY = 0x0000,
  TRG_O_WRONLY = 0x0001,
  TRG_O_RDWR = 0x0002,
  TRG_O_APPEND = 0x0008,
  TRG_O_CREAT = 0x0100,
  TRG_O_TRUNC = 0x0200,
  TRG_O_EXCL = 0x0400,
  TRG_O_TEXT = 0x4000,
  TRG_O_BINARY = static_cast<short>(0x8000),
};
enum : unsigned short {
  TRG_S_IWRITE = 0x0080,
  TRG_S_IREAD = 0x0100,
};

extern "C" {

// ---- pickers ---------------------------------------------------------------------------------
// Each walks the next links from `entry` (which is examined itself) and returns the entry where it
// stopped, or null when the list ended first (outputs then stay as they were). Text outputs are
// caller buffers; number outputs are unsigned 16-bit.

// Stops at 101 (writes "") or 55 (writes the trigger name).
VRNK_EXPORT TRGTRENTRY* GetTriggerName(TRGTRENTRY* entry, unsigned char* name);
// Stops at 101 (writes ""), 100 (writes nothing) or 55 (writes the name as the file name).
VRNK_EXPORT TRGTRENTRY* GetFileName(TRGTRENTRY* entry, unsigned char* name);
// Stops at 101 (writes "", code unchanged) or 1, 2, 3 (code = the op code, text = the entry's).
VRNK_EXPORT TRGTRENTRY* GetRiAction(TRGTRENTRY* entry, unsigned char* text, unsigned short* code);
// Stops at 101 (writes "") or 4: a text of "CASCADE ", "SET NULL ", "PREVENT " or "DO NOTHING "
// gives type 1 to 4 and the text; any other text gives type 0, "" and null.
VRNK_EXPORT TRGTRENTRY* GetRiType(TRGTRENTRY* entry, unsigned char* text, unsigned short* type);
// Stops at 8 or 101 (writes "") or 5, 6 (writes the entity name).
VRNK_EXPORT TRGTRENTRY* GetEntName(TRGTRENTRY* entry, unsigned char* name);
// Stops at 30, 42 or 101 (writes "") or 8 (writes the attribute name).
VRNK_EXPORT TRGTRENTRY* GetAttName(TRGTRENTRY* entry, unsigned char* name);
// Stops at 5, 6, 10, 46 or 101 (0) or 30 (the text's decimal value).
VRNK_EXPORT TRGTRENTRY* GetAttType(TRGTRENTRY* entry, unsigned short* type);
// Stops at 5, 6, 10, 47 or 101 (0) or 46 (the text's decimal value).
VRNK_EXPORT TRGTRENTRY* GetTypeLength(TRGTRENTRY* entry, unsigned short* length);
// Stops at 54 (0) or 50 (the text's decimal value); does not stop at 101.
VRNK_EXPORT TRGTRENTRY* GetAttPreventFlg(TRGTRENTRY* entry, unsigned short* flag);
// Stops at 4, 5, 6, 10, 48, 100 or 101 (writes "") or 54 (writes the key text).
VRNK_EXPORT TRGTRENTRY* GetTrgKeys(TRGTRENTRY* entry, unsigned char* keys);
// Returns the derivation entry (10); null when 4, 5, 6, 48, 100 or 101 comes first.
VRNK_EXPORT TRGTRENTRY* GetAttDerivation(TRGTRENTRY* entry);
// Returns the validation entry (48); null when 4, 5, 6, 100 or 101 comes first.
VRNK_EXPORT TRGTRENTRY* GetAttValidation(TRGTRENTRY* entry);
// Return the first entry of op code 1, 2, 3, 5, 6, 40, 100 or 101 (both skip the same way).
VRNK_EXPORT TRGTRENTRY* SkipAttDerivation(TRGTRENTRY* entry);
VRNK_EXPORT TRGTRENTRY* SkipAttValidation(TRGTRENTRY* entry);
// Returns the first entry of op code 100 or 101.
VRNK_EXPORT TRGTRENTRY* Goto_RIEnd(TRGTRENTRY* entry);

// ---- builders --------------------------------------------------------------------------------

// Appends " " and text to the SQL buffer.
VRNK_EXPORT void CopyToSqlBufr(unsigned char* buffer, unsigned char* text);
// Appends the join conditions of the groups of six entries that begin at entry (op code 41 or 42;
// columns in the third and sixth): " \r\n           where q1.c1 = q2.c2", then
// " \r\n           and ..." for each further group. Returns the first entry that opens no group;
// null at the end of the list, and null with the buffer untouched when a group is incomplete or a
// name is not plain.
VRNK_EXPORT TRGTRENTRY* BuildWhereClause(unsigned char* buffer, TRGTRENTRY* entry,
                                         unsigned char* q1, unsigned char* q2);
// From the first entry of op code 40, 41 or 42: its text to fourth, the next entry's to third;
// then the same from the next such entry to second and first. Returns 0; -1, writing nothing, when
// the list ends first or a name (third, first) is not plain.
VRNK_EXPORT short getEntities(TRGTRENTRY* entry, unsigned char* first, unsigned char* second,
                              unsigned char* third, unsigned char* fourth);
// Splits keys (pairs "a+b+...", in place: each "+" becomes a NUL) into the record's pKeys and
// pOtherKeys (a to pKeys with entity code 5, else to pOtherKeys). The pointers point into keys,
// which must outlive the record's use. Returns 0; -1, leaving both lists empty and keys as it was,
// for more than 12 pairs, an incomplete pair or a name that is not plain.
VRNK_EXPORT short MakeAttributeKeys(Attr* record, unsigned char* keys, unsigned short entityCode);
// Key comparisons joined by "\r\n                 and ". Direction 1: "ent.other = q.key",
// else "otherEnt.key = q.other".
VRNK_EXPORT short BinaryOperation(Attr record, Attr other, unsigned char* output,
                                  unsigned char* qualifier, unsigned char direction);
// Group-by list: "otherEnt.other, " then q (when the key is pAttName) or ent, "." and the key.
VRNK_EXPORT short GroupbyOperation(Attr record, Attr other, unsigned char* output,
                                   unsigned char* qualifier);
// "deleted.k != inserted.k" for each key, joined by " OR \r\n        ".
VRNK_EXPORT short MakeFirstIfStmt(Attr record, unsigned char* output);
// "k = NULL" for each key, joined by ",\r\n             ".
VRNK_EXPORT short MakeSetNullStmt(Attr record, unsigned char* output);
// "k = q.other" for each key, joined by ",\r\n                 ".
VRNK_EXPORT short UpdatedGuys(Attr record, unsigned char* output, unsigned char* qualifier);
// The 0-based index of the first key equal to pAttName when entityCode is 5; 255 otherwise or when
// none is.
VRNK_EXPORT short CmpAttrWithKeys(Attr record, unsigned short entityCode);
// 1 when the text holds an ASCII letter, else 0.
VRNK_EXPORT short CheckFnName(unsigned char* text);

// ---- trigger files ---------------------------------------------------------------------------

// Creates the trigger file anew, empty, for reading and writing, and returns its descriptor; -1
// when it cannot be created. An existing file that opens with the given flags is deleted first.
// The file is created only as a new plain file: the last part of name must be a file name (not
// empty, "." or ".."), and a link or other file left in its place is never followed or reused.
VRNK_EXPORT short FilOpen(unsigned char* name, short flags, unsigned short permission);
VRNK_EXPORT void FilClose(short descriptor);
// Writes text, turning each bare line feed into CR LF, and empties the caller's text. Returns null;
// write errors are not reported.
VRNK_EXPORT void* WriteToFile(short descriptor, unsigned char* text);

}  // extern "C"

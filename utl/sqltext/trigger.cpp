// The referential-integrity trigger toolkit: the TRGTRENTRY list, its pickers, the SQL fragment
// builders and the trigger file functions.
#include "vrnk/trigger.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "vrnk/kzlmem.h"
#include "plainname.h"
#include "vrnk/varbuffer.h"

namespace {

using vrnk::trigger::isPlainName;

// Null is read as the empty text, so callers can measure and copy the result without a test.
const char* textOf(const unsigned char* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Key text of a trigger: names each followed by "+", the last "+" optional.
bool isPlainKeyText(const char* keys) {
  // Null is refused, but an empty text passes. "A+B+" passes because the piece after the last '+'
  // may be empty, while "A++B" fails on the empty piece in the middle.
  if (!keys) return false;
  for (const char* piece = keys;;) {
    const char* plus = std::strchr(piece, '+');
    if (!plus) return *piece == 0 || isPlainName(piece);
    if (!isPlainName(piece, size_t(plus - piece))) return false;
    piece = plus + 1;
  }
}

// The caller's buffer must have room for the whole text and its NUL, as no size is passed. A null
// buffer means the caller does not want the text, and memmove allows source and target to overlap.
void copyOut(unsigned char* out, const char* text) {
  if (!out) return;
  const char* source = text ? text : "";
  std::memmove(out, source, std::strlen(source) + 1);
}

void setOut(unsigned short* out, unsigned short value) {
  if (out) *out = value;
}

bool isOneOf(short op, std::initializer_list<short> codes) {
  for (short code : codes) {
    if (op == code) return true;
  }
  return false;
}

// The C runtime's reading of leading decimal digits, kept within 32 bits, cut to 16 bits.
unsigned short decimalValue(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Digits stop counting once the value has reached the 32-bit limit, so the 64-bit value cannot
    // overflow however long the text is.
    if (value < INT32_MAX) value = value * 10 + (*text - '0');
  }
  if (value > INT32_MAX) value = INT32_MAX;
  // Only the low 16 bits remain: "70000" gives 4464 and "-1" gives 65535.
  return static_cast<unsigned short>(static_cast<int32_t>(negative ? -value : value));
}

// A DPAlloc copy of text in a buffer of its length + 2 bytes; null when memory is exhausted.
char* copyText(const char* text) {
  const size_t length = std::strlen(text);
  // Keeps the cast below from shortening the size, which would allocate a block smaller than the
  // copy needs.
  if (length + 2 > UINT32_MAX) return nullptr;
  void* block = nullptr;
  if (DPAlloc(&block, uint32_t(length + 2)) != 0 || !block) return nullptr;
  std::memcpy(block, text, length + 1);
  return static_cast<char*>(block);
}

}  // namespace

// ---- TRGTRENTRY -------------------------------------------------------------------------------

void* TRGTRENTRY::operator new(size_t size) noexcept {
  // Because this operator is noexcept, a null from it makes the new expression yield null without
  // running the constructor. That is why make() tests the pointer.
  return size > UINT32_MAX ? nullptr : KZLmemAlloc(uint32_t(size));
}

void TRGTRENTRY::operator delete(void* block) noexcept { KZLmemFree(block); }

// A new entry is a list of one, so it is its own last entry. Later, m_pLast is kept up to date on
// the head alone; reach it through head(). If the text buffer cannot be allocated, m_pStr stays
// null.
TRGTRENTRY::TRGTRENTRY(short opCode, short textSize)
    : m_opCode(opCode), m_pStr(nullptr), m_pLast(this), m_pFirst(this), m_pPrev(nullptr), m_pNext(nullptr) {
  if (textSize > 0) {
    void* block = nullptr;
    if (DPAlloc(&block, uint32_t(textSize)) == 0) m_pStr = static_cast<char*>(block);
  }
}

// Deleting an entry that is still linked also takes it out of its list and joins its neighbours.
TRGTRENTRY::~TRGTRENTRY() { DeleteEntry(this); }

// Text size 0 keeps the constructor from allocating a buffer that the copy would then replace. The
// caller gets an unlinked entry, or null when either allocation fails.
TRGTRENTRY* TRGTRENTRY::make(short opCode, const unsigned char* text) {
  TRGTRENTRY* entry = new TRGTRENTRY(opCode, 0);
  if (!entry) return nullptr;
  entry->m_pStr = copyText(textOf(text));
  if (!entry->m_pStr) {
    delete entry;
    return nullptr;
  }
  return entry;
}

TRGTRENTRY* TRGTRENTRY::head() {
  TRGTRENTRY* entry = this;
  while (entry->m_pPrev) entry = entry->m_pPrev;
  return entry;
}

// The entry takes over the old successor before after->m_pNext is overwritten; in the other order
// the rest of the list would be lost. When there is no successor, the entry is the new tail and
// the head must record it.
void TRGTRENTRY::linkAfter(TRGTRENTRY* after, TRGTRENTRY* entry) {
  entry->m_pPrev = after;
  entry->m_pNext = after->m_pNext;
  if (after->m_pNext) {
    after->m_pNext->m_pPrev = entry;
  } else {
    after->head()->m_pLast = entry;
  }
  after->m_pNext = entry;
}

// Frees the text and unlinks the entry but does not release the entry object itself, which the
// caller still has to delete. Returns -1 for null, otherwise 0.
short TRGTRENTRY::DeleteEntry(TRGTRENTRY* entry) {
  if (!entry) return -1;
  if (entry->m_pStr) {
    DPFree(entry->m_pStr);
    entry->m_pStr = nullptr;
  }
  TRGTRENTRY* prev = entry->m_pPrev;
  TRGTRENTRY* next = entry->m_pNext;
  if (prev && next) {
    prev->m_pNext = next;
    next->m_pPrev = prev;
  } else if (prev) {
    // The tail leaves, so the head's m_pLast has to move back to the entry before it.
    prev->m_pNext = nullptr;
    prev->head()->m_pLast = prev;
  } else if (next) {
    // The head leaves: the entry that followed it heads the rest of the list.
    next->m_pPrev = nullptr;
    // The new head inherits the record of the tail: when A leaves A, B, C, B takes over C. If the
    // old head still named itself, the new head starts from itself.
    next->m_pLast = entry->m_pLast != entry ? entry->m_pLast : next;
  }
  // The entry becomes a list of one again with no text, so the second call, made by the destructor
  // when the entry is deleted later, finds nothing to free or unlink.
  entry->m_pPrev = nullptr;
  entry->m_pNext = nullptr;
  entry->m_pLast = entry;
  return 0;
}

// Appends at the end of the whole list, whichever entry it is called on. The result is null on
// success as well as on failure, so it tells the caller nothing.
void* TRGTRENTRY::AddEntry(short opCode, unsigned char* text) {
  TRGTRENTRY* entry = make(opCode, text);
  if (!entry) return nullptr;
  TRGTRENTRY* first = head();
  // m_pLast is only a starting point; the walk after it goes on to the real end should the record
  // lag behind.
  TRGTRENTRY* last = first->m_pLast;
  while (last->m_pNext) last = last->m_pNext;
  entry->m_pPrev = last;
  last->m_pNext = entry;
  first->m_pLast = entry;
  return nullptr;
}

void* TRGTRENTRY::InsertEntry(short opCode, unsigned char* text) { return InsertEntry(this, opCode, text); }

// Places the new entry directly behind the given one. As with AddEntry, null comes back in every
// case.
void* TRGTRENTRY::InsertEntry(TRGTRENTRY* after, short opCode, unsigned char* text) {
  if (!after) return nullptr;  // an entry linked to nothing could never be reached or freed
  TRGTRENTRY* entry = make(opCode, text);
  if (entry) linkAfter(after, entry);
  return nullptr;
}

// Deletes the entries behind this one, from the tail backwards; this entry and those before it
// stay.
void TRGTRENTRY::DeleteAll() {
  TRGTRENTRY* last = this;
  while (last->m_pNext) last = last->m_pNext;
  while (last != this) {
    TRGTRENTRY* prev = last->m_pPrev;
    // Each entry is detached before its delete, so the destructor sees a list of one and does not
    // walk back to the head for every entry.
    prev->m_pNext = nullptr;
    last->m_pPrev = nullptr;
    last->m_pLast = last;
    delete last;
    last = prev;
  }
  // This entry is now the tail, and the record of that belongs to the head, which may be another
  // entry.
  head()->m_pLast = this;
}

// The buffer is reused only when the present text is at least as long as the new one. The test
// uses the text's length, not the buffer's size: "abc" replaced by "ab" and then by "abc"
// allocates again.
TRGTRENTRY* TRGTRENTRY::ReplaceTreeEntry(TRGTRENTRY* entry, short opCode, unsigned char* text) {
  if (!entry) return nullptr;
  const char* source = textOf(text);
  const size_t length = std::strlen(source);
  if (!entry->m_pStr || std::strlen(entry->m_pStr) < length) {
    // The copy is made before the old text is freed, so when memory runs out the entry keeps both
    // its text and its code.
    char* fresh = copyText(source);
    if (!fresh) return nullptr;
    if (entry->m_pStr) DPFree(entry->m_pStr);
    entry->m_pStr = fresh;
  } else {
    std::memmove(entry->m_pStr, source, length + 1);  // the text may lie in this very buffer
  }
  entry->m_opCode = opCode;
  return entry;
}

TRGTRENTRY* TRGTRENTRY::ReplaceTreeEntry(short opCode, unsigned char* text) {
  return ReplaceTreeEntry(this, opCode, text);
}

// Looks at its argument and not at this entry; null gives -1.
short TRGTRENTRY::GetTreeEntryOpCode(TRGTRENTRY* entry) const { return entry ? entry->m_opCode : short(-1); }

char* TRGTRENTRY::GetTreeEntryStr(TRGTRENTRY* entry) const { return entry ? entry->m_pStr : nullptr; }

// ---- pickers ----------------------------------------------------------------------------------

namespace {

// A picker that hands out a name: at a code of `nameCodes` the entry's text when it is a plain
// name, else "" and null; at a code of `emptyCodes`, "".
TRGTRENTRY* pickName(TRGTRENTRY* entry, unsigned char* out, std::initializer_list<short> nameCodes,
                     std::initializer_list<short> emptyCodes, bool (*plain)(const char*) = isPlainName) {
  // The search includes the entry passed in. To go on after a hit, the caller must pass the
  // successor of the returned entry, or it gets the same one again.
  for (; entry; entry = entry->GetNext()) {
    const short op = entry->GetTreeEntryOpCode();
    if (isOneOf(op, emptyCodes)) {
      copyOut(out, "");
      return entry;
    }
    if (isOneOf(op, nameCodes)) {
      if (!plain(entry->GetTreeEntryStr())) {
        copyOut(out, "");
        return nullptr;
      }
      copyOut(out, entry->GetTreeEntryStr());
      return entry;
    }
  }
  // The list ran out without any of the codes; unlike a refused name, this leaves the output
  // untouched.
  return nullptr;
}

// A picker that reads a number: at `valueCode` the text's decimal value, at a code of `zeroCodes`
// 0.
TRGTRENTRY* pickNumber(TRGTRENTRY* entry, unsigned short* out, short valueCode,
                       std::initializer_list<short> zeroCodes) {
  for (; entry; entry = entry->GetNext()) {
    const short op = entry->GetTreeEntryOpCode();
    if (op == valueCode) {
      // An entry without text counts as 0. A caller that must tell a read 0 from a stop at one of
      // the zero codes has to look at the code of the returned entry.
      setOut(out, decimalValue(entry->GetTreeEntryStr()));
      return entry;
    }
    if (isOneOf(op, zeroCodes)) {
      setOut(out, 0);
      return entry;
    }
  }
  return nullptr;
}

TRGTRENTRY* findFirst(TRGTRENTRY* entry, std::initializer_list<short> codes) {
  for (; entry; entry = entry->GetNext()) {
    if (isOneOf(entry->GetTreeEntryOpCode(), codes)) return entry;
  }
  return nullptr;
}

}  // namespace

extern "C" {

TRGTRENTRY* GetTriggerName(TRGTRENTRY* entry, unsigned char* name) {
  return pickName(entry, name, {TRG_OP_TRIGGER_NAME}, {TRG_OP_LIST_END});
}

TRGTRENTRY* GetFileName(TRGTRENTRY* entry, unsigned char* name) {
  // The trigger name is also the file name; only a plain name (no path) comes out as one.
  TRGTRENTRY* stop = findFirst(entry, {TRG_OP_TRIGGER_NAME, TRG_OP_RI_END, TRG_OP_LIST_END});
  // At the end of an RI block the entry is returned with the name buffer untouched.
  if (!stop || stop->GetTreeEntryOpCode() == TRG_OP_RI_END) return stop;
  // The stop is already a trigger name or the list end, so GetTriggerName decides on it at once,
  // including the plain-name check.
  return GetTriggerName(stop, name);
}

// The number handed out is the entry's own code. At the list end the text is emptied but the
// number is left as it was.
TRGTRENTRY* GetRiAction(TRGTRENTRY* entry, unsigned char* text, unsigned short* code) {
  for (; entry; entry = entry->GetNext()) {
    const short op = entry->GetTreeEntryOpCode();
    if (op == TRG_OP_LIST_END) {
      copyOut(text, "");
      return entry;
    }
    if (isOneOf(op, {TRG_OP_ACTION_1, TRG_OP_ACTION_2, TRG_OP_ACTION_3})) {
      setOut(code, static_cast<unsigned short>(op));
      copyOut(text, entry->GetTreeEntryStr());
      return entry;
    }
  }
  return nullptr;
}

// The texts must match exactly, including the trailing blank: "PREVENT " has index 2 and gives
// type 3, while "PREVENT" without the blank gives TRG_RI_NONE, an empty text and null.
TRGTRENTRY* GetRiType(TRGTRENTRY* entry, unsigned char* text, unsigned short* type) {
  static const char* const kTypes[] = {"CASCADE ", "SET NULL ", "PREVENT ", "DO NOTHING "};
  for (; entry; entry = entry->GetNext()) {
    const short op = entry->GetTreeEntryOpCode();
    if (op == TRG_OP_LIST_END) {
      copyOut(text, "");
      return entry;
    }
    if (op == TRG_OP_RI_TYPE) {
      const char* found = entry->GetTreeEntryStr() ? entry->GetTreeEntryStr() : "";
      for (unsigned short n = 0; n < 4; ++n) {
        if (std::strcmp(found, kTypes[n]) == 0) {
          setOut(type, static_cast<unsigned short>(n + 1));
          copyOut(text, found);
          return entry;
        }
      }
      setOut(type, TRG_RI_NONE);
      copyOut(text, "");
      return nullptr;
    }
  }
  return nullptr;
}

// An attribute met before any entity ends the search with an empty name, so a caller cannot run
// past the attributes into a later entity.
TRGTRENTRY* GetEntName(TRGTRENTRY* entry, unsigned char* name) {
  return pickName(entry, name, {TRG_OP_ENTITY_1, TRG_OP_ENTITY_2}, {TRG_OP_ATTRIBUTE, TRG_OP_LIST_END});
}

TRGTRENTRY* GetAttName(TRGTRENTRY* entry, unsigned char* name) {
  return pickName(entry, name, {TRG_OP_ATTRIBUTE}, {TRG_OP_ATT_TYPE, TRG_OP_STAR, TRG_OP_LIST_END});
}

// Meeting the next entity, a derivation or a length first means that no type was found on the way,
// which is reported as 0.
TRGTRENTRY* GetAttType(TRGTRENTRY* entry, unsigned short* type) {
  return pickNumber(
      entry, type, TRG_OP_ATT_TYPE,
      {TRG_OP_ENTITY_1, TRG_OP_ENTITY_2, TRG_OP_DERIVATION, TRG_OP_TYPE_LENGTH, TRG_OP_LIST_END});
}

TRGTRENTRY* GetTypeLength(TRGTRENTRY* entry, unsigned short* length) {
  return pickNumber(
      entry, length, TRG_OP_TYPE_LENGTH,
      {TRG_OP_ENTITY_1, TRG_OP_ENTITY_2, TRG_OP_DERIVATION, TRG_OP_TYPE_LENGTH_END, TRG_OP_LIST_END});
}

// Only the trigger keys stop this search. Without them or a flag it runs to the end of the list
// and returns null, leaving the flag unset.
TRGTRENTRY* GetAttPreventFlg(TRGTRENTRY* entry, unsigned short* flag) {
  return pickNumber(entry, flag, TRG_OP_PREVENT_FLAG, {TRG_OP_TRIGGER_KEYS});
}

// Uses the key-text check because a plain name may not contain the '+' that separates the keys.
TRGTRENTRY* GetTrgKeys(TRGTRENTRY* entry, unsigned char* keys) {
  return pickName(entry, keys, {TRG_OP_TRIGGER_KEYS},
                  {TRG_OP_RI_TYPE, TRG_OP_ENTITY_1, TRG_OP_ENTITY_2, TRG_OP_DERIVATION, TRG_OP_VALIDATION,
                   TRG_OP_RI_END, TRG_OP_LIST_END},
                  isPlainKeyText);
}

// The other codes only bound the search; reaching one of them first gives null, so a derivation
// behind the next entity is not taken for this one's.
TRGTRENTRY* GetAttDerivation(TRGTRENTRY* entry) {
  TRGTRENTRY* stop = findFirst(entry, {TRG_OP_DERIVATION, TRG_OP_RI_TYPE, TRG_OP_ENTITY_1, TRG_OP_ENTITY_2,
                                       TRG_OP_VALIDATION, TRG_OP_RI_END, TRG_OP_LIST_END});
  return stop && stop->GetTreeEntryOpCode() == TRG_OP_DERIVATION ? stop : nullptr;
}

// A derivation does not stop this search, whereas a validation stops the one for derivations. The
// derivation is therefore expected before the validation.
TRGTRENTRY* GetAttValidation(TRGTRENTRY* entry) {
  TRGTRENTRY* stop = findFirst(entry, {TRG_OP_VALIDATION, TRG_OP_RI_TYPE, TRG_OP_ENTITY_1, TRG_OP_ENTITY_2,
                                       TRG_OP_RI_END, TRG_OP_LIST_END});
  return stop && stop->GetTreeEntryOpCode() == TRG_OP_VALIDATION ? stop : nullptr;
}

// If the entry passed in already has one of these codes it is returned as is, so the call does not
// move on from it.
TRGTRENTRY* SkipAttDerivation(TRGTRENTRY* entry) {
  return findFirst(entry, {TRG_OP_ACTION_1, TRG_OP_ACTION_2, TRG_OP_ACTION_3, TRG_OP_ENTITY_1,
                           TRG_OP_ENTITY_2, TRG_OP_OPEN, TRG_OP_RI_END, TRG_OP_LIST_END});
}

TRGTRENTRY* SkipAttValidation(TRGTRENTRY* entry) { return SkipAttDerivation(entry); }

// The list end is returned when no RI end comes first; the caller has to check the code to know
// which it got.
TRGTRENTRY* Goto_RIEnd(TRGTRENTRY* entry) { return findFirst(entry, {TRG_OP_RI_END, TRG_OP_LIST_END}); }

}  // extern "C"

// SQL fragments of referential-integrity triggers, built from definition lists and key records.
// Each builder checks every name it splices before it writes anything, so a refused name leaves
// no partial text behind.
#include <cstring>
#include <initializer_list>
#include <string>

#include "plainname.h"
#include "vrnk/trigger.h"

namespace {

using vrnk::trigger::isPlainName;

// MakeAttributeKeys can fill all 12 slots and then leaves no null behind them, so a loop over the
// keys needs this bound as well as the null test.
constexpr int kMaxKeys = 12;

const char* textOf(const unsigned char* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Replaces the output's text; a null output is refused.
short finish(unsigned char* output, const std::string& text) {
  // No capacity is passed in, so the caller must provide room for the text and its terminator.
  if (!output) return -1;
  std::memcpy(output, text.c_str(), text.size() + 1);
  return 0;
}

short refuse(unsigned char* output) {
  if (output) output[0] = 0;
  return -1;
}

// Runs a builder's fill over a fresh text and hands the text out, or refuses (empty output, -1)
// when the fill refuses or memory runs out: no exception leaves these C entry points.
template <typename Fill>
short build(unsigned char* output, Fill fill) {
  // The fill may append some pairs before it meets a bad name; that text lives only in the local
  // string and is dropped on refusal. A fill that finds no keys succeeds with an empty text and 0.
  try {
    std::string text;
    if (!fill(text)) return refuse(output);
    return finish(output, text);
  } catch (...) {
    return refuse(output);
  }
}

bool allPlain(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (!isPlainName(name)) return false;
  }
  return true;
}

// Appends "a.b = c.d" for two qualified columns that are plain names; false when one is not.
bool comparison(std::string& out, const char* q1, const char* c1, const char* q2, const char* c2) {
  if (!allPlain({q1, c1, q2, c2})) return false;
  out.append(q1).append(".").append(c1).append(" = ").append(q2).append(".").append(c2);
  return true;
}

}  // namespace

extern "C" {

// Appends a space and then the text. The space is written even when the text is null or empty, so
// "abc" becomes "abc ".
void CopyToSqlBufr(unsigned char* buffer, unsigned char* text) {
  if (!buffer) return;
  char* end = reinterpret_cast<char*>(buffer) + std::strlen(reinterpret_cast<char*>(buffer));
  const char* source = textOf(text);
  // Measured before the space goes in, because the space overwrites the buffer's terminator.
  const size_t length = std::strlen(source);
  end[0] = ' ';
  std::memmove(end + 1, source, length + 1);
}

// Consumes groups of six entries, each starting at a close or star entry, and appends one
// comparison per group: "where q1.A = q2.B", then "and q1.C = q2.D". Returns the first entry that
// starts no group, so the caller can go on from there. Null means a refusal, but also a list that
// ended right after its last group.
TRGTRENTRY* BuildWhereClause(unsigned char* buffer, TRGTRENTRY* entry, unsigned char* q1, unsigned char* q2) {
  try {
    std::string clause;
    bool first = true;
    while (entry &&
           (entry->GetTreeEntryOpCode() == TRG_OP_CLOSE || entry->GetTreeEntryOpCode() == TRG_OP_STAR)) {
      // Counted from 0, entry 2 holds the column for q1 and entry 5 the one for q2; the opcodes of
      // entries 1 to 5 are not looked at.
      TRGTRENTRY* group[6] = {entry};
      for (int k = 1; k < 6; ++k) {
        group[k] = group[k - 1]->GetNext();
        if (!group[k]) return nullptr;  // the list ends inside the group
      }
      clause += first ? " \r\n           where" : " \r\n           and";
      clause += ' ';
      if (!comparison(clause, reinterpret_cast<const char*>(q1), group[2]->GetTreeEntryStr(),
                      reinterpret_cast<const char*>(q2), group[5]->GetTreeEntryStr())) {
        return nullptr;
      }
      first = false;
      entry = group[5]->GetNext();
    }
    // The buffer is touched only here, after the last group has passed, so a refusal halfway
    // leaves it as it was. With a null buffer the groups are still checked and skipped.
    if (buffer && !clause.empty()) {
      char* end = reinterpret_cast<char*>(buffer) + std::strlen(reinterpret_cast<char*>(buffer));
      std::memcpy(end, clause.c_str(), clause.size() + 1);
    }
    return entry;
  } catch (...) {
    return nullptr;  // out of memory: nothing written
  }
}

// Finds two pairs, each a marker entry and the entry right after it, and hands them out in
// reverse: for markers M1, M2 followed by N1, N2, first gets N2, second M2, third N1 and fourth
// M1.
short getEntities(TRGTRENTRY* entry, unsigned char* first, unsigned char* second, unsigned char* third,
                  unsigned char* fourth) {
  auto isMarker = [](TRGTRENTRY* e) {
    const short op = e->GetTreeEntryOpCode();
    return op == TRG_OP_OPEN || op == TRG_OP_CLOSE || op == TRG_OP_STAR;
  };
  TRGTRENTRY* found[4] = {};
  for (int pair = 0; pair < 2; ++pair) {
    while (entry && !isMarker(entry)) entry = entry->GetNext();
    if (!entry || !entry->GetNext()) return -1;
    found[2 * pair] = entry;
    found[2 * pair + 1] = entry->GetNext();
    // Steps over the name too, so a name entry is never taken for the next marker.
    entry = entry->GetNext()->GetNext();
  }
  // Only the two names are checked; the markers' strings are copied as they stand. A failure up to
  // here leaves the outputs untouched.
  if (!isPlainName(found[1]->GetTreeEntryStr()) || !isPlainName(found[3]->GetTreeEntryStr())) return -1;
  auto copy = [](unsigned char* out, TRGTRENTRY* e) {
    if (!out) return;
    const char* text = e->GetTreeEntryStr() ? e->GetTreeEntryStr() : "";
    std::memmove(out, text, std::strlen(text) + 1);
  };
  copy(fourth, found[0]);
  copy(third, found[1]);
  copy(second, found[2]);
  copy(first, found[3]);
  return 0;
}

// Splits "a+b+c+d" into pairs. For TRG_OP_ENTITY_1 pKeys becomes a, c and pOtherKeys b, d; for
// other codes the two lists swap. The record points into the caller's text, which must therefore
// outlive it.
short MakeAttributeKeys(Attr* record, unsigned char* keys, unsigned short entityCode) {
  if (!record) return -1;
  // Cleared before any check, so a refused text leaves no stale keys and the unused slots end the
  // builders' loops.
  for (int i = 0; i < kMaxKeys; ++i) record->pKeys[i] = record->pOtherKeys[i] = nullptr;
  if (!keys) return -1;
  // Find the names first; the text is cut only once every pair is known to be sound.
  char* text = reinterpret_cast<char*>(keys);
  char* names[2 * kMaxKeys];
  int count = 0;
  for (char* piece = text; *piece;) {
    char* plus = std::strchr(piece, '+');
    const size_t length = plus ? size_t(plus - piece) : std::strlen(piece);
    // The count is tested before the name is stored, so a 25th name is refused rather than written
    // past the array.
    if (count == 2 * kMaxKeys || !isPlainName(piece, length)) return -1;
    names[count++] = piece;
    if (!plus) break;
    piece = plus + 1;
  }
  if (count % 2 != 0) return -1;  // a pair without its second name
  // Each '+' becomes the terminator of the name before it. A single trailing '+', as in "a+b+",
  // adds no name and is cut too.
  for (char* plus = std::strchr(text, '+'); plus; plus = std::strchr(plus + 1, '+')) *plus = 0;
  for (int pair = 0; pair < count / 2; ++pair) {
    char* a = names[2 * pair];
    char* b = names[2 * pair + 1];
    record->pKeys[pair] = entityCode == TRG_OP_ENTITY_1 ? a : b;
    record->pOtherKeys[pair] = entityCode == TRG_OP_ENTITY_1 ? b : a;
  }
  return 0;
}

// Joins one comparison per key pair with "and". Direction 1 gives record.pEntName.pOtherKeys[i] =
// qualifier.pKeys[i]; other values give other.pEntName.pKeys[i] = qualifier.pOtherKeys[i].
short BinaryOperation(Attr record, Attr other, unsigned char* output, unsigned char* qualifier,
                      unsigned char direction) {
  const char* q = reinterpret_cast<const char*>(qualifier);
  return build(output, [&](std::string& text) {
    for (int i = 0; i < kMaxKeys && record.pKeys[i]; ++i) {
      if (i > 0) text += "\r\n                 and ";
      const bool ok = direction == 1
                          ? comparison(text, record.pEntName, record.pOtherKeys[i], q, record.pKeys[i])
                          : comparison(text, other.pEntName, record.pKeys[i], q, record.pOtherKeys[i]);
      if (!ok) return false;
    }
    return true;
  });
}

short GroupbyOperation(Attr record, Attr other, unsigned char* output, unsigned char* qualifier) {
  const char* q = reinterpret_cast<const char*>(qualifier);
  return build(output, [&](std::string& text) {
    for (int i = 0; i < kMaxKeys && record.pKeys[i]; ++i) {
      const char* key = record.pKeys[i];
      // The key that equals the record's own attribute is qualified by the caller's qualifier, the
      // others by the record's entity name.
      const char* owner = record.pAttName && std::strcmp(key, record.pAttName) == 0 ? q : record.pEntName;
      if (!allPlain({other.pEntName, record.pOtherKeys[i], owner, key})) return false;
      if (i > 0) text += ", ";
      text.append(other.pEntName).append(".").append(record.pOtherKeys[i]).append(", ");
      text.append(owner).append(".").append(key);
    }
    return true;
  });
}

// Builds a test that holds when some key changed: keys a and b give "deleted.a != inserted.a OR
// deleted.b != inserted.b", with a line break after the OR.
short MakeFirstIfStmt(Attr record, unsigned char* output) {
  return build(output, [&](std::string& text) {
    for (int i = 0; i < kMaxKeys && record.pKeys[i]; ++i) {
      const char* key = record.pKeys[i];
      if (!isPlainName(key)) return false;
      if (i > 0) text += " OR \r\n        ";
      text.append("deleted")
          .append(".")
          .append(key)
          .append(" != ")
          .append("inserted")
          .append(".")
          .append(key);
    }
    return true;
  });
}

short MakeSetNullStmt(Attr record, unsigned char* output) {
  return build(output, [&](std::string& text) {
    // The loop runs on pOtherKeys but writes pKeys; MakeAttributeKeys fills both lists pair by
    // pair, so they have the same length.
    for (int i = 0; i < kMaxKeys && record.pOtherKeys[i]; ++i) {
      if (!isPlainName(record.pKeys[i])) return false;
      if (i > 0) text += ",\r\n             ";
      text.append(record.pKeys[i]).append(" = NULL");
    }
    return true;
  });
}

// Builds an assignment list: pairs a, b and c, d with qualifier q give "a = q.b, c = q.d", with a
// line break after the comma.
short UpdatedGuys(Attr record, unsigned char* output, unsigned char* qualifier) {
  const char* q = reinterpret_cast<const char*>(qualifier);
  return build(output, [&](std::string& text) {
    for (int i = 0; i < kMaxKeys && record.pKeys[i]; ++i) {
      if (!allPlain({record.pKeys[i], q, record.pOtherKeys[i]})) return false;
      if (i > 0) text += ",\r\n                 ";
      text.append(record.pKeys[i]).append(" = ").append(q).append(".").append(record.pOtherKeys[i]);
    }
    return true;
  });
}

// Returns the index, 0 to 11, of the key that equals the record's attribute, case included. 255
// lies outside that range and stands for no match, a null attribute or another entity code.
short CmpAttrWithKeys(Attr record, unsigned short entityCode) {
  if (entityCode != TRG_OP_ENTITY_1 || !record.pAttName) return 255;
  for (int i = 0; i < kMaxKeys && record.pKeys[i]; ++i) {
    if (std::strcmp(record.pKeys[i], record.pAttName) == 0) return short(i);
  }
  return 255;
}

// Returns 1 as soon as one ASCII letter turns up anywhere, so "12a" gives 1 while "123", an empty
// text and null give 0.
short CheckFnName(unsigned char* text) {
  if (!text) return 0;
  for (const unsigned char* p = text; *p; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) return 1;
  }
  return 0;
}

}  // extern "C"

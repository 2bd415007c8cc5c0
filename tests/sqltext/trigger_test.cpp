// The trigger toolkit: list links and ownership, the pickers over a definition list, the
// fragment builders (text exactly as the drivers join it, and SQLite's acceptance of it for a
// small parent/child schema), refused names, and the trigger files.
#include "vrnk/trigger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "vrnk/kzlmem.h"
#include "testutil.h"

namespace {

// Removes const merely to fit the toolkit's signatures. Functions that change their text in place,
// such as MakeAttributeKeys and WriteToFile, must be given writable storage and not a literal.
unsigned char* us(const char* text) { return reinterpret_cast<unsigned char*>(const_cast<char*>(text)); }

// A definition list built from (op code, text) pairs; the head carries the first pair.
class DefinitionList {
 public:
  // Needs at least one pair, because the first is read unconditionally. An entry made with size 0
  // has no text, so the head gets its own through ReplaceTreeEntry; the others are appended
  // through the head, which knows the tail.
  explicit DefinitionList(std::initializer_list<std::pair<short, const char*>> entries) {
    auto it = entries.begin();
    head_ = new TRGTRENTRY(it->first, 0);
    head_->ReplaceTreeEntry(it->first, us(it->second));
    for (++it; it != entries.end(); ++it) head_->AddEntry(it->first, us(it->second));
  }
  // DeleteAll frees the entries behind the head but leaves the head itself usable, so the head
  // needs its own delete.
  ~DefinitionList() {
    head_->DeleteAll();
    delete head_;
  }
  TRGTRENTRY* head() const { return head_; }
  // The n-th entry, from 0.
  TRGTRENTRY* at(int n) const {
    // Gives null when n lies past the end. The list still owns the entry, though a test may delete
    // it, since a destroyed entry unlinks itself.
    TRGTRENTRY* e = head_;
    while (n-- > 0 && e) e = e->GetNext();
    return e;
  }

 private:
  TRGTRENTRY* head_;
};

// A missing text shows up as "<null>", which keeps it apart from an empty one.
std::vector<std::string> textsOf(TRGTRENTRY* head) {
  std::vector<std::string> got;
  for (TRGTRENTRY* e = head; e; e = e->GetNext())
    got.emplace_back(e->GetTreeEntryStr() ? e->GetTreeEntryStr() : "<null>");
  return got;
}

// The list read backwards from its tail must be the list read forwards.
void expectLinked(TRGTRENTRY* head) {
  std::vector<TRGTRENTRY*> forward;
  for (TRGTRENTRY* e = head; e; e = e->GetNext()) forward.push_back(e);
  // A failed ASSERT leaves this helper alone; the calling test carries on.
  ASSERT_FALSE(forward.empty());
  EXPECT_EQ(head->GetLast(), forward.back());
  EXPECT_EQ(head->GetPrev(), nullptr);
  std::vector<TRGTRENTRY*> backward;
  // Each entry goes in at the front, so a sound list gives the same order as the forward walk.
  // Pointers are compared, not texts, so two entries with equal text cannot hide a wrong link.
  for (TRGTRENTRY* e = head->GetLast(); e; e = e->GetPrev()) backward.insert(backward.begin(), e);
  EXPECT_EQ(forward, backward);
  // GetFirst answers with the entry it is called on, wherever that stands, so it cannot be used to
  // find the head from the middle of a list.
  for (TRGTRENTRY* e : forward) EXPECT_EQ(e->GetFirst(), e);
}

// ---- list ---------------------------------------------------------------------------------------

TEST(TriggerList, AddDeleteAllAddAgain) {
  // The baseline for the leak check; the inner block makes sure the head is destroyed before the
  // count is taken again.
  const uint32_t before = KZLmemBytesInUse();
  {
    TRGTRENTRY head(55, 0);
    EXPECT_EQ(head.GetLast(), &head);
    // The result is null although the entry was added, so it says nothing about success.
    EXPECT_EQ(head.AddEntry(5, us("A")), nullptr);
    head.AddEntry(6, us("B"));
    EXPECT_EQ(std::string(head.GetLast()->GetTreeEntryStr()), "B");
    expectLinked(&head);
    // The tail has to return to the head here. Otherwise the next AddEntry would link behind an
    // entry that has been freed.
    head.DeleteAll();
    EXPECT_EQ(head.GetLast(), &head);
    EXPECT_EQ(head.GetNext(), nullptr);
    head.AddEntry(8, us("C"));
    EXPECT_EQ(textsOf(head.GetNext()), std::vector<std::string>{"C"});
    expectLinked(&head);
    head.DeleteAll();
  }
  EXPECT_EQ(KZLmemBytesInUse(), before);
}

TEST(TriggerList, Inserts) {
  DefinitionList list({{1, "h"}, {2, "a"}, {3, "b"}});
  TRGTRENTRY* b = list.at(2);
  // The call goes to the last entry, yet the tail that has to move is the one the head reports.
  b->InsertEntry(4, us("after b"));  // after the last: the new entry is the last
  EXPECT_EQ(std::string(list.head()->GetLast()->GetTreeEntryStr()), "after b");
  // This form inserts behind the entry passed in, not behind the one it is called on.
  list.head()->InsertEntry(list.at(1), 5, us("after a"));  // inside: linked both ways
  EXPECT_EQ(std::string(b->GetPrev()->GetTreeEntryStr()), "after a");
  list.head()->InsertEntry(6, us("after h"));
  EXPECT_EQ(textsOf(list.head()), (std::vector<std::string>{"h", "after h", "a", "after a", "b", "after b"}));
  expectLinked(list.head());
  // Inserting after no entry creates nothing.
  const uint32_t before = KZLmemBytesInUse();
  // The unchanged byte count shows that the position is checked without leaving an entry or a text
  // behind.
  EXPECT_EQ(list.head()->InsertEntry(nullptr, 7, us("lost")), nullptr);
  EXPECT_EQ(KZLmemBytesInUse(), before);
}

TEST(TriggerList, DeleteEntryKeepsTheLinksRight) {
  DefinitionList list({{1, "h"}, {2, "a"}, {3, "b"}, {4, "c"}});
  TRGTRENTRY* a = list.at(1);
  TRGTRENTRY* c = list.at(3);
  EXPECT_EQ(list.head()->DeleteEntry(nullptr), -1);
  // DeleteEntry unlinks the entry and frees its text, but the object stays with the caller. That
  // is why its text and back link can still be read as null afterwards.
  EXPECT_EQ(list.head()->DeleteEntry(c), 0);  // the last: the head's tail moves back
  EXPECT_EQ(c->GetTreeEntryStr(), nullptr);
  EXPECT_EQ(c->GetPrev(), nullptr);
  delete c;                                   // its owner frees it; the text is not freed twice
  EXPECT_EQ(list.head()->DeleteEntry(a), 0);  // inside: its neighbours are joined
  delete a;
  EXPECT_EQ(textsOf(list.head()), (std::vector<std::string>{"h", "b"}));
  expectLinked(list.head());
  // Appending after both removals proves that the tail now rests on "b".
  list.head()->AddEntry(5, us("d"));
  EXPECT_EQ(textsOf(list.head()), (std::vector<std::string>{"h", "b", "d"}));
  expectLinked(list.head());
}

// An entry that is destroyed while still linked leaves no link to itself behind: a list whose
// last entry went this way still appends safely (the sanitizer run would see a stale tail).
TEST(TriggerList, DestroyingALinkedEntry) {
  DefinitionList list({{1, "h"}, {2, "a"}, {3, "b"}});
  // Traced through: h, a, b loses its tail and becomes h, a; the append gives h, a, c; deleting
  // "a" from the middle must then join h and c both ways.
  delete list.at(2);
  list.head()->AddEntry(4, us("c"));
  delete list.at(1);
  EXPECT_EQ(textsOf(list.head()), (std::vector<std::string>{"h", "c"}));
  expectLinked(list.head());
}

// A head that is removed hands the rest of the list over to the entry that followed it.
TEST(TriggerList, RemovingTheHead) {
  // Built by hand because DefinitionList would delete its stored head a second time.
  auto* head = new TRGTRENTRY(1, 0);
  head->AddEntry(2, us("a"));
  head->AddEntry(3, us("b"));
  TRGTRENTRY* a = head->GetNext();
  delete head;
  // The new head must have no back link, and its GetLast must already reach "b", or the append
  // below would lose entries.
  expectLinked(a);
  a->AddEntry(4, us("c"));
  EXPECT_EQ(textsOf(a), (std::vector<std::string>{"a", "b", "c"}));
  a->DeleteAll();
  delete a;
}

// An entry or text that cannot be allocated is simply not added; nothing is half linked.
TEST(TriggerList, FailedAllocationsAddNothing) {
  const uint32_t before = KZLmemBytesInUse();
  for (long n = 0; n < 8; ++n) {
    // Stands on the stack and has no text, so it uses up none of the n allocations granted next.
    TRGTRENTRY head(1, 0);
    // Lets n allocations succeed and fails those after them; -1 switches the failures off again,
    // which has to happen before the checks allocate memory of their own.
    vrnk::testing::failAllocationsAfter(n);
    for (int i = 0; i < 4; ++i) head.AddEntry(2, us("text"));
    head.InsertEntry(3, us("inserted"));
    vrnk::testing::failAllocationsAfter(-1);
    int count = 0;
    for (TRGTRENTRY* e = head.GetNext(); e; e = e->GetNext()) {
      ++count;
      EXPECT_NE(e->GetTreeEntryStr(), nullptr);
    }
    // An entry takes two allocations, one for itself and one for its text. With n = 3 the first
    // entry is complete and the second gets no text, so it must be given back: 3 / 2 = 1. The
    // limit of 5 stands for four appends and one insert.
    EXPECT_EQ(count, std::min<long>(n / 2, 5)) << n;
    expectLinked(&head);
    head.DeleteAll();
  }
  EXPECT_EQ(KZLmemBytesInUse(), before);
}

TEST(TriggerList, TextsAndReplacement) {
  // A size gives the entry an empty text at once, while size 0 leaves it with none at all. The two
  // cases read differently: "" against null.
  TRGTRENTRY sized(30, 8);
  ASSERT_NE(sized.GetTreeEntryStr(), nullptr);
  EXPECT_EQ(std::string(sized.GetTreeEntryStr()), "");
  TRGTRENTRY bare(30, 0);
  EXPECT_EQ(bare.GetTreeEntryStr(), nullptr);
  EXPECT_EQ(bare.GetTreeEntryStr(nullptr), nullptr);
  // The forms that take an entry work on that entry instead of the receiver; for null they give -1
  // as the code and null as the text.
  EXPECT_EQ(bare.GetTreeEntryOpCode(nullptr), -1);
  EXPECT_EQ(bare.GetTreeEntryOpCode(&sized), 30);
  EXPECT_EQ(bare.ReplaceTreeEntry(nullptr, 1, us("x")), nullptr);

  EXPECT_EQ(bare.ReplaceTreeEntry(46, us("12345")), &bare);
  // Kept to tell from the address whether a replacement reused the buffer. Three characters fit
  // where five were, ten do not.
  const char* buffer = bare.GetTreeEntryStr();
  EXPECT_EQ(bare.GetTreeEntryOpCode(), 46);
  bare.ReplaceTreeEntry(47, us("123"));  // shorter: the buffer stays
  EXPECT_EQ(bare.GetTreeEntryStr(), buffer);
  EXPECT_EQ(std::string(bare.GetTreeEntryStr()), "123");
  bare.ReplaceTreeEntry(47, us("1234567890"));  // longer: a new buffer
  EXPECT_NE(bare.GetTreeEntryStr(), buffer);
  EXPECT_EQ(std::string(bare.GetTreeEntryStr()), "1234567890");
  // The source lies inside the buffer being replaced: offset 4 of "1234567890" is "567890".
  // Clearing or freeing the old text before the copy would destroy it.
  bare.ReplaceTreeEntry(47, us(bare.GetTreeEntryStr() + 4));  // its own text
  EXPECT_EQ(std::string(bare.GetTreeEntryStr()), "567890");
  // A null text is stored as an empty one, so the entry still has a string to return.
  bare.ReplaceTreeEntry(48, nullptr);
  EXPECT_EQ(std::string(bare.GetTreeEntryStr()), "");
  sized.AddEntry(1, nullptr);
  EXPECT_EQ(std::string(sized.GetNext()->GetTreeEntryStr()), "");
  sized.DeleteAll();
}

// ---- pickers ------------------------------------------------------------------------------------

const std::initializer_list<std::pair<short, const char*>> kDefinition = {
    {55, "TRG_PARENT"}, {1, "DELETE"}, {4, "SET NULL "}, {5, "parent"}, {8, "pid1"}, {30, "4"},
    {46, "10 "},        {47, ""},      {10, "deriv"},    {48, "valid"}, {50, "1"},   {54, "ppid1+pid1+"},
    {6, "child"},       {100, ""},     {55, "TRG_2"},    {101, ""},
};

// The pickers share one scheme: walk forward from the start entry to a wanted or an ending code,
// return the entry where the walk stopped, and hand out its text or number. Where they differ is
// in which codes end the walk and what is left in the output then.
TEST(TriggerPickers, WalkADefinition) {
  DefinitionList list(kDefinition);
  TRGTRENTRY* head = list.head();
  unsigned char text[64];
  unsigned short number = 999;

  EXPECT_EQ(GetTriggerName(head, text), list.at(0));  // the start entry is examined
  EXPECT_STREQ(reinterpret_cast<char*>(text), "TRG_PARENT");
  // The number handed out equals the op code of the entry found, 1 for this DELETE.
  EXPECT_EQ(GetRiAction(head, text, &number), list.at(1));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "DELETE");
  EXPECT_EQ(number, 1);
  EXPECT_EQ(GetRiType(head, text, &number), list.at(2));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "SET NULL ");
  EXPECT_EQ(number, TRG_RI_SET_NULL);
  EXPECT_EQ(GetEntName(head, text), list.at(3));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "parent");
  EXPECT_EQ(GetAttName(head, text), list.at(4));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "pid1");
  // A returned entry does not prove that a type was found. Here the walk ended at the entity, and
  // only the 0 tells the caller so.
  EXPECT_EQ(GetAttType(head, &number), list.at(3));  // the entity comes first: 0
  EXPECT_EQ(number, 0);
  EXPECT_EQ(GetAttType(list.at(4), &number), list.at(5));
  EXPECT_EQ(number, 4);
  // The stored text is "10 " with a trailing blank, which the number conversion ignores.
  EXPECT_EQ(GetTypeLength(list.at(5), &number), list.at(6));
  EXPECT_EQ(number, 10);
  EXPECT_EQ(GetTypeLength(list.at(7), &number), list.at(7));  // 47 ends it with 0
  EXPECT_EQ(number, 0);
  // Unlike GetAttType, this picker reports an ending code with null. Started at the attribute it
  // passes 30, 46 and 47 and reaches the 10.
  EXPECT_EQ(GetAttDerivation(head), nullptr);  // the type (4) comes first
  EXPECT_EQ(GetAttDerivation(list.at(4)), list.at(8));
  EXPECT_EQ(GetAttValidation(list.at(4)), list.at(9));
  // Passes over everything before the 50, including the codes 4, 5 and 8 that end other pickers.
  EXPECT_EQ(GetAttPreventFlg(head, &number), list.at(10));
  EXPECT_EQ(number, 1);
  EXPECT_EQ(GetTrgKeys(head->GetNext(), text), list.at(2));  // 4 ends it
  EXPECT_STREQ(reinterpret_cast<char*>(text), "");
  EXPECT_EQ(GetTrgKeys(list.at(10), text), list.at(11));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "ppid1+pid1+");
  EXPECT_EQ(GetEntName(list.at(4), text), list.at(4));  // 8 ends it
  EXPECT_STREQ(reinterpret_cast<char*>(text), "");
  // Codes 5 and 6 both count as entity names; this walk starts behind the 5 and finds the 6.
  EXPECT_EQ(GetEntName(list.at(5), text), list.at(12));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "child");
  EXPECT_EQ(Goto_RIEnd(head), list.at(13));
  // Both skips land on the next entity, passing the 50 and the 54 on the way.
  EXPECT_EQ(SkipAttDerivation(list.at(8)), list.at(12));
  EXPECT_EQ(SkipAttValidation(list.at(9)), list.at(12));
  EXPECT_EQ(GetTriggerName(list.at(14), text), list.at(14));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "TRG_2");
}

TEST(TriggerPickers, StopsAndEnds) {
  DefinitionList list(kDefinition);
  unsigned char text[64];
  unsigned short number = 7;

  std::strcpy(reinterpret_cast<char*>(text), "unchanged");
  // At 100 GetFileName returns the entry but does not touch the buffer, whereas GetTriggerName
  // empties it at 101. A caller of GetFileName has to preset its buffer to notice the difference.
  EXPECT_EQ(GetFileName(list.at(1), text), list.at(13));  // 100 before the next 55
  EXPECT_STREQ(reinterpret_cast<char*>(text), "unchanged");
  EXPECT_EQ(GetFileName(list.at(13)->GetNext(), text), list.at(14));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "TRG_2");
  EXPECT_EQ(GetTriggerName(list.at(15), text), list.at(15));  // 101: empty
  EXPECT_STREQ(reinterpret_cast<char*>(text), "");
  // Neither the 100 nor the second 55 ends this search, so it runs on into the next trigger's
  // entries up to the 101.
  EXPECT_EQ(GetRiAction(list.at(2), text, &number), list.at(15));
  EXPECT_EQ(number, 7);                                    // 101 leaves the code
  EXPECT_EQ(GetAttName(list.at(5), text), list.at(5));     // 30 ends it
  EXPECT_EQ(GetAttType(list.at(6), &number), list.at(6));  // 46 ends it
  EXPECT_EQ(number, 0);
  EXPECT_EQ(GetAttDerivation(list.at(9)), nullptr);   // 48 comes first
  EXPECT_EQ(GetAttValidation(list.at(10)), nullptr);  // 6 comes first
  // The prevent flag walks past the end of the list.
  number = 5;
  // Not even 101 ends this one. The null result is the sign that no flag was found, since the
  // number keeps its old value.
  EXPECT_EQ(GetAttPreventFlg(list.at(12), &number), nullptr);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(GetTriggerName(nullptr, text), nullptr);
}

TEST(TriggerPickers, RiTypes) {
  // The match is exact, including case and the trailing blank. Anything else gives type 0, an
  // empty text and a null result; the preset "x" and 99 show that both outputs are really written.
  const std::pair<const char*, unsigned short> cases[] = {{"CASCADE ", 1}, {"SET NULL ", 2},
                                                          {"PREVENT ", 3}, {"DO NOTHING ", 4},
                                                          {"SET NULL", 0}, {"cascade ", 0}};
  for (const auto& [typeText, want] : cases) {
    DefinitionList list({{4, typeText}, {101, ""}});
    unsigned char text[32] = "x";
    unsigned short type = 99;
    TRGTRENTRY* stop = GetRiType(list.head(), text, &type);
    EXPECT_EQ(type, want) << typeText;
    EXPECT_EQ(stop, want ? list.head() : nullptr) << typeText;
    EXPECT_STREQ(reinterpret_cast<char*>(text), want ? typeText : "") << typeText;
  }
}

TEST(TriggerPickers, NumbersAsTheRuntimeReadsThem) {
  // The value is cut to 16 bits: -1 becomes 65535, and 65537 = 65536 + 1 becomes 1. The last case
  // is not a plain wrap, which would give 16383; it fits a value first held at the largest signed
  // number, whose low 16 bits are all ones.
  const std::pair<const char*, unsigned short> cases[] = {
      {"12abc", 12}, {"  7", 7}, {"x", 0}, {"", 0}, {"-1", 65535}, {"65537", 1}, {"99999999999999", 65535}};
  for (const auto& [digits, want] : cases) {
    DefinitionList list({{30, digits}});
    unsigned short type = 1234;
    GetAttType(list.head(), &type);
    EXPECT_EQ(type, want) << digits;
  }
  TRGTRENTRY bare(46, 0);  // an entry without text reads as 0
  unsigned short length = 3;
  EXPECT_EQ(GetTypeLength(&bare, &length), &bare);
  EXPECT_EQ(length, 0);
}

// Names handed out for splicing into trigger text or a file name must be plain identifiers.
TEST(TriggerPickers, RefusedNames) {
  // Covers a bad first character, blanks, quotes, slashes, comment marks, empty parts around dots
  // and letters outside ASCII.
  const char* bad[] = {"t; drop table x",
                       "../etc/passwd",
                       "a b",
                       "",
                       ".hidden",
                       "a..b",
                       "1abc",
                       "x'",
                       "x--",
                       "dir/name",
                       "a\\b",
                       "trg.",
                       "\xc3\xa9t\xc3\xa9"};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    for (short op : {55, 5, 8}) {
      DefinitionList list({{op, name}, {101, ""}});
      unsigned char text[64] = "previous";
      TRGTRENTRY* stop = op == 55  ? GetTriggerName(list.head(), text)
                         : op == 5 ? GetEntName(list.head(), text)
                                   : GetAttName(list.head(), text);
      // A refused name gives null, while an ending code gives the entry it stopped at. Callers can
      // therefore tell a bad name from a missing one, although the text is empty both times.
      EXPECT_EQ(stop, nullptr);
      EXPECT_STREQ(reinterpret_cast<char*>(text), "");
    }
    DefinitionList file({{55, name}});
    unsigned char text[64] = "previous";
    // A refusal does clear the buffer here, unlike the stop at 100, which leaves it alone.
    EXPECT_EQ(GetFileName(file.head(), text), nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "");
  }
  // Dots may join several plain parts, and "$" and "#" are allowed after the first character.
  const char* good[] = {"T", "_x", "dbo.TRG_1", "cat.own.tab", "a$b#c"};
  for (const char* name : good) {
    DefinitionList list({{55, name}});
    unsigned char text[64];
    EXPECT_EQ(GetFileName(list.head(), text), list.head()) << name;
    EXPECT_STREQ(reinterpret_cast<char*>(text), name);
  }
  // Each piece between plus signs must be a plain name: the first text has a semicolon, the second
  // a blank before "c", and the third an empty piece. A missing last "+", as in "a+b" below, is
  // accepted.
  for (const char* keys : {"a+b;+", "a+b+ c+d+", "a++"}) {
    DefinitionList list({{54, keys}});
    unsigned char text[64] = "previous";
    EXPECT_EQ(GetTrgKeys(list.head(), text), nullptr) << keys;
    EXPECT_STREQ(reinterpret_cast<char*>(text), "");
  }
  DefinitionList keys({{54, "a+b"}});
  unsigned char text[64];
  EXPECT_EQ(GetTrgKeys(keys.head(), text), keys.head());
}

// ---- builders -----------------------------------------------------------------------------------

Attr emptyAttr() {
  // The builders take the first null key as the end of the list, so a record must start with its
  // pointers cleared. Zeroing the bytes does that for the names and both key arrays at once.
  Attr a;
  std::memset(&a, 0, sizeof a);
  return a;
}

std::string out(const unsigned char* buffer) { return reinterpret_cast<const char*>(buffer); }

TEST(TriggerBuilders, AttributeKeys) {
  // A writable array, because the call ends each name in place where its "+" stood. Names come in
  // pairs: 5 puts the first of a pair into pKeys and the second into pOtherKeys, 6 does the
  // reverse.
  char keys[] = "A1+B1+A2+B2+";
  Attr a = emptyAttr();
  EXPECT_EQ(MakeAttributeKeys(&a, us(keys), 5), 0);
  EXPECT_STREQ(a.pKeys[0], "A1");
  EXPECT_STREQ(a.pKeys[1], "A2");
  EXPECT_EQ(a.pKeys[2], nullptr);
  EXPECT_STREQ(a.pOtherKeys[0], "B1");
  EXPECT_STREQ(a.pOtherKeys[1], "B2");
  // The record owns no text, so the array has to outlive it and must not be changed meanwhile.
  EXPECT_EQ(a.pKeys[0], keys);  // pointers into the caller's text

  char again[] = "A1+B1+A2+B2";  // the last "+" may be missing
  EXPECT_EQ(MakeAttributeKeys(&a, us(again), 6), 0);
  EXPECT_STREQ(a.pKeys[0], "B1");
  EXPECT_STREQ(a.pKeys[1], "B2");
  EXPECT_STREQ(a.pOtherKeys[1], "A2");

  // Thirteen pairs, one more than a record takes; the case of twelve below shows the exact limit.
  std::string thirteen;
  for (int i = 0; i < 13; ++i) thirteen += "k" + std::to_string(i) + "+o" + std::to_string(i) + "+";
  // In order: an odd number of names, a name that is not plain, too many pairs, and an empty name.
  const char* refused[] = {"A1+B1+A2+", "A1+B;1+", thirteen.c_str(), "A1++B1+"};
  for (const char* text : refused) {
    std::string copy(text);
    EXPECT_EQ(MakeAttributeKeys(&a, us(copy.c_str()), 5), -1) << text;
    EXPECT_EQ(a.pKeys[0], nullptr) << text;
    EXPECT_EQ(a.pOtherKeys[0], nullptr) << text;
    // The whole text is checked before the first cut, so a refused one can still be reported or
    // used by the caller.
    EXPECT_EQ(copy, text);  // not cut
  }
  std::string twelve = thirteen.substr(0, thirteen.rfind("k12"));
  EXPECT_EQ(MakeAttributeKeys(&a, us(twelve.c_str()), 5), 0);
  EXPECT_STREQ(a.pKeys[11], "k11");
  char none[] = "";
  // An empty text is a valid list of no pairs and also clears the keys left from the previous
  // call.
  EXPECT_EQ(MakeAttributeKeys(&a, us(none), 5), 0);
  EXPECT_EQ(a.pKeys[0], nullptr);
}

// Keys A1, A2 with other keys B1, B2.
Attr keyRecord(char* keys) {
  // The returned record points into the caller's array, so that array must live at least as long
  // as the record.
  Attr a = emptyAttr();
  MakeAttributeKeys(&a, us(keys), 5);
  return a;
}

TEST(TriggerBuilders, FragmentsExactly) {
  char keys[] = "A1+B1+A2+B2+";
  Attr a = keyRecord(keys);
  a.pEntName = const_cast<char*>("E");
  a.pAttName = const_cast<char*>("A2");
  Attr other = emptyAttr();
  other.pEntName = const_cast<char*>("O");
  unsigned char buffer[512];

  // Line breaks and indentation are part of the expected result, and no separator follows the last
  // key, so a driver can put its own text right behind the fragment.
  EXPECT_EQ(MakeFirstIfStmt(a, buffer), 0);
  EXPECT_EQ(out(buffer), "deleted.A1 != inserted.A1 OR \r\n        deleted.A2 != inserted.A2");
  EXPECT_EQ(MakeSetNullStmt(a, buffer), 0);
  EXPECT_EQ(out(buffer), "A1 = NULL,\r\n             A2 = NULL");
  EXPECT_EQ(UpdatedGuys(a, buffer, us("T")), 0);
  EXPECT_EQ(out(buffer), "A1 = T.B1,\r\n                 A2 = T.B2");
  // Both forms take their columns from the first record. With 1 its own entity stands on the left
  // with the other keys; with 0 the second record's entity stands there with the keys.
  EXPECT_EQ(BinaryOperation(a, other, buffer, us("Q"), 1), 0);
  EXPECT_EQ(out(buffer), "E.B1 = Q.A1\r\n                 and E.B2 = Q.A2");
  EXPECT_EQ(BinaryOperation(a, other, buffer, us("Q"), 0), 0);
  EXPECT_EQ(out(buffer), "O.A1 = Q.B1\r\n                 and O.A2 = Q.B2");
  // The keys do not share one qualifier: A1 comes with the entity E, while A2, which is also the
  // record's attribute name, comes with Q.
  EXPECT_EQ(GroupbyOperation(a, other, buffer, us("Q")), 0);
  EXPECT_EQ(out(buffer), "O.B1, E.A1, O.B2, Q.A2");
  // The result is the index of the attribute name among the keys, here 1 for A2. 255 means no
  // match and cannot be mistaken for an index, since a record holds at most twelve keys.
  EXPECT_EQ(CmpAttrWithKeys(a, 5), 1);
  EXPECT_EQ(CmpAttrWithKeys(a, 6), 255);
  a.pAttName = const_cast<char*>("B1");
  EXPECT_EQ(CmpAttrWithKeys(a, 5), 255);

  Attr none = emptyAttr();
  std::strcpy(reinterpret_cast<char*>(buffer), "old");
  // No keys is a success with an empty text, so a caller has to check for that before it writes a
  // "where" or "set" in front.
  EXPECT_EQ(MakeFirstIfStmt(none, buffer), 0);
  EXPECT_EQ(out(buffer), "");
}

TEST(TriggerBuilders, RefusedNamesLeaveNoText) {
  char keys[] = "A1+B1+";
  Attr a = keyRecord(keys);
  a.pEntName = const_cast<char*>("E");
  Attr other = emptyAttr();
  other.pEntName = const_cast<char*>("O; drop table x");
  unsigned char buffer[256];
  std::strcpy(reinterpret_cast<char*>(buffer), "old");
  EXPECT_EQ(UpdatedGuys(a, buffer, us("T /*")), -1);
  EXPECT_EQ(out(buffer), "");
  // The same bad entity is refused with 0 and ignored with 1, because names are checked where they
  // go into the text.
  EXPECT_EQ(BinaryOperation(a, other, buffer, us("Q"), 0), -1);
  EXPECT_EQ(out(buffer), "");
  EXPECT_EQ(BinaryOperation(a, other, buffer, us("Q"), 1), 0);  // the other entity is not used
  EXPECT_EQ(GroupbyOperation(a, other, buffer, us("Q")), -1);
  // Set behind the back of MakeAttributeKeys, which would have refused it; the builders must check
  // the keys again for themselves.
  a.pKeys[0] = const_cast<char*>("A1 = 0 --");
  EXPECT_EQ(MakeFirstIfStmt(a, buffer), -1);
  EXPECT_EQ(MakeSetNullStmt(a, buffer), -1);
  a.pKeys[0] = nullptr;  // other keys without keys
  // Uneven key lists are an error, unlike a record with neither keys nor other keys, which gives
  // an empty text and 0.
  EXPECT_EQ(MakeSetNullStmt(a, buffer), -1);
  EXPECT_EQ(out(buffer), "");
}

TEST(TriggerBuilders, WhereClauseGroups) {
  // Two join groups of six entries (columns third and sixth), then an entry that opens none.
  DefinitionList list({{42, "*"},
                       {5, "child"},
                       {8, "ppid1"},
                       {41, ")"},
                       {6, "parent"},
                       {8, "pid1"},
                       {41, ")"},
                       {5, "child"},
                       {8, "ppid2"},
                       {41, ")"},
                       {6, "parent"},
                       {8, "pid2"},
                       {100, ""}});
  unsigned char buffer[512] = "select 1 from child, deleted";
  // The conditions are appended to what the buffer holds, the first with "where" and later ones
  // with "and". Columns come from the list but qualifiers from the arguments, so pid1 is written
  // as deleted.pid1 although its entry names parent. The result is the first entry not used, at
  // index 12.
  EXPECT_EQ(BuildWhereClause(buffer, list.head(), us("child"), us("deleted")), list.at(12));
  EXPECT_EQ(out(buffer),
            "select 1 from child, deleted \r\n           where child.ppid1 = deleted.pid1"
            " \r\n           and child.ppid2 = deleted.pid2");
  // A list that ends inside a group, or a name that is not plain, writes nothing.
  DefinitionList cut({{41, ")"}, {5, "child"}, {8, "ppid1"}});
  unsigned char untouched[64] = "keep";
  // The group has three of its six entries, so nothing may be written, not even the half that is
  // known.
  EXPECT_EQ(BuildWhereClause(untouched, cut.head(), us("a"), us("b")), nullptr);
  EXPECT_EQ(BuildWhereClause(untouched, list.head(), us("a"), us("b c")), nullptr);
  EXPECT_EQ(out(untouched), "keep");
  // A start entry that opens no group is handed straight back, with the buffer unchanged.
  EXPECT_EQ(BuildWhereClause(untouched, list.at(12), us("a"), us("b")), list.at(12));
  EXPECT_EQ(out(untouched), "keep");
}

TEST(TriggerBuilders, LongConditionsAreWhole) {
  const std::string column(200, 'c');
  DefinitionList list({{41, ")"}, {5, "e"}, {8, column.c_str()}, {41, ")"}, {6, "f"}, {8, column.c_str()}});
  // The zeros make the buffer an empty string to append to; its 1024 bytes leave room for two
  // 200-character names and their qualifiers.
  std::vector<unsigned char> buffer(1024, 0);
  // Null here means that the list ended right after a complete group. Since a refusal gives null
  // too, the buffer has to be looked at to tell the two apart.
  EXPECT_EQ(BuildWhereClause(buffer.data(), list.head(), us("q1"), us("q2")), nullptr);
  EXPECT_EQ(out(buffer.data()), " \r\n           where q1." + column + " = q2." + column);
}

TEST(TriggerBuilders, EntitiesAndSmallHelpers) {
  DefinitionList list({{8, "x"}, {40, "("}, {5, "parent"}, {8, "y"}, {42, "*"}, {6, "child"}, {101, ""}});
  unsigned char first[32], second[32], third[32], fourth[32];
  // The buffers are filled in reverse: the earliest text, "(", goes to the fourth and the last,
  // "child", to the first. Entries before the 40 and the attribute "y" in between are not handed
  // out.
  EXPECT_EQ(getEntities(list.head(), first, second, third, fourth), 0);
  EXPECT_EQ(out(fourth), "(");
  EXPECT_EQ(out(third), "parent");
  EXPECT_EQ(out(second), "*");
  EXPECT_EQ(out(first), "child");
  DefinitionList shortList({{40, "("}, {5, "parent"}, {101, ""}});
  std::strcpy(reinterpret_cast<char*>(first), "keep");
  // The list ends before all four texts are found, so the call fails and the first buffer keeps
  // its content.
  EXPECT_EQ(getEntities(shortList.head(), first, second, third, fourth), -1);
  EXPECT_EQ(out(first), "keep");

  unsigned char sql[64] = "select";
  // Each piece is appended with a blank in front, which is why callers pass words without
  // separators.
  CopyToSqlBufr(sql, us("a"));
  CopyToSqlBufr(sql, us("from t"));
  EXPECT_EQ(out(sql), "select a from t");
  // The result is 0 for a text of digits alone and for null, and 1 as soon as a name like "x1"
  // comes in.
  EXPECT_EQ(CheckFnName(us("123")), 0);
  EXPECT_EQ(CheckFnName(us("x1")), 1);
  EXPECT_EQ(CheckFnName(nullptr), 0);
}

// The fragments for a parent/child pair, joined the way a driver joins them, are SQL that SQLite
// compiles (its dialect has UPDATE ... FROM; the pseudo-tables stand in as tables).
TEST(TriggerBuilders, SmallSchemaInSQLite) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "create table parent(pid1, pid2, name);"
                         "create table child(cid, ppid1, ppid2);"
                         "create table deleted(pid1, pid2, name);"
                         "create table inserted(pid1, pid2, name);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Prepares the statement without running it. That is enough to check syntax and to resolve
  // tables and columns, so the tables can stay empty. Finalizing a null statement after a failure
  // does nothing.
  auto compiles = [&](const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    const bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
    if (!ok) ADD_FAILURE() << sqlite3_errmsg(db) << "\n" << sql;
    sqlite3_finalize(stmt);
    return ok;
  };

  // Two arrays with the same content, because each call cuts its own; a second parse of the first
  // one would see just "ppid1".
  char parentKeys[] = "ppid1+pid1+ppid2+pid2+";
  char childKeys[] = "ppid1+pid1+ppid2+pid2+";
  Attr parent = emptyAttr();  // keys: the child's columns; other keys: the parent's
  MakeAttributeKeys(&parent, us(parentKeys), 5);
  parent.pEntName = const_cast<char*>("parent");
  Attr child = emptyAttr();  // the other way round
  MakeAttributeKeys(&child, us(childKeys), 6);
  child.pEntName = const_cast<char*>("child");

  unsigned char changed[256], join[256], setNull[256], cascade[256];
  // Takes the child record because its keys are pid1 and pid2, the columns that the deleted and
  // inserted tables have.
  ASSERT_EQ(MakeFirstIfStmt(child, changed), 0);
  EXPECT_EQ(out(changed), "deleted.pid1 != inserted.pid1 OR \r\n        deleted.pid2 != inserted.pid2");
  ASSERT_EQ(BinaryOperation(child, parent, join, us("deleted"), 1), 0);
  EXPECT_EQ(out(join), "child.ppid1 = deleted.pid1\r\n                 and child.ppid2 = deleted.pid2");
  // Takes the parent record for the opposite reason: its keys are the child's columns, which are
  // the ones to be set.
  ASSERT_EQ(MakeSetNullStmt(parent, setNull), 0);
  EXPECT_EQ(out(setNull), "ppid1 = NULL,\r\n             ppid2 = NULL");
  ASSERT_EQ(UpdatedGuys(parent, cascade, us("inserted")), 0);
  EXPECT_EQ(out(cascade), "ppid1 = inserted.pid1,\r\n                 ppid2 = inserted.pid2");

  DefinitionList joinList({{41, ")"}, {5, "child"}, {8, "ppid1"}, {41, ")"}, {6, "parent"}, {8, "pid1"}});
  // Must start as an empty string, since BuildWhereClause appends to it.
  unsigned char where[256] = "";
  BuildWhereClause(where, joinList.head(), us("child"), us("deleted"));

  EXPECT_TRUE(compiles("select 1 from deleted, inserted where " + out(changed)));
  EXPECT_TRUE(compiles("update child set " + out(setNull) +
                       "\r\n where exists (select 1 from deleted where " + out(join) + ")"));
  // The parentheses matter: the comparison joins its keys with OR, which binds less tightly than
  // the AND in front of it.
  EXPECT_TRUE(compiles("update child set " + out(cascade) + "\r\n  from inserted, deleted where " +
                       out(join) + " and (" + out(changed) + ")"));
  // No blank is needed after "deleted" because the built clause starts with one.
  EXPECT_TRUE(compiles("select count(*) from child, deleted" + out(where)));
  sqlite3_close(db);
}

// ---- files --------------------------------------------------------------------------------------

class TriggerFiles : public TempDirTest {
 protected:
  // Binary mode keeps the line ends as they are on disk. A file that cannot be opened reads as an
  // empty string.
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(TriggerFiles, WriteWithLineEnds) {
  const std::string file = path("TRG_PARENT");
  const short fd = FilOpen(us(file.c_str()), TRG_O_RDWR | TRG_O_CREAT, TRG_S_IREAD | TRG_S_IWRITE);
  ASSERT_GE(fd, 0);
  // Mixes both kinds of line end: a lone "\n" must gain a "\r", while an existing "\r\n" must not
  // gain a second one.
  char text[] = "a\nb\r\nc";
  EXPECT_EQ(WriteToFile(fd, us(text)), nullptr);
  // Writing empties the caller's text, so the same buffer can collect the next fragment; it also
  // means the text cannot be written twice.
  EXPECT_EQ(text[0], 0);
  char more[] = "\n\nend\n";
  WriteToFile(fd, us(more));
  char none[] = "";
  // An empty text adds nothing, not even a line end.
  WriteToFile(fd, us(none));
  FilClose(fd);
  EXPECT_EQ(contents(file), "a\r\nb\r\nc\r\n\r\nend\r\n");
}

TEST_F(TriggerFiles, AnEarlierFileIsReplaced) {
  const std::string file = path("TRG_OLD");
  std::ofstream(file) << "old trigger text";
  // Opened for reading and with mode 0, yet the write below succeeds, so these arguments do not
  // decide whether the file can be written.
  const short fd = FilOpen(us(file.c_str()), TRG_O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char text[] = "new";
  WriteToFile(fd, us(text));
  FilClose(fd);
  // Without dropping the old content the file would read "new trigger text", as just three
  // characters are overwritten.
  EXPECT_EQ(contents(file), "new");
}

// A link in the file's place is never followed: its target stays as it was and the trigger file
// is a plain file of its own.
TEST_F(TriggerFiles, LinksAreNotFollowed) {
  const std::string target = path("target");
  std::ofstream(target) << "precious";
  const std::string file = path("TRG_LINK");
  std::filesystem::create_symlink(target, file);
  // The link itself is replaced by a new file. Opening it in the usual way would have emptied or
  // overwritten the target.
  const short fd = FilOpen(us(file.c_str()), TRG_O_RDWR, 0);
  ASSERT_GE(fd, 0);
  char text[] = "trigger";
  WriteToFile(fd, us(text));
  FilClose(fd);
  EXPECT_EQ(contents(target), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(contents(file), "trigger");

  const std::string dangling = path("TRG_DANGLING");
  std::filesystem::create_symlink(path("nowhere"), dangling);
  // A link to nothing is refused rather than replaced, and its missing target must not be created
  // by the attempt.
  EXPECT_EQ(FilOpen(us(dangling.c_str()), TRG_O_RDWR, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
}

TEST_F(TriggerFiles, NamesThatAreNoFiles) {
  std::filesystem::create_directories(dir / "sub");
  for (const std::string& name :
       {path("sub") + "/", path("sub") + "/.", path("sub") + "/..", path("sub"), std::string()}) {
    // Covers names that end in a slash or a dot entry, a directory itself and an empty name; each
    // must fail before anything is replaced.
    EXPECT_EQ(FilOpen(us(name.c_str()), TRG_O_RDWR, 0), -1) << name;
  }
  // An earlier file is replaced on opening, so this makes sure that a directory in its place is
  // not removed the same way.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
  EXPECT_EQ(FilOpen(nullptr, TRG_O_RDWR, 0), -1);
  // A missing parent directory is not created; the call just fails.
  EXPECT_EQ(FilOpen(us(path("missing/TRG").c_str()), TRG_O_RDWR, 0), -1);
}

}  // namespace

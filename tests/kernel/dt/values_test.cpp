// Value classes: the type table, conversions between classes, NULL handling, comparisons,
// arithmetic (wrapping, division by zero), concatenation, copies and run-time class checks of
// objects made inside the library.
#include "vrnk/valuetypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <new>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>

#include "dttest.h"
#include "vrnk/kzlmem.h"
#include "testutil.h"

namespace {

using dttest::owned;
using dttest::str;

// One class and what a fresh object of it must report. `make` returns a new object that the loop
// takes over, `wire` is compared with getProtoType, and `jdbc` with getType, whose values are the
// constants of java.sql.Types.
struct TypeRow {
  const char* name;
  std::function<CKZLBaseType*()> make;
  int wire, jdbc;
  int length, precision, scale;  // -1: not fixed by the class
  const std::type_info* storage;
};

TEST(ValueTypes, TypeTable) {
  const TypeRow rows[] = {
      {"Char", [] { return new CKZLChar(); }, 69, 1, -1, -1, -1, nullptr},
      {"Binary", [] { return new CKZLBinary(); }, 70, -2, -1, -1, -1, nullptr},
      {"VarBinary", [] { return new CKZLVarBinary(); }, 71, -3, -1, -1, -1, nullptr},
      {"LongVarBinary", [] { return new CKZLLongVarBinary(); }, 72, -4, -1, -1, -1, nullptr},
      {"VarChar", [] { return new CKZLVarChar(); }, 73, 12, -1, -1, -1, nullptr},
      {"LongVarChar", [] { return new CKZLLongVarChar(); }, 74, -1, -1, -1, -1, nullptr},
      {"Date", [] { return new CKZLDate(); }, 75, 91, -1, -1, -1, nullptr},
      {"Time", [] { return new CKZLTime(); }, 76, 92, -1, -1, -1, nullptr},
      {"Timestamp", [] { return new CKZLTimestamp(); }, 77, 93, -1, -1, -1, nullptr},
      {"BigInt", [] { return new CKZLBigInt(); }, 78, -5, 8, 15, 0, &typeid(CKZLInt64Storage)},
      {"Double", [] { return new CKZLDouble(); }, 80, 8, 8, 15, 0, &typeid(CKZLFloat64Storage)},
      {"Float", [] { return new CKZLFloat(); }, 81, 6, 4, 7, 0, &typeid(CKZLFloat32Storage)},
      {"Integer", [] { return new CKZLInteger(); }, 82, 4, 4, 10, 0, &typeid(CKZLInt32Storage)},
      {"Numeric", [] { return new CKZLNumeric(); }, 83, 2, 41, 15, 6, &typeid(CKZLDecimal64Storage)},
      {"Real", [] { return new CKZLReal(); }, 84, 7, 4, 7, 0, &typeid(CKZLFloat32Storage)},
      {"SmallInt", [] { return new CKZLSmallInt(); }, 85, 5, 2, 5, 0, &typeid(CKZLInt16Storage)},
      {"TinyInt", [] { return new CKZLTinyInt(); }, 86, -6, 1, 3, 0, &typeid(CKZLInt8Storage)},
      {"Bit", [] { return new CKZLBit(); }, 87, -7, 1, 0, 0, &typeid(CKZLInt8Storage)},
  };
  for (const TypeRow& r : rows) {
    SCOPED_TRACE(r.name);
    auto v = owned(r.make());
    EXPECT_EQ(v->getProtoType(), r.wire);
    EXPECT_EQ(v->getType(), r.jdbc);
    EXPECT_EQ(v->isNull(), 0);
    // A length of -1 skips the precision and scale checks as well, so a row gives either all three
    // or none.
    if (r.length >= 0) {
      EXPECT_EQ(v->getLength(), uint32_t(r.length));
      // Numbers need one byte more than their length, so an Integer of length 4 reports 5. The
      // binary value at the end of this test reports two more, 12 for 10 bytes.
      EXPECT_EQ(v->getStorageLength(), uint32_t(r.length) + 1);
      EXPECT_EQ(v->getPrecision(), r.precision);
      EXPECT_EQ(v->getScale(), r.scale);
    }
  }
  EXPECT_EQ(CKZLBaseType().getProtoType(), 49);
  CKZLBinary bin;
  bin.setData("0123456789", 10);
  EXPECT_EQ(bin.getStorageLength(), 12u);
}

// Objects made inside libvrnkdt keep their identity in this program.
TEST(ValueTypes, RunTimeClassChecksAcrossLibraries) {
  CKZLLongVarChar text(CKZLString("long"));
  auto handle = owned(text.getLongDataObj());
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(dynamic_cast<CKZLLongVarChar*>(handle.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CKZLLongVarBinary*>(handle.get()), nullptr);
  // The right operand is a temporary that lives until the end of the full expression, long enough
  // for the operator to read it. The sum is a separate object with its own owner.
  auto sum = owned(CKZLInteger(1) + &*owned(new CKZLInteger(2)));
  EXPECT_EQ(typeid(*sum), typeid(CKZLInteger));
  auto copy = owned(CKZLNumeric(CKZLString("1.5")).clone());
  EXPECT_NE(dynamic_cast<CKZLNumberType*>(copy.get()), nullptr);
  try {
    // The base class has no integer form and raises. The catch clause only matches if the
    // exception's type information is shared between library and program. getErrorCode gives the
    // bare number, without the letters that raisedKey puts before it.
    CKZLBaseType().getInteger();
    FAIL();
  } catch (CXNoSupport& e) {  // raised in libvrnkdt, caught by its class here
    EXPECT_EQ(str(e.getErrorCode()), "1003");
  }
}

TEST(ValueTypes, ConversionsBetweenClasses) {
  CKZLInteger i(-42);
  EXPECT_EQ(str(i.getChar()), "-42");
  EXPECT_EQ(str(i.getNumeric()), "-42");
  EXPECT_EQ(i.getDouble(), -42.0);
  // -42 reads as bit 1 although its lowest bit is 0, so the getter does not simply mask the
  // number.
  EXPECT_EQ(i.getBit(), 1);
  EXPECT_EQ(raisedKey([&] { i.getDate(); }), "NSPT1003");

  CKZLDouble d(0.1);
  EXPECT_EQ(str(d.getVarChar()), "0.1");
  EXPECT_EQ(str(d.getNumeric()), "0.1");
  EXPECT_EQ(str(CKZLDouble(1e20).getNumeric()), "100000000000000000000");
  // A Double hands out NaN as text, whereas storing NaN in a decimal storage is refused.
  EXPECT_EQ(str(CKZLDouble(std::nan("")).getNumeric()), "NaN");
  EXPECT_EQ(CKZLDouble(-2.9).getInteger(), -2);
  // Floating to integer follows Java's casts: values out of range stop at the limit, NaN gives 0,
  // and fractions are cut toward zero.
  EXPECT_EQ(CKZLDouble(1e30).getBigInt(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(CKZLDouble(std::nan("")).getInteger(), 0);

  // Leading blanks are not skipped, so a padded number counts as a malformed one.
  CKZLVarChar text(CKZLString("  12"));
  EXPECT_EQ(raisedKey([&] { text.getInteger(); }), "INVA4502");
  text.setString("1E+3");
  EXPECT_EQ(text.getInteger(), 1000);
  EXPECT_EQ(str(text.getNumeric()), "1000");
  // One timestamp text serves three getters: the date getter takes the part before the blank, the
  // time getter drops the fraction, and the timestamp getter keeps everything.
  text.setString("2024-02-29 13:45:07.5");
  EXPECT_EQ(str(text.getDate()), "2024-02-29");
  EXPECT_EQ(str(text.getTime()), "13:45:07");
  EXPECT_EQ(str(text.getTimestamp()), "2024-02-29 13:45:07.5");

  CKZLChar c;
  c.setData(int32_t(7));
  EXPECT_EQ(str(c.getChar()), "7");
  EXPECT_EQ(c.getLength(), 2u);  // the text and its terminating zero

  // The length is passed explicitly because the data holds a zero byte. The expected string is
  // built with its length for the same reason, as a plain literal would end after "a".
  CKZLVarBinary bytes("a\0b", 3, 0);
  EXPECT_EQ(bytes.getLength(), 3u);
  EXPECT_EQ(str(bytes.getVarChar()), std::string("a\0b", 3));
  // The two keys differ by direction: 1003 for a getter the class does not support, 1001 for a
  // setter.
  EXPECT_EQ(raisedKey([&] { bytes.getInteger(); }), "NSPT1003");
  EXPECT_EQ(raisedKey([&] { bytes.setData(int32_t(1)); }), "NSPT1001");
}

TEST(ValueTypes, SettersAndTheNullFlag) {
  CKZLInteger i;
  // A NULL number reads as 0 and as empty text, so only isNull tells it apart from a real zero.
  i.setNull(1);
  EXPECT_EQ(i.isNull(), 1);
  EXPECT_EQ(i.getInteger(), 0);
  EXPECT_EQ(str(i.getChar()), "");
  i.setString("15");  // a number set from text is no longer NULL
  EXPECT_EQ(i.isNull(), 0);
  EXPECT_EQ(i.getInteger(), 15);
  i.setNull(1);
  // 5000000000 - 4294967296 = 705032704. The cut is silent, and storing the number clears the NULL
  // flag.
  i.setData(int64_t(5000000000));  // the low 32 bits
  EXPECT_EQ(i.isNull(), 0);
  EXPECT_EQ(i.getInteger(), 705032704);
  i.setNull(1);
  // The text has to be checked before the flag is cleared, or a failed set would turn NULL into a
  // value.
  EXPECT_EQ(raisedKey([&] { i.setString("x"); }), "INVA4502");
  EXPECT_EQ(i.isNull(), 1);  // a refused text changes nothing

  // The second argument is the NULL flag. With 0 the text is kept with its scale, so 1.50 does not
  // become 1.5. With 1 the value reads as empty even though a text was given.
  CKZLNumeric n("1.50", 0);
  EXPECT_EQ(str(n.getNumericText()), "1.50");
  n.setData(int8_t(-3));
  EXPECT_EQ(str(n.getNumeric()), "-3");
  EXPECT_EQ(str(CKZLNumeric("9", 1).getNumeric()), "");
  EXPECT_EQ(CKZLNumeric("9", 1).isNull(), 1);

  CKZLVarChar s(CKZLString("x"));
  s.setNull(1);
  // "x" is no number and would be refused, yet the getter gives 0, so the NULL flag is looked at
  // before the text is parsed.
  EXPECT_EQ(s.getInteger(), 0);
  EXPECT_EQ(str(s.getVarChar()), "");
  s.setData("y");
  EXPECT_EQ(s.isNull(), 0);
  EXPECT_EQ(raisedKey([&] { CKZLBaseType().setData(1.0); }), "NSPT1001");
  EXPECT_EQ(raisedKey([&] { CKZLBaseType().setString("1"); }), "NSPT1001");
}

TEST(ValueTypes, Comparisons) {
  // `equal` and `greater` are the results expected from == and >. Both are 0 when the left side is
  // smaller, and also for the family classes, which give 0 to both questions.
  struct Row {
    const char* name;
    std::function<CKZLBaseType*()> a, b;
    int equal, greater;
  };
  // The right side is read as the left side's class, so order matters. Integer 2 equals Double
  // 2.9, which reads as 2. Real 0.1 equals Double 0.1 after rounding to float, but with the sides
  // swapped the widened float is slightly larger. The bigint row would fail if the comparison
  // subtracted, since min - max wraps to 1. The numeric and timestamp rows need values rather than
  // digit strings: 10 is above 9, and a fraction of .5 is above .25.
  const Row rows[] = {
      {"int", [] { return new CKZLInteger(5); }, [] { return new CKZLInteger(4); }, 0, 1},
      {"int vs double", [] { return new CKZLInteger(2); }, [] { return new CKZLDouble(2.9); }, 1, 0},
      {"bigint", [] { return new CKZLBigInt(std::numeric_limits<int64_t>::min()); },
       [] { return new CKZLBigInt(std::numeric_limits<int64_t>::max()); }, 0, 0},
      {"real", [] { return new CKZLReal(0.1f); }, [] { return new CKZLDouble(0.1); }, 1, 0},
      {"double", [] { return new CKZLDouble(0.1); }, [] { return new CKZLReal(0.1f); }, 0, 0},
      {"numeric 10 > 9", [] { return new CKZLNumeric(CKZLString("10")); },
       [] { return new CKZLNumeric(CKZLString("9")); }, 0, 1},
      {"numeric 1.0 == 1", [] { return new CKZLNumeric(CKZLString("1.0")); },
       [] { return new CKZLInteger(1); }, 1, 0},
      {"numeric negative", [] { return new CKZLNumeric(CKZLString("-0.5")); },
       [] { return new CKZLNumeric(CKZLString("-0.25")); }, 0, 0},
      {"char", [] { return new CKZLChar(CKZLString("b")); },
       [] { return new CKZLVarChar(CKZLString("a")); }, 0, 1},
      {"date", [] { return new CKZLDate(12, 31, 2023); }, [] { return new CKZLDate(1, 1, 2024); }, 0, 0},
      {"timestamp fraction", [] { return new CKZLTimestamp("2024-01-01 00:00:00.5", 0); },
       [] { return new CKZLTimestamp("2024-01-01 00:00:00.25", 0); }, 0, 1},
      {"timestamp trailing zeros", [] { return new CKZLTimestamp("2024-01-01 00:00:00.50", 0); },
       [] { return new CKZLTimestamp("2024-01-01 00:00:00.5", 0); }, 1, 0},
      {"family char", [] { return new CKZLCharType(); }, [] { return new CKZLCharType(); }, 0, 0},
      {"family date", [] { return new CKZLDateTimeType(); }, [] { return new CKZLDate(1, 1, 2024); }, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto a = owned(r.a()), b = owned(r.b());
    EXPECT_EQ(*a == b.get(), r.equal);
    EXPECT_EQ(*a > b.get(), r.greater);
  }
  CKZLInteger i(1);
  // A plain base value and a binary value have no comparison and raise, instead of answering 0 as
  // the family classes do.
  EXPECT_EQ(raisedKey([&] { CKZLBaseType() == &i; }), "NSPT1001");
  EXPECT_EQ(raisedKey([&] { CKZLVarBinary() == &i; }), "NSPT1001");
}

// Each row: this OP other of one class, its result read with the class's own getter as text.
TEST(ValueTypes, ArithmeticWrapsAndNeverDividesByZero) {
  using Make = std::function<CKZLBaseType*()>;
  struct Row {
    const char* name;
    Make a, b;
    char op;
    const char* result;  // nullptr: refused; the text is the error key
    const char* error;
  };
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  // Results keep the low bits of the left operand's width: 100 + 100 = 200, less 256, is -56, and
  // 16 * 16 = 256 leaves 0. The minimum divided by -1 must give the minimum again, although plain
  // C++ division leaves that case undefined for int and wider. The divisor is converted first, so
  // 0.5 becomes an integer 0 and is refused, while a Double divided by 0 gives Infinity. Numeric
  // sums keep the larger scale: 1.50 - 2 is -0.50.
  const Row rows[] = {
      {"tinyint 100+100", [] { return new CKZLTinyInt(100); }, [] { return new CKZLTinyInt(100); }, '+', "-56", nullptr},
      {"tinyint -128/-1", [] { return new CKZLTinyInt(-128); }, [] { return new CKZLTinyInt(-1); }, '/', "-128", nullptr},
      {"tinyint 16*16", [] { return new CKZLTinyInt(16); }, [] { return new CKZLTinyInt(16); }, '*', "0", nullptr},
      {"smallint 32767+1", [] { return new CKZLSmallInt(32767); }, [] { return new CKZLSmallInt(1); }, '+', "-32768", nullptr},
      {"smallint -32768*-32768", [] { return new CKZLSmallInt(-32768); }, [] { return new CKZLSmallInt(-32768); }, '*', "0", nullptr},
      {"integer max+1", [=] { return new CKZLInteger(kMax32); }, [] { return new CKZLInteger(1); }, '+', "-2147483648", nullptr},
      {"integer min-1", [=] { return new CKZLInteger(kMin32); }, [] { return new CKZLInteger(1); }, '-', "2147483647", nullptr},
      {"integer max*max", [=] { return new CKZLInteger(kMax32); }, [=] { return new CKZLInteger(kMax32); }, '*', "1", nullptr},
      {"integer min/-1", [=] { return new CKZLInteger(kMin32); }, [] { return new CKZLInteger(-1); }, '/', "-2147483648", nullptr},
      {"integer 7/-2", [] { return new CKZLInteger(7); }, [] { return new CKZLInteger(-2); }, '/', "-3", nullptr},
      {"integer /0", [] { return new CKZLInteger(7); }, [] { return new CKZLInteger(0); }, '/', nullptr, "RANG4001"},
      {"integer /0.5 (read as 0)", [] { return new CKZLInteger(7); }, [] { return new CKZLDouble(0.5); }, '/', nullptr, "RANG4001"},
      {"bigint max+1", [=] { return new CKZLBigInt(kMax64); }, [] { return new CKZLBigInt(1); }, '+', "-9223372036854775808", nullptr},
      {"bigint min*-1", [=] { return new CKZLBigInt(kMin64); }, [] { return new CKZLBigInt(-1); }, '*', "-9223372036854775808", nullptr},
      {"bigint min/-1", [=] { return new CKZLBigInt(kMin64); }, [] { return new CKZLBigInt(-1); }, '/', "-9223372036854775808", nullptr},
      {"bigint /0", [] { return new CKZLBigInt(1); }, [] { return new CKZLBigInt(0); }, '/', nullptr, "RANG4001"},
      {"bit /0", [] { return new CKZLBit(1); }, [] { return new CKZLBit(0); }, '/', nullptr, "RANG4001"},
      {"smallint /0", [] { return new CKZLSmallInt(1); }, [] { return new CKZLSmallInt(0); }, '/', nullptr, "RANG4001"},
      {"double 1/0", [] { return new CKZLDouble(1); }, [] { return new CKZLDouble(0); }, '/', "Infinity", nullptr},
      {"real 0.5*3", [] { return new CKZLReal(0.5f); }, [] { return new CKZLInteger(3); }, '*', "1.5", nullptr},
      {"numeric +", [] { return new CKZLNumeric(CKZLString("0.1")); }, [] { return new CKZLNumeric(CKZLString("0.02")); }, '+', "0.12", nullptr},
      {"numeric - int", [] { return new CKZLNumeric(CKZLString("1.50")); }, [] { return new CKZLInteger(2); }, '-', "-0.50", nullptr},
      {"numeric *", [] { return new CKZLNumeric(CKZLString("2")); }, [] { return new CKZLNumeric(CKZLString("2")); }, '*', nullptr, "NSPT1001"},
      {"char +", [] { return new CKZLChar(CKZLString("ab")); }, [] { return new CKZLVarChar(CKZLString("cd")); }, '+', "abcd", nullptr},
      {"char -", [] { return new CKZLChar(CKZLString("ab")); }, [] { return new CKZLChar(CKZLString("a")); }, '-', nullptr, "NSPT1001"},
      {"date +", [] { return new CKZLDate(1, 1, 2024); }, [] { return new CKZLDate(1, 1, 2024); }, '+', nullptr, "NSPT1001"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto a = owned(r.a()), b = owned(r.b());
    // The text of the left operand is saved so that it can be compared once the operator has run
    // or raised.
    const std::string before = dttest::str(a->getString());
    std::unique_ptr<CKZLBaseType> result;
    // The operator runs inside the lambda, so a refusal comes back as a key and `result` stays
    // empty. On success `result` owns the new object.
    const std::string raised = raisedKey([&] {
      switch (r.op) {
        case '+': result.reset(*a + b.get()); break;
        case '-': result.reset(*a - b.get()); break;
        case '*': result.reset(*a * b.get()); break;
        default: result.reset(*a / b.get());
      }
    });
    if (r.result) {
      // These two checks end the whole test when they fail, because the lines after them use the
      // object.
      ASSERT_EQ(raised, "nothing raised");
      ASSERT_NE(result, nullptr);
      // The result has the class of the left operand, also in the mixed row where a Real is
      // multiplied by an Integer.
      EXPECT_EQ(typeid(*result), typeid(*a));
      EXPECT_EQ(dttest::str(result->getString()), r.result);
    } else {
      EXPECT_EQ(raised, r.error);
    }
    EXPECT_EQ(dttest::str(a->getString()), before);  // operands never change
  }
}

TEST(ValueTypes, NegateInPlace) {
  CKZLDouble d(0.1);
  // negate changes the object itself and returns its address, so the result must not be deleted as
  // a new object, unlike that of the binary operators.
  EXPECT_EQ(d.negate(), &d);
  EXPECT_EQ(d.getDouble(), -0.1);  // full double precision, no trip through float
  CKZLInteger i(std::numeric_limits<int32_t>::min());
  i.negate();
  EXPECT_EQ(i.getInteger(), std::numeric_limits<int32_t>::min());  // wraps
  CKZLBigInt b(std::numeric_limits<int64_t>::min());
  b.negate();
  EXPECT_EQ(b.getBigInt(), std::numeric_limits<int64_t>::min());
  CKZLTinyInt t;
  t.setNull(1);
  t.negate();  // a stored value is a value again
  EXPECT_EQ(t.isNull(), 0);
  // Bit and Numeric have no negation, although both are numbers and both can be built from a
  // value.
  EXPECT_EQ(raisedKey([] { CKZLBit(1).negate(); }), "NSPT1001");
  EXPECT_EQ(raisedKey([] { CKZLNumeric(CKZLString("1")).negate(); }), "NSPT1001");
}

TEST(ValueTypes, SetDataBRLConvertsToOwnType) {
  CKZLInteger i;
  CKZLVarChar text(CKZLString("123"));
  // The receiver decides the conversion by reading the argument as its own type: an Integer parses
  // the text, a Char writes the number as text, and a Date keeps only the day of a timestamp.
  i.setDataBRL(&text);
  EXPECT_EQ(i.getInteger(), 123);
  CKZLChar c;
  c.setDataBRL(&i);
  EXPECT_EQ(str(c.getChar()), "123");
  CKZLDate d;
  CKZLTimestamp ts("2024-02-29 10:11:12", 0);
  d.setDataBRL(&ts);
  EXPECT_EQ(str(d.getDate()), "2024-02-29");
  CKZLNumeric n;
  CKZLDouble x(2.5);
  n.setDataBRL(&x);
  EXPECT_EQ(str(n.getNumeric()), "2.5");
  CKZLBaseType base;
  base.setDataBRL(&i);  // nothing
}

TEST(ValueTypes, CopiesOwnWhatTheyHold) {
  // The original is first changed and then destroyed. A copy that shared its buffer would show
  // "changed" or read freed memory.
  auto original = std::make_unique<CKZLVarChar>(CKZLString("kept"));
  CKZLVarChar copy(*original);
  original->setString("changed");
  original.reset();
  EXPECT_EQ(str(copy.getVarChar()), "kept");

  CKZLNumeric n(CKZLString("1.5"));
  auto clone = owned(n.clone());
  n.setString("2");
  EXPECT_EQ(str(clone->getNumeric()), "1.5");

  CKZLVarBinary bytes("xyz", 3, 0);
  CKZLVarBinary other;
  // Assignment must copy the bytes just as construction does, because the source is then
  // overwritten with shorter data.
  other = bytes;
  bytes.setData("q", 1);
  EXPECT_EQ(str(other.getVarChar()), "xyz");

  CKZLBinary b1, b2;
  b1.setData("0123456789", 10);
  b2.copy(b1);
  EXPECT_EQ(b2.getPrecision(), 10);  // the low 16 bits of the other value's length

  CKZLInteger i(1);
  CKZLSmallInt s(1);
  // copy demands the same class and does not convert, so a SmallInt is refused although its value
  // would fit. setDataBRL is the call that converts.
  EXPECT_EQ(raisedKey([&] { i.copy(s); }), "NSPT1003");
}

}  // namespace

namespace {

// Every value a call hands out is allocated. Failing the allocations from each point on in turn:
// a call either hands out an object or raises, never a null result. (Past the first failure the
// error itself cannot be built, so the raise may be the allocator's own.)
TEST(ValueTypes, FailedAllocationsNeverYieldANullObject) {
  // The operands are built before any failure is switched on, so that only the allocations of the
  // calls themselves can fail.
  CKZLInteger a(1), b(2);
  CKZLChar ab(CKZLString("ab"));
  CKZLLongVarChar text(CKZLString("long"));
  CKZLInt16Storage storage;
  // The results are reduced to void pointers so that one list can hold them all. The type needed
  // for deletion is picked by position further down, so inserting or moving an entry means
  // changing that check too.
  const std::function<void*()> calls[] = {
      [&] { return static_cast<void*>(a + &b); },
      [&] { return static_cast<void*>(a / &b); },
      [&] { return static_cast<void*>(ab + &ab); },
      [&] { return static_cast<void*>(a.clone()); },
      [&] { return static_cast<void*>(text.getLongDataObj()); },
      [&] { return static_cast<void*>(storage.clone()); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    int raised = 0;
    // `after` is the number of allocations let through before they start to fail. It rises from 0
    // until the call gets all it needs, and 50 bounds the search.
    for (long after = 0; after < 50; ++after) {
      void* result = nullptr;
      bool threw = false;
      vrnk::testing::failAllocationsAfter(after);
      try {
        result = calls[i]();
      } catch (CXObject&) {
        threw = true;
      } catch (std::bad_alloc&) {
        threw = true;
      }
      // Failing is switched off before anything else runs, because the test framework allocates
      // memory when it reports.
      vrnk::testing::failAllocationsAfter(-1);
      if (threw) {
        ++raised;
        continue;
      }
      EXPECT_NE(result, nullptr) << "after " << after;
      // Entry 5 is the storage clone and the rest are values. Each object has to be deleted
      // through its own base class.
      if (i == 5) delete static_cast<CKZLNumberStorage*>(result);
      else delete static_cast<CKZLBaseType*>(result);
      // Once a call succeeds, later failure points lie beyond its last allocation and would test
      // nothing new.
      break;
    }
    // At least one attempt must have raised. Otherwise the failing allocator was not reached and
    // the null check above proved nothing.
    EXPECT_GT(raised, 0);
  }
}

}  // namespace

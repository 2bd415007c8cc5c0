// CProperties and CPropertiesSet: parsing, the stored format with its checksum line, plain and
// enciphered files, the size limits, and section texts.
#include "vrnk/properties.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vrnk/exceptions.h"
#include "vrnk/kzlblowfish.h"
#include "testutil.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Uses the stored length rather than the first zero byte, so embedded zeros would show up in a
// comparison.
std::string str(const CKZLString& s) { return std::string(static_cast<const char*>(s), size_t(s.GetLength())); }

// A non-null key only adds the checksum line here; the text itself stays readable. Enciphering
// happens when a file is written.
std::string stored(const CProperties& p, const char* key) {
  CKZLString out;
  p.store(out, key);
  return str(out);
}

CProperties loaded(const std::string& text) {
  CProperties p;
  // The length is passed explicitly so that a zero byte inside the text reaches load. A return of
  // 1 is expected for each parsing case, including those whose checksum empties the set.
  EXPECT_EQ(1, p.load(CKZLString(text.data(), int(text.size()))));
  return p;
}

class PropertiesFiles : public TempDirTest {
 protected:
  static std::string read(const std::string& file) {
    // Binary mode in both helpers keeps CR LF pairs and enciphered bytes exactly as they are on
    // disk.
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
};

// A property set whose stored text with a cipher key is exactly `total` bytes (total >= 20).
CProperties ofStoredLength(int total) {
  // The fixed part is 14 bytes: "k=" and CR LF make 4, "checksum=" and its LF make 10. The
  // checksum's digit count depends on the value length, so the length is searched for. For 4095
  // that gives 4075 letters, checksum 97 * 4075 = 395275 with 6 digits, and 4075 + 14 + 6 = 4095.
  for (int length = total - 14; length > 0; --length) {
    const int digits = int(std::to_string(97 * length).size());
    if (length + 14 + digits == total) {
      CProperties p;
      p.put("k", CKZLString(std::string(size_t(length), 'a').c_str()));
      return p;
    }
  }
  // Some totals cannot be reached, because the sum jumps when the checksum gains a digit: 10
  // letters give 27 bytes and 11 give 29, so 28 has no answer.
  ADD_FAILURE() << "no value length for " << total;
  return CProperties();
}

}  // namespace

TEST(Properties, StoredFormat) {
  CProperties p;
  p.put("a", CKZLString("1"));
  p.put("b", CKZLString("xy"));
  // The checksum adds up the bytes of the values and leaves the keys out: 49 for '1' plus 120 and
  // 121 for "xy" is 290. Its line ends in LF alone, unlike the pairs.
  EXPECT_EQ("a=1\r\nb=xy\r\nchecksum=290\n", stored(p, "key"));
  EXPECT_EQ("a=1\r\nb=xy\r\n", stored(p, nullptr));
  // Bytes from 0x80 up count negative.
  CProperties high;
  high.put("v", CKZLString("\xff\x80"));
  // 0xFF counts as -1 and 0x80 as -128, together -129.
  EXPECT_EQ("v=\xff\x80\r\nchecksum=-129\n", stored(high, "key"));
  // With a key, even an empty set writes its checksum line.
  EXPECT_EQ("checksum=0\n", stored(CProperties(), "key"));
}

TEST(Properties, Parsing) {
  // Each expectation is the text the loaded pairs store back, one "key=value" CR LF line each.
  const struct {
    const char* what;
    // A std::string rather than a C string, because the last case holds a zero byte in the middle.
    // Its length of 10 also counts the literal's closing zero.
    std::string text;
    std::string pairs;
  } cases[] = {
      {"two lines", "a=1\r\nb=xy\r\n", "a=1\r\nb=xy\r\n"},
      {"stored text with its checksum", "a=1\r\nb=xy\r\nchecksum=290\n", "a=1\r\nb=xy\r\n"},
      {"checksum mismatch empties", "a=1\r\nchecksum=5\n", ""},
      {"checksum 0 is never compared", "a=1\r\nchecksum=0\n", "a=1\r\n"},
      {"checksum key in any case", "a=1\r\nCheckSum=49\r\n", "a=1\r\n"},
      {"negative bytes in the checksum", "v=\xff\r\nchecksum=-1\n", "v=\xff\r\n"},
      {"unsigned checksum does not match", "v=\xff\r\nchecksum=255\n", ""},
      {"huge checksum saturates", "a=1\r\nchecksum=99999999999999999999\n", ""},
      {"empty value", "k=\r\nm=2", "k=\r\nm=2\r\n"},
      {"key at the end without =", "a=1\r\nk", "a=1\r\nk=\r\n"},
      {"trailing blanks cut", "a=abc   \r\n", "a=abc\r\n"},
      {"only blanks keep the first", "a=   \r\n", "a= \r\n"},
      {"leading blanks of a value kept", "a=  x\r\n", "a=  x\r\n"},
      {"= inside a value", "a=x=y\r\n", "a=x=y\r\n"},
      {"leading = skipped", "==a=1", "a=1\r\n"},
      {"blank first line", "\r\na=1\r\n", "a=1\r\n"},
      {"LF line ends", "a=1\nb=2\n", "a=1\r\nb=2\r\n"},
      {"a line without = has an empty value", "junk\nb=2\n", "junk=\r\nb=2\r\n"},
      {"repeated keys kept", "a=1\r\na=2\r\n", "a=1\r\na=2\r\n"},
      {"the text ends at a zero byte", std::string("a=1\r\n\0b=2", 10), "a=1\r\n"},
  };
  // Storing without a key shows only what load kept. A checksum line is consumed and never becomes
  // a pair, and a mismatch, such as 5 against the 49 of '1', drops all pairs read before it.
  for (const auto& c : cases) EXPECT_EQ(c.pairs, stored(loaded(c.text), nullptr)) << c.what;
}

TEST(Properties, Getters) {
  CProperties p = loaded("Name=first\r\nname=second\r\nn=  -42abc\r\nx=abc\r\nbig=99999999999\r\nlist=x,,y,\r\n");
  CKZLString value("untouched");
  // A missing key returns 0 and leaves the output alone, so callers can preset a default.
  EXPECT_EQ(0, p.get(CKZLString("missing"), value));
  EXPECT_EQ("untouched", str(value));
  EXPECT_EQ(1, p.get(CKZLString("NAME"), value));
  // Key lookup ignores case and takes the first match, so "Name" hides the later "name".
  EXPECT_EQ("first", str(value));

  // Leading blanks and text after the digits are ignored. Text without digits reads as 0 but still
  // counts as found, and a number too large for an int is held at INT_MAX.
  const std::pair<const char*, int> numbers[] = {{"n", -42}, {"x", 0}, {"big", INT_MAX}};
  for (auto [key, expected] : numbers) {
    int n = 7;
    EXPECT_EQ(1, p.get(CKZLString(key), n));
    EXPECT_EQ(expected, n) << key;
  }
  int untouched = 7;
  EXPECT_EQ(0, p.get(CKZLString("missing"), untouched));
  EXPECT_EQ(7, untouched);

  CKZLSuperstring list;
  list.Add(reinterpret_cast<const unsigned char*>("old"));
  EXPECT_EQ(1, p.get(CKZLString("list"), list));
  // The earlier entry "old" is gone and empty items are dropped, so "x,,y," gives two strings.
  // Their positions count from 1.
  ASSERT_EQ(2, list.GetStringCount());
  EXPECT_STREQ("x", reinterpret_cast<const char*>(list.GetStringPtr(1)));
  EXPECT_STREQ("y", reinterpret_cast<const char*>(list.GetStringPtr(2)));
}

TEST(Properties, PutForms) {
  CProperties p;
  p.put(CKZLString("n"), -5);
  CKZLSuperstring list;
  for (const char* item : {"a", "b", "c"}) list.Add(reinterpret_cast<const unsigned char*>(item));
  p.put(CKZLString("l"), list);
  // A put on an existing key appends a second pair instead of replacing the first. The getter
  // below therefore still returns -5.
  p.put(CKZLString("n"), CKZLString("later"));
  EXPECT_EQ("n=-5\r\nl=a,b,c\r\nn=later\r\n", stored(p, nullptr));
  CKZLString first;
  p.get(CKZLString("n"), first);
  EXPECT_EQ("-5", str(first));
  // Load replaces everything; clear empties.
  p.load(CKZLString("z=1"));
  EXPECT_EQ("z=1\r\n", stored(p, nullptr));
  p.clear();
  EXPECT_EQ("", stored(p, nullptr));
}

namespace {
// Makes deleteTrailingBlanks callable from the test by re-declaring it as public.
struct Blanks : CProperties {
  using CProperties::deleteTrailingBlanks;
};
}  // namespace

TEST(Properties, DeleteTrailingBlanks) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {" ", " "}, {"   ", " "}, {"a \t\r\n", "a"}, {"a b  ", "a b"}, {"ab", "ab"}};
  for (const auto& [in, out] : cases) {
    // The function cuts its argument in place, so it works on a writable copy and the table entry
    // stays intact.
    std::string buffer = in;
    char* result = Blanks::deleteTrailingBlanks(buffer.data());
    EXPECT_EQ(buffer.data(), result);
    // Tabs, CR and LF count as blanks. A text of nothing but blanks keeps its first character, and
    // an empty one stays empty.
    EXPECT_STREQ(out.c_str(), result) << "'" << in << "'";
  }
}

TEST_F(PropertiesFiles, RoundTripPlainAndEnciphered) {
  CProperties p;
  p.put("host", CKZLString("db.example"));
  p.put("port", CKZLString("5432"));
  p.put("note", CKZLString("caf\xc3\xa9 100%"));
  const std::string expected = stored(p, nullptr);

  ASSERT_EQ(1, p.storeFile(CKZLString(path("plain.props").c_str()), nullptr));
  // Without a key the file holds the bare pairs, with no checksum line.
  EXPECT_EQ("host=db.example\r\nport=5432\r\nnote=caf\xc3\xa9 100%\r\n", read(path("plain.props")));
  CProperties plain;
  ASSERT_EQ(1, plain.loadFile(CKZLString(path("plain.props").c_str()), nullptr));
  EXPECT_EQ(expected, stored(plain, nullptr));

  ASSERT_EQ(1, p.storeFile(CKZLString(path("secret.props").c_str()), "cipher-key"));
  std::string bytes = read(path("secret.props"));
  const std::string text = stored(p, "cipher-key");
  // The file is as long as the cipher's padded output, not as long as the text.
  ASSERT_EQ(size_t(CKZLBlowfish::EncipherOutLen(int(text.size()))), bytes.size());
  EXPECT_EQ(std::string::npos, bytes.find("db.example"));
  // Deciphers in place, so the expectations below look at the same buffer.
  CKZLBlowfish("cipher-key").Decipher(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()));
  EXPECT_EQ(text, bytes.substr(0, text.size()));
  // The padding is zero bytes. Parsing stops at the first zero byte, so load does not take the
  // padding for data.
  EXPECT_EQ(std::string(bytes.size() - text.size(), '\0'), bytes.substr(text.size()));

  CProperties back;
  ASSERT_EQ(1, back.loadFile(CKZLString(path("secret.props").c_str()), "cipher-key"));
  EXPECT_EQ(expected, stored(back, nullptr));
  // Under another key the bytes decipher to noise, not to the pairs.
  CProperties wrong;
  // A return of 1 means only that the file was read. A wrong key is not reported, so a caller has
  // to look at the contents.
  EXPECT_EQ(1, wrong.loadFile(CKZLString(path("secret.props").c_str()), "other-key"));
  EXPECT_NE(expected, stored(wrong, nullptr));
}

TEST_F(PropertiesFiles, EncipheredSizeLimit) {
  CProperties fits = ofStoredLength(4095), over = ofStoredLength(4096);
  // Checks the helper first: the two sets must sit exactly on either side of the limit for the
  // rest to mean anything.
  ASSERT_EQ(4095u, stored(fits, "k").size());
  ASSERT_EQ(4096u, stored(over, "k").size());

  EXPECT_EQ(1, fits.storeFile(CKZLString(path("fits").c_str()), "k"));
  // 4095 bytes are padded to the next multiple of the cipher's 8-byte block, 4096.
  EXPECT_EQ(4096u, read(path("fits")).size());
  CProperties back;
  back.loadFile(CKZLString(path("fits").c_str()), "k");
  EXPECT_EQ(stored(fits, nullptr), stored(back, nullptr));

  // Refused before the old file is touched.
  write(path("old"), "kept=1\r\n");
  // Refusal is a return of 0, not an exception.
  EXPECT_EQ(0, over.storeFile(CKZLString(path("old").c_str()), "k"));
  EXPECT_EQ("kept=1\r\n", read(path("old")));
  // Without a key there is no limit.
  EXPECT_EQ(1, over.storeFile(CKZLString(path("old").c_str()), nullptr));
  EXPECT_EQ(stored(over, nullptr), read(path("old")));
  // Nothing but the file itself is left in the directory.
  EXPECT_EQ(0, std::system(("test $(ls '" + dir.string() + "' | wc -l) -eq 2").c_str()));
}

TEST_F(PropertiesFiles, FileReadsAndFailures) {
  // Only the first 4096 bytes of a file are read.
  const std::string key(4096 - 5 - 2, 'x');
  write(path("long"), "a=1\r\n" + key + "=yz\r\nb=2\r\n");
  CProperties p;
  ASSERT_EQ(1, p.loadFile(CKZLString(path("long").c_str()), nullptr));
  // The first line takes 5 bytes and the key 4089, so '=' and 'y' are bytes 4095 and 4096. The 'z'
  // and the whole third line fall outside, and the cut value is kept without an error.
  EXPECT_EQ("a=1\r\n" + key + "=y\r\n", stored(p, nullptr));

  // A file that cannot be opened for reading or created for writing also gives 0 rather than an
  // exception.
  EXPECT_EQ(0, p.loadFile(CKZLString(path("missing").c_str()), nullptr));
  EXPECT_EQ(0, p.storeFile(CKZLString(path("no-such-dir/file").c_str()), nullptr));
}

TEST(PropertiesSet, Sections) {
  const struct {
    const char* what;
    std::string text;
    // Expected sections in order of appearance. A section without pairs is not listed, whether it
    // stands last or before another one.
    std::vector<std::pair<std::string, Pairs>> sections;
  } cases[] = {
      {"text before the first [ is ignored; an empty last section is not added",
       "junk[one]\r\n x=1\r\n[two]\r\n", {{"one", {{"x", "1"}}}}},
      {"an empty section does not swallow the next", "[a]\r\n[b]\r\nk=v\r\n", {{"b", {{"k", "v"}}}}},
      {"two sections", "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3", {{"A", {{"x", "1"}, {"y", "2"}}}, {"B", {{"z", "3"}}}}},
      {"no sections", "x=1\r\n", {}},
      {"no closing bracket", "[a\r\nx=1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPropertiesSet set;
    // Returns 1 even when the text has no usable section, so success does not mean that something
    // was added.
    EXPECT_EQ(1, set.deserialize(CKZLString(c.text.c_str()), 0));
    CKZLSuperstring names;
    ASSERT_EQ(int(c.sections.size()), set.getSectionList(names));
    for (size_t i = 0; i < c.sections.size(); ++i) {
      // Positions in a CKZLSuperstring start at 1, hence i + 1.
      EXPECT_STREQ(c.sections[i].first.c_str(), reinterpret_cast<const char*>(names.GetStringPtr(uint16_t(i + 1))));
      CKZLSuperstring keys;
      const CKZLString name(c.sections[i].first.c_str());
      ASSERT_EQ(int(c.sections[i].second.size()), set.getKeyList(name, keys));
      for (const auto& [key, value] : c.sections[i].second) {
        CKZLString got;
        EXPECT_EQ(1, set.get(name, CKZLString(key.c_str()), got));
        EXPECT_EQ(value, str(got));
      }
    }
  }
}

TEST(PropertiesSet, LookupsAndAppending) {
  CPropertiesSet set;
  set.deserialize(CKZLString("[Server]\r\nport=8889\r\nhosts=a,b\r\n"), 0);
  int port = 0;
  // Section and key names are both found regardless of case.
  EXPECT_EQ(1, set.get(CKZLString("SERVER"), CKZLString("PORT"), port));
  EXPECT_EQ(8889, port);
  CKZLSuperstring hosts;
  EXPECT_EQ(1, set.get(CKZLString("server"), CKZLString("hosts"), hosts));
  EXPECT_EQ(2, hosts.GetStringCount());
  CKZLString value;
  // An unknown section gives 0 from all three forms of get, and from getKeyList below.
  EXPECT_EQ(0, set.get(CKZLString("other"), CKZLString("port"), value));
  EXPECT_EQ(0, set.get(CKZLString("other"), CKZLString("port"), port));
  EXPECT_EQ(0, set.get(CKZLString("other"), CKZLString("port"), hosts));
  CKZLSuperstring keys;
  EXPECT_EQ(0, set.getKeyList(CKZLString("other"), keys));

  // A second argument of 1 adds to the sections already there; 0 drops them first, which is why
  // the count goes from 2 back to 1.
  set.deserialize(CKZLString("[Client]\r\nx=1\r\n"), 1);
  CKZLSuperstring names;
  EXPECT_EQ(2, set.getSectionList(names));
  set.deserialize(CKZLString("[Client]\r\nx=1\r\n"), 0);
  EXPECT_EQ(1, set.getSectionList(names));
  set.clear();
  EXPECT_EQ(0, set.getSectionList(names));
}

TEST(PropertiesSet, WritingIsRefused) {
  CPropertiesSet set;
  // Takes any callable, runs it and expects a CXObject with this prefix and code. Returning
  // normally is recorded as a failure.
  auto expectRefused = [](auto call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (CXObject& e) {
      EXPECT_EQ("NSPT", str(e.getPrefix()));
      EXPECT_EQ("1007", str(e.getErrorCode()));
    }
  };
  expectRefused([&] { set.serialize(CKZLString("/tmp/x")); });
  expectRefused([&] { set.put(CKZLString("s"), CKZLString("k"), CKZLString("v")); });
  expectRefused([&] { set.put(CKZLString("s"), CKZLString("k"), 1); });
  expectRefused([&] { set.put(CKZLString("s"), CKZLString("k"), CKZLSuperstring()); });
}

TEST_F(PropertiesFiles, SectionFiles) {
  // The header line takes 8 bytes and the tail 6, so the key fills the file to exactly 32766
  // bytes, the largest size this test expects to load.
  write(path("ok.ini"), "[Main]\r\n" + std::string(32766 - 8 - 6, 'k') + "=v\r\n\r\n");
  ASSERT_EQ(32766u, read(path("ok.ini")).size());
  CPropertiesSet ok(CKZLString(path("ok.ini").c_str()), nullptr);
  CKZLSuperstring names;
  EXPECT_EQ(1, ok.getSectionList(names));

  write(path("big.ini"), std::string(32767, ' '));
  CPropertiesSet set;
  // One byte more is refused. This form, which takes a path, reports it by returning 0, while the
  // form below, which takes an open file, throws.
  EXPECT_EQ(0, set.deserializePath(CKZLString(path("big.ini").c_str()), 0, nullptr));
  try {
    CKZLFile file(path("big.ini").c_str(), CKZLFile::modeRead | CKZLFile::shareDenyNone);
    set.deserialize(file, 0, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (CXObject& e) {
    EXPECT_EQ("VERF", str(e.getPrefix()));
    EXPECT_EQ("5501", str(e.getErrorCode()));
    const std::string message = str(e.getMessage());
    // Only the last 19 characters, the length of the expected ending, are compared, so the start
    // of the message is free to vary.
    EXPECT_EQ(" INI file too large", message.substr(message.size() - 19));
  }
  // A missing file gives the same 0 as one that is too large, so the return value alone does not
  // tell them apart.
  EXPECT_EQ(0, set.deserializePath(CKZLString(path("missing.ini").c_str()), 0, nullptr));
}

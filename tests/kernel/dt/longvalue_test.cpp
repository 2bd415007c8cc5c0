// Long text and binary values: chunk reads never write past their buffer, handles from
// getLongDataObj share the data but are owned by their caller, copies are deep, and the data
// survives the move to a smart file past the settings' memory limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "dttest.h"
#include "testutil.h"
#include "vrnk/smartfile.h"
#include "vrnk/valuetypes.h"

namespace {

using dttest::owned;
using dttest::str;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 23);
  return s;
}

// Reads a value chunk by chunk into buffers of exactly `size` bytes on the heap, so ASan sees a
// write past any of them; returns the chunk lengths and the bytes.
template <class V>
std::vector<int> readAll(V& v, uint32_t size, std::string& bytes) {
  std::vector<int> lengths;
  for (int guard = 0; guard < 100000; ++guard) {
    auto buffer = std::make_unique<char[]>(size);
    const int32_t n = v.readStoredData(buffer.get(), size);
    if (n <= 0) break;
    lengths.push_back(n);
    bytes.append(buffer.get(), size_t(n));
  }
  return lengths;
}

TEST(LongValues, TextChunksKeepTheirZeroInsideTheBuffer) {
  for (size_t n : {size_t(0), size_t(1), size_t(3999), size_t(4000), size_t(4001), size_t(9000)}) {
    SCOPED_TRACE(n);
    CKZLLongVarChar text(CKZLString(pattern(n).c_str()));
    std::string got;
    const auto lengths = readAll(text, 4000, got);
    EXPECT_EQ(got, pattern(n));
    for (int len : lengths) EXPECT_LE(len, 3999);
    auto one = std::make_unique<char[]>(1);
    EXPECT_EQ(text.readStoredData(one.get(), 1), 0);  // room for the zero only
    EXPECT_EQ(one[0], '\0');
  }
  CKZLLongVarChar text(CKZLString("abc"));
  char chunk[3];
  EXPECT_EQ(text.readStoredData(chunk, 3), 2);
  EXPECT_STREQ(chunk, "ab");
  EXPECT_EQ(text.readStoredData(chunk, 3), 1);
  EXPECT_STREQ(chunk, "c");
  EXPECT_EQ(text.readStoredData(chunk, 3), 0);
  EXPECT_EQ(text.storedDataOperation(), 3);  // back to the start
  EXPECT_EQ(text.readStoredData(chunk, 3), 2);
}

TEST(LongValues, BinaryChunks) {
  const std::string data = pattern(9000);
  CKZLLongVarBinary bin(data.data(), uint32_t(data.size()), 0);
  std::string got;
  EXPECT_EQ(readAll(bin, 4000, got), (std::vector<int>{4000, 4000, 1000}));
  EXPECT_EQ(got, data);
  EXPECT_EQ(bin.getTotalBytesRead(), 9000u);
}

TEST(LongValues, ChunkWritesAppendInOrder) {
  CKZLLongVarBinary bin;
  bin.setNull(1);
  EXPECT_EQ(bin.writeStoredData("abc", 3, -1), 3);
  EXPECT_EQ(bin.writeStoredData("de", 2, -1), 2);
  EXPECT_EQ(bin.isNull(), 0);
  EXPECT_EQ(str(bin.getString()), "abcde");
  EXPECT_EQ(bin.getLength(), 5u);
  EXPECT_EQ(bin.getTotalBytesWritten(), 5u);
  EXPECT_EQ(raisedKey([&] { bin.writeStoredData("x", 1, 0); }), "INVA4502");
  EXPECT_EQ(raisedKey([&] { bin.writeStoredData(nullptr, 1, -1); }), "INVA4502");
  CKZLLongVarChar text;
  text.writeStoredData("he", 2, -1);
  text.writeStoredData("llo", 3, -1);
  EXPECT_EQ(str(text.getVarChar()), "hello");
  // Values held whole have no stored data.
  CKZLVarBinary small("ab", 2, 0);
  char buf[4];
  EXPECT_EQ(raisedKey([&] { small.readStoredData(buf, 4); }), "NSPT1002");
  EXPECT_EQ(raisedKey([&] { small.writeStoredData(buf, 4, -1); }), "NSPT1002");
  EXPECT_EQ(small.getLongDataObj(), nullptr);
}

TEST(LongValues, HandlesShareTheDataAndBelongToTheirCaller) {
  auto row = std::make_unique<CKZLLongVarChar>(CKZLString("row data"));
  CKZLBaseType* handle = row->getLongDataObj();
  ASSERT_NE(handle, static_cast<CKZLBaseType*>(row.get()));
  auto* stream = dynamic_cast<CKZLLongVarChar*>(handle);
  ASSERT_NE(stream, nullptr);
  char buf[5];
  EXPECT_EQ(stream->readStoredData(buf, 5), 4);  // its own read position
  stream->writeStoredData("!", 1, -1);           // writes reach the row's value
  delete handle;                                 // and deleting it frees nothing of the row
  EXPECT_EQ(str(row->getVarChar()), "row data!");
  char first[4];
  EXPECT_EQ(row->readStoredData(first, 4), 3);
  EXPECT_STREQ(first, "row");

  // The handle may also outlive the value it came from.
  auto* bin = new CKZLLongVarBinary("xyz", 3, 0);
  auto kept = owned(bin->getLongDataObj());
  delete bin;
  EXPECT_EQ(str(kept->getString()), "xyz");

  CKZLLongVarBinary nullValue;
  nullValue.setNull(1);
  auto nullHandle = owned(nullValue.getLongDataObj());
  EXPECT_EQ(nullHandle->isNull(), 1);
}

TEST(LongValues, CopiesAreDeep) {
  CKZLLongVarChar original(CKZLString("first"));
  CKZLLongVarChar copy(original);
  original.writeStoredData(" more", 5, -1);
  EXPECT_EQ(str(copy.getVarChar()), "first");
  auto cloned = owned(original.clone());
  original.setString("other");
  EXPECT_EQ(str(cloned->getVarChar()), "first more");
}

TEST(LongValues, DataSurvivesTheMoveToASmartFile) {
  CProps& props = dttest::settings();
  const int limit = props.getSmartFileMemLim();
  props.setSmartFileMemLim(1000);
  for (size_t n : {size_t(999), size_t(1000), size_t(1001), size_t(50000)}) {
    SCOPED_TRACE(n);
    const std::string data = pattern(n);
    CKZLLongVarBinary bin;
    for (size_t at = 0; at < n; at += 300) {
      const uint32_t len = uint32_t(std::min<size_t>(300, n - at));
      bin.writeStoredData(data.data() + at, len, -1);
    }
    std::string got;
    readAll(bin, 777, got);
    EXPECT_EQ(got, data);
    CKZLLongVarBinary copy(bin);
    EXPECT_EQ(str(copy.getString()), data);
    CKZLLongVarChar text(CKZLString(data.c_str()));
    got.clear();
    readAll(text, 4000, got);
    EXPECT_EQ(got, data);
  }
  props.setSmartFileMemLim(limit);
}

// With the large-value heap in place a long value stays in memory up to the limit and moves to a
// temporary file past it; the file goes with the last handle.
TEST(LongValues, SpillsToAFileOnlyPastTheLimit) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vrnk-dt-spill-" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("TMPDIR", dir.c_str(), 1);
  CProps& props = dttest::settings();
  const int limit = props.getSmartFileMemLim();
  props.setSmartFileMemLim(1000);
  const bool madeHeap = !CUtlHeapSmartFile().getHeap();
  if (madeHeap) CUtlHeapSmartFile::create(1 << 20, 8 << 20);
  auto files = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };

  {
    CKZLLongVarBinary small;
    small.writeStoredData(pattern(1000).data(), 1000, -1);
    EXPECT_EQ(files(), 0);
    auto big = std::make_unique<CKZLLongVarBinary>();
    big->writeStoredData(pattern(600).data(), 600, -1);
    big->writeStoredData(pattern(401).data(), 401, -1);
    EXPECT_EQ(files(), 1);
    auto handle = owned(big->getLongDataObj());
    big.reset();
    EXPECT_EQ(files(), 1);  // the handle still reads it
    EXPECT_EQ(str(handle->getString()), pattern(600) + pattern(401));
    handle.reset();
    EXPECT_EQ(files(), 0);
  }

  if (madeHeap) CUtlHeapSmartFile::destroy();
  props.setSmartFileMemLim(limit);
  unsetenv("TMPDIR");
  fs::remove_all(dir);
}

}  // namespace

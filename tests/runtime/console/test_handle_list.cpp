#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/console/handle_list.h"
#include "runtime/frame/error_protocol.h"
#include "runtime/values/allocation.h"

namespace stl2wrl {
namespace {

class HandleListTest : public ::testing::Test {
 protected:
  SharedWords words;
  ScriptedMessageBoxes boxes;
  ImmediateExit ender;
  ErrorProtocol errors{words, boxes, ender};
};

constexpr uint32_t record_size = 20;  // not a multiple of 8: the tag must still line up

TEST_F(HandleListTest, HandsOutHandlesFromOneAndReusesFreedOnesFirst) {
  HandleList list(record_size, HandleList::Locks::add_and_free, errors);
  EXPECT_EQ(list.list_add(), 1);
  EXPECT_EQ(list.list_add(), 2);
  EXPECT_EQ(list.list_add(), 3);
  EXPECT_EQ(list.list_remove(2), -1);
  EXPECT_EQ(list.list_remove(1), -1);
  // The stack gives back the last freed first, then new handles resume.
  EXPECT_EQ(list.list_add(), 1);
  EXPECT_EQ(list.list_add(), 2);
  EXPECT_EQ(list.list_add(), 4);
}

TEST_F(HandleListTest, OnlyLiveHandlesHaveRecords) {
  HandleList list(record_size, HandleList::Locks::none, errors);
  const int32_t a = list.list_add();
  const int32_t b = list.list_add();
  EXPECT_EQ(list.list_remove(a), -1);
  for (int32_t dead : {0, -1, a, b + 1, 1 << 30}) {
    EXPECT_EQ(list.list_get(dead), nullptr) << dead;
    EXPECT_EQ(list.list_remove(dead), 0) << dead;
  }
  EXPECT_NE(list.list_get(b), nullptr);
}

TEST_F(HandleListTest, RecordsStayPutAndComeBackCleared) {
  HandleList list(record_size, HandleList::Locks::none, errors);
  std::vector<void*> records;
  // Enough records for several blocks and table replacements.
  for (int i = 1; i <= 300; ++i) {
    const int32_t handle = list.list_add();
    ASSERT_EQ(handle, i);
    records.push_back(list.list_get(handle));
    std::memset(records.back(), 0xAB, record_size);
  }
  for (int i = 1; i <= 300; ++i) {
    EXPECT_EQ(list.list_get(i), records[i - 1]) << i;
  }
  // Neighbouring records do not overlap: each still holds its own bytes.
  const auto* bytes = static_cast<const unsigned char*>(records[149]);
  for (uint32_t i = 0; i < record_size; ++i) EXPECT_EQ(bytes[i], 0xAB);

  ASSERT_EQ(list.list_remove(150), -1);
  ASSERT_EQ(list.list_add(), 150);
  EXPECT_EQ(list.list_get(150), records[149]);
  for (uint32_t i = 0; i < record_size; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(HandleListTest, ABlockThatCannotBeHadIsReportedAndAddsNothing) {
  HandleList list(record_size, HandleList::Locks::add_and_free, errors);
  for (int i = 0; i < 8; ++i) list.list_add();  // fills the first block
  {
    AllocationFailure fail(1);
    EXPECT_EQ(list.list_add(), 0);
  }
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "list_add: failed to allocate new buffer, structure size:");
  EXPECT_EQ(shown[0].title, "Alert");
  EXPECT_EQ(shown[1].text, "24");  // the record and its tag
  EXPECT_EQ(list.list_get(9), nullptr);
  // The failure left the list as it was.
  EXPECT_EQ(list.list_add(), 9);
}

// A reader looks records up without a lock while the writer grows the list
// past several table replacements; TSan checks the publication order.
TEST_F(HandleListTest, ReadersSeeEveryPublishedRecordWhileTheListGrows) {
  HandleList list(8, HandleList::Locks::add_and_free, errors);
  constexpr int32_t count = 5000;
  std::atomic<int32_t> published{0};
  std::atomic<bool> reader_failed{false};

  std::thread reader([&] {
    for (int32_t seen = 0; seen < count;) {
      seen = published.load();
      for (int32_t h = seen; h >= 1 && h > seen - 64; --h) {
        const auto* record = static_cast<const int32_t*>(list.list_get(h));
        if (record == nullptr || *record != h) reader_failed = true;
      }
    }
  });
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t handle = list.list_add();
    *static_cast<int32_t*>(list.list_get(handle)) = handle;
    published.store(handle);
  }
  reader.join();
  EXPECT_FALSE(reader_failed.load());
}

}  // namespace
}  // namespace stl2wrl

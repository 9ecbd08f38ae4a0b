// The sandbox's bounded memory: the oldest entries go first, the newest (a payment in progress) always stay.
#include "sandbox/BoundedMap.h"

#include <gtest/gtest.h>

#include <string>

namespace pelora::sandbox {
namespace {

TEST(SandboxBoundedMap, DropsTheOldestInsertedEntryBeyondItsCapacity) {
  BoundedMap<std::string, int> map(3);
  map["a"] = 1;
  map["b"] = 2;
  map["c"] = 3;
  map["a"] = 10;  // an update is not a new entry and does not make it younger
  map["d"] = 4;
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.count("a"), 0u);
  EXPECT_EQ(map.find("b")->second, 2);
  EXPECT_EQ(map.find("d")->second, 4);

  EXPECT_FALSE(map.emplace("b", 20).second);
  EXPECT_EQ(map.find("b")->second, 2);

  // An erased key leaves no trace in the order: re-inserted, it counts as the newest.
  map.erase(map.find("b"));
  map["b"] = 5;
  map["e"] = 6;
  EXPECT_EQ(map.count("c"), 0u);
  EXPECT_EQ(map.count("b"), 1u);
  EXPECT_EQ(map.count("d"), 1u);
  EXPECT_EQ(map.count("e"), 1u);

  for (int i = 0; i < 1000; ++i) map[std::to_string(i)] = i;
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.count("999"), 1u);
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  map["x"] = 1;
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace pelora::sandbox

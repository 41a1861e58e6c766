#include <gtest/gtest.h>

#include <string>

#include "app/data_dir.h"

namespace {
std::string choose(std::initializer_list<const char*> args, const char* base) {
  char* argv[8];
  int argc = 0;
  for (const char* a : args) argv[argc++] = const_cast<char*>(a);
  char out[768];
  choose_data_dir(out, sizeof out, argc, argv, base);
  return out;
}
}  // namespace

TEST(DataDir, Rules) {
  EXPECT_EQ(choose({"r5vk2", "--dir", "/data"}, "/opt/r5/"), "/data");
  EXPECT_EQ(choose({"r5vk2", "--dir", "/data/"}, "/opt/r5/"), "/data/") << "slash kept";
  EXPECT_EQ(choose({"r5vk2", "--dir"}, "/opt/r5/"), "/opt/r5") << "--dir alone is ignored";
  EXPECT_EQ(choose({"r5vk2", "x", "--dir", "/data"}, "/opt/r5/"), "/opt/r5") << "only first";
  EXPECT_EQ(choose({"r5vk2", "--DIR", "/data"}, "/opt/r5/"), "/opt/r5");
  EXPECT_EQ(choose({"r5vk2"}, "/"), "") << "the root becomes the empty string";
  EXPECT_EQ(choose({"r5vk2"}, "/opt/r5//"), "/opt/r5/") << "one slash removed";
  EXPECT_EQ(choose({"r5vk2"}, nullptr), ".");
}

TEST(DataDir, CutTo767Bytes) {
  std::string longdir(1000, 'a');
  EXPECT_EQ(choose({"r5vk2", "--dir", longdir.c_str()}, nullptr).size(), 767u);
  std::string longbase = "/" + std::string(900, 'b') + "/";
  EXPECT_EQ(choose({"r5vk2"}, longbase.c_str()), longbase.substr(0, 767));
}

/*
 * Tests how the data folder is chosen from the arguments and the program's base path. Each case
 * goes through choose(), which builds an argv and returns the chosen folder as a string. The cases
 * cover precedence, trailing slashes and the cut to the buffer's size.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/data_dir.h"

namespace {
// Takes at most 8 arguments. The 768-byte buffer leaves room for 767 characters and the null,
// which is where the lengths below come from.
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
  // The base has 902 characters and its slash lies beyond the cut, so the result ends in b and
  // nothing more is removed.
  EXPECT_EQ(choose({"r5vk2"}, longbase.c_str()), longbase.substr(0, 767));
}

TEST(DataDir, ArgumentAndBasePathEdges) {
  // A 768-byte base whose 767th byte is a slash: the cut comes first and
  // leaves that slash at the end, where it is then removed.
  const std::string cut_on_slash = "/" + std::string(765, 'c') + "/d";
  // At 802 characters, the cut to 767 takes the final slash with it; a short --dir keeps its
  // slash.
  const std::string long_with_slash = "/" + std::string(800, 'e') + "/";
  // Some entries point into the two strings above, which therefore have to outlive the table.
  struct Case {
    const char* what;
    std::initializer_list<const char*> args;
    const char* base;
    std::string expected;
  };
  const Case cases[] = {
      {"arguments after the folder are ignored", {"r5vk2", "--dir", "/data", "extra"}, "/opt/r5/",
       "/data"},
      {"an empty folder argument is taken as given", {"r5vk2", "--dir", ""}, "/opt/r5/", ""},
      {"--dir naming --dir", {"r5vk2", "--dir", "--dir"}, "/opt/r5/", "--dir"},
      {"a base without a slash stays", {"r5vk2"}, "/opt/r5", "/opt/r5"},
      {"a relative base", {"r5vk2"}, "r5/", "r5"},
      {"--dir not first falls back to the base", {"r5vk2", "-v", "--dir", "/data"}, nullptr, "."},
      {"cut lands on a slash", {"r5vk2"}, cut_on_slash.c_str(), "/" + std::string(765, 'c')},
      {"--dir cut drops its trailing slash", {"r5vk2", "--dir", long_with_slash.c_str()}, nullptr,
       long_with_slash.substr(0, 767)},
  };
  for (const Case& c : cases) EXPECT_EQ(choose(c.args, c.base), c.expected) << c.what;
}

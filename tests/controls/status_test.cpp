/*
 * Checks that show_status replaces text and colour, sets the timer to 0.9, and cuts long text to
 * 63 characters with a terminating zero instead of running past the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/status.h"

TEST(StatusMessage, ShowAndReplace) {
  StatusMessage s{};
  show_status(s, "SCENE 02: DUST", 0x3B7DD8);
  show_status(s, "DRONE OFF", 0x6B7075);
  EXPECT_STREQ(s.text, "DRONE OFF") << "the later message replaces the earlier one";
  EXPECT_EQ(s.colour, 0x6B7075u);
  EXPECT_FLOAT_EQ(s.timer, 0.9f);
}

TEST(StatusMessage, LongTextIsCutAt63) {
  StatusMessage s{};
  std::string text(100, 'Q');
  show_status(s, text.c_str(), 0xE05A2B);
  EXPECT_EQ(strlen(s.text), 63u);
  EXPECT_EQ(std::string(s.text), text.substr(0, 63));
}

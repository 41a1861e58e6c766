/*
 * Calls show_status on a zeroed StatusMessage and reads back the text, colour and timer it leaves
 * there. A later message overwrites the one before, long text is cut to fit, and the 0xE05A2B
 * failure messages get a longer timer than the others.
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

// A failure or a full card stays long enough to read; the rest stays brief.
TEST(StatusMessage, RedOrangeStaysLongEnoughToRead) {
  // Equal bounds pin the timer, so the brief messages must give 0.9; the failures may take
  // anything from 2.5 to 60.
  struct Case { const char* text; uint32_t colour; float at_least, at_most; };
  const Case cases[] = {
      {"LOAD FAILED: UNSUPPORTED SAMPLE RATE", 0xE05A2B, 2.5f, 60.0f},
      {"REC STOPPED: CARD FULL", 0xE05A2B, 2.5f, 60.0f},
      {"WAV: take, FIRST 60 S OF 75 S", 0x2DA866, 0.9f, 0.9f},
      {"SCENE 02: DUST", 0x3B7DD8, 0.9f, 0.9f},
      {"DRONE ON", 0x6B7075, 0.9f, 0.9f},
  };
  for (const Case& c : cases) {
    StatusMessage s{};
    show_status(s, c.text, c.colour);
    EXPECT_GE(s.timer, c.at_least) << c.text;
    EXPECT_LE(s.timer, c.at_most) << c.text;
  }
}

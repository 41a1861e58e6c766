/*
 * Checks how settings are read from a text file of "key = value" lines. Most tests pass text to
 * load_text(), which writes it to a temporary file, loads that and deletes it, and then compare
 * the returned struct with what is expected. The rules that emerge are that an unknown key or a
 * value without a number leaves the default, a number too large or too small is clamped, and the
 * last line for a key wins. Missing and non-regular files are given to load_settings() directly.
 * Tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/temp_dir.h"

namespace {

// mkstemp fills in the X's and creates the file, so each call gets a path of its own. fclose also
// closes the descriptor and flushes the text, which must happen before the file is loaded. The
// caller deletes the file.
std::string write_temp(const std::string& text) {
  char path[] = "/tmp/r5vk2_settings_XXXXXX";
  int fd = mkstemp(path);
  FILE* f = fdopen(fd, "w");
  fputs(text.c_str(), f);
  fclose(f);
  return path;
}

Settings load_text(const std::string& text) {
  std::string path = write_temp(text);
  Settings s = load_settings(path.c_str());
  remove(path.c_str());
  return s;
}

// `line` is the whole content of the file and may hold several lines, or one without a newline.
struct FpsCase {
  const char* line;
  int fps;
};

}  // namespace

TEST(LoadSettings, MissingFileGivesDefaults) {
  Settings s = load_settings("/nonexistent/r5vk2.cfg");
  EXPECT_EQ(s.fullscreen, 1);
  EXPECT_EQ(s.fps, 30);
  EXPECT_EQ(s.buffer, 1024);
  EXPECT_EQ(s.cues, 100);
  // Indexed by control, holding the joystick's button number: 0 is joy_a, 1 joy_b, 7 R2 and 8
  // joy_start, so start is button 13 by default.
  const int buttons[14] = {1, 0, 2, 3, 4, 5, 6, 7, 13, 12, 8, 9, 10, 11};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(s.joy.button[i], buttons[i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.joy.axis[i], i);
}

TEST(LoadSettings, LineMatchingRules) {
  // Spaces around the key and the number are skipped, but a tab before "=" is not, and keys are
  // case-sensitive. The number ends at the first character that does not fit, so 60.5 gives 60. No
  // digits at all keeps 30, while a real number is clamped to 20 to 120.
  const FpsCase cases[] = {
      {"fps=60\n", 60},          {"fps = 60\n", 60},       {"   fps   =   60\n", 60},
      {"fps: 60\n", 30},         {"FPS = 60\n", 30},       {"fps\t= 60\n", 30},
      {"fps = 60.5\n", 60},      {"fps = abc\n", 30},      {"fps = \n", 30},
      {"fps = -\n", 30},         {"fps = 10\n", 20},       {"fps = 500\n", 120},
      {"fps = -5\n", 20},        {"#fps = 60\n", 30},      {" #fps = 60\n", 30},
      {"fps = 60\nfps = 90\n", 90}, {"fps = +45 trailing\n", 45}, {"fps = 60", 60},
  };
  for (const FpsCase& c : cases) EXPECT_EQ(load_text(c.line).fps, c.fps) << c.line;
}

TEST(LoadSettings, ClampsAndFlags) {
  EXPECT_EQ(load_text("buffer = -1\n").buffer, 128);
  EXPECT_EQ(load_text("buffer = 100000\n").buffer, 8192);
  EXPECT_EQ(load_text("buffer = 512\n").buffer, 512);
  EXPECT_EQ(load_text("fullscreen = 0\n").fullscreen, 0);
  // Not reduced to 0 or 1: other values are kept as they are.
  EXPECT_EQ(load_text("fullscreen = 2\n").fullscreen, 2);
}

TEST(LoadSettings, NumbersPastTheRangeOfIntClampInsteadOfWrapping) {
  struct Case {
    const char* text;
    int32_t fps, buffer, fullscreen, joy_a;
  };
  // Keeping only the low 32 bits would turn the first value into 60, a valid rate, and hide the
  // overflow; clamping gives 120. Each row also checks that the other settings keep their
  // defaults.
  const Case cases[] = {
      {"fps = 4294967356\n", 120, 1024, 1, 1},  // 2^32 + 60
      {"fps = -4294967236\n", 20, 1024, 1, 1},  // -(2^32) + 60
      {"buffer = 4294967808\n", 30, 8192, 1, 1},  // 2^32 + 512
      {"buffer = -4294966784\n", 30, 128, 1, 1},
      {"buffer = 99999999999999999999999999\n", 30, 8192, 1, 1},
      {"fullscreen = 4294967296\n", 30, 1024, INT32_MAX, 1},  // would wrap to 0, a window
      {"joy_a = 4294967297\n", 30, 1024, 1, INT32_MAX},
      {"joy_a = -99999999999999999999\n", 30, 1024, 1, INT32_MIN},
      {"joy_a = 2147483647\n", 30, 1024, 1, INT32_MAX},
      {"joy_a = -2147483648\n", 30, 1024, 1, INT32_MIN},
  };
  for (const Case& c : cases) {
    const Settings s = load_text(c.text);
    EXPECT_EQ(s.fps, c.fps) << c.text;
    EXPECT_EQ(s.buffer, c.buffer) << c.text;
    EXPECT_EQ(s.fullscreen, c.fullscreen) << c.text;
    EXPECT_EQ(s.joy.button[0], c.joy_a) << c.text;
  }
}

TEST(LoadSettings, OnlyTheFirst64KiBAreRead) {
  constexpr size_t CAP = 64 * 1024;
  // Comment lines up to just before the cap, so the last setting is cut by it.
  auto padded = [](size_t room) {
    // Returns exactly `room` bytes: lines of 100, then a shorter one for the rest. For 65536 that
    // is 655 full lines, then 35 "#" and a newline. `room` must leave at least one byte after the
    // full lines for that newline.
    std::string text;
    while (text.size() + 100 <= room) text += "#" + std::string(98, '-') + "\n";
    text += std::string(room - text.size() - 1, '#') + "\n";
    return text;
  };
  const std::string cut = "buffer = 200";
  EXPECT_EQ(load_text(padded(CAP - cut.size()) + cut + "0\n").buffer, 200)
      << "read as if the file ended inside the number";
  // Here the setting starts right after the cap and is not seen. In the next line its 14 bytes end
  // exactly at the cap and are read whole.
  EXPECT_EQ(load_text(padded(CAP) + "buffer = 2000\n").buffer, 1024);
  EXPECT_EQ(load_text(padded(CAP - 14) + "buffer = 2000\n").buffer, 2000);
}

TEST(LoadSettings, WhatIsNotARegularFileCountsAsMissing) {
  TempDir dir;
  ASSERT_TRUE(dir.make("r5vk2_settings_"));
  const std::vector<std::string> paths = make_non_regular_files(dir.path, ".cfg");
  // With an empty list the loop below would check nothing and still pass.
  ASSERT_FALSE(paths.empty());
  for (const std::string& path : paths) {
    const Settings s = load_settings(path.c_str());
    EXPECT_EQ(s.fps, 30) << path;
    EXPECT_EQ(s.buffer, 1024) << path;
  }
}

TEST(LoadSettings, CueLevelPercent) {
  struct CueCase { const char* text; int cues; float level; };
  const CueCase cases[] = {
      {"", 100, 1.0f},           {"cues = 100\n", 100, 1.0f}, {"cues = 0\n", 0, 0.0f},
      {"cues = 50\n", 50, 0.5f},  {"cues=25\n", 25, 0.25f},    {"cues = -3\n", 0, 0.0f},
      {"cues = 250\n", 100, 1.0f}, {"cues = abc\n", 100, 1.0f}, {"CUES = 0\n", 100, 1.0f},
      {"cues = 0\ncues = 75\n", 75, 0.75f},
  };
  for (const CueCase& c : cases) {
    const Settings s = load_text(c.text);
    EXPECT_EQ(s.cues, c.cues) << c.text;
    // Exact comparison works because 0.25, 0.5 and 0.75 have exact binary values.
    EXPECT_EQ(cue_level_from_percent(s.cues), c.level) << c.text;
  }
}

TEST(LoadSettings, JoystickMap) {
  // The unknown joy_bogus is skipped without disturbing the other lines.
  Settings s = load_text("joy_start = 7\njoy_a=0\njoy_b = 1\njoy_ry = 5\njoy_bogus = 3\n");
  EXPECT_EQ(s.joy.button[8], 7);
  EXPECT_EQ(s.joy.button[7], 7) << "R2 keeps its default, so button 7 now means both";
  EXPECT_EQ(s.joy.button[0], 0);
  EXPECT_EQ(s.joy.button[1], 1);
  EXPECT_EQ(s.joy.axis[3], 5);
}

TEST(LoadSettings, LongLineIsReadInPieces) {
  // 255 characters fill the buffer; the rest of the line is read as a line
  // of its own, which here is a valid setting.
  std::string line(255, 'x');
  line += "fps = 75\n";
  EXPECT_EQ(load_text(line).fps, 75);
  // A key that spans the piece boundary is lost.
  std::string split(250, ' ');
  // The 250 spaces and "fps =" make up the first 255 characters, so one piece has the key without
  // a number and the next has 75 without a key.
  split += "fps = 75\n";
  EXPECT_EQ(load_text(split).fps, 30);
}

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/settings.h"

namespace {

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
  const int buttons[14] = {1, 0, 2, 3, 4, 5, 6, 7, 13, 12, 8, 9, 10, 11};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(s.joy.button[i], buttons[i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.joy.axis[i], i);
}

TEST(LoadSettings, LineMatchingRules) {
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
  EXPECT_EQ(load_text("fullscreen = 2\n").fullscreen, 2);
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
    EXPECT_EQ(cue_level_from_percent(s.cues), c.level) << c.text;
  }
}

TEST(LoadSettings, JoystickMap) {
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
  split += "fps = 75\n";
  EXPECT_EQ(load_text(split).fps, 30);
}

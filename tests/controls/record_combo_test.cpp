/*
 * Checks the button combination of START held and R1 pressed, which asks for a recording by
 * raising record_requests. Each test puts the state into one mode with enter and then feeds single
 * presses and releases to handle_button, whose order decides the outcome. START acts on its
 * release in play, so a combination has to mark that release as used up through combo_consumed, or
 * the help would open afterwards.
 */
#include <gtest/gtest.h>

#include "app/control_state.h"
#include "controls/buttons.h"
#include "sources/sample_library.h"

namespace {

enum Mode { SPLASH, PLAY, HELP, BROWSER };

struct RecordCombo : ::testing::Test {
  void SetUp() override {
    c = control_state_new("/nonexistent-r5vk2-dir", nullptr);
    ASSERT_NE(c, nullptr);
  }
  void TearDown() override {
    // The names are freed through the state, so this must come before the state itself is deleted.
    sample_library_free_names(*c);
    control_state_delete(c);
  }
  void enter(Mode mode) {
    // The reset comes first, and the mode's own fields are then set on top of it. The ui_time of
    // 1.0 is past the 0.6 s after which START may leave the splash.
    control_state_reset(*c, "/nonexistent-r5vk2-dir", nullptr);
    c->ui_time = 1.0f;
    c->started = mode != SPLASH;
    c->help_open = mode == HELP;
    c->browser_open = mode == BROWSER;
    if (mode == BROWSER) {
      c->user_wav_count = 0;
      // Away from 0, so that a page move in either direction could be seen.
      c->browser_cursor = 2;
    }
  }
  void press(int b) { handle_button(*c, b, 1); }
  void release(int b) { handle_button(*c, b, 0); }
  ControlState* c = nullptr;
};

// START held, R1 pressed: one request per press, and nothing else moves in any mode.
TEST_F(RecordCombo, StartAndR1AskForTheRecordingInEveryModeButTheSplash) {
  struct Case {
    const char* name;
    Mode mode;
    int requests;
  };
  const Case cases[] = {
      {"play", PLAY, 1}, {"help open", HELP, 1}, {"browser open", BROWSER, 1}, {"splash", SPLASH, 0}};
  for (const Case& k : cases) {
    enter(k.mode);
    // On the splash START alone leaves it after 0.6 s; before that it is the splash's.
    if (k.mode == SPLASH) c->ui_time = 0.3f;
    c->tab = 2;
    // Taken before the presses, so that the check below counts just the click this combination
    // adds.
    const int clicks = c->cue_counts[0];
    press(BUTTON_START);
    press(BUTTON_R1);
    release(BUTTON_R1);
    EXPECT_EQ(c->record_requests, k.requests) << k.name;
    EXPECT_EQ(c->tab, 2) << k.name << ": no tab change";
    EXPECT_EQ(c->browser_cursor, k.mode == BROWSER ? 2 : 0) << k.name << ": no browser page";
    EXPECT_EQ(c->help_open, k.mode == HELP) << k.name;
    EXPECT_EQ(c->browser_open, k.mode == BROWSER) << k.name;
    EXPECT_EQ(c->started, k.mode != SPLASH) << k.name;
    if (k.mode != SPLASH) {
      EXPECT_EQ(c->cue_counts[0], clicks + 1) << k.name << ": the toggle clicks";
      // The release of that START does nothing, as after the quit combination.
      release(BUTTON_START);
      EXPECT_EQ(c->help_open, k.mode == HELP) << k.name << ": START release swallowed";
      EXPECT_EQ(c->browser_open, k.mode == BROWSER) << k.name;
      EXPECT_EQ(c->combo_consumed, 0) << k.name << ": cleared with the release";
      EXPECT_EQ(c->quit_requested, 0) << k.name;
    }
  }
}

TEST_F(RecordCombo, EachPressTogglesAndALaterStartOpensTheHelpAgain) {
  enter(PLAY);
  press(BUTTON_START);
  press(BUTTON_R1);
  release(BUTTON_R1);
  // START stays down the whole time; the second request needs only a new press of R1.
  press(BUTTON_R1);
  release(BUTTON_R1);
  EXPECT_EQ(c->record_requests, 2);
  EXPECT_EQ(c->tab, 0);
  release(BUTTON_START);
  EXPECT_EQ(c->help_open, 0);
  // R1 alone is the next tab again, and START alone the help.
  press(BUTTON_R1);
  release(BUTTON_R1);
  EXPECT_EQ(c->tab, 1);
  press(BUTTON_START);
  release(BUTTON_START);
  EXPECT_EQ(c->help_open, 1);
  EXPECT_EQ(c->record_requests, 2);
}

TEST_F(RecordCombo, R1HeldBeforeStartDoesNotRecord) {
  enter(PLAY);
  // R1 acts on its press, so the tab has already changed when START goes down. The later START
  // finds no new R1 press, and its release opens the help as usual.
  press(BUTTON_R1);  // next tab
  press(BUTTON_START);
  release(BUTTON_R1);
  release(BUTTON_START);
  EXPECT_EQ(c->record_requests, 0);
  EXPECT_EQ(c->tab, 1);
  EXPECT_EQ(c->help_open, 1);
}

TEST_F(RecordCombo, StartLeavingTheSplashThenR1Records) {
  enter(SPLASH);
  // One START press does two jobs here: it leaves the splash and then counts as held for the
  // combination. Its release is used up by the recording, so the help stays closed.
  press(BUTTON_START);  // leaves the splash, START still held
  ASSERT_EQ(c->started, 1);
  press(BUTTON_R1);
  EXPECT_EQ(c->record_requests, 1);
  EXPECT_EQ(c->tab, 0);
  release(BUTTON_R1);
  release(BUTTON_START);
  EXPECT_EQ(c->help_open, 0);
}

}  // namespace

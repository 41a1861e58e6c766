/*
 * Feeds button presses, releases and frame times to a real ControlState and checks the fields, cue
 * counters, messages and notes that result. The Buttons fixture owns the state: a test picks a
 * starting mode with enter(), drives handle_button() through press(), release() and tap(), and
 * then compares fields. Time moves only when a test calls frame() or writes a time field itself,
 * so hold and repeat timing does not depend on the machine. Most tests are tables whose rows share
 * one state, and enter() resets it so that no row sees the one before. Notes go to a record
 * outside the state, which sent() reads and empties.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "controls/control_state.h"
#include "controls/buttons.h"
#include "controls/played_notes.h"
#include "controls/sample_library.h"
#include "tests/support/sent_notes.h"
#include "tests/support/temp_dir.h"

namespace {

// The screen a button press meets. The state stores no such value: enter() translates it into the
// started, help.open and browser.open flags, and mode() reads it back from them.
enum Mode { SPLASH, PLAY, HELP, BROWSER };

class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder does not exist, so no sample files are found there and the tests see only what
    // the program supplies itself.
    c = control_state_new("/nonexistent-r5vk2-dir", nullptr);
    ASSERT_NE(c, nullptr);
    // Empties the record of sent notes, which lives outside the state, so notes left by an earlier
    // test cannot appear in this one.
    sent();
  }
  void TearDown() override {
    // The names are freed through the state, so this has to come before the state is deleted.
    sample_library_free_names(*c);
    control_state_delete(c);
  }

  // Resets the state and sets the mode flags directly instead of pressing buttons. The cue
  // counters therefore start at 0 and no button is held. Whatever R2 does on opening the browser,
  // such as placing the cursor on the current sound, does not happen here; tests that need it tap
  // R2 from PLAY.
  void enter(Mode mode) {
    control_state_reset(*c, "/nonexistent-r5vk2-dir", nullptr);
    // Past the splash's 0.6 s wait, so a press on the splash is not refused for being early. Tests
    // of the wait itself overwrite this after enter().
    c->ui_time = 1.0f;
    c->started = mode != SPLASH;
    c->help.open = mode == HELP;
    c->browser.open = mode == BROWSER;
  }
  // Help is tested before the browser, so a state with both flags set reads as HELP. A test that
  // cares whether both are open has to look at the flags as well.
  Mode mode() const {
    if (!c->started) return SPLASH;
    if (c->help.open) return HELP;
    return c->browser.open ? BROWSER : PLAY;
  }
  void press(int b) { handle_button(*c, b, 1); }
  void release(int b) { handle_button(*c, b, 0); }
  void tap(int b) { press(b); release(b); }
  // The main loop's hold-time step followed by the auto-repeat.
  void frame(float dt) {
    for (int b = 0; b < BUTTON_COUNT; ++b) {
      if (c->input.held[b]) c->input.hold_time[b] += dt;
    }
    // Runs after the hold times have grown, so a repeat is judged on the time held at the end of
    // this frame: a button held 0.3 s before a 0.1 s frame counts as held 0.4 s.
    buttons_auto_repeat(*c, dt);
  }
  // Parameters are numbered in rows of four, one row to a tab: parameter 6 is tab 1, knob 2. The
  // MIX tab's knobs are not reached this way; its test sets tab and knob itself.
  void select(int p) {
    c->tab = p / 4;
    c->knob = p % 4;
  }
  // Returns the notes sent since the last call, in order, and empties the record. A positive
  // number is a note starting and its negative the same note stopping, so {60, -60} is one
  // complete note.
  std::vector<int> sent() { return sent_notes(); }
  // START must be down before the other button for the pair to count as a combination, and it is
  // released last, so its own release action is exercised too.
  void start_with(int b) {
    press(BUTTON_START);
    tap(b);
    release(BUTTON_START);
  }

  ControlState* c = nullptr;
};

TEST_F(Buttons, HoldStateFollowsPressesAndReleases) {
  enter(PLAY);
  c->knob = 1;  // DENSITY: UP only steps
  press(BUTTON_UP);
  EXPECT_EQ(c->input.held[BUTTON_UP], 1);
  EXPECT_EQ(c->input.hold_time[BUTTON_UP], 0.0f);
  // Planted non-zero values. A press that wrongly restarted the hold would set both to 0, which
  // the checks after the second press would show.
  c->input.hold_time[BUTTON_UP] = 0.5f;
  c->input.repeat_timer[BUTTON_UP] = 0.03f;
  press(BUTTON_UP);  // a second press while held is not a new press
  EXPECT_FLOAT_EQ(c->input.hold_time[BUTTON_UP], 0.5f);
  EXPECT_FLOAT_EQ(c->input.repeat_timer[BUTTON_UP], 0.03f);
  release(BUTTON_UP);
  EXPECT_EQ(c->input.held[BUTTON_UP], 0);
  EXPECT_FLOAT_EQ(c->input.hold_time[BUTTON_UP], 0.5f) << "a release keeps the hold time";
  press(BUTTON_UP);
  EXPECT_EQ(c->input.hold_time[BUTTON_UP], 0.0f);
  EXPECT_EQ(c->input.repeat_timer[BUTTON_UP], 0.0f);
}

TEST_F(Buttons, ButtonsOutsideTheRangeChangeNothing) {
  enter(PLAY);
  ControlState* before = control_state_new("/nonexistent-r5vk2-dir", nullptr);
  ASSERT_NE(before, nullptr);
  // A byte copy of the whole state, padding included, lets memcmp find a change in any field
  // without naming it. Copying field by field would leave the padding undefined and the comparison
  // unreliable.
  memcpy(before, c, sizeof *c);
  // -1 and 14 lie just beyond the two ends of the button range, the others further out. The 14
  // would stop being outside if another button were added.
  const int outside[] = {-1, 14, 99, -7};
  for (int b : outside) {
    press(b);
    release(b);
  }
  EXPECT_EQ(memcmp(before, c, sizeof *c), 0);
  control_state_delete(before);
}

// The wait is a strict comparison: at exactly 0.6 s nothing starts, at 0.61 s it does. Only A and
// START leave the splash.
TEST_F(Buttons, LeavingTheSplash) {
  struct SplashCase { const char* name; float ui_time; int button; int started; int consumed; };
  const SplashCase cases[] = {
      {"A too early", 0.5f, BUTTON_A, 0, 0},
      {"A at exactly 0.6 s", 0.6f, BUTTON_A, 0, 0},
      {"A after 0.6 s", 0.61f, BUTTON_A, 1, 0},
      {"START after 0.6 s", 0.61f, BUTTON_START, 1, 1},
      {"B does not start", 2.0f, BUTTON_B, 0, 0},
      {"X does not start", 2.0f, BUTTON_X, 0, 0},
      {"SELECT does not start", 2.0f, BUTTON_SELECT, 0, 0},
      {"UP does not start", 2.0f, BUTTON_UP, 0, 0},
  };
  for (const SplashCase& sc : cases) {
    SCOPED_TRACE(sc.name);
    enter(SPLASH);
    c->ui_time = sc.ui_time;
    const float size = c->params.values[PARAM_SIZE];
    press(sc.button);
    EXPECT_EQ(c->started, sc.started);
    // START has an action on release, opening the help, so the press that leaves the splash marks
    // that release as used up. A needs no such mark, hence 0 in its row.
    EXPECT_EQ(c->input.combo_consumed, sc.consumed);
    // The cue counters are clicks at 0, drops at 1 and chimes at 2. Leaving the splash is one
    // chime and neither of the others.
    EXPECT_EQ(c->cue_counts[2], sc.started);
    EXPECT_EQ(c->cue_counts[0] + c->cue_counts[1] + c->burst_count, 0) << "nothing else acts";
    // Guards the UP row: in play the selected knob is SIZE, and a press leaking through the splash
    // would step it.
    EXPECT_EQ(c->params.values[PARAM_SIZE], size);
    release(sc.button);
    EXPECT_EQ(c->help.open, 0) << "the release of the starting press opens nothing";
    EXPECT_EQ(c->input.combo_consumed, 0);
  }
}

TEST_F(Buttons, SplashStartsOnTheFirstPressAfterTheWait) {
  // An early tap is dropped, not remembered: after the one at 0.3 s the splash stays until a new
  // press arrives at 0.7 s. Leaving with A also must not use up the following START, which is why
  // that tap is checked too.
  enter(SPLASH);
  c->ui_time = 0.3f;
  tap(BUTTON_A);
  EXPECT_EQ(c->started, 0);
  c->ui_time = 0.7f;
  tap(BUTTON_A);
  EXPECT_EQ(c->started, 1);
  tap(BUTTON_START);
  EXPECT_EQ(c->help.open, 1) << "after leaving with A the next START opens the help";
}

// Where nothing can be saved the player is told when the splash is left, in
// red-orange, long enough to read; a writable folder leaves the screen clear.
TEST_F(Buttons, LeavingTheSplashSaysWhenNothingCanBeSaved) {
  for (int read_only : {0, 1}) {
    for (int button : {BUTTON_A, BUTTON_START}) {
      enter(SPLASH);
      c->data_read_only = read_only;
      tap(button);
      ASSERT_EQ(c->started, 1);
      if (!read_only) {
        // A timer of 0 means that no message is on show.
        EXPECT_EQ(c->status.timer, 0.0f) << button;
        continue;
      }
      EXPECT_STREQ(c->status.text, "READ-ONLY FOLDER: NOTHING SAVED") << button;
      EXPECT_EQ(c->status.colour, 0xE05A2Bu) << button;
      EXPECT_GE(c->status.timer, 2.5f) << button;
      // Ends the warning by hand. The next A is a play-mode press, which writes a message of its
      // own, so finding the warning text afterwards would mean it had been issued a second time.
      c->status.timer = 0.0f;
      tap(BUTTON_A);  // in play now: said once, never again
      EXPECT_STRNE(c->status.text, "READ-ONLY FOLDER: NOTHING SAVED") << button;
    }
  }
}

struct TransitionCase {
  const char* name;
  Mode from;
  int button;
  Mode to;
  int clicks;
};

TEST_F(Buttons, ModeTransitions) {
  const TransitionCase cases[] = {
      {"START opens the help", PLAY, BUTTON_START, HELP, 1},
      {"START closes the help", HELP, BUTTON_START, PLAY, 1},
      {"A closes the help silently", HELP, BUTTON_A, PLAY, 0},
      {"B closes the help silently", HELP, BUTTON_B, PLAY, 0},
      {"START in the browser opens the help", BROWSER, BUTTON_START, HELP, 1},
      {"R2 cannot open the browser over the help", HELP, BUTTON_R2, HELP, 0},
      {"SELECT keeps the help", HELP, BUTTON_SELECT, HELP, 0},
      {"SELECT keeps the browser", BROWSER, BUTTON_SELECT, BROWSER, 0},
      {"X keeps the browser", BROWSER, BUTTON_X, BROWSER, 0},
      {"Y keeps the browser", BROWSER, BUTTON_Y, BROWSER, 0},
      {"L2 keeps the browser", BROWSER, BUTTON_L2, BROWSER, 0},
  };
  for (const TransitionCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    enter(tc.from);
    tap(tc.button);
    EXPECT_EQ(mode(), tc.to);
    // Needed beside the mode check, because mode() answers HELP even if the browser was left open
    // beneath it. The row that presses START in the browser is the one that could go wrong here.
    EXPECT_EQ(c->help.open && c->browser.open, 0) << "help and browser never together";
    EXPECT_EQ(c->cue_counts[0], tc.clicks);
  }
}

// What one tap of a button changes, compared field by field.
struct Effect {
  int tab, knob, vis, scene, latch, frozen;
  // The first three are cue_counts 0, 1 and 2 in that order; bursts is burst_count, raised when A
  // attempts a lock in play.
  int clicks, drops, chimes, bursts;
  const char* status;
};

struct ButtonCase {
  const char* name;
  Mode mode;
  int button;
  Effect effect;
};

TEST_F(Buttons, EachButtonInEachMode) {
  // Start state of every row: tab 0, knob 0 (SIZE 380), vis 0, scene 0, latch 1, unfrozen.
  const Effect none = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, ""};
  // Turning a help page differs from doing nothing by a single click, since Effect holds no page
  // number. The page itself is checked in HelpPagesTurnBothWaysAndOpenOnTheFirst.
  const Effect page = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, ""};
  // Only buttons that leave the mode as it was belong here, because the loop expects the same mode
  // afterwards; those that open or close something are in the transition and browser tests. The UP
  // and DOWN rows show a step only by its click, and KnobSteps checks the values. Scene messages
  // count from 1, so scene 1 reads "SCENE 02".
  const ButtonCase cases[] = {
      {"A attempts a lock", PLAY, BUTTON_A, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, "GRAIN BURST"}},
      {"B switches the drone off", PLAY, BUTTON_B, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, "DRONE OFF"}},
      {"X rolls the dice", PLAY, BUTTON_X, {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, "DICE RANDOMIZED"}},
      {"Y goes to the next scene", PLAY, BUTTON_Y, {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, "SCENE 02: DUST"}},
      {"L1 goes to the previous tab", PLAY, BUTTON_L1, {4, 0, 0, 0, 1, 0, 1, 0, 0, 0, ""}},
      {"R1 goes to the next tab", PLAY, BUTTON_R1, {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, ""}},
      {"L2 tap freezes", PLAY, BUTTON_L2, {0, 0, 0, 0, 1, 1, 0, 1, 0, 0, "BUFFER FROZEN"}},
      {"SELECT changes the view", PLAY, BUTTON_SELECT, {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, "VIEW: ORBIT + SCOPE"}},
      {"UP steps the knob", PLAY, BUTTON_UP, {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, ""}},
      {"DOWN steps the knob", PLAY, BUTTON_DOWN, {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, ""}},
      {"LEFT selects the previous knob", PLAY, BUTTON_LEFT, {0, 3, 0, 0, 1, 0, 1, 0, 0, 0, ""}},
      {"RIGHT selects the next knob", PLAY, BUTTON_RIGHT, {0, 1, 0, 0, 1, 0, 1, 0, 0, 0, ""}},
      {"help: X", HELP, BUTTON_X, none},
      {"help: Y", HELP, BUTTON_Y, none},
      {"help: L1 turns the page", HELP, BUTTON_L1, page},
      {"help: R1 turns the page", HELP, BUTTON_R1, page},
      {"help: L2", HELP, BUTTON_L2, none},
      {"help: SELECT", HELP, BUTTON_SELECT, none},
      {"help: UP", HELP, BUTTON_UP, none},
      {"help: DOWN", HELP, BUTTON_DOWN, none},
      {"help: LEFT turns the page", HELP, BUTTON_LEFT, page},
      {"help: RIGHT turns the page", HELP, BUTTON_RIGHT, page},
      {"browser: X", BROWSER, BUTTON_X, none},
      {"browser: Y", BROWSER, BUTTON_Y, none},
      {"browser: L2", BROWSER, BUTTON_L2, none},
      {"browser: LEFT", BROWSER, BUTTON_LEFT, none},
      {"browser: RIGHT", BROWSER, BUTTON_RIGHT, none},
      {"splash: B", SPLASH, BUTTON_B, none},
      {"splash: Y", SPLASH, BUTTON_Y, none},
      {"splash: L2", SPLASH, BUTTON_L2, none},
      {"splash: SELECT", SPLASH, BUTTON_SELECT, none},
      {"splash: RIGHT", SPLASH, BUTTON_RIGHT, none},
  };
  for (const ButtonCase& bc : cases) {
    SCOPED_TRACE(bc.name);
    enter(bc.mode);
    tap(bc.button);
    const Effect& e = bc.effect;
    EXPECT_EQ(c->tab, e.tab);
    EXPECT_EQ(c->knob, e.knob);
    EXPECT_EQ(c->vis, e.vis);
    EXPECT_EQ(c->scene, e.scene);
    EXPECT_EQ(c->latch, e.latch);
    EXPECT_EQ(c->frozen, e.frozen);
    EXPECT_EQ(c->cue_counts[0], e.clicks);
    EXPECT_EQ(c->cue_counts[1], e.drops);
    EXPECT_EQ(c->cue_counts[2], e.chimes);
    EXPECT_EQ(c->burst_count, e.bursts);
    EXPECT_STREQ(c->status.text, e.status);
    EXPECT_EQ(mode(), bc.mode);
    EXPECT_EQ(c->quit_requested, 0);
  }
}

TEST_F(Buttons, MessagesAndTheirColours) {
  struct MessageCase { int button; int taps; const char* text; uint32_t colour; };
  // Tap counts start from the reset state. SELECT comes back to the starting view on its fourth
  // tap, and Y reaches the last of six scenes on its fifth and wraps to the first on its sixth.
  const MessageCase cases[] = {
      {BUTTON_B, 1, "DRONE OFF", 0x6B7075},
      {BUTTON_B, 2, "DRONE ON", 0x6B7075},
      {BUTTON_SELECT, 2, "VIEW: FIELD", 0x6B7075},
      {BUTTON_SELECT, 3, "VIEW: SPECTRUM", 0x6B7075},
      {BUTTON_SELECT, 4, "VIEW: ORBIT", 0x6B7075},
      {BUTTON_Y, 5, "SCENE 06: DRIFT", 0x3B7DD8},
      {BUTTON_Y, 6, "SCENE 01: CLOUD", 0x3B7DD8},
  };
  for (const MessageCase& mc : cases) {
    enter(PLAY);
    for (int i = 0; i < mc.taps; ++i) tap(mc.button);
    EXPECT_STREQ(c->status.text, mc.text);
    EXPECT_EQ(c->status.colour, mc.colour) << mc.text;
  }
}

TEST_F(Buttons, SixScenesComeRoundKeepingThePerformersValues) {
  enter(PLAY);
  // These four belong to the performer and must survive scene changes, so they get unusual values.
  // SIZE belongs to the scene, and its 777 has to be overwritten.
  c->params.values[PARAM_PHASE] = 0.7f;
  c->params.values[PARAM_TONE] = -0.4f;
  c->params.values[PARAM_REVERB] = 0.9f;
  c->params.values[PARAM_ECHO] = 0.05f;
  c->params.values[PARAM_SIZE] = 777.0f;
  tap(BUTTON_Y);
  EXPECT_FLOAT_EQ(c->params.values[PARAM_SIZE], 18.0f) << "DUST applied";
  EXPECT_FLOAT_EQ(c->params.values[PARAM_DENSITY], 14.0f);
  // With the tap above this makes six, one full round back to scene 0. Each change makes one drop,
  // hence the 6 at the end.
  for (int i = 0; i < 5; ++i) tap(BUTTON_Y);
  EXPECT_EQ(c->scene, 0);
  EXPECT_FLOAT_EQ(c->params.values[PARAM_SIZE], 380.0f) << "CLOUD re-applied";
  EXPECT_FLOAT_EQ(c->params.values[PARAM_SCATTER], 0.25f);
  EXPECT_FLOAT_EQ(c->params.values[PARAM_PHASE], 0.7f);
  EXPECT_FLOAT_EQ(c->params.values[PARAM_TONE], -0.4f);
  EXPECT_FLOAT_EQ(c->params.values[PARAM_REVERB], 0.9f);
  EXPECT_FLOAT_EQ(c->params.values[PARAM_ECHO], 0.05f);
  EXPECT_EQ(c->cue_counts[1], 6);
}

TEST_F(Buttons, TabsAndKnobsWrapWithinTheirOwnRow) {
  enter(PLAY);
  c->knob = 2;
  for (int i = 0; i < 5; ++i) tap(BUTTON_R1);
  EXPECT_EQ(c->tab, 0);
  EXPECT_EQ(c->knob, 2) << "the tab change keeps the knob";
  // Knob 2 goes to 3 and then wraps to 0 on the same tab; only L1 and R1 change the tab.
  tap(BUTTON_RIGHT);
  tap(BUTTON_RIGHT);
  EXPECT_EQ(c->knob, 0);
  EXPECT_EQ(c->tab, 0) << "no wrap into the next tab";
  press(BUTTON_LEFT);
  press(BUTTON_LEFT);  // repeated press event while held: not a new press
  release(BUTTON_LEFT);
  EXPECT_EQ(c->knob, 3);
  // Five R1 taps, two RIGHT taps and one LEFT press. The repeated LEFT event adds no click and
  // does not move the knob, which went from 0 to 3 once.
  EXPECT_EQ(c->cue_counts[0], 8);
}

TEST_F(Buttons, TabsWrapOverFiveBothWays) {
  struct WrapCase { int from; int button; int to; };
  const WrapCase cases[] = {
      {0, BUTTON_R1, 1}, {3, BUTTON_R1, 4}, {4, BUTTON_R1, 0},
      {0, BUTTON_L1, 4}, {4, BUTTON_L1, 3}, {1, BUTTON_L1, 0},
  };
  for (const WrapCase& wc : cases) {
    enter(PLAY);
    c->tab = wc.from;
    tap(wc.button);
    EXPECT_EQ(c->tab, wc.to) << "from " << wc.from << (wc.button == BUTTON_R1 ? " R1" : " L1");
    EXPECT_EQ(c->cue_counts[0], 1);
  }
}

// The fifth tab holds the stick parameters, so a pad without sticks reaches them.
TEST_F(Buttons, MixTabTurnsTheStickParameters) {
  struct MixCase { const char* name; int knob; int param; float start; int button; float expected; int click; };
  // A step is a fortieth of the parameter's range, so 0.025 for those running from 0 to 1. SHIMMER
  // at 0.99 would reach 1.015 and stops at 1; the value still moved, so it clicks. TONE already at
  // -1 does not move and stays silent.
  const MixCase cases[] = {
      // TONE spans -1 .. 1: a fortieth of its range is 0.05
      {"TONE up", 0, PARAM_TONE, 0.0f, BUTTON_UP, 0.05f, 1},
      {"TONE at its floor is silent", 0, PARAM_TONE, -1.0f, BUTTON_DOWN, -1.0f, 0},
      {"REVERB up", 1, PARAM_REVERB, 0.55f, BUTTON_UP, 0.575f, 1},
      {"ECHO down", 2, PARAM_ECHO, 0.3f, BUTTON_DOWN, 0.275f, 1},
      {"SHIMMER, also on SPACE", 3, PARAM_SHIMMER, 0.3f, BUTTON_UP, 0.325f, 1},
      {"SHIMMER clamps at 1", 3, PARAM_SHIMMER, 0.99f, BUTTON_UP, 1.0f, 1},
  };
  for (const MixCase& mc : cases) {
    SCOPED_TRACE(mc.name);
    enter(PLAY);
    for (int i = 0; i < 4; ++i) tap(BUTTON_R1);  // GRAIN .. MIX
    ASSERT_EQ(c->tab, 4);
    c->knob = mc.knob;
    c->params.values[mc.param] = mc.start;
    // Taken after the start value is set, so the tapped parameter is the only one allowed to
    // differ afterwards. This catches a MIX knob wired to the wrong parameter.
    const ParamSet before = c->params;
    tap(mc.button);
    EXPECT_NEAR(c->params.values[mc.param], mc.expected, 1e-5f);
    for (int p = 0; p < PARAM_COUNT; ++p) {
      if (p == mc.param) continue;
      EXPECT_EQ(c->params.values[p], before.values[p]) << "parameter " << p;
    }
    // The four R1 taps that reached the tab clicked too.
    EXPECT_EQ(c->cue_counts[0], 4 + mc.click);
  }

  // Held past 1.2 s the MIX knobs take the coarse step like any knob but PITCH.
  enter(PLAY);
  c->tab = 4;
  c->knob = 0;
  c->params.values[PARAM_TONE] = 0.0f;
  // Hold state is written directly because a real press would step the knob once and set both
  // times back to 0. The timer counts down: 0.01 - 0.02 falls below 0 once, and the 0.04 s added
  // for the fast cadence lifts it to 0.03, so exactly one step is taken.
  c->input.held[BUTTON_UP] = 1;
  c->input.hold_time[BUTTON_UP] = 1.5f;
  c->input.repeat_timer[BUTTON_UP] = 0.01f;
  frame(0.02f);  // one step: 0.08 of the range, 0.16 of TONE
  EXPECT_NEAR(c->params.values[PARAM_TONE], 0.16f, 1e-5f);
}

TEST_F(Buttons, StartSelectCombination) {
  struct ComboCase { const char* name; Mode mode; int first; int second; int release_first; };
  const ComboCase cases[] = {
      {"START then SELECT, START released first", PLAY, BUTTON_START, BUTTON_SELECT, BUTTON_START},
      {"START then SELECT, SELECT released first", PLAY, BUTTON_START, BUTTON_SELECT, BUTTON_SELECT},
      {"SELECT then START, START released first", PLAY, BUTTON_SELECT, BUTTON_START, BUTTON_START},
      {"SELECT then START, SELECT released first", PLAY, BUTTON_SELECT, BUTTON_START, BUTTON_SELECT},
      {"in the help", HELP, BUTTON_START, BUTTON_SELECT, BUTTON_SELECT},
      {"in the browser", BROWSER, BUTTON_SELECT, BUTTON_START, BUTTON_START},
      {"on the splash", SPLASH, BUTTON_SELECT, BUTTON_START, BUTTON_START},
  };
  for (const ComboCase& cc : cases) {
    SCOPED_TRACE(cc.name);
    enter(cc.mode);
    press(cc.first);
    EXPECT_EQ(c->quit_requested, 0);
    // On the splash the combination has to win over starting: 1.0 s have passed, so START alone
    // would leave it, yet the mode must still be SPLASH at the end.
    press(cc.second);
    EXPECT_EQ(c->quit_requested, 1) << "quits as soon as both are held";
    EXPECT_EQ(c->input.combo_consumed, 1);
    release(cc.release_first);
    release(cc.release_first == BUTTON_START ? BUTTON_SELECT : BUTTON_START);
    EXPECT_EQ(mode(), cc.mode) << "both releases swallowed";
    // SELECT changes the view on release, not on press. Were it to act on the press, the rows that
    // begin with SELECT would already have moved vis.
    EXPECT_EQ(c->vis, 0);
    EXPECT_EQ(c->cue_counts[0], 0);
    // Nothing but the start acts on the splash, so there the flag stays until the program ends.
    EXPECT_EQ(c->input.combo_consumed, cc.mode == SPLASH ? 1 : 0) << "cleared once neither is held";
  }
}

TEST_F(Buttons, StartTapAfterTheCombinationTogglesTheHelp) {
  enter(PLAY);
  press(BUTTON_SELECT);
  tap(BUTTON_START);  // the combination quits before either release matters
  release(BUTTON_SELECT);
  EXPECT_EQ(c->quit_requested, 1);
  EXPECT_EQ(c->help.open, 0);
  EXPECT_EQ(c->vis, 0);
  // The combination's mark must be gone once both buttons are up, or this ordinary START would be
  // swallowed as well.
  tap(BUTTON_START);
  EXPECT_EQ(c->help.open, 1);
}

struct StepCase {
  const char* name;
  int param;
  float start;
  // +1 or -1, the sign of the step. The next field asks for the coarse step, 0.08 of the range
  // instead of 0.025; PITCH and 32-BIT take their own fixed step either way.
  int direction;
  int fast;
  float expected;
  // 1 if the value moved, 0 if it was already at its limit. A step cut short by the limit still
  // counts as a move.
  int click;
};

TEST_F(Buttons, KnobSteps) {
  const StepCase cases[] = {
      // t = ln(76)/ln(200) = 0.8174, + 0.025, back through 5 * 200^t
      {"SIZE up on its log scale", PARAM_SIZE, 380.0f, 1, 0, 433.82f, 1},
      {"SIZE fast down", PARAM_SIZE, 380.0f, -1, 1, 248.71f, 1},
      {"32-BIT in steps of 0.05", PARAM_BITS, 0.35f, 1, 0, 0.4f, 1},
      {"32-BIT ignores fast", PARAM_BITS, 0.35f, -1, 1, 0.3f, 1},
      {"32-BIT at its floor", PARAM_BITS, 0.0f, -1, 0, 0.0f, 0},
      {"PITCH at 24 stays silent", PARAM_PITCH, 24.0f, 1, 0, 24.0f, 0},
      {"PITCH one semitone down", PARAM_PITCH, 3.0f, -1, 0, 2.0f, 1},
      {"PITCH never coarse", PARAM_PITCH, -5.0f, 1, 1, -4.0f, 1},
      {"SCATTER a fortieth", PARAM_SCATTER, 0.25f, 1, 0, 0.275f, 1},
      {"SCATTER fast", PARAM_SCATTER, 0.25f, 1, 1, 0.33f, 1},
      {"SCATTER clamps at 1", PARAM_SCATTER, 0.99f, 1, 0, 1.0f, 1},
      {"DENSITY at its minimum is silent", PARAM_DENSITY, 1.0f, -1, 0, 1.0f, 0},
      {"DECAY a fortieth of 0.1 .. 1", PARAM_DECAY, 0.1f, 1, 0, 0.1225f, 1},
      {"FILTER at its minimum is silent", PARAM_FILTER, 0.05f, -1, 1, 0.05f, 0},
      {"SPEED on a range of 2.5", PARAM_SPEED, 1.0f, -1, 0, 0.9375f, 1},
  };
  for (const StepCase& sc : cases) {
    SCOPED_TRACE(sc.name);
    enter(PLAY);
    select(sc.param);
    c->params.values[sc.param] = sc.start;
    step_knob(*c, sc.direction, sc.fast);
    // The tolerance grows with the value: about 0.087 at 433.82, where the logarithm and power
    // round, but only 0.0002 near 0.
    EXPECT_NEAR(c->params.values[sc.param], sc.expected, 2e-4f * (1.0f + std::fabs(sc.expected)));
    EXPECT_EQ(c->cue_counts[0], sc.click);
  }
}

TEST_F(Buttons, DirectionPressesStepTheSelectedKnob) {
  enter(PLAY);
  select(PARAM_SIZE);
  tap(BUTTON_UP);
  EXPECT_NEAR(c->params.values[PARAM_SIZE], 433.82f, 0.1f);
  select(PARAM_PITCH);
  tap(BUTTON_DOWN);
  // PITCH is 0 after a reset, so one semitone down gives -1.
  EXPECT_FLOAT_EQ(c->params.values[PARAM_PITCH], -1.0f);
  EXPECT_EQ(c->cue_counts[0], 2);
}

TEST_F(Buttons, AutoRepeatCadence) {
  // Frames of 1/64 s holding UP on SCATTER: the first repeat in the first frame held
  // 0.32 s (frame 21), then every 0.08 s, then every 0.04 s and coarse once held past 1.2 s.
  const int repeat_frames[] = {21, 26, 31, 36, 41, 46, 51, 56, 61, 67, 72, 77, 79, 82};
  const int first_coarse = 77;
  enter(PLAY);
  select(PARAM_SCATTER);
  // Starting at 0 leaves room for the whole run: twelve fine steps and three coarse ones end at
  // 0.54, so the limit at 1 never shortens a step.
  c->params.values[PARAM_SCATTER] = 0.0f;
  press(BUTTON_UP);
  EXPECT_NEAR(c->params.values[PARAM_SCATTER], 0.025f, 1e-6f) << "the press itself steps";
  size_t next = 0;
  for (int k = 1; k <= 83; ++k) {
    const float before = c->params.values[PARAM_SCATTER];
    // 1/64 is exact in binary, so the hold time adds up without rounding and the frame numbers
    // above hold exactly.
    frame(1.0f / 64.0f);
    const float moved = c->params.values[PARAM_SCATTER] - before;
    // The bound is tested first: at frame 83 all fourteen entries are used up and reading the next
    // would run past the array.
    const bool expected = next < sizeof repeat_frames / sizeof repeat_frames[0] && repeat_frames[next] == k;
    if (expected) {
      EXPECT_NEAR(moved, k >= first_coarse ? 0.08f : 0.025f, 1e-5f) << "frame " << k;
      ++next;
    } else {
      EXPECT_EQ(moved, 0.0f) << "frame " << k;
    }
  }
  // One step from the press and fourteen from the repeats.
  EXPECT_EQ(c->cue_counts[0], 15);
  release(BUTTON_UP);
  frame(0.5f);
  EXPECT_EQ(c->cue_counts[0], 15) << "a released button does not repeat";
}

TEST_F(Buttons, AutoRepeatInOneLongFrame) {
  struct LongFrameCase { const char* name; int param; float start; float hold; float timer; float dt; float expected; int clicks; };
  // A long frame pays for all the repeats that fell due in it, adding one interval to the timer
  // per step until it is no longer negative. From 0.01 - 0.1 = -0.09 that is -0.05, -0.01, 0.03:
  // three steps, each with its own click.
  const LongFrameCase cases[] = {
      // 0.01 - 0.1 leaves three steps' debt at 0.04 s each, coarse
      {"three coarse steps", PARAM_SCATTER, 0.25f, 1.5f, 0.01f, 0.1f, 0.49f, 3},
      {"PITCH takes one semitone per step", PARAM_PITCH, 0.0f, 1.5f, 0.01f, 0.1f, 3.0f, 3},
      // first frame past 0.32 s, timer 0 - 0.1: two steps at 0.08 s each
      {"two fine steps", PARAM_SCATTER, 0.25f, 0.3f, 0.0f, 0.1f, 0.3f, 2},
      {"not yet held 0.32 s", PARAM_SCATTER, 0.25f, 0.2f, 0.0f, 0.1f, 0.25f, 0},
      {"silent at the limit", PARAM_SCATTER, 1.0f, 1.5f, 0.01f, 0.1f, 1.0f, 0},
  };
  for (const LongFrameCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    enter(PLAY);
    select(lc.param);
    c->params.values[lc.param] = lc.start;
    c->input.held[BUTTON_UP] = 1;
    c->input.hold_time[BUTTON_UP] = lc.hold;
    c->input.repeat_timer[BUTTON_UP] = lc.timer;
    frame(lc.dt);
    EXPECT_NEAR(c->params.values[lc.param], lc.expected, 1e-5f);
    EXPECT_EQ(c->cue_counts[0], lc.clicks);
  }
}

TEST_F(Buttons, HeldDownAtTheMinimumRepeatsSilently) {
  enter(PLAY);
  select(PARAM_DENSITY);
  c->params.values[PARAM_DENSITY] = 1.0f;
  press(BUTTON_DOWN);
  // Two seconds of holding, which passes through both the fine and the fast cadence.
  for (int k = 0; k < 60; ++k) frame(1.0f / 30.0f);
  EXPECT_FLOAT_EQ(c->params.values[PARAM_DENSITY], 1.0f);
  EXPECT_EQ(c->cue_counts[0], 0);
}

TEST_F(Buttons, RepeatsOnlyWhereTheyAct) {
  struct RepeatCase { const char* name; Mode mode; int button; };
  const RepeatCase cases[] = {
      {"RIGHT never repeats the knob choice", PLAY, BUTTON_RIGHT},
      {"LEFT never repeats the knob choice", PLAY, BUTTON_LEFT},
      {"UP under the help", HELP, BUTTON_UP},
      {"DOWN on the splash", SPLASH, BUTTON_DOWN},
  };
  for (const RepeatCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    enter(rc.mode);
    c->input.held[rc.button] = 1;
    // Well past 0.32 s with the repeat timer at 0, so UP in play would certainly step in this
    // frame. That nothing moves is due to the button or the mode, not to timing.
    c->input.hold_time[rc.button] = 1.0f;
    const ParamSet before = c->params;
    const int knob = c->knob;
    frame(0.1f);
    EXPECT_EQ(memcmp(&before, &c->params, sizeof before), 0);
    EXPECT_EQ(c->knob, knob);
    EXPECT_EQ(c->cue_counts[0], 0);
  }
}

TEST_F(Buttons, BrowserWindowFollowsTheCursor) {
  struct WindowCase { int top; int cursor; int expected; };
  // Thirteen rows are visible. A cursor above the window becomes its top; one below pulls the top
  // to cursor - 12, so 25 gives 13; one inside leaves it alone, as 20 does with top 8, being the
  // last visible row.
  const WindowCase cases[] = {
      {8, 20, 8}, {8, 25, 13}, {13, 10, 10}, {0, 12, 0}, {0, 13, 1}, {5, 5, 5}, {30, 0, 0},
  };
  for (const WindowCase& wc : cases) {
    enter(BROWSER);
    c->browser.top = wc.top;
    c->browser.cursor = wc.cursor;
    browser_keep_window(*c);
    EXPECT_EQ(c->browser.top, wc.expected) << "top " << wc.top << " cursor " << wc.cursor;
  }
  enter(PLAY);
  c->browser.top = 8;
  c->browser.cursor = 25;
  browser_keep_window(*c);
  EXPECT_EQ(c->browser.top, 8) << "only while the browser is open";
}

// The browser buttons drive the sample library; the data directory has no samples
// folder, so the list holds the fourteen bank sounds.
TEST_F(Buttons, BrowserOpensAndCloses) {
  struct BrowserCase { const char* name; Mode from; int button; Mode to; int clicks; };
  const BrowserCase cases[] = {
      {"R2 in play opens the browser", PLAY, BUTTON_R2, BROWSER, 1},
      {"B closes it", BROWSER, BUTTON_B, PLAY, 1},
      {"R2 closes it", BROWSER, BUTTON_R2, PLAY, 1},
  };
  for (const BrowserCase& bc : cases) {
    SCOPED_TRACE(bc.name);
    enter(bc.from);
    tap(bc.button);
    EXPECT_EQ(mode(), bc.to);
    EXPECT_EQ(c->cue_counts[0], bc.clicks);
  }
}

TEST_F(Buttons, BrowserCursorButtons) {
  enter(PLAY);
  c->preset = 4;
  tap(BUTTON_R2);
  ASSERT_EQ(mode(), BROWSER);
  ASSERT_EQ(c->browser.cursor, 4) << "opens on the current bank sound";
  struct MoveCase { int button; int cursor; };
  // A page is ten entries, held within the fourteen sounds 0 to 13. From 4, R1 aims at 14 and
  // stops at 13; UP gives 12, L1 gives 2, DOWN gives 3, L1 stops at 0 and R1 gives 10. LEFT and
  // RIGHT neither move nor click.
  const MoveCase moves[] = {
      {BUTTON_R1, 13}, {BUTTON_UP, 12}, {BUTTON_L1, 2}, {BUTTON_DOWN, 3}, {BUTTON_L1, 0},
      {BUTTON_R1, 10}, {BUTTON_LEFT, 10}, {BUTTON_RIGHT, 10},
  };
  int clicks = c->cue_counts[0];
  for (const MoveCase& mc : moves) {
    tap(mc.button);
    EXPECT_EQ(c->browser.cursor, mc.cursor) << "button " << mc.button;
    if (mc.button != BUTTON_LEFT && mc.button != BUTTON_RIGHT) ++clicks;
    EXPECT_EQ(c->cue_counts[0], clicks) << "button " << mc.button;
  }
  EXPECT_EQ(c->tab, 0) << "L1 and R1 page the list instead of changing the tab";
  EXPECT_EQ(c->knob, 0);
}

TEST_F(Buttons, HeldDownScrollsTheBrowser) {
  enter(PLAY);
  tap(BUTTON_R2);
  ASSERT_EQ(c->browser.cursor, 0);
  press(BUTTON_DOWN);  // one move at the press
  // 0.4 s in frames of 0.1 s: at 0.4 s the first repeats are due at 0 and 0.08 s of debt.
  for (int k = 0; k < 4; ++k) frame(0.1f);
  EXPECT_EQ(c->browser.cursor, 3);
  browser_keep_window(*c);
  EXPECT_EQ(c->browser.top, 0);
  // DOWN is still held as well, so the list goes on scrolling while RIGHT is tested.
  press(BUTTON_RIGHT);
  for (int k = 0; k < 10; ++k) frame(0.1f);
  // The last bank sound is 13, so the cursor must have reached the end of the list within this
  // second.
  EXPECT_GT(c->browser.cursor, 12);
  EXPECT_EQ(c->knob, 0) << "RIGHT repeats into nothing in the browser";
}

TEST_F(Buttons, BrowserLoadFailureKeepsItOpen) {
  // A missing bank file is made in memory instead, so the failure is a user WAV's.
  TempDir data;
  ASSERT_TRUE(data.make("r5vk2_buttons_"));
  ASSERT_EQ(mkdir((data.path + "/samples").c_str(), 0755), 0);
  FILE* notes = fopen((data.path + "/samples/notes.wav").c_str(), "w");
  ASSERT_NE(notes, nullptr);
  fputs("notes, not a sound\n", notes);
  fclose(notes);
  enter(PLAY);
  // Set after enter(), which resets the state with the nonexistent folder, and before R2 opens the
  // browser, so that the list is built from this folder.
  snprintf(c->data_dir, sizeof c->data_dir, "%s", data.path.c_str());
  tap(BUTTON_R2);
  tap(BUTTON_R1);  // ten down, then four: the first user WAV
  for (int k = 0; k < 4; ++k) tap(BUTTON_DOWN);
  // The bank sounds take entries 0 to 13, so this index exists only if notes.wav was found and
  // listed.
  ASSERT_EQ(c->browser.cursor, 14);
  tap(BUTTON_A);
  EXPECT_EQ(mode(), BROWSER);
  // Only the fixed start of the message is compared; the text printed on failure shows the rest.
  EXPECT_EQ(strncmp(c->status.text, "LOAD FAILED", 11), 0) << c->status.text;
  EXPECT_EQ(c->burst_count, 0) << "A loads in the browser; it is no lock attempt";
}

TEST_F(Buttons, FreezeReleaseOutsidePlayDoesNothing) {
  struct ReleaseCase { const char* name; int open_with; Mode during_release; };
  const ReleaseCase cases[] = {
      {"released in the browser", BUTTON_R2, BROWSER},
      {"released under the help", BUTTON_START, HELP},
  };
  for (const ReleaseCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    enter(PLAY);
    press(BUTTON_L2);
    // L2 freezes on the press. Its release matters only in play, where a long hold resumes the
    // buffer.
    ASSERT_EQ(c->frozen, 1);
    tap(rc.open_with);
    ASSERT_EQ(mode(), rc.during_release);
    c->input.hold_time[BUTTON_L2] = 2.0f;  // a hold: in play its release would resume
    release(BUTTON_L2);
    EXPECT_EQ(c->frozen, 1);
    // The release is still recorded although it does nothing else. Otherwise L2 would count as
    // held on returning to play.
    EXPECT_EQ(c->input.held[BUTTON_L2], 0);
  }
}

// START held, R1 pressed: one request per press, and nothing else moves in any mode.
TEST_F(Buttons, RecordComboStartAndR1AskForTheRecordingInEveryModeButTheSplash) {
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
    // Cursor 2 and tab 2 are away from their reset values and ends, so an R1 acting as page or tab
    // button would visibly move them.
    if (k.mode == BROWSER) c->browser.cursor = 2;
    c->tab = 2;
    const int clicks = c->cue_counts[0];
    press(BUTTON_START);
    press(BUTTON_R1);
    release(BUTTON_R1);
    EXPECT_EQ(c->rec.requests, k.requests) << k.name;
    EXPECT_EQ(c->tab, 2) << k.name << ": no tab change";
    EXPECT_EQ(c->browser.cursor, k.mode == BROWSER ? 2 : 0) << k.name << ": no browser page";
    EXPECT_EQ(c->help.open, k.mode == HELP) << k.name;
    EXPECT_EQ(c->browser.open, k.mode == BROWSER) << k.name;
    EXPECT_EQ(c->started, k.mode != SPLASH) << k.name;
    if (k.mode != SPLASH) {
      EXPECT_EQ(c->cue_counts[0], clicks + 1) << k.name << ": the toggle clicks";
      // The release of that START does nothing, as after the quit combination.
      release(BUTTON_START);
      EXPECT_EQ(c->help.open, k.mode == HELP) << k.name << ": START release swallowed";
      EXPECT_EQ(c->browser.open, k.mode == BROWSER) << k.name;
      EXPECT_EQ(c->input.combo_consumed, 0) << k.name << ": cleared with the release";
      EXPECT_EQ(c->quit_requested, 0) << k.name;
    }
  }
}

TEST_F(Buttons, RecordComboEachPressTogglesAndALaterStartOpensTheHelpAgain) {
  enter(PLAY);
  press(BUTTON_START);
  press(BUTTON_R1);
  release(BUTTON_R1);
  // START has stayed down since the first press, so one hold can ask for the recording several
  // times.
  press(BUTTON_R1);
  release(BUTTON_R1);
  EXPECT_EQ(c->rec.requests, 2);
  EXPECT_EQ(c->tab, 0);
  release(BUTTON_START);
  EXPECT_EQ(c->help.open, 0);
  // R1 alone is the next tab again, and START alone the help.
  press(BUTTON_R1);
  release(BUTTON_R1);
  EXPECT_EQ(c->tab, 1);
  press(BUTTON_START);
  release(BUTTON_START);
  EXPECT_EQ(c->help.open, 1);
  EXPECT_EQ(c->rec.requests, 2);
}

TEST_F(Buttons, RecordComboR1HeldBeforeStartDoesNotRecord) {
  enter(PLAY);
  // The order of the presses decides. R1 came first and acts as the tab button, START finds no
  // combination, and its release opens the help as usual.
  press(BUTTON_R1);  // next tab
  press(BUTTON_START);
  release(BUTTON_R1);
  release(BUTTON_START);
  EXPECT_EQ(c->rec.requests, 0);
  EXPECT_EQ(c->tab, 1);
  EXPECT_EQ(c->help.open, 1);
}

TEST_F(Buttons, RecordComboStartLeavingTheSplashThenR1Records) {
  enter(SPLASH);
  // This press has two reasons to swallow its release: it left the splash, and it then served the
  // R1 combination. The help must stay closed after both.
  press(BUTTON_START);  // leaves the splash, START still held
  ASSERT_EQ(c->started, 1);
  press(BUTTON_R1);
  EXPECT_EQ(c->rec.requests, 1);
  EXPECT_EQ(c->tab, 0);
  release(BUTTON_R1);
  release(BUTTON_START);
  EXPECT_EQ(c->help.open, 0);
}

// Each START combination does its own action and nothing else in every mode but
// the splash, with or without NOTE mode, and the release of that START opens no help.
TEST_F(Buttons, StartCombosActAloneAndSwallowStartsRelease) {
  struct Case {
    const char* name;
    int button;
    int records;
    int toggles_note_mode;
    int scene;
    // Null where the text depends on the NOTE mode the row starts in; the loop then picks "NOTE
    // MODE OFF" if it was on and "NOTE MODE ON" if it was off.
    const char* status;
  };
  const Case cases[] = {
      {"R1 records", BUTTON_R1, 1, 0, 0, ""},
      {"L1 toggles NOTE mode", BUTTON_L1, 0, 1, 0, nullptr},
      {"Y goes back a scene", BUTTON_Y, 0, 0, 5, "SCENE 06: DRIFT"},
      {"A taps the tempo", BUTTON_A, 0, 0, 0, "TEMPO 120"},
  };
  const Mode modes[] = {PLAY, HELP, BROWSER};
  for (const Case& k : cases) {
    for (Mode m : modes) {
      for (int note_mode = 0; note_mode < 2; ++note_mode) {
        SCOPED_TRACE(testing::Message() << k.name << ", mode " << m << ", NOTE mode " << note_mode);
        enter(m);
        c->notes.mode = note_mode;
        // A single tempo tap only shows the present tempo, and SPEED 1 stands for 120, which gives
        // the "TEMPO 120" in the table.
        c->params.values[PARAM_SPEED] = 1.0f;
        // Away from the top of the list, so that R1 or L1 paging, or A loading a sound, would not
        // go unnoticed.
        if (m == BROWSER) c->browser.cursor = 20;
        press(BUTTON_START);
        press(k.button);
        release(k.button);
        EXPECT_EQ(c->rec.requests, k.records);
        EXPECT_EQ(c->notes.mode, k.toggles_note_mode ? 1 - note_mode : note_mode);
        EXPECT_EQ(c->scene, k.scene);
        const char* status = k.status ? k.status : note_mode ? "NOTE MODE OFF" : "NOTE MODE ON";
        EXPECT_STREQ(c->status.text, status);
        // Nothing of the button's own: no tab, no page, no lock, no note.
        EXPECT_EQ(c->tab, 0);
        EXPECT_EQ(c->help.page, 0);
        EXPECT_EQ(c->browser.cursor, m == BROWSER ? 20 : 0);
        EXPECT_EQ(c->burst_count, 0);
        EXPECT_EQ(c->notes.octave, 0);
        EXPECT_TRUE(sent().empty());
        release(BUTTON_START);
        EXPECT_EQ(mode(), m) << "the release of START swallowed";
        EXPECT_EQ(c->input.combo_consumed, 0);
        // The next START alone is the help again.
        tap(BUTTON_START);
        // START alone toggles: it closes the help where the row began in it and opens it from play
        // or the browser.
        EXPECT_EQ(c->help.open, m == HELP ? 0 : 1);
        EXPECT_EQ(c->quit_requested, 0);
      }
    }
  }
}

TEST_F(Buttons, StartAndYStepBackAScene) {
  // The scenes as Y alone reaches them, going forward.
  ParamSet forward[SCENE_COUNT];
  enter(PLAY);
  for (int i = 0; i < SCENE_COUNT; ++i) {
    // Stored before the tap, under the scene it belongs to, so entry 0 is the reset state itself.
    // Stepping back to scene 0 must therefore give exactly the values the program starts with.
    forward[c->scene] = c->params;
    tap(BUTTON_Y);
  }
  ASSERT_EQ(c->scene, 0);
  // Seven steps back from scene 0: the first wraps to 5, and the last wraps a second time after a
  // full round.
  const int expected[] = {5, 4, 3, 2, 1, 0, 5};
  int drops = c->cue_counts[1];
  for (int scene : expected) {
    start_with(BUTTON_Y);
    EXPECT_EQ(c->scene, scene);
    EXPECT_EQ(memcmp(&c->params, &forward[scene], sizeof c->params), 0) << "scene " << scene;
    EXPECT_EQ(c->cue_counts[1], ++drops);
    char text[48];
    snprintf(text, sizeof text, "SCENE %02d: %s", scene + 1, SCENE_NAMES[scene]);
    EXPECT_STREQ(c->status.text, text);
    EXPECT_EQ(c->status.colour, 0x3B7DD8u);
  }
  EXPECT_EQ(c->help.open, 0);
}

TEST_F(Buttons, NoteModePlaysTheScaleOnThePadAndShiftsItsOctave) {
  enter(PLAY);
  start_with(BUTTON_L1);
  ASSERT_EQ(c->notes.mode, 1);
  EXPECT_STREQ(c->status.text, "NOTE MODE ON");
  struct Case {
    int button;
    int note;
  };
  // Left, down, right, up, then X, A, B, Y in the same places on the face.
  const Case cases[] = {{BUTTON_LEFT, 60}, {BUTTON_DOWN, 62}, {BUTTON_RIGHT, 64}, {BUTTON_UP, 65},
                        {BUTTON_X, 67},    {BUTTON_A, 69},    {BUTTON_B, 71},     {BUTTON_Y, 72}};
  const ParamSet params = c->params;
  // The message is copied too, since the eight note buttons must not even replace the text left by
  // switching NOTE mode on.
  const StatusMessage status = c->status;
  const int clicks = c->cue_counts[0];
  for (const Case& k : cases) {
    press(k.button);
    EXPECT_EQ(sent(), std::vector<int>{k.note}) << "button " << k.button;
    release(k.button);
    EXPECT_EQ(sent(), std::vector<int>{-k.note}) << "button " << k.button;
  }
  // None did its play-mode action: no knob, no lock, no drone, no dice, no scene.
  EXPECT_EQ(memcmp(&params, &c->params, sizeof params), 0);
  EXPECT_EQ(c->knob, 0);
  EXPECT_EQ(c->burst_count, 0);
  EXPECT_EQ(c->latch, 1);
  EXPECT_EQ(c->scene, 0);
  EXPECT_STREQ(c->status.text, status.text);
  // Compared with the clicks alone, this shows two things: the notes added no click, and no drop
  // has sounded since the reset.
  EXPECT_EQ(c->cue_counts[0] + c->cue_counts[1], clicks);

  // L1 and R1 shift the octave, not the tab, within three octaves either way.
  struct OctaveCase {
    int button;
    int taps;
    const char* status;
    int a_note;
  };
  // The rows build on one another and the octave stops at 3 either way. Two up gives +2, three
  // more stop at +3, four down give -1 and five more stop at -3. A is 69 at octave 0 and moves by
  // 12 each: 69 + 24 = 93, 69 - 36 = 33.
  const OctaveCase octaves[] = {{BUTTON_R1, 2, "OCTAVE +2", 93},
                                {BUTTON_R1, 3, "OCTAVE +3", 105},
                                {BUTTON_L1, 4, "OCTAVE -1", 57},
                                {BUTTON_L1, 5, "OCTAVE -3", 33}};
  for (const OctaveCase& o : octaves) {
    for (int i = 0; i < o.taps; ++i) tap(o.button);
    EXPECT_STREQ(c->status.text, o.status);
    EXPECT_EQ(c->tab, 0);
    tap(BUTTON_A);
    EXPECT_EQ(sent(), (std::vector<int>{o.a_note, -o.a_note})) << o.status;
  }

  // The other buttons keep theirs.
  tap(BUTTON_L2);
  EXPECT_EQ(c->frozen, 1);
  // The octave and the notes take over only the direction, face and shoulder buttons L1 and R1; L2
  // and SELECT still act as in play.
  tap(BUTTON_SELECT);
  EXPECT_EQ(c->vis, 1);
  start_with(BUTTON_L1);
  EXPECT_STREQ(c->status.text, "NOTE MODE OFF");
  tap(BUTTON_R1);
  EXPECT_EQ(c->tab, 1) << "R1 is the next tab again";
  tap(BUTTON_A);
  EXPECT_EQ(c->burst_count, 1);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Buttons, AHeldNoteStopsAsItStartedWhateverHappensMeanwhile) {
  enum Meanwhile { OCTAVE_UP, NOTE_MODE_OFF, HELP_OPENS, START_HELD };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
  };
  const Case cases[] = {
      {"octave up", OCTAVE_UP},
      {"START+L1 leaves NOTE mode", NOTE_MODE_OFF},
      {"START opens the help", HELP_OPENS},
      {"START held over the release", START_HELD},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    enter(PLAY);
    c->notes.mode = 1;
    press(BUTTON_A);
    switch (k.meanwhile) {
      case OCTAVE_UP: tap(BUTTON_R1); break;
      case NOTE_MODE_OFF: start_with(BUTTON_L1); break;
      case HELP_OPENS: tap(BUTTON_START); break;
      case START_HELD: press(BUTTON_START); break;
    }
    // Discards the note's start, so that only what the release sends is compared.
    sent();
    release(BUTTON_A);
    // The note that began is the one that must stop. Working it out again at the release would
    // give 81 after the octave shift, or nothing once NOTE mode is off or the help is open, and 69
    // would go on sounding.
    EXPECT_EQ(sent(), std::vector<int>{-69});
    EXPECT_EQ(c->burst_count, 0);
    // Lets go of START for the row that still holds it.
    release(BUTTON_START);
  }
}

TEST_F(Buttons, ANoteHeldTwiceStopsWithItsLastSource) {
  enter(PLAY);
  c->notes.mode = 1;
  // Sources are tracked one by one although they share note 60. Both starts are sent, but the stop
  // is sent only when the last source lets go, whichever that is.
  note_source_down(*c, 0);  // key 1
  press(BUTTON_LEFT);       // the same note on the pad
  EXPECT_EQ(sent(), (std::vector<int>{60, 60}));
  note_source_up(*c, 0);
  EXPECT_TRUE(sent().empty()) << "the pad still holds it";
  release(BUTTON_LEFT);
  EXPECT_EQ(sent(), std::vector<int>{-60});
}

TEST_F(Buttons, NoteModeWaitsWhileAnOverlayIsOpenAndHeldNotesDoNotRepeat) {
  enter(HELP);
  c->notes.mode = 1;
  tap(BUTTON_A);
  EXPECT_EQ(c->help.open, 0) << "A closes the help";
  enter(BROWSER);
  c->notes.mode = 1;
  c->browser.cursor = 1;
  tap(BUTTON_DOWN);
  tap(BUTTON_R1);
  // DOWN moves from 1 to 2 and R1 pages ten further, so both buttons served the browser and
  // neither played a note nor shifted the octave.
  EXPECT_EQ(c->browser.cursor, 12);
  EXPECT_EQ(c->notes.octave, 0);
  EXPECT_TRUE(sent().empty());

  enter(PLAY);
  c->notes.mode = 1;
  c->knob = 2;
  press(BUTTON_UP);
  const ParamSet params = c->params;
  // Five seconds of holding, far beyond the 0.32 s at which UP would start to repeat on a knob.
  for (int i = 0; i < 100; ++i) frame(0.05f);
  EXPECT_EQ(memcmp(&params, &c->params, sizeof params), 0) << "a held note is no held knob";
  release(BUTTON_UP);
  // One start and one stop: the hold did not send the note again.
  EXPECT_EQ(sent(), (std::vector<int>{65, -65}));
}

TEST_F(Buttons, TapTempoFromTheLastFourIntervals) {
  struct Case {
    const char* name;
    std::vector<uint32_t> taps;  // SDL milliseconds
    float clock;
    float speed;  // SPEED afterwards, from 1.5 before
    const char* status;
  };
  // The tempo is 60000 divided by the mean interval, and SPEED is the tempo over 120. Intervals of
  // 400, 500, 600 and 600 average 525 ms, giving 114.3. A 2000 ms interval would be 30 but is held
  // at 40, and 100 ms would be 600 but is held at 240. A gap of 2001 ms drops the earlier taps,
  // and a lone tap leaves SPEED as it was.
  const Case cases[] = {
      {"one tap shows the tempo", {1000}, 0.0f, 1.5f, "TEMPO 180"},
      {"two taps half a second apart", {1000, 1500}, 0.0f, 1.0f, "TEMPO 120"},
      {"the mean of what there is", {1000, 1400, 1800}, 0.0f, 1.25f, "TEMPO 150"},
      {"the mean of four", {1000, 1400, 1900, 2500, 3100}, 0.0f, 60000.0f / 525.0f / 120.0f, "TEMPO 114"},
      {"only the last four", {1000, 3000, 3500, 4000, 4500, 5000}, 0.0f, 1.0f, "TEMPO 120"},
      {"2 s is no gap", {1000, 3000}, 0.0f, 40.0f / 120.0f, "TEMPO 40"},
      {"a gap over 2 s starts anew", {1000, 1200, 3201, 3701}, 0.0f, 1.0f, "TEMPO 120"},
      {"a gap then one tap", {1000, 1500, 3501}, 0.0f, 1.0f, "TEMPO 120"},
      {"as fast as PULSE goes", {1000, 1100, 1200}, 0.0f, 2.0f, "TEMPO 240"},
      {"the clock wins", {1000, 1500, 2000}, 128.4f, 1.5f, "TEMPO 128: MIDI CLOCK"},
      {"across the millisecond wrap", {4294966700u, 4294967200u, 404}, 0.0f, 1.0f, "TEMPO 120"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    enter(PLAY);
    c->params.values[PARAM_SPEED] = 1.5f;
    c->snapshot.clock_tempo = k.clock;
    for (uint32_t ms : k.taps) {
      // Set before the press, because the tap takes its time from here and not from a clock.
      c->input.event_ms = ms;
      start_with(BUTTON_A);
    }
    EXPECT_NEAR(c->params.values[PARAM_SPEED], k.speed, 1e-5f);
    EXPECT_STREQ(c->status.text, k.status);
    EXPECT_EQ(c->burst_count, 0);
    EXPECT_EQ(c->help.open, 0);
  }
}

TEST_F(Buttons, HelpPagesTurnBothWaysAndOpenOnTheFirst) {
  enter(PLAY);
  tap(BUTTON_START);
  ASSERT_EQ(c->help.open, 1);
  const int turns[] = {BUTTON_R1, BUTTON_R1, BUTTON_LEFT, BUTTON_RIGHT, BUTTON_L1};
  // There are two pages, so a turn in either direction lands on the other one, and turning past
  // the end wraps.
  const int pages[] = {1, 0, 1, 0, 1};
  for (int i = 0; i < 5; ++i) {
    tap(turns[i]);
    EXPECT_EQ(c->help.page, pages[i]) << "turn " << i;
  }
  EXPECT_EQ(c->tab, 0);
  EXPECT_EQ(c->knob, 0);
  // The help is closed while on page 1, so the next opening shows that it starts at page 0 again
  // instead of where it was left.
  tap(BUTTON_B);
  tap(BUTTON_START);
  EXPECT_EQ(c->help.page, 0);
}

}  // namespace

// Sounds kept: the eight preset slots, their undo, the pad's overlay and the keyboard's keys,
// on a data folder of their own with the shared bank linked in.
#include "controls/presets.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controls/control_state.h"
#include "app/settings.h"
#include "controls/state_file.h"
#include "controls/buttons.h"
#include "controls/input.h"
#include "controls/undo.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "controls/sample_library.h"
#include "sources/wav_writer.h"
#include "tests/support/data_folder_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"

namespace {

// The status colour tells the kind of outcome: green for a save, blue for a complete recall, grey
// for undo, view and empty-slot messages, red-orange for failures, missing sounds and the
// overwrite question.
constexpr uint32_t GREEN = 0x2DA866;
constexpr uint32_t BLUE = 0x3B7DD8;
constexpr uint32_t GREY = 0x6B7075;
constexpr uint32_t RED_ORANGE = 0xE05A2B;

// Sorted, because readdir promises no order and the tests compare whole lists. A missing folder
// gives an empty list, and names starting with a dot are left out.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a data folder with the bank and two user WAVs, and a control state in play mode.
// The helpers press buttons through handle_button, write slot files by hand and check the status
// line, the sound and the fields that a preset must leave alone.
class Presets : public DataFolderFixture {
 protected:
  Presets() : DataFolderFixture("r5vk2_presets_") {}

  void SetUp() override {
    DataFolderFixture::SetUp();
    // A link rather than a copy: a test can rename it to take the bank away without touching the
    // shared files behind it.
    ASSERT_EQ(symlink(shared_bank().c_str(), (dir + "/bank").c_str()), 0);
    user_wav("drums/kick");
    user_wav("pad");
    // Last, because it loads a bank sound through the folder prepared above.
    play();
  }

  // Play mode on bank sound 2, the view, tab and scores somewhere a preset must not touch.
  void play() {
    control_state_reset(*controls, dir.c_str(), engine);
    controls->started = 1;
    controls->ui_time = 1.0f;
    // Bank sounds count from 0, so index 1 is the one named "02 SATURN" that later checks look
    // for.
    ASSERT_EQ(sample_library_load_bank(*controls, 1), 0);
    // These five values are the ones expect_player_kept compares; changing one here means changing
    // it there too.
    controls->vis = 3;
    controls->tab = 2;
    controls->knob = 1;
    controls->game.score = 300;
    controls->game.hiscore = 1234;
    // Clears what the loading may have reported, so a status found later comes from the action
    // under test.
    controls->status = StatusMessage{};
  }

  // A ten-second tone below samples/, `rel` without its extension.
  void user_wav(const std::string& rel) {
    const std::string path = dir + "/samples/" + rel + ".wav";
    // Everything before the last slash: "drums/kick" gives samples/drums, "pad" gives samples
    // itself. Only one folder level below samples/ can be made this way.
    std::string folder = path.substr(0, path.rfind('/'));
    // The result is ignored on purpose here: the second WAV finds the folder already there, and a
    // real failure shows when the file is written.
    mkdir((dir + "/samples").c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    std::vector<float> samples(BANK_FRAMES);
    for (int i = 0; i < BANK_FRAMES; ++i) samples[i] = 0.4f * sinf(0.05f * static_cast<float>(i));
    ASSERT_EQ(wav_write_bank_file(path.c_str(), samples.data()), 0) << path;
  }

  std::string slot_file(int slot) const { return dir + "/presets/" + std::to_string(slot) + ".cfg"; }
  void write_slot(int slot, const std::string& text) {
    mkdir((dir + "/presets").c_str(), 0755);
    write_text(slot_file(slot), text);
  }

  void press(int b) { handle_button(*controls, b, 1); }
  void release(int b) { handle_button(*controls, b, 0); }
  void tap(int b) {
    press(b);
    release(b);
  }
  // Hold START, tap `b`, let START go.
  void with_start(int b) {
    press(BUTTON_START);
    tap(b);
    release(BUTTON_START);
  }

  void expect_status(const char* text, uint32_t colour) {
    EXPECT_STREQ(controls->status.text, text);
    EXPECT_EQ(controls->status.colour, colour) << text;
    // A positive timer means the message is still to be shown, not just left over in the text.
    EXPECT_GT(controls->status.timer, 0.0f) << text;
  }
  // The view, the tab, the knob and the scores are never a preset's.
  void expect_player_kept() {
    EXPECT_EQ(controls->vis, 3);
    EXPECT_EQ(controls->tab, 2);
    EXPECT_EQ(controls->knob, 1);
    EXPECT_EQ(controls->game.score, 300);
    EXPECT_EQ(controls->game.hiscore, 1234);
  }
  void expect_sound(const char* name, int user, int bank) {
    EXPECT_STREQ(controls->sound.name, name);
    EXPECT_EQ(controls->sound.is_user_wav, user) << name;
    // The bank number is compared for bank sounds only; with a user WAV it does not say what is
    // playing.
    if (!user) { EXPECT_EQ(controls->preset, bank) << name; }
  }
};

// ---- saving ----

TEST_F(Presets, SaveWritesSceneSoundDroneAndKnobsInTheStateFormat) {
  controls->scene = 3;
  controls->preset = 4;
  controls->latch = 0;
  // Has more digits than the file keeps: the saved text rounds it to six significant ones, 433.82.
  controls->params.values[PARAM_SIZE] = 433.81977f;
  controls->params.values[PARAM_PITCH] = -7.0f;
  controls->params.values[PARAM_TONE] = -0.5f;
  EXPECT_NE(access((dir + "/presets").c_str(), F_OK), 0) << "made on the first save only";
  ASSERT_EQ(preset_save(*controls, 3), 0);
  // Compares the entire file, so a new key, another order or another number format shows up here.
  // Whole numbers are written without a decimal point, as in DENSITY=28.
  EXPECT_EQ(read_text(slot_file(3)),
            "# R5-VK2 preset 3\nscene=3\npreset=4\nlatch=0\n"
            "p.SIZE=433.82\np.DENSITY=28\np.SCATTER=0.25\np.PITCH=-7\np.SPEED=0.25\n"
            "p.JITTER=0.28\np.DRIFT=0.3\np.PHASE=0\np.DECAY=0.7\np.DIFFUSE=0.74\np.SHIMMER=0.3\n"
            "p.WIDTH=0.9\np.DRIVE=0.2\np.32-BIT=0.15\np.FILTER=0.8\np.RESO=0.15\np.TONE=-0.5\n"
            "p.REVERB=0.55\np.ECHO=0.3\n");
  expect_status("PRESET 3 SAVED", GREEN);
  EXPECT_EQ(names_in(dir + "/presets"), std::vector<std::string>{"3.cfg"}) << "nothing else left";

  // A user WAV is kept by its path below samples/, as the state keeps it.
  ASSERT_EQ(sample_library_load_remembered(*controls, "drums/kick"), 0);
  ASSERT_EQ(preset_save(*controls, 8), 0);
  // The sample line comes between the drone and the first knob, with the folder but without the
  // extension.
  EXPECT_NE(read_text(slot_file(8)).find("\nlatch=0\nsample=drums/kick\np.SIZE=433.82\n"),
            std::string::npos)
      << read_text(slot_file(8));
  expect_player_kept();
}

TEST_F(Presets, FailedSaveLeavesTheOldFileWholeAndSaysSo) {
  const std::string old = "# mine\nscene=4\np.SIZE=20\n";
  write_slot(2, old);
  controls->scene = 1;
  // The limits make the write fail at the first byte, early in the text and further on. In each
  // case the old file must survive byte for byte and no partial file may stay beside it.
  for (long limit : {0L, 10L, 60L}) {
    state_file_set_write_limit(limit);
    EXPECT_EQ(preset_save(*controls, 2), -1) << limit;
    // The limit outlasts the call, so it is lifted before the next save can meet it.
    state_file_set_write_limit(-1);
    EXPECT_EQ(read_text(slot_file(2)), old) << limit;
    EXPECT_EQ(names_in(dir + "/presets"), std::vector<std::string>{"2.cfg"}) << limit;
    expect_status("PRESET 2: SAVE FAILED", RED_ORANGE);
  }
  // The same save without a limit succeeds, which shows that the limit alone made the others fail.
  ASSERT_EQ(preset_save(*controls, 2), 0);
  EXPECT_NE(read_text(slot_file(2)).find("\nscene=1\n"), std::string::npos);

  // No folder can be made where a file has the name.
  TempDir other;
  ASSERT_TRUE(other.make("r5vk2_presets_file_"));
  write_text(other.path + "/presets", "not a folder\n");
  // Points the state at a data folder where the name "presets" is taken by a plain file.
  snprintf(controls->data_dir, sizeof controls->data_dir, "%s", other.path.c_str());
  EXPECT_EQ(preset_save(*controls, 1), -1);
  expect_status("PRESET 1: SAVE FAILED", RED_ORANGE);
  EXPECT_EQ(read_text(other.path + "/presets"), "not a folder\n");

  // Slots run from 1 to 8; numbers on either side are refused.
  for (int slot : {0, 9, -1}) EXPECT_EQ(preset_save(*controls, slot), -1) << slot;
}

// A save killed at any moment leaves the old preset or the new one, never part of either, and
// the next start takes away the temporary file it may leave.
TEST_F(Presets, KilledSaveLeavesOldOrNewFile) {
  controls->scene = 1;
  ASSERT_EQ(preset_save(*controls, 1), 0);
  const std::string first = read_text(slot_file(1));
  ASSERT_EQ(sample_library_load_remembered(*controls, "drums/kick"), 0);
  controls->scene = 2;
  ASSERT_EQ(preset_save(*controls, 1), 0);
  const std::string second = read_text(slot_file(1));
  // The sample path makes the second text longer. With different lengths, a file cut short or
  // partly overwritten cannot pass for either of them.
  ASSERT_NE(first.size(), second.size());
  // Looks much like a temporary file of slot 1, but is not one: the clean-up after each run has to
  // leave it in place.
  write_text(dir + "/presets/1.cfg.mine", "kept\n");

  // A fixed seed gives the same series of delays in each run of the test, though not the same
  // moments within a save.
  uint32_t seed = 7;
  int temporaries_seen = 0;
  for (int run = 0; run < 40; ++run) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child saves without end and leaves only by the signal, so it never returns into the test
    // framework.
    if (pid == 0) {
      for (int i = 0;; ++i) {
        controls->scene = 1 + (i & 1);
        // Switching this flag together with the scene reproduces exactly the two texts read above:
        // scene 1 with the bank sound, scene 2 with the user WAV whose path is still in the state.
        controls->sound.is_user_wav = i & 1;
        preset_save(*controls, 1);
      }
    }
    seed = seed * 1103515245u + 12345u;
    // Waits between 200 and 3199 microseconds, so the kills fall at different points of the
    // child's work.
    usleep(200 + (seed >> 8) % 3000);
    kill(pid, SIGKILL);
    int status = 0;
    // The child must be gone before the file is read, or it could still be replacing it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string text = read_text(slot_file(1));
    ASSERT_TRUE(text == first || text == second) << "run " << run << ":\n" << text;
    // Two names belong in the folder, 1.cfg and 1.cfg.mine; a third is a temporary file the kill
    // left behind.
    temporaries_seen += names_in(dir + "/presets").size() > 2;
    presets_remove_temporaries(dir.c_str());
    EXPECT_EQ(names_in(dir + "/presets"), (std::vector<std::string>{"1.cfg", "1.cfg.mine"}));
  }
  // Printed, not checked: how many kills land in the middle of a write depends on the machine.
  printf("  40 killed saves, %d left a temporary file\n", temporaries_seen);
}

// ---- recalling ----

TEST_F(Presets, RecallTakesSceneSoundDroneAndKnobsOnly) {
  // The slot's text, followed by the state expected after its recall. `bank` counts only when
  // `user` is 0, and `path` only when it is 1.
  struct RecallCase {
    const char* what;
    const char* text;
    int scene, latch;
    float size, density, pitch, tone;
    const char* sound;
    int user, bank;
    const char* path;
  };
  const RecallCase cases[] = {
      {"bank sound", "scene=2\npreset=6\nlatch=0\np.SIZE=120\np.DENSITY=9\np.PITCH=5\np.TONE=-0.25\n",
       2, 0, 120.0f, 9.0f, 5.0f, -0.25f, "07 CHOIR OO", 0, 6, ""},
      {"user WAV in a folder", "scene=4\npreset=3\nlatch=1\nsample=drums/kick\np.PITCH=-12\n", 4, 1,
       380.0f, 28.0f, -12.0f, 0.0f, "kick", 1, 0, "drums/kick"},
      // Keys a hand left out take the start values, as r5vk2-render plays the file.
      {"only a comment", "# nothing here\n", 0, 1, 380.0f, 28.0f, 0.0f, 0.0f, "01 ORBIT", 0, 0, ""},
      // The view, tab and best score in a slot are not the preset's.
      {"a whole state file",
       "scene=5\npreset=13\nvis=1\ntab=0\nlatch=0\nhiscore=5\np.SIZE=7\n", 5, 0, 7.0f, 28.0f, 0.0f,
       0.0f, "14 STAR DUST", 0, 13, ""},
  };
  for (const RecallCase& c : cases) {
    SCOPED_TRACE(c.what);
    play();
    controls->scene = 1;
    // The drone starts opposite to the expected value, and DENSITY and TONE start away from
    // theirs. A recall that forgot a field, or skipped a key missing from the file, would leave
    // the old value standing.
    controls->latch = 1 - c.latch;
    controls->params.values[PARAM_DENSITY] = 77.0f;
    controls->params.values[PARAM_TONE] = 0.75f;
    write_slot(4, c.text);
    const int cues = controls->cue_counts[CUE_DROP];
    EXPECT_EQ(preset_recall(*controls, 4), PRESET_RECALLED);
    expect_status("PRESET 4", BLUE);
    EXPECT_EQ(controls->scene, c.scene);
    EXPECT_EQ(controls->latch, c.latch);
    EXPECT_EQ(controls->params.values[PARAM_SIZE], c.size);
    EXPECT_EQ(controls->params.values[PARAM_DENSITY], c.density);
    EXPECT_EQ(controls->params.values[PARAM_PITCH], c.pitch);
    EXPECT_EQ(controls->params.values[PARAM_TONE], c.tone);
    expect_sound(c.sound, c.user, c.bank);
    if (c.user) { EXPECT_STREQ(controls->sound.path, c.path); }
    // One recall plays the drop cue exactly once.
    EXPECT_EQ(controls->cue_counts[CUE_DROP], cues + 1);
    expect_player_kept();
  }
}

TEST_F(Presets, EmptySlotChangesNothing) {
  write_slot(1, "scene=3\n");
  mkdir((dir + "/presets/6.cfg").c_str(), 0755);  // a folder in a slot's place is no preset
  struct EmptyCase { int slot; const char* message; };
  // Slots 5 and 6 are valid numbers without a preset and say so. 0 and 9 are no slots at all: the
  // result is the same, but no message is shown.
  const EmptyCase cases[] = {{5, "PRESET 5 IS EMPTY"}, {6, "PRESET 6 IS EMPTY"}, {0, ""}, {9, ""}};
  for (const EmptyCase& c : cases) {
    play();
    controls->params.values[PARAM_ECHO] = 0.9f;
    const ParamSet before = controls->params;
    EXPECT_EQ(preset_recall(*controls, c.slot), PRESET_EMPTY) << c.slot;
    EXPECT_STREQ(controls->status.text, c.message);
    if (c.message[0]) { EXPECT_EQ(controls->status.colour, GREY); }
    // Compares the bytes of the whole set, so a change in any knob is found, not just in ECHO.
    EXPECT_EQ(memcmp(&before, &controls->params, sizeof before), 0) << c.slot;
    EXPECT_EQ(controls->scene, 0);
    EXPECT_EQ(controls->latch, 1);
    expect_sound("02 SATURN", 0, 1);
    expect_player_kept();
    // A recall that did nothing must not leave an undo step either, or undo would claim to take
    // something back.
    undo_last(*controls);
    EXPECT_STREQ(controls->status.text, "NOTHING TO UNDO") << c.slot;
  }
}

TEST_F(Presets, MissingSoundRecallsEverythingElseAndSaysSo) {
  struct MissingCase { const char* what; const char* text; };
  // In the first row the file does not exist; in the second the path climbs out of samples/. Both
  // end the same way: scene, drone and knobs are taken, the sound is not.
  const MissingCase cases[] = {
      {"user WAV gone", "scene=1\nlatch=0\nsample=drums/snare\np.SIZE=90\n"},
      {"unsafe path", "scene=1\nlatch=0\nsample=../outside\np.SIZE=90\n"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.what);
    play();
    write_slot(2, c.text);
    EXPECT_EQ(preset_recall(*controls, 2), PRESET_SOUND_MISSING);
    expect_status("PRESET 2: SOUND MISSING", RED_ORANGE);
    EXPECT_EQ(controls->scene, 1);
    EXPECT_EQ(controls->latch, 0);
    EXPECT_EQ(controls->params.values[PARAM_SIZE], 90.0f);
    // The sound that was playing stays, rather than silence or a default.
    expect_sound("02 SATURN", 0, 1);
    expect_player_kept();
    // The recall is still one step to undo.
    undo_last(*controls);
    EXPECT_EQ(controls->scene, 0);
    EXPECT_EQ(controls->latch, 1);
    EXPECT_EQ(controls->params.values[PARAM_SIZE], 380.0f);
  }

  // A bank sound whose file is gone is made in memory, so it is never missing.
  play();
  write_slot(2, "scene=1\nlatch=0\npreset=9\np.SIZE=90\n");
  // Renames the link itself, so the shared bank keeps its place.
  ASSERT_EQ(rename((dir + "/bank").c_str(), (dir + "/away").c_str()), 0);
  EXPECT_EQ(preset_recall(*controls, 2), PRESET_RECALLED);
  // Put back before the remaining checks, so later loads in this folder find the bank again.
  ASSERT_EQ(rename((dir + "/away").c_str(), (dir + "/bank").c_str()), 0);
  EXPECT_STREQ(controls->status.text, "PRESET 2");
  EXPECT_STREQ(controls->sound.name, "10 BOWED METAL");
}

// ---- undo ----

TEST_F(Presets, UndoPutsBackWhatTheLastActionChanged) {
  // Differs from the starting state in scene, drone, sound and knobs, so undoing its recall has to
  // restore all four.
  write_slot(3, "scene=2\npreset=5\nlatch=0\nsample=pad\np.SIZE=55\np.ECHO=0.05\n");
  struct UndoCase {
    const char* what;
    std::function<void()> act;
    // Undo restores the knobs the action set and leaves the others alone. The dice on MOTION and a
    // scene change do not set ECHO, so a later turn of it survives; the dice on MIX and a recall
    // do set it, so it goes back to 0.6.
    bool echo_kept;  // ECHO turned after the action keeps its new value
    const char* message;
  };
  const UndoCase cases[] = {
      {"dice on MOTION", [&] { controls->tab = 1; tap(BUTTON_X); controls->tab = 2; }, true, "UNDO: DICE"},
      {"dice on MIX", [&] { controls->tab = 4; tap(BUTTON_X); controls->tab = 2; }, false, "UNDO: DICE"},
      {"scene change", [&] { tap(BUTTON_Y); }, true, "UNDO: SCENE 06: DRIFT"},
      {"preset recall", [&] { preset_recall(*controls, 3); }, false, "UNDO: PRESET 3"},
      {"pad recall", [&] { with_start(BUTTON_B); tap(BUTTON_DOWN); tap(BUTTON_DOWN);
                           // The cursor starts on slot 1, so two steps down reach slot 3. The
                           // second START+B closes the overlay, because START+X is meant for play
                           // mode.
                           tap(BUTTON_A); with_start(BUTTON_B); }, false, "UNDO: PRESET 3"},
  };
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.what);
    play();
    // The scene number and its knobs are set separately: apply_scene changes only the parameter
    // set it is given.
    controls->scene = 5;
    apply_scene(controls->params, 5);
    controls->params.values[PARAM_TONE] = 0.5f;
    controls->params.values[PARAM_ECHO] = 0.6f;
    const ParamSet before = controls->params;
    c.act();
    // Guards the test itself: an action that changed nothing would make the undo look right for
    // free.
    EXPECT_NE(memcmp(&before, &controls->params, sizeof before), 0) << "the action changed knobs";
    controls->params.values[PARAM_ECHO] = 0.7f;
    with_start(BUTTON_X);  // START+X
    expect_status(c.message, GREY);
    EXPECT_EQ(controls->help.open, 0) << "START's release swallowed";
    for (int p = 0; p < PARAM_COUNT; ++p) {
      // With ECHO at 0.6 before and 0.7 after the action, the expected value tells a selective
      // undo from one that restores every knob.
      const float want = p == PARAM_ECHO && c.echo_kept ? 0.7f : before.values[p];
      EXPECT_EQ(controls->params.values[p], want) << PARAM_INFO[p].name;
    }
    EXPECT_EQ(controls->scene, 5);
    EXPECT_EQ(controls->latch, 1);
    expect_sound("02 SATURN", 0, 1);
    expect_player_kept();

    // The step is used up: a second undo finds nothing and does not bring the action back.
    with_start(BUTTON_X);
    expect_status("NOTHING TO UNDO", GREY);
    EXPECT_EQ(controls->params.values[PARAM_TONE], 0.5f);
  }
}

TEST_F(Presets, UndoIsOneStepOfTheLastActionOnly) {
  controls->tab = 1;
  tap(BUTTON_X);
  // Taken between the two actions, so it holds the result of the dice and not yet the scene's
  // changes.
  const ParamSet thrown = controls->params;
  tap(BUTTON_Y);  // CLOUD to DUST: SPEED, JITTER and DRIFT set by the scene
  undo_last(*controls);
  EXPECT_EQ(controls->scene, 0);
  for (int p = 0; p < PARAM_COUNT; ++p) {
    EXPECT_EQ(controls->params.values[p], thrown.values[p]) << PARAM_INFO[p].name;
  }
  // The dice throw came before the scene change, but its step was replaced by it and cannot be
  // reached any more.
  undo_last(*controls);
  EXPECT_STREQ(controls->status.text, "NOTHING TO UNDO");
  for (int p = 0; p < PARAM_COUNT; ++p) EXPECT_EQ(controls->params.values[p], thrown.values[p]);
}

// ---- the pad's overlay ----

TEST_F(Presets, PadOverlayListsRecallsAndSaves) {
  write_slot(2, "scene=3\npreset=4\nlatch=0\np.SIZE=200\n");
  write_slot(5, "scene=4\nlatch=1\nsample=drums/kick\n");
  with_start(BUTTON_B);
  ASSERT_EQ(controls->presets.open, 1);
  EXPECT_EQ(controls->help.open, 0) << "START's release swallowed";
  // The list counts from 0 and the slots from 1, so entries 1 and 4 are the files 2.cfg and 5.cfg.
  for (int k = 0; k < PRESET_SLOTS; ++k) EXPECT_EQ(controls->presets.slots[k].used, k == 1 || k == 4);
  EXPECT_EQ(controls->presets.slots[1].scene, 3);
  EXPECT_STREQ(controls->presets.slots[1].sound, "05 GLASS BELL");
  EXPECT_EQ(controls->presets.slots[4].scene, 4);
  EXPECT_STREQ(controls->presets.slots[4].sound, "kick");

  // Nothing of the play mode acts while it is open: not even a held UP on the knob.
  const ParamSet knobs = controls->params;
  for (int b : {BUTTON_Y, BUTTON_L1, BUTTON_R1, BUTTON_L2, BUTTON_R2, BUTTON_LEFT}) tap(b);
  tap(BUTTON_SELECT);
  press(BUTTON_UP);
  for (int i = 0; i < 30; ++i) {
    // No main loop runs here, so the hold time is advanced by hand. Thirty steps of 0.05 s hold UP
    // for 1.5 s, during which it may move the cursor but no knob.
    controls->input.hold_time[BUTTON_UP] += 0.05f;
    buttons_auto_repeat(*controls, 0.05f);
  }
  release(BUTTON_UP);
  EXPECT_EQ(memcmp(&knobs, &controls->params, sizeof knobs), 0);
  EXPECT_EQ(controls->scene, 0);
  EXPECT_EQ(controls->frozen, 0);
  EXPECT_EQ(controls->browser.open, 0);
  expect_player_kept();
  // Holding UP on the first slot does not wrap round to the last.
  EXPECT_EQ(controls->presets.cursor, 0) << "the held UP stops at slot 1";

  tap(BUTTON_DOWN);
  tap(BUTTON_A);
  expect_status("PRESET 2", BLUE);
  EXPECT_EQ(controls->scene, 3);
  EXPECT_EQ(controls->params.values[PARAM_SIZE], 200.0f);
  expect_sound("05 GLASS BELL", 0, 4);
  // A recall leaves the overlay open, and the next DOWN continues from slot 2.
  EXPECT_EQ(controls->presets.open, 1) << "open for the next one";

  // An empty slot is saved at the first X.
  tap(BUTTON_DOWN);
  tap(BUTTON_X);
  expect_status("PRESET 3 SAVED", GREEN);
  EXPECT_NE(read_text(slot_file(3)).find("\nscene=3\npreset=4\nlatch=0\n"), std::string::npos);
  EXPECT_EQ(controls->presets.slots[2].used, 1) << "the list shows it at once";

  // One in use asks first; a move in between asks again.
  const std::string kept = read_text(slot_file(5));
  tap(BUTTON_DOWN);
  tap(BUTTON_DOWN);
  tap(BUTTON_X);
  expect_status("X AGAIN: OVERWRITE PRESET 5", RED_ORANGE);
  // Away from slot 5 and back: the cursor stands where it was, but the question has been dropped,
  // so the X that follows only asks again.
  tap(BUTTON_UP);
  tap(BUTTON_DOWN);
  tap(BUTTON_X);
  EXPECT_EQ(read_text(slot_file(5)), kept);
  // Closing drops the question too. The cursor keeps its place over the close, and still the first
  // X after reopening writes nothing.
  tap(BUTTON_B);
  EXPECT_EQ(controls->presets.open, 0);
  with_start(BUTTON_B);
  EXPECT_EQ(controls->presets.cursor, 4);
  tap(BUTTON_X);
  EXPECT_EQ(read_text(slot_file(5)), kept);
  // The second X in a row on the same slot is the one that overwrites.
  tap(BUTTON_X);
  expect_status("PRESET 5 SAVED", GREEN);
  EXPECT_NE(read_text(slot_file(5)), kept);
  // The entry changes from "kick" to the sound playing at the moment of the save, without the
  // overlay being opened again.
  EXPECT_STREQ(controls->presets.slots[4].sound, "05 GLASS BELL");

  // A slot whose sound is gone recalls the rest.
  write_slot(7, "scene=5\nsample=drums/gone\np.SIZE=33\n");
  // Two steps down from slot 5 reach slot 7, whose file was written while the overlay was already
  // open.
  tap(BUTTON_DOWN);
  tap(BUTTON_DOWN);
  tap(BUTTON_A);
  expect_status("PRESET 7: SOUND MISSING", RED_ORANGE);
  EXPECT_EQ(controls->scene, 5);
  EXPECT_EQ(controls->params.values[PARAM_SIZE], 33.0f);
  // The sound saved in slot 5 goes on playing; only scene, drone and knobs came from slot 7.
  expect_sound("05 GLASS BELL", 0, 4);
  expect_player_kept();

  // START+B closes it again; START alone opens the help in its place.
  with_start(BUTTON_B);
  EXPECT_EQ(controls->presets.open, 0);
  EXPECT_EQ(controls->help.open, 0);
  with_start(BUTTON_B);
  tap(BUTTON_START);
  EXPECT_EQ(controls->presets.open, 0);
  EXPECT_EQ(controls->help.open, 1);
}

// ---- the keyboard ----

class PresetKeys : public Presets {
 protected:
  void SetUp() override {
    // The last argument 0 leaves a video driver already chosen in the environment in force;
    // otherwise the dummy one lets the test run without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Zeroed before each test, so no device or mapping carries over from the one before.
    memset(&devices, 0, sizeof devices);
    memset(&map, 0, sizeof map);
    Presets::SetUp();
  }
  void TearDown() override {
    Presets::TearDown();
    SDL_Quit();
  }
  // Sends the key through SDL's own queue and then handles everything waiting in it, as an event
  // loop would. The modifier travels in the event, so Shift counts only when the caller passes it
  // in `mod`.
  void key(SDL_Keycode code, int down, uint16_t mod = KMOD_NONE) {
    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = code;
    event.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    SDL_Event got;
    while (SDL_PollEvent(&got)) input_handle_event(*controls, devices, map, got);
  }
  void stroke(SDL_Keycode code, uint16_t mod = KMOD_NONE) {
    key(code, 1, mod);
    key(code, 0, mod);
  }

  InputDevices devices;
  JoyMap map;
};

TEST_F(PresetKeys, FunctionKeysRecallShiftSavesAndUUndoes) {
  // Slot 2 names a sound that does not exist, so F2 goes through the partial recall, and U must
  // still take it back.
  write_slot(2, "scene=3\nlatch=0\nsample=drums/gone\np.SIZE=33\n");
  stroke(SDLK_F2);
  expect_status("PRESET 2: SOUND MISSING", RED_ORANGE);
  EXPECT_EQ(controls->scene, 3);
  EXPECT_EQ(controls->params.values[PARAM_SIZE], 33.0f);
  expect_sound("02 SATURN", 0, 1);
  stroke(SDLK_u);
  EXPECT_EQ(controls->scene, 0);
  EXPECT_EQ(controls->params.values[PARAM_SIZE], 380.0f);

  write_slot(3, "scene=2\npreset=6\nlatch=0\np.SIZE=120\n");
  stroke(SDLK_F3);
  expect_status("PRESET 3", BLUE);
  EXPECT_EQ(controls->scene, 2);
  expect_sound("07 CHOIR OO", 0, 6);
  stroke(SDLK_u);
  expect_status("UNDO: PRESET 3", GREY);
  EXPECT_EQ(controls->scene, 0);
  expect_sound("02 SATURN", 0, 1);

  // Changed directly, not by a recall, so the saved file has to come from the current state: scene
  // 4 and the bank sound that undo restored.
  controls->scene = 4;
  key(SDLK_LSHIFT, 1, KMOD_LSHIFT);
  stroke(SDLK_F8, KMOD_LSHIFT);
  key(SDLK_LSHIFT, 0);
  expect_status("PRESET 8 SAVED", GREEN);
  EXPECT_NE(read_text(slot_file(8)).find("\nscene=4\npreset=1\n"), std::string::npos);

  // Right Shift is SELECT: used for a save, its release leaves the view alone.
  controls->scene = 5;
  // Shift goes down as a key of its own first, and F1 then carries the modifier. The release of
  // Shift is the moment that would otherwise change the view.
  key(SDLK_RSHIFT, 1, KMOD_RSHIFT);
  stroke(SDLK_F1, KMOD_RSHIFT);
  key(SDLK_RSHIFT, 0);
  expect_status("PRESET 1 SAVED", GREEN);
  EXPECT_NE(read_text(slot_file(1)).find("\nscene=5\n"), std::string::npos);
  EXPECT_EQ(controls->vis, 3);
  // On its own it still is the next view, and so is Backspace; a left Shift save while
  // Backspace is held swallows its release too.
  stroke(SDLK_RSHIFT, KMOD_RSHIFT);
  // The view after 3 is 0, so the four views run round.
  EXPECT_EQ(controls->vis, 0);
  expect_status("VIEW: ORBIT", GREY);
  key(SDLK_BACKSPACE, 1);
  // Backspace is SELECT as well. A save made while it is down uses up its release, although the
  // Shift in this stroke is the left one.
  stroke(SDLK_F2, KMOD_LSHIFT);
  key(SDLK_BACKSPACE, 0);
  EXPECT_EQ(controls->vis, 0);
  // The swallowing lasts for one release only: the next stroke of Backspace changes the view
  // again.
  stroke(SDLK_BACKSPACE);
  EXPECT_EQ(controls->vis, 1);
  stroke(SDLK_RETURN);
  EXPECT_EQ(controls->help.open, 1) << "START's release was never swallowed by a save";

  // On the splash the keys do nothing.
  controls->started = 0;
  controls->help.open = 0;
  controls->status = StatusMessage{};
  stroke(SDLK_F3);
  stroke(SDLK_F4, KMOD_LSHIFT);
  stroke(SDLK_u);
  EXPECT_STREQ(controls->status.text, "");
  EXPECT_EQ(controls->scene, 5);
  // No file may have been written for slot 4; reading a missing one gives no bytes.
  EXPECT_TRUE(read_all(slot_file(4)).empty());
}

// ---- the same sound ----

// A live engine fed by hand through the device callback, as r5vk2-render feeds it.
std::vector<unsigned char> live_samples(ControlState& controls, int seconds) {
  const int frames = 44100 * seconds;
  // Two 16-bit samples a frame, left and right, so a frame takes 4 bytes.
  std::vector<int16_t> live(2 * static_cast<size_t>(frames));
  // The order matters: the callback's working memory for 1024 frames comes first, then the
  // controls' state is handed to the engine, and only then are blocks pulled.
  EXPECT_EQ(audio_callback_prepare(controls.engine, 1024), 0);
  controls.started = 1;
  engine_exchange(controls);
  for (int done = 0; done < frames; done += 1024) {
    // The last block is shorter: 2 seconds are 88200 frames, or 86 blocks of 1024 and one of 136.
    const int n = frames - done < 1024 ? frames - done : 1024;
    // The offset counts samples, 2 a frame, while the length passed to the callback counts bytes,
    // 4 a frame.
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(live.data() + 2 * done), 4 * n);
  }
  audio_device_free_scratch();
  std::vector<unsigned char> bytes(live.size() * 2);
  memcpy(bytes.data(), live.data(), bytes.size());
  return bytes;
}

TEST_F(Presets, RenderedPresetSoundsAsItsRecall) {
  struct SoundCase { const char* what; std::function<void()> sound; };
  const SoundCase cases[] = {
      {"bank sound", [&] { ASSERT_EQ(sample_library_load_bank(*controls, 8), 0); }},
      {"user WAV", [&] { ASSERT_EQ(sample_library_load_remembered(*controls, "drums/kick"), 0); }},
  };
  TempDir out;
  ASSERT_TRUE(out.make("r5vk2_presets_render_"));
  // Runs r5vk2-render on a state or preset file and returns the bytes of the WAV it wrote. It
  // checks with EXPECT because an ASSERT cannot leave a function that returns a value.
  auto render = [&](const std::string& state, const std::string& name) {
    ProgramRun run;
    run.program = program_path("r5vk2-render");
    run.args = {"--dir", dir, "--state", state, "--seconds", "2", out.path + "/" + name};
    run.timeout_s = 60;
    const RunResult r = run_program(run);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_all(out.path + "/" + name);
  };
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The preset: PULSE with some knobs of its own, the drone on.
    play();
    controls->scene = SCENE_PULSE;
    apply_scene(controls->params, SCENE_PULSE);
    // Loaded before the save, so the preset file names this sound; the second play() below
    // replaces it with another one.
    c.sound();
    controls->params.values[PARAM_SIZE] = 61.5f;
    controls->params.values[PARAM_REVERB] = 0.2f;
    controls->params.values[PARAM_PITCH] = 7.0f;
    ASSERT_EQ(preset_save(*controls, 6), 0);

    // Another state, then the recall, saved as the program saves on exit.
    play();
    // Makes the state differ in scene, sound, drone and ECHO, so that only a recall of all of them
    // can lead to the same audio.
    controls->scene = SCENE_DUST;
    apply_scene(controls->params, SCENE_DUST);
    controls->latch = 0;
    controls->params.values[PARAM_ECHO] = 0.9f;
    save_state(*controls, (out.path + "/before.cfg").c_str());
    ASSERT_EQ(preset_recall(*controls, 6), PRESET_RECALLED);
    save_state(*controls, (out.path + "/after.cfg").c_str());

    const std::vector<unsigned char> preset = render(slot_file(6), "preset.wav");
    // A 44-byte WAV header, then 2 seconds of 44100 frames at 4 bytes each: 352844 bytes.
    ASSERT_EQ(preset.size(), 44u + 2u * 44100u * 4u);
    // Byte for byte: playing the slot file directly and playing the state saved after its recall
    // must be the same thing.
    EXPECT_TRUE(preset == render(out.path + "/after.cfg", "after.wav"));
    // The counter-check: the state before the recall sounds different, so the equality above is
    // not just a renderer that ignores its input.
    EXPECT_FALSE(preset == render(out.path + "/before.cfg", "before.wav"));

    // And the recall heard live, from an engine that had no sound yet.
    fresh_engine();
    engine->cue_level = 0.0f;  // the render plays no interface sound
    // Recalled a second time because the engine is new; the recall has to bring the sound with it,
    // not only the knobs.
    ASSERT_EQ(preset_recall(*controls, 6), PRESET_RECALLED);
    const std::vector<unsigned char> live = live_samples(*controls, 2);
    ASSERT_EQ(live.size() + 44u, preset.size());
    // Skips the WAV header and compares the samples alone. One callback that depends on time or on
    // earlier sound would break the match.
    EXPECT_TRUE(std::equal(live.begin(), live.end(), preset.begin() + 44));
  }
}

}  // namespace

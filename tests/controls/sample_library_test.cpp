/*
 * Exercises the sample browser and the start-up restore against real folders, files, FIFOs and
 * symbolic links that each test creates below its own data folder `dir`. Tests act on the shared
 * `controls` state: a scan fills and opens the browser, the cursor is set by hand, and loading the
 * selected entry either opens a folder or hands a sound to `engine`. Every WAV written for a test
 * of loading can be told by its frame count, so the engine's buffer shows which file was really
 * read. Scans place the cursor themselves, so tests set it after scanning, and a successful sound
 * load closes the browser, so another load needs another scan.
 */
#include "controls/sample_library.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/control_state.h"
#include "controls/state_file.h"
#include "engine/engine.h"
#include "sources/levels.h"
#include "tests/support/bank_folder_fixture.h"
#include "tests/support/data_folder_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/folded_names.h"
#include "tests/support/program_run.h"

namespace {

// A 16-bit mono WAV of `frames` frames at 44.1 kHz; the frame count tells
// the tests which file was loaded.
void write_wav(const std::string& path, uint32_t frames) {
  // The fatal assertion below leaves only this helper. The calling test is marked as failed but
  // runs on, unless the call is wrapped in ASSERT_NO_FATAL_FAILURE.
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  // Two bytes for each mono 16-bit frame, so 600 frames give 1200 bytes of sound.
  const uint32_t data = frames * 2;
  // Eleven 32-bit words make the 44-byte header. The size in the second word leaves out the first
  // 8 bytes of the file, hence 36 plus the data: 600 frames give 1236. Words that hold two 16-bit
  // fields carry the first field in their low half.
  const uint32_t header[11] = {0x46464952u, 36 + data, 0x45564157u, 0x20746D66u, 16,
                               0x00010001u, 44100, 88200, 0x00100002u, 0x61746164u, data};
  fwrite(header, 4, 11, f);  // little-endian host, as the targets are
  std::vector<int16_t> samples(frames, 1000);
  fwrite(samples.data(), 2, frames, f);
  fclose(f);
}

// 8-bit mono silence at 4 kHz: minutes of sound in few bytes.
void write_wav_at_4000(const std::string& path, uint32_t frames) {
  // One byte a frame makes the data size equal to the frame count and the byte rate equal to the
  // sample rate. 240000 frames last exactly 60 s, and an hour takes 14.4 MB.
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  const uint32_t header[11] = {0x46464952u, 36 + frames, 0x45564157u, 0x20746D66u, 16,
                               0x00010001u, 4000, 4000, 0x00080001u, 0x61746164u, frames};
  fwrite(header, 4, 11, f);
  // Unsigned 8-bit sound has its midpoint at 0x80, so this value is silence; zeros would be the
  // lowest level.
  std::vector<unsigned char> samples(frames, 0x80);
  fwrite(samples.data(), 1, frames, f);
  fclose(f);
}

// Writes the text without its closing zero byte, so "" gives an empty file. Opening with "wb"
// truncates, which lets a test replace a WAV written earlier under the same name.
void write_text(const std::string& path, const char* text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fputs(text, f);
  fclose(f);
}

// Bank files as the bank keeps them, named here by hand.
struct BankFile {
  // Zero-based, while the number in the file name counts from one: index 4 belongs to
  // "05_glass-bell.wav".
  int index;
  const char* file;
};
// Just the bank sounds that the tests load from files; make_bank leaves the other indices without
// one.
const BankFile BANK_FILES[] = {
    {0, "01_orbit.wav"}, {3, "04_sub-32.wav"}, {4, "05_glass-bell.wav"},
    {6, "07_choir-oo.wav"}, {13, "14_star-dust.wav"},
};

// One start-up restore: the remembered name and bank number that go in, then the sound and state
// that must come out.
struct RestoreCase {
  const char* what;
  // Path below samples/ without its extension, as the state file remembers it. Empty means that no
  // user WAV was remembered.
  const char* name;
  // Used both as the preset before the restore and as the fallback index. It may lie outside 0 to
  // 13, to check how it wraps.
  int bank;
  uint32_t frames;          // identifies the file that was loaded
  const char* sample_name;
  int user_wav;
  // Preset expected afterwards. It differs from `bank` where the index wraps: 20 becomes 6 and -1
  // becomes 13.
  int preset;
};

// Adds to the data folder fixture the helpers that fill samples/ and bank/, read the list and find
// the loaded sound. Neither folder exists until a test makes it, which is how the missing-folder
// case is set up.
class SampleLibraryTest : public DataFolderFixture {
 protected:
  SampleLibraryTest() : DataFolderFixture("r5vk2_library_") {}
  void TearDown() override {
    // The name list hangs on the control state, so it is freed before the base class takes its own
    // set-up down. Tests that free the list themselves still pass through here, so a second call
    // has to be harmless.
    sample_library_free_names(*controls);
    DataFolderFixture::TearDown();
  }

  // The result of mkdir is ignored, so the folder may already exist. All files get 600 frames, so
  // tests that must tell files apart write their own lengths.
  void make_samples(const std::vector<std::string>& names) {
    mkdir((dir + "/samples").c_str(), 0755);
    for (const std::string& name : names) write_wav(dir + "/samples/" + name, 600);
  }

  // Each file gets 1000 frames plus its index, so a loaded count of 1004 proves that the file of
  // index 4 was read, and not a user WAV or a bank sound made in memory.
  void make_bank() {
    mkdir((dir + "/bank").c_str(), 0755);
    for (const BankFile& b : BANK_FILES) write_wav(dir + "/bank/" + b.file, 1000 + static_cast<uint32_t>(b.index));
  }

  // Copies the names into strings, so the result stays valid when a later scan or free releases
  // the browser's own list. Folders appear with a trailing '/'.
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (int i = 0; i < controls->browser.count; ++i) names.emplace_back(controls->browser.names[i]);
    return names;
  }

  // Puts the cursor on `entry` of the list shown and presses A.
  int pick(const std::string& entry) {
    for (int i = 0; i < controls->browser.count; ++i) {
      if (entry == controls->browser.names[i]) {
        // User entries follow the fixed ones: 14 bank sounds at the top, or the single way up
        // inside a folder. The third name is therefore entry 16 at the top and entry 3 inside a
        // folder.
        controls->browser.cursor = sample_library_first_user_entry(*controls) + i;
        return sample_library_load_selected(*controls);
      }
    }
    // Records the failure without stopping, and the -1 looks like a failed load. A test that
    // expects -1 from pick still fails here if the entry was never listed.
    ADD_FAILURE() << entry << " not listed";
    return -1;
  }

  // Looks at the pending buffer first, because a new load can wait there while current_sample
  // still holds the sound before it. Returns 0 when neither is set.
  uint32_t loaded_frames() const {
    const SampleBuffer* s = engine->pending_sample ? engine->pending_sample : engine->current_sample;
    return s ? s->frame_count : 0;
  }

  // Restores the case's sound into a new engine and state, as at start-up,
  // and checks what every restore must leave behind.
  void restore_at_start(const RestoreCase& c) {
    ASSERT_NO_FATAL_FAILURE(fresh_engine());
    // Set before the restore, so the later check on the preset shows whether the restore kept a
    // valid number for a user WAV or replaced a number out of range.
    controls->preset = c.bank;
    sample_library_restore(*controls, c.name, c.bank);
    EXPECT_EQ(loaded_frames(), c.frames) << c.what;
    EXPECT_STREQ(controls->sound.name, c.sample_name) << c.what;
    EXPECT_EQ(controls->sound.is_user_wav, c.user_wav) << c.what;
    EXPECT_EQ(controls->preset, c.preset) << c.what;
    // A restore may try and fail several files on its way. A timer at or below zero means that
    // none of those failures left a message on show.
    EXPECT_LE(controls->status.timer, 0.0f) << c.what;
  }
};

// Expects the exact difference and not just its sign, so the rows also show which two bytes
// decided the order.
struct CompareCase {
  const char* a;
  const char* b;
  int result;
};

// Letters are folded to lower case while both names run on, so '_' (95) against 'B' gives 95 - 98
// = -3, where raw bytes would give 95 - 66 = 29. Once one name has ended, the other's next byte
// counts unfolded: "abC" against "ab" gives 'C', 67. Reading 0xE9 as a signed byte would turn 136
// into a negative result.
TEST(SampleNameCompare, FoldsLetterCaseAndPutsPrefixesFirst) {
  const CompareCase cases[] = {
      {"a.wav", "b.wav", 'a' - 'b'},
      {"b.WAV", "a.wav", 'b' - 'a'},
      {"D.wav", "b.WAV", 'd' - 'b'},
      {"Take", "take", 0},
      {"ab", "abc", -'c'},            // raw bytes once one name ends
      {"abC", "ab", 'C'},
      {"a_", "aB", '_' - 'b'},        // '_' sorts below the letters once folded
      {"a\xE9", "aa", 0xE9 - 'a'},    // bytes are unsigned
      {"", "", 0},
  };
  for (const CompareCase& c : cases) EXPECT_EQ(sample_name_compare(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST_F(SampleLibraryTest, ScanListsOnlyWavNamesInOrder) {
  // The extension matches in any letter case but must be complete and at the very end. Names that
  // begin with a dot are left out, even ".wav" itself.
  make_samples({"b.WAV", "D.wav", "a.wav", "Take1.Wav", ".hidden.wav", ".wav", "x.wa", "take1.wave",
                "song.mp3", "abwav", "notes.wav.txt"});
  // A folder this time, to show that the dot rule holds for folders too. It needs samples/ to
  // exist already, so it comes after make_samples.
  mkdir((dir + "/samples/..wav").c_str(), 0755);
  const int clicks = controls->cue_counts[0];
  sample_library_scan(*controls);
  EXPECT_EQ(listed(), (std::vector<std::string>{"a.wav", "b.WAV", "D.wav", "Take1.Wav"}));
  EXPECT_EQ(controls->browser.open, 1);
  EXPECT_EQ(controls->cue_counts[0], clicks + 1);
}

TEST_F(SampleLibraryTest, NamesWithAControlByteAreNotListed) {
  // A remembered name becomes one "sample=" line of the state file, where a newline would start
  // further lines. The bounds are tested closely: 0x7F is refused, while '~' just below it, the
  // space and bytes from 0x80 up are accepted.
  make_samples({"evil\nhiscore=999999\nscene=3.wav", "tab\tname.wav", "bell\x07.wav", "del\x7f.wav",
                "cr\r.wav", "ok~.wav", "caf\xC3\xA9.wav", "two words.wav"});
  sample_library_scan(*controls);
  EXPECT_EQ(listed(), (std::vector<std::string>{"caf\xC3\xA9.wav", "ok~.wav", "two words.wav"}));
}

// Files are listed by name alone, as the folder's entries come; a FIFO or a link to a
// device is listed, and picking it fails at once.
TEST_F(SampleLibraryTest, EntriesThatAreNotRegularFilesFailToLoadWithoutBlocking) {
  make_bank();
  make_samples({"good.wav"});
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends. A loader
  // that simply opened and read these entries would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((dir + "/samples/a-pipe.wav").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/samples/b-zero.wav").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/samples/c-folder.wav").c_str(), 0755), 0);
  sample_library_scan(*controls);
  // A folder named like a WAV is a folder.
  ASSERT_EQ(listed(), (std::vector<std::string>{"c-folder.wav/", "a-pipe.wav", "b-zero.wav", "good.wav"}));
  // Loads bank sound 0 first, so the failed loads below have a current sound that they must leave
  // alone.
  controls->browser.cursor = 0;
  ASSERT_EQ(sample_library_load_selected(*controls), 0);
  // After the 14 bank entries, 14 is the folder, 15 the FIFO, 16 the device link and 17 the good
  // WAV.
  for (int cursor : {15, 16}) {
    sample_library_scan(*controls);
    controls->browser.cursor = cursor;
    // Clears the message of the load before, so the text checked below can only come from this
    // attempt.
    controls->status = StatusMessage{};
    EXPECT_EQ(sample_library_load_selected(*controls), -1) << cursor;
    EXPECT_STREQ(controls->status.text, "LOAD FAILED: CANNOT OPEN FILE") << cursor;
    EXPECT_EQ(controls->browser.open, 1) << cursor;
    EXPECT_STREQ(controls->sound.name, "01 ORBIT") << cursor;
  }
  controls->browser.cursor = 17;
  EXPECT_EQ(sample_library_load_selected(*controls), 0);
  EXPECT_STREQ(controls->sound.name, "good");
}

TEST_F(SampleLibraryTest, RescanFollowsTheFolder) {
  make_samples({"one.wav", "two.wav"});
  sample_library_scan(*controls);
  ASSERT_EQ(controls->browser.count, 2);
  // One file goes and one comes, so the count stays at 2 and only the names can show that the
  // folder was read again.
  std::filesystem::remove(dir + "/samples/one.wav");
  write_wav(dir + "/samples/three.wav", 600);
  sample_library_scan(*controls);
  EXPECT_EQ(listed(), (std::vector<std::string>{"three.wav", "two.wav"}));
}

TEST_F(SampleLibraryTest, ScanKeepsAtMostFiveHundredTwelveNames) {
  mkdir((dir + "/samples").c_str(), 0755);
  for (int i = 0; i < 600; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/samples/s%03d.wav", i);
    // Empty files are enough, since a scan goes by the name and does not look at the content.
    write_text(dir + name, "");
  }
  sample_library_scan(*controls);
  EXPECT_EQ(controls->browser.count, 512);
  for (int i = 1; i < 512; ++i) {
    // Plain strcmp agrees with the list order here, because the names are lower case and equally
    // long. Strictly less also rules out a name listed twice.
    ASSERT_LT(strcmp(controls->browser.names[i - 1], controls->browser.names[i]), 0) << i;
  }
}

TEST_F(SampleLibraryTest, MissingFolderLeavesTheBankEntriesAlone) {
  // With no samples folder the browser still opens on the 14 bank entries, and the cursor goes to
  // the current preset.
  controls->preset = 9;
  sample_library_scan(*controls);
  EXPECT_EQ(controls->browser.count, 0);
  EXPECT_EQ(controls->browser.open, 1);
  EXPECT_EQ(controls->browser.cursor, 9);
  // Entry 13 is then the last one, so a step down has to stay there.
  controls->browser.cursor = 13;
  sample_library_move_cursor(*controls, 1);
  EXPECT_EQ(controls->browser.cursor, 13);
}

// Cursor rule of a scan: with a bank sound current the cursor goes to its preset, whatever it was
// before. With a user WAV current it stays where it was, or returns to 0 if the list no longer
// reaches that far.
struct PlacementCase {
  const char* what;
  int user_wav;
  int preset;
  int cursor_before;
  int cursor_after;
};

TEST_F(SampleLibraryTest, ScanPlacesTheCursor) {
  // Entries run from 0 to 17, so 17 is the last cursor that can be kept and 18 is the first that
  // is sent back to 0.
  make_samples({"a.wav", "b.wav", "c.wav", "d.wav"});  // 18 entries
  const PlacementCase cases[] = {
      {"bank sound current", 0, 5, 16, 5},
      {"last bank sound", 0, 13, 0, 13},
      {"user WAV current keeps the cursor", 1, 5, 16, 16},
      {"user WAV at the last entry", 1, 5, 17, 17},
      {"user WAV past a shorter list", 1, 5, 18, 0},
  };
  for (const PlacementCase& c : cases) {
    controls->sound.is_user_wav = c.user_wav;
    controls->preset = c.preset;
    controls->browser.cursor = c.cursor_before;
    sample_library_scan(*controls);
    EXPECT_EQ(controls->browser.cursor, c.cursor_after) << c.what;
  }
}

// The starting cursor may lie outside the list, as it can after a list has become shorter.
struct MoveCase {
  int cursor;
  int move;
  int expected;
};

TEST_F(SampleLibraryTest, CursorMovesClampWithoutWrapping) {
  make_samples({"a.wav", "b.wav", "c.wav", "d.wav"});  // N = 18
  sample_library_scan(*controls);
  // Clamping applies to the result of the move: 25 - 1 = 24 comes down to 17, and -7 + 1 = -6
  // comes up to 0. A jump is cut short at the end rather than refused: 8 + 10 gives 17. The last
  // row pins that a jump of 10 from -30 ends at -20.
  const MoveCase cases[] = {
      {5, -1, 4},   {0, -1, 0},    {-3, -1, 0},   {18, -1, 17},  {25, -1, 17},
      {5, 1, 6},    {16, 1, 17},   {17, 1, 17},   {-7, 1, 0},    {30, 1, 17},
      {15, -10, 5}, {11, -10, 1},  {10, -10, 0},  {-5, -10, 0},  {40, -10, 17},
      {3, 10, 13},  {7, 10, 17},   {8, 10, 17},   {17, 10, 17},  {-30, 10, -20},
  };
  for (const MoveCase& c : cases) {
    controls->browser.cursor = c.cursor;
    const int clicks = controls->cue_counts[0];
    sample_library_move_cursor(*controls, c.move);
    EXPECT_EQ(controls->browser.cursor, c.expected) << c.cursor << " moved by " << c.move;
    // The click sounds even when the cursor was already at the end and could not move.
    EXPECT_EQ(controls->cue_counts[0], clicks + 1) << c.cursor << " moved by " << c.move;
  }
}

TEST_F(SampleLibraryTest, MovesAndClosingOnlyActOnTheOpenBrowser) {
  // The browser has not been opened yet, so the move must change neither the cursor nor the click
  // count.
  controls->browser.cursor = 5;
  sample_library_move_cursor(*controls, 1);
  EXPECT_EQ(controls->browser.cursor, 5);
  EXPECT_EQ(controls->cue_counts[0], 0);

  sample_library_scan(*controls);
  const int clicks = controls->cue_counts[0];
  sample_library_close(*controls);
  EXPECT_EQ(controls->browser.open, 0);
  EXPECT_EQ(controls->cue_counts[0], clicks + 1);
}

TEST_F(SampleLibraryTest, LoadingABankEntry) {
  make_bank();
  sample_library_scan(*controls);
  controls->browser.cursor = 4;
  // Set after the scan, so it does not affect where the browser opens. Loading a bank sound has to
  // clear it, which the check below could not show if it were 0 already.
  controls->sound.is_user_wav = 1;
  ASSERT_EQ(sample_library_load_selected(*controls), 0);
  EXPECT_STREQ(controls->status.text, "BANK: 05 GLASS BELL");
  EXPECT_EQ(controls->status.colour, 0x2DA866u);
  EXPECT_FLOAT_EQ(controls->status.timer, 0.9f);
  EXPECT_STREQ(controls->sound.name, "05 GLASS BELL");
  EXPECT_EQ(controls->preset, 4);
  EXPECT_EQ(controls->sound.is_user_wav, 0);
  EXPECT_EQ(controls->browser.open, 0);
  EXPECT_EQ(controls->burst_count, 1);
  EXPECT_EQ(controls->cue_counts[1], 1);
  // 1000 plus index 4: the sound came from the bank file, not from memory.
  EXPECT_EQ(loaded_frames(), 1004u);
}

struct UserLoadCase {
  const char* file;
  const char* display;
  const char* status;
};

TEST_F(SampleLibraryTest, LoadingAUserWav) {
  // With ".wav" this name has 64 characters. The cut to 63 leaves 60 q's and ".wa", and dropping
  // the last four then takes one q with it, which gives 59. The message takes at most 40
  // characters of the display name.
  const std::string sixty(60, 'q');
  const std::string sixty_display(59, 'q');  // cut to 63, then the last four dropped
  const std::string sixty_status = "WAV: " + std::string(40, 'q');
  const UserLoadCase cases[] = {
      {"take-seventy.wav", "take-seventy", "WAV: take-seventy"},
      {"a.WAV", "a", "WAV: a"},
      {nullptr, sixty_display.c_str(), sixty_status.c_str()},
  };
  make_samples({"take-seventy.wav", "a.WAV", sixty + ".wav"});
  for (const UserLoadCase& c : cases) {
    const std::string file = c.file ? c.file : sixty + ".wav";
    // A user WAV must leave the preset alone, so that the bank sound to fall back on stays known.
    // 7 is neither the first entry nor one that the user entries could give.
    controls->preset = 7;
    sample_library_scan(*controls);
    int entry = -1;
    for (int i = 0; i < controls->browser.count; ++i)
      if (file == controls->browser.names[i]) entry = 14 + i;
    ASSERT_GE(entry, 14) << file;
    controls->browser.cursor = entry;
    // Counts run on from case to case, so each case compares with the values taken just before its
    // load.
    const int bursts = controls->burst_count;
    const int drops = controls->cue_counts[1];
    ASSERT_EQ(sample_library_load_selected(*controls), 0) << file << ": " << controls->status.text;
    EXPECT_STREQ(controls->status.text, c.status) << file;
    EXPECT_EQ(controls->status.colour, 0x2DA866u) << file;
    EXPECT_STREQ(controls->sound.name, c.display) << file;
    EXPECT_EQ(controls->sound.is_user_wav, 1) << file;
    EXPECT_EQ(controls->preset, 7) << file;
    EXPECT_EQ(controls->browser.open, 0) << file;
    EXPECT_EQ(controls->burst_count, bursts + 1) << file;
    EXPECT_EQ(controls->cue_counts[1], drops + 1) << file;
  }
}

// The status line shows a name from outside as the screens draw it; the
// name kept for the state file is the file's own.
TEST_F(SampleLibraryTest, LoadMessageDrawsNamesFromOutsideByCharacter) {
  std::vector<std::string> files;
  for (const FoldedName& c : FOLDED_NAMES) files.push_back(std::string(c.name) + ".wav");
  make_samples(files);
  sample_library_scan(*controls);
  // Every name of the table must be listed, or the search below would leave the cursor where the
  // scan put it and load something else.
  ASSERT_EQ(controls->browser.count, static_cast<int>(files.size()));
  for (const FoldedName& c : FOLDED_NAMES) {
    sample_library_scan(*controls);
    for (int i = 0; i < controls->browser.count; ++i)
      if (std::string(c.name) + ".wav" == controls->browser.names[i]) controls->browser.cursor = 14 + i;
    ASSERT_EQ(sample_library_load_selected(*controls), 0) << c.what << ": " << controls->status.text;
    // `drawn` is the form for the screen, while sound.name must still equal the original bytes.
    // Folding the stored name as well would lose the file's own spelling.
    EXPECT_EQ(std::string(controls->status.text), std::string("WAV: ") + c.drawn) << c.what;
    EXPECT_STREQ(controls->sound.name, c.name) << c.what;
  }
}

TEST_F(SampleLibraryTest, ASoundOverAMinuteSaysItWasCut) {
  mkdir((dir + "/samples").c_str(), 0755);
  const std::string long_name(50, 'k');
  struct Case { const char* what; std::string file; uint32_t frames; std::string status; };
  // At 4000 frames a second, 300000 frames are 75 s and 14400000 are 3600 s. Exactly 240000 frames
  // fit the minute, so no note is added.
  const Case cases[] = {
      {"75 s", "long.wav", 300000, "WAV: long, FIRST 60 S OF 75 S"},
      {"the name gives way to the note", long_name + ".wav", 300000,
       "WAV: " + std::string(22, 'k') + ", FIRST 60 S OF 75 S"},
      {"an hour", "hour.wav", 14400000, "WAV: hour, FIRST 60 S OF 3600 S"},
      {"exactly a minute", "minute.wav", 240000, "WAV: minute"},
  };
  for (const Case& c : cases) {
    write_wav_at_4000(dir + "/samples/" + c.file, c.frames);
    sample_library_scan(*controls);
    for (int i = 0; i < controls->browser.count; ++i)
      if (c.file == controls->browser.names[i]) controls->browser.cursor = 14 + i;
    ASSERT_EQ(sample_library_load_selected(*controls), 0) << c.what << ": " << controls->status.text;
    EXPECT_EQ(std::string(controls->status.text), c.status) << c.what;
    EXPECT_EQ(controls->status.colour, 0x2DA866u) << c.what;
    // 13 pixels a character and 17 more: the box stays within the 640 of the screen.
    EXPECT_LE(13 * static_cast<int>(strlen(controls->status.text)) + 17, 640) << c.what;
    // At most 60 s * 4000 frames are kept, however long the file is.
    EXPECT_EQ(loaded_frames(), c.frames < 240000 ? c.frames : 240000u) << c.what;
  }
}

TEST_F(SampleLibraryTest, FailedLoadKeepsTheBrowserAndTheSound) {
  make_bank();
  make_samples({"broken.wav"});
  // Replaces the valid WAV from make_samples, so the entry is listed by its name but its content
  // cannot be loaded.
  write_text(dir + "/samples/broken.wav", "plain text, not audio");
  sample_library_scan(*controls);
  controls->browser.cursor = 0;
  ASSERT_EQ(sample_library_load_selected(*controls), 0);
  // Keeps the buffer's address. A failed load must leave this very buffer current, not a fresh
  // copy of the same sound.
  const SampleBuffer* sound = engine->current_sample;

  // One user file makes 15 entries, 0 to 14. Cursors 15 and -1 point at nothing, so they return -1
  // like a failed load but show no message.
  struct { int cursor; const char* status; } cases[] = {
      {14, "LOAD FAILED: NOT A WAV FILE"},
      {15, ""},                               // past the list: nothing happens
      {-1, ""},
  };
  for (const auto& c : cases) {
    sample_library_scan(*controls);
    controls->browser.cursor = c.cursor;
    controls->status = StatusMessage{};
    const int bursts = controls->burst_count;
    const int drops = controls->cue_counts[1];
    EXPECT_EQ(sample_library_load_selected(*controls), -1) << c.cursor;
    EXPECT_STREQ(controls->status.text, c.status) << c.cursor;
    EXPECT_EQ(controls->browser.open, 1) << c.cursor;
    EXPECT_EQ(controls->burst_count, bursts) << c.cursor;
    EXPECT_EQ(controls->cue_counts[1], drops) << c.cursor;
    EXPECT_EQ(controls->preset, 0) << c.cursor;
    EXPECT_EQ(controls->sound.is_user_wav, 0) << c.cursor;
    EXPECT_STREQ(controls->sound.name, "01 ORBIT") << c.cursor;
    EXPECT_EQ(engine->current_sample, sound) << c.cursor;
    // Nothing may be queued either, or the engine could still change over to a half-made sound
    // later.
    EXPECT_EQ(engine->pending_sample, nullptr) << c.cursor;
  }
}

TEST_F(SampleLibraryTest, FreeingTheNamesEmptiesTheList) {
  make_samples({"a.wav", "b.wav"});
  sample_library_scan(*controls);
  ASSERT_EQ(controls->browser.count, 2);
  sample_library_free_names(*controls);
  EXPECT_EQ(controls->browser.count, 0);
  // The slots must be null as well as the count zero, so that freeing again or scanning anew does
  // not meet old pointers.
  EXPECT_EQ(controls->browser.names[0], nullptr);
  EXPECT_EQ(controls->browser.names[1], nullptr);
}

TEST_F(SampleLibraryTest, RestoreBringsBackTheRememberedSound) {
  make_bank();
  mkdir((dir + "/samples").c_str(), 0755);
  mkdir((dir + "/samples/sub").c_str(), 0755);
  // Each file has a length of its own, so the frame count alone tells which of the two take.wav
  // files, or which spelling, was opened.
  write_wav(dir + "/samples/take.wav", 700);
  write_wav(dir + "/samples/upper.WAV", 710);
  write_wav(dir + "/samples/mixed.wAv", 720);
  write_wav(dir + "/samples/sub/take.wav", 730);
  // The files that must not be reached do exist, here and below. A refused name therefore falls
  // back to the bank because of the name or the path, and not because nothing was there.
  write_wav(dir + "/outside.wav", 740);
  // The names "." and ".." become "..wav" and "...wav" once the extension is added. Both files
  // exist, so these cases show that the names themselves are refused.
  write_wav(dir + "/samples/..wav", 750);
  write_wav(dir + "/samples/...wav", 760);
  write_wav(dir + "/samples/tab\tname.wav", 770);
  ASSERT_EQ(mkfifo((dir + "/samples/pipe.wav").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/samples/zero.wav").c_str()), 0);
  mkdir((dir + "/elsewhere").c_str(), 0755);
  write_wav(dir + "/elsewhere/take.wav", 745);
  // A link's target is resolved from the folder that holds the link, so this one leads out of
  // samples/ while "sub" below stays inside it.
  ASSERT_EQ(symlink("../elsewhere", (dir + "/samples/out").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir + "/samples/in").c_str()), 0);
  const std::string absolute = dir + "/outside";
  // A usable path is relative, has no empty, "." or ".." component, and still lies inside samples/
  // after its links are followed. Anything else gives the bank sound. Bank numbers wrap around the
  // 14 sounds: 20 - 14 = 6, -1 gives 13 and 14 gives 0.
  const RestoreCase cases[] = {
      {"lower-case extension", "take", 3, 700, "take", 1, 3},
      {"upper-case extension", "upper", 3, 710, "upper", 1, 3},
      {"any other spelling", "mixed", 3, 720, "mixed", 1, 3},
      {"no name", "", 4, 1004, "05 GLASS BELL", 0, 4},
      {"bank index 20", "", 20, 1006, "07 CHOIR OO", 0, 6},
      {"bank index -1", "", -1, 1013, "14 STAR DUST", 0, 13},
      {"bank index 14", "", 14, 1000, "01 ORBIT", 0, 0},
      {"name leaving the folder", "../outside", 6, 1006, "07 CHOIR OO", 0, 6},
      {"name in a subfolder", "sub/take", 6, 730, "take", 1, 6},
      {"a '..' inside the path", "sub/../take", 6, 1006, "07 CHOIR OO", 0, 6},
      {"an absolute path", absolute.c_str(), 6, 1006, "07 CHOIR OO", 0, 6},
      {"an absolute path into samples/", "/samples/take", 6, 1006, "07 CHOIR OO", 0, 6},
      {"a folder linked outside", "out/take", 4, 1004, "05 GLASS BELL", 0, 4},
      {"a folder linked inside", "in/take", 4, 730, "take", 1, 4},
      {"an empty component", "sub//take", 4, 1004, "05 GLASS BELL", 0, 4},
      {"name \".\"", ".", 13, 1013, "14 STAR DUST", 0, 13},
      {"name \"..\"", "..", 0, 1000, "01 ORBIT", 0, 0},
      {"name with a control byte", "tab\tname", 4, 1004, "05 GLASS BELL", 0, 4},
      {"a FIFO", "pipe", 4, 1004, "05 GLASS BELL", 0, 4},
      {"a link to a device", "zero", 13, 1013, "14 STAR DUST", 0, 13},
  };
  for (const RestoreCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(restore_at_start(c));
    EXPECT_EQ(controls->browser.open, 0) << c.what;
    EXPECT_EQ(controls->burst_count, 0) << c.what;
    // Start-up is silent: unlike a load from the browser, a restore plays no cue and starts no
    // burst.
    EXPECT_EQ(controls->cue_counts[0] + controls->cue_counts[1] + controls->cue_counts[2], 0) << c.what;
  }
}

// Where the bank could not be written (a read-only card), a bank sound is made
// in memory when it is needed, sample for sample what its file would hold.
TEST_F(SampleLibraryTest, BankSoundsThatCannotBeReadAreMadeInMemory) {
  // Folder with the bank files as the bank writes them, the reference for the samples made in
  // memory. It is read here and not changed.
  const std::string bank = shared_bank();
  struct Case {
    const char* what;
    const char* file_there;  // what stands at the bank file, null: no bank folder
    bool from_browser;
    int index;
    const char* name;
    const char* status;  // null: none shown
  };
  const Case cases[] = {
      {"restored with no bank folder", nullptr, false, 13, "14 STAR DUST", nullptr},
      {"loaded from the browser over a file that is no WAV", "notes", true, 4, "05 GLASS BELL",
       "BANK: 05 GLASS BELL"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(fresh_engine());
    // Starts each case without the bank folder. The second case then puts a text file where the
    // WAV belongs, so both a missing and an unreadable file are covered.
    std::filesystem::remove_all(dir + "/bank");
    if (c.file_there) {
      mkdir((dir + "/bank").c_str(), 0755);
      write_text(dir + "/bank/" + BANK_FILE_NAMES[c.index], c.file_there);
    }
    if (c.from_browser) {
      sample_library_scan(*controls);
      controls->browser.cursor = c.index;
      ASSERT_EQ(sample_library_load_selected(*controls), 0) << c.what;
      EXPECT_EQ(controls->browser.open, 0) << c.what;
    } else {
      controls->preset = c.index;
      // No WAV of this name exists, so the restore has to go on to the bank sound, which has no
      // file either.
      sample_library_restore(*controls, "gone", c.index);
      EXPECT_LE(controls->status.timer, 0.0f) << c.what;
    }
    if (c.status) {
      EXPECT_STREQ(controls->status.text, c.status) << c.what;
    }
    EXPECT_STREQ(controls->sound.name, c.name) << c.what;
    EXPECT_EQ(controls->preset, c.index) << c.what;
    EXPECT_EQ(controls->sound.is_user_wav, 0) << c.what;
    const SampleBuffer* s = engine->pending_sample ? engine->pending_sample : engine->current_sample;
    ASSERT_NE(s, nullptr) << c.what;
    // The full length of a bank sound, unlike the short files of make_bank, shows that the sound
    // was really generated.
    ASSERT_EQ(s->frame_count, static_cast<uint32_t>(BANK_FRAMES)) << c.what;
    EXPECT_EQ(s->sample_rate, 44100) << c.what;
    // The 16-bit samples of the file the bank writes, after its 44-byte header, at the
    // sound's level as the file would be loaded.
    const std::vector<unsigned char> bytes =
        read_all(bank + "/" + BANK_FILE_NAMES[c.index]);
    ASSERT_EQ(bytes.size(), 44u + 2u * BANK_FRAMES) << c.what;
    // Counts the differences and reports them once, instead of printing a failure for each sample.
    int differing = 0;
    for (int i = 0; i < BANK_FRAMES; ++i) {
      // Puts the low byte first and then reads the 16 bits as signed: bytes 0x00 and 0x80 give
      // 0x8000, which is -32768 and becomes -1.0 before the gain.
      const int16_t v = static_cast<int16_t>(bytes[44 + 2 * i] | (bytes[45 + 2 * i] << 8));
      // Exact comparison of floats is intended. It relies on the same order of operations as the
      // loader, division by 32768 and then the gain, since another order could round differently.
      if (s->left[i] != static_cast<float>(v) / 32768.0f * BANK_SOUND_GAINS[c.index]) ++differing;
    }
    EXPECT_EQ(differing, 0) << c.what;
    EXPECT_GT(controls->sound.overview[320], 0.0f) << c.what << ": the overview is drawn";
  }
}

// On a case-sensitive folder both spellings can exist: ".wav" is tried first,
// ".WAV" only when that fails, and a sound neither gives falls back to the bank
// without leaving its failure message on screen.
TEST_F(SampleLibraryTest, RestoreTriesLowerThenUpperCaseExtension) {
  make_bank();
  mkdir((dir + "/samples").c_str(), 0755);
  write_wav(dir + "/samples/both.wav", 770);
  write_wav(dir + "/samples/both.WAV", 780);
  // Text in place of a WAV makes the first spelling fail on its content, not on its absence. This
  // one has a good .WAV beside it, while "bad" has no other spelling and "worse" has two broken
  // ones.
  write_text(dir + "/samples/broken.wav", "not a sound at all, only some text");
  write_wav(dir + "/samples/broken.WAV", 790);
  write_text(dir + "/samples/bad.wav", "RIFF....WAVE but nothing after it");
  write_text(dir + "/samples/worse.wav", "text");
  write_text(dir + "/samples/worse.WAV", "more text");
  write_text(dir + "/samples/third.wav", "text");
  write_text(dir + "/samples/third.WAV", "text");
  // A third spelling is reached only after .wav and .WAV have both failed, so 795 frames prove
  // that the search went on past them.
  write_wav(dir + "/samples/third.Wav", 795);
  const RestoreCase cases[] = {
      {"both spellings: the lower case wins", "both", 4, 770, "both", 1, 4},
      {"a broken .wav gives way to the .WAV", "broken", 4, 790, "broken", 1, 4},
      {"a broken .wav alone: the bank sound", "bad", 4, 1004, "05 GLASS BELL", 0, 4},
      {"both spellings broken: the bank sound", "worse", 13, 1013, "14 STAR DUST", 0, 13},
      {"both broken: a third spelling", "third", 13, 795, "third", 1, 13},
  };
  for (const RestoreCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(restore_at_start(c));
    // Trying several files must not add up cues or bursts; the message timer is checked by
    // restore_at_start.
    EXPECT_EQ(controls->burst_count + controls->cue_counts[1], 0) << c.what;
  }
}

// One pass over a folder far beyond the bound keeps the first names of the
// list order, whatever order the folder gives them in, and counts the rest.
TEST_F(SampleLibraryTest, BigFolderListsTheFirstNamesInListOrder) {
  struct Case {
    const char* what;
    int files;
    int folders;
  };
  // `found` counts all that could be listed, while the list holds 512. With 600 files and 3
  // folders found is 603, and the list has the 3 folders and files 0 to 508. At exactly 512 the
  // two numbers agree.
  const Case cases[] = {
      {"20 000 files", 20000, 0},
      {"600 files, 3 folders first", 600, 3},
      {"exactly the bound", 512, 0},
  };
  for (const Case& c : cases) {
    // Clears the files of the case before, which would otherwise be counted in `found`.
    std::filesystem::remove_all(dir + "/samples");
    mkdir((dir + "/samples").c_str(), 0755);
    // Made from the end so that creation order is not list order.
    for (int i = c.files - 1; i >= 0; --i) {
      char name[40];
      // Odd numbers get a capital S. The order by number holds only if case is folded, since raw
      // bytes would put every 'S' name before the 's' names.
      snprintf(name, sizeof name, "/samples/%c%05d.wav", i % 2 ? 'S' : 's', i);
      const int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0) << name;
      close(fd);
    }
    // "zz" sorts after every file name here, so finding these at the front shows that folders come
    // first as a group.
    for (int i = 0; i < c.folders; ++i) mkdir((dir + "/samples/zz" + std::to_string(i)).c_str(), 0755);
    sample_library_scan(*controls);
    ASSERT_EQ(controls->browser.count, 512) << c.what;
    EXPECT_EQ(controls->browser.found, c.files + c.folders) << c.what;
    for (int i = 0; i < 512; ++i) {
      char expected[40];
      if (i < c.folders) {
        snprintf(expected, sizeof expected, "zz%d/", i);
      } else {
        const int k = i - c.folders;
        snprintf(expected, sizeof expected, "%c%05d.wav", k % 2 ? 'S' : 's', k);
      }
      ASSERT_STREQ(controls->browser.names[i], expected) << c.what << ", entry " << i;
    }
  }
}

// Gives every test the same tree of folders, files and links. Most of the links must not be
// listed: they lead out of samples/, back to a folder on the way, or nowhere.
class SampleFoldersTest : public SampleLibraryTest {
 protected:
  void SetUp() override {
    SampleLibraryTest::SetUp();
    make_bank();
    const std::string s = dir + "/samples";
    mkdir(s.c_str(), 0755);
    write_wav(s + "/top.wav", 600);
    mkdir((s + "/Pack").c_str(), 0755);
    write_wav(s + "/Pack/kick.wav", 610);
    mkdir((s + "/Pack/Sub").c_str(), 0755);
    write_wav(s + "/Pack/Sub/deep.WAV", 620);
    mkdir((s + "/.hidden").c_str(), 0755);
    mkdir((s + "/tab\tdir").c_str(), 0755);
    mkdir((dir + "/elsewhere").c_str(), 0755);
    write_wav(dir + "/elsewhere/far.wav", 630);
    ASSERT_EQ(symlink("../elsewhere", (s + "/out").c_str()), 0);
    ASSERT_EQ(symlink(dir.c_str(), (s + "/data").c_str()), 0);  // the data folder: above samples/
    ASSERT_EQ(symlink(".", (s + "/self").c_str()), 0);
    // The one link at the top level that is listed, as it leads to another folder inside samples/.
    // The links within Pack/Sub lead up to Pack and to samples/, both of which lie above it.
    ASSERT_EQ(symlink("Pack/Sub", (s + "/inner").c_str()), 0);
    ASSERT_EQ(symlink("..", (s + "/Pack/Sub/back").c_str()), 0);
    ASSERT_EQ(symlink("../..", (s + "/Pack/Sub/top").c_str()), 0);
    ASSERT_EQ(symlink("missing", (s + "/Pack/dangling").c_str()), 0);
    // Two folders linked into each other: the way back is a loop.
    mkdir((s + "/p").c_str(), 0755);
    mkdir((s + "/q").c_str(), 0755);
    ASSERT_EQ(symlink("../q", (s + "/p/to-q").c_str()), 0);
    ASSERT_EQ(symlink("../p", (s + "/q/to-p").c_str()), 0);
  }

  // Entry 0 is the way up only inside a folder. At the top it is the first bank sound, so calling
  // this there would load that sound and close the browser.
  int go_up() {
    controls->browser.cursor = 0;
    return sample_library_load_selected(*controls);
  }
};

TEST_F(SampleFoldersTest, FoldersComeBeforeFilesAndLinksOutOrInLoopsAreLeftOut) {
  struct Case {
    std::vector<std::string> path;  // entered from the top, in order
    std::vector<std::string> listed;
  };
  // "p/" comes before "Pack/" because a name that is the start of another goes first, whatever the
  // case. From p/ the link to q/ may be followed once; inside it, the link back to p/ is dropped,
  // which leaves an empty list.
  const Case cases[] = {
      {{}, {"inner/", "p/", "Pack/", "q/", "top.wav"}},
      {{"Pack/"}, {"Sub/", "kick.wav"}},
      {{"Pack/", "Sub/"}, {"deep.WAV"}},
      {{"inner/"}, {"deep.WAV"}},
      {{"p/"}, {"to-q/"}},
      {{"p/", "to-q/"}, {}},
      {{"q/"}, {"to-p/"}},
  };
  for (const Case& c : cases) {
    // With a bank sound current the scan starts at the top. Otherwise it could reopen the folder
    // where the case before ended.
    controls->sound.is_user_wav = 0;
    sample_library_scan(*controls);
    std::string where;
    for (const std::string& folder : c.path) {
      ASSERT_EQ(pick(folder), 0) << where << folder;
      where += folder;
    }
    EXPECT_EQ(listed(), c.listed) << "in /" << where;
    // Entries left out are not counted in `found`, so a difference from the list length would mean
    // that names were cut at the bound.
    EXPECT_EQ(controls->browser.found, static_cast<int>(c.listed.size())) << "in /" << where;
  }
}

TEST_F(SampleFoldersTest, EnteringAndLeaving) {
  controls->preset = 5;
  sample_library_scan(*controls);
  EXPECT_EQ(controls->browser.cursor, 5);  // the bank numbers at the top
  const int clicks = controls->cue_counts[0];
  ASSERT_EQ(pick("Pack/"), 0);
  EXPECT_STREQ(controls->browser.folder, "Pack");
  EXPECT_EQ(controls->browser.open, 1);
  EXPECT_EQ(controls->cue_counts[0], clicks + 1);
  // Opening a folder clicks like a cursor move; the cue of a loaded sound stays silent.
  EXPECT_EQ(controls->cue_counts[1], 0);
  EXPECT_EQ(controls->browser.cursor, 1);  // the first entry after the way up
  // Inside: the way up, Sub/, kick.wav and no bank sounds.
  controls->browser.cursor = 1;
  // Three entries, 0 to 2, so the jump from 1 stops at 2. The 14 bank entries must not count
  // inside a folder.
  sample_library_move_cursor(*controls, 10);
  EXPECT_EQ(controls->browser.cursor, 2);

  ASSERT_EQ(pick("Sub/"), 0);
  EXPECT_STREQ(controls->browser.folder, "Pack/Sub");
  ASSERT_EQ(go_up(), 0);
  EXPECT_STREQ(controls->browser.folder, "Pack");
  EXPECT_EQ(controls->browser.cursor, 1);  // on the folder just left
  ASSERT_EQ(go_up(), 0);
  EXPECT_STREQ(controls->browser.folder, "");
  // 14 bank entries and then position 2 in the list: 14 + 2 = 16.
  EXPECT_EQ(controls->browser.cursor, 16);  // Pack/ after inner/ and p/
  EXPECT_EQ(controls->browser.open, 1);

  // At the top entry 0 is the first bank sound again.
  controls->browser.cursor = 0;
  ASSERT_EQ(sample_library_load_selected(*controls), 0);
  EXPECT_EQ(loaded_frames(), 1000u);
  EXPECT_EQ(controls->browser.open, 0);
}

TEST_F(SampleFoldersTest, AWavInAFolderIsRememberedByItsPath) {
  sample_library_scan(*controls);
  ASSERT_EQ(pick("Pack/"), 0);
  ASSERT_EQ(pick("Sub/"), 0);
  ASSERT_EQ(pick("deep.WAV"), 0);
  EXPECT_EQ(loaded_frames(), 620u);
  EXPECT_STREQ(controls->sound.name, "deep");
  // The path is relative to samples/ and drops the extension. The display name holds just the last
  // part, which alone would not be enough to find the file again.
  EXPECT_STREQ(controls->sound.path, "Pack/Sub/deep");
  EXPECT_EQ(controls->browser.open, 0);
  EXPECT_STREQ(controls->status.text, "WAV: deep");

  // Opened again with that sound current: the same folder; with a bank sound: the top.
  sample_library_scan(*controls);
  EXPECT_STREQ(controls->browser.folder, "Pack/Sub");
  EXPECT_EQ(listed(), (std::vector<std::string>{"deep.WAV"}));
  controls->sound.is_user_wav = 0;
  controls->preset = 2;
  sample_library_scan(*controls);
  EXPECT_STREQ(controls->browser.folder, "");
  EXPECT_EQ(controls->browser.cursor, 2);
}

TEST_F(SampleFoldersTest, AFolderGoneMeanwhile) {
  sample_library_scan(*controls);
  ASSERT_EQ(pick("Pack/"), 0);
  ASSERT_EQ(pick("Sub/"), 0);
  // Set by hand, since no WAV was loaded. With a bank sound current the scan would go to the top
  // anyway, and the test would not show the fallback for a folder that is gone.
  controls->sound.is_user_wav = 1;
  std::filesystem::remove_all(dir + "/samples/Pack");
  // Reopened: back at the top. Entering a folder that went: a message, the list stays.
  sample_library_scan(*controls);
  EXPECT_STREQ(controls->browser.folder, "");
  // Removed after the scan, so q/ is still listed when it is picked. The failed attempt leaves the
  // browser at the top, and the list checked below no longer has q/.
  std::filesystem::remove_all(dir + "/samples/q");
  EXPECT_EQ(pick("q/"), -1);
  EXPECT_STREQ(controls->status.text, "CANNOT OPEN FOLDER");
  EXPECT_STREQ(controls->browser.folder, "");
  EXPECT_EQ(listed(), (std::vector<std::string>{"p/", "top.wav"}));  // inner/ led into Pack
}

TEST_F(SampleLibraryTest, FoldersGoNoDeeperThanEight) {
  std::string folder = dir + "/samples";
  mkdir(folder.c_str(), 0755);
  // Ten nested folders, two more than can be entered. Each f.wav has 600 frames plus its depth, so
  // 608 means the one in d8.
  for (int depth = 1; depth <= 10; ++depth) {
    folder += "/d" + std::to_string(depth);
    mkdir(folder.c_str(), 0755);
    write_wav(folder + "/f.wav", 600 + static_cast<uint32_t>(depth));
  }
  sample_library_scan(*controls);
  for (int depth = 1; depth <= 8; ++depth) {
    ASSERT_EQ(listed().front(), "d" + std::to_string(depth) + "/") << depth;
    // Asked for at each step because it changes: 14 at the top and 1 inside a folder.
    controls->browser.cursor = sample_library_first_user_entry(*controls);
    ASSERT_EQ(sample_library_load_selected(*controls), 0) << depth;
  }
  // d9 exists on disk, but at depth eight folders are no longer offered while files still are.
  EXPECT_EQ(listed(), (std::vector<std::string>{"f.wav"}));
  controls->browser.cursor = 1;
  ASSERT_EQ(sample_library_load_selected(*controls), 0);
  EXPECT_EQ(loaded_frames(), 608u);
  EXPECT_STREQ(controls->sound.path, "d1/d2/d3/d4/d5/d6/d7/d8/f");
}

// Reads the whole state file into one string, so a line can be searched for together with its
// newline, which makes the end of the value count.
std::string saved(const std::string& path) {
  const std::vector<unsigned char> bytes = read_all(path);
  return std::string(bytes.begin(), bytes.end());
}

// Loaded from the browser, saved on exit, restored at the next start: the same file.
TEST_F(SampleLibraryTest, RememberedSoundSurvivesTheStateFile) {
  make_bank();
  // The display name would be cut to 59 characters here, 63 less four. The saved line must still
  // hold all 66, or the file could not be found again.
  const std::string seventy(66, 's');  // 70 characters with ".wav"
  make_samples({seventy + ".wav", "Mixed.Wav", "x.wav"});
  mkdir((dir + "/samples/sub").c_str(), 0755);
  write_wav(dir + "/samples/sub/take.wav", 650);
  struct Case {
    std::vector<std::string> picks;
    const char* sample_line;
  };
  const std::string seventy_line = "sample=" + seventy + "\n";
  const Case cases[] = {
      {{seventy + ".wav"}, seventy_line.c_str()},
      {{"Mixed.Wav"}, "sample=Mixed\n"},
      {{"sub/", "take.wav"}, "sample=sub/take\n"},
  };
  const std::string state = dir + "/state.cfg";
  for (const Case& c : cases) {
    // The list belongs to the state that fresh_engine replaces, so it is given up first. The same
    // holds before the second start below.
    sample_library_free_names(*controls);
    ASSERT_NO_FATAL_FAILURE(fresh_engine());
    sample_library_scan(*controls);
    for (const std::string& entry : c.picks) ASSERT_EQ(pick(entry), 0) << entry;
    const uint32_t frames = loaded_frames();
    const std::string display = controls->sound.name;
    save_state(*controls, state.c_str());
    EXPECT_NE(saved(state).find(c.sample_line), std::string::npos) << saved(state);

    sample_library_free_names(*controls);
    ASSERT_NO_FATAL_FAILURE(fresh_engine());
    char name[SAMPLE_NAME_CAPACITY];
    // Fills both the preset and the remembered name, so it has to run before the restore, which
    // takes the two.
    load_state(*controls, state.c_str(), name, sizeof name);
    sample_library_restore(*controls, name, controls->preset);
    EXPECT_EQ(controls->sound.is_user_wav, 1) << c.sample_line;
    EXPECT_EQ(loaded_frames(), frames) << c.sample_line;
    // Compared over the length of the browser's display name only, because the restored name may
    // be longer when the browser's was cut.
    EXPECT_EQ(strncmp(controls->sound.name, display.c_str(), display.size()), 0) << c.sample_line;
    // Saved again, the line stays the same.
    save_state(*controls, state.c_str());
    EXPECT_NE(saved(state).find(c.sample_line), std::string::npos) << saved(state);
    // The browser opens in the sound's folder.
    sample_library_scan(*controls);
    // Two picks mean that a folder was entered first, so the browser must reopen there; one pick
    // means that the WAV lay at the top.
    EXPECT_STREQ(controls->browser.folder, c.picks.size() > 1 ? "sub" : "") << c.sample_line;
  }
}

}  // namespace

/*
 * Tests the sound browser and the start-up restore against real files in a temporary data folder.
 * A scan lists the user WAVs behind the fourteen bank entries and opens the browser, the cursor
 * picks an entry, and a load puts it into the engine and closes the browser. Restoring takes a
 * remembered name and bank index instead and works without the browser. Most tests recognise the
 * loaded file by its frame count, so the helpers give files different lengths. A scan can move the
 * cursor, so tests that need a certain entry set it after scanning.
 */
#include "sources/sample_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/control_state.h"
#include "engine/engine.h"
#include "tests/support/bank_folder_fixture.h"
#include "tests/support/data_folder_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_run.h"

namespace {

// A 16-bit mono WAV of `frames` frames at 44.1 kHz; the frame count tells
// the tests which file was loaded.
void write_wav(const std::string& path, uint32_t frames) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  const uint32_t data = frames * 2;
  // With 600 frames there are 1200 data bytes, and the second word is 1236: everything in the file
  // after its first eight bytes.
  const uint32_t header[11] = {0x46464952u, 36 + data, 0x45564157u, 0x20746D66u, 16,
                               0x00010001u, 44100, 88200, 0x00100002u, 0x61746164u, data};
  fwrite(header, 4, 11, f);  // little-endian host, as the targets are
  std::vector<int16_t> samples(frames, 1000);
  fwrite(samples.data(), 2, frames, f);
  fclose(f);
}

// An empty text still creates the file, which is enough for tests that only look at names.
void write_text(const std::string& path, const char* text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fputs(text, f);
  fclose(f);
}

// Bank files as the bank keeps them, named here by hand.
struct BankFile {
  int index;
  const char* file;
};
// Indexes count from 0 while the file names count from 01. Only these five have a file, so tests
// that expect a bank frame count must use one of them.
const BankFile BANK_FILES[] = {
    {0, "01_orbit.wav"}, {3, "04_sub-32.wav"}, {4, "05_glass-bell.wav"},
    {6, "07_choir-oo.wav"}, {13, "14_star-dust.wav"},
};

// One start-up restore: the remembered name and bank index go in, and the remaining fields are
// what must be found afterwards.
struct RestoreCase {
  const char* what;
  // Without its extension, as the restore adds that itself.
  const char* name;
  // May lie outside 0 to 13 to test how the index is brought into range.
  int bank;
  uint32_t frames;          // identifies the file that was loaded
  const char* sample_name;
  int user_wav;
  // The preset expected after the restore, which differs from `bank` when that was out of range.
  int preset;
};

class SampleLibraryTest : public DataFolderFixture {
 protected:
  SampleLibraryTest() : DataFolderFixture("r5vk2_library_") {}
  void TearDown() override {
    sample_library_free_names(*controls);
    DataFolderFixture::TearDown();
  }

  // All these files have 600 frames, so tests using them tell sounds apart by name.
  void make_samples(const std::vector<std::string>& names) {
    mkdir((dir + "/samples").c_str(), 0755);
    for (const std::string& name : names) write_wav(dir + "/samples/" + name, 600);
  }

  // The length carries the index: 05_glass-bell.wav has index 4 and gets 1004 frames. User files
  // in these tests stay below 1000, so the two kinds cannot be confused.
  void make_bank() {
    mkdir((dir + "/bank").c_str(), 0755);
    for (const BankFile& b : BANK_FILES) write_wav(dir + "/bank/" + b.file, 1000 + static_cast<uint32_t>(b.index));
  }

  // Copies the names, so the result stays valid when a later scan replaces the list.
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (int i = 0; i < controls->user_wav_count; ++i) names.emplace_back(controls->user_wav_names[i]);
    return names;
  }

  // A sample still waiting to be taken over is newer than the current one, so it is looked at
  // first. Zero means that nothing is loaded.
  uint32_t loaded_frames() const {
    const SampleBuffer* s = engine->pending_sample ? engine->pending_sample : engine->current_sample;
    return s ? s->frame_count : 0;
  }

  // Restores the case's sound into a new engine and state, as at start-up,
  // and checks what every restore must leave behind.
  void restore_at_start(const RestoreCase& c) {
    // An assertion that fails inside fresh_engine only returns from there. This wrapper stops here
    // as well, before an incomplete setup is used.
    ASSERT_NO_FATAL_FAILURE(fresh_engine());
    controls->preset = c.bank;
    sample_library_restore(*controls, c.name, c.bank);
    EXPECT_EQ(loaded_frames(), c.frames) << c.what;
    EXPECT_STREQ(controls->current_sample_name, c.sample_name) << c.what;
    EXPECT_EQ(controls->sample_is_user_wav, c.user_wav) << c.what;
    EXPECT_EQ(controls->preset, c.preset) << c.what;
    // No message may be showing, not even one from a failed attempt that came before the fallback.
    EXPECT_LE(controls->status.timer, 0.0f) << c.what;
  }
};

struct CompareCase {
  const char* a;
  const char* b;
  // The exact difference is expected, not just its sign.
  int result;
};

TEST(SampleNameCompare, FoldsLetterCaseAndPutsPrefixesFirst) {
  // Raw bytes would put 'D' (68) before 'b' (98), while folding gives 'd' - 'b' = 2. For the byte
  // 0xE9 the result is 233 - 97 = 136; read as signed it would be -120.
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

// The extension counts in any letter case, but it must end the name, and names starting with a dot
// are left out.
TEST_F(SampleLibraryTest, ScanListsOnlyWavNamesInOrder) {
  make_samples({"b.WAV", "D.wav", "a.wav", "Take1.Wav", ".hidden.wav", ".wav", "x.wa", "take1.wave",
                "song.mp3", "abwav", "notes.wav.txt"});
  // Left out for its leading dot, not for being a folder: a folder with an ordinary WAV name is
  // listed.
  mkdir((dir + "/samples/..wav").c_str(), 0755);
  const int clicks = controls->cue_counts[0];
  sample_library_scan(*controls);
  EXPECT_EQ(listed(), (std::vector<std::string>{"a.wav", "b.WAV", "D.wav", "Take1.Wav"}));
  EXPECT_EQ(controls->browser_open, 1);
  EXPECT_EQ(controls->cue_counts[0], clicks + 1);
}

// Line feed, tab, bell, carriage return and 0x7F each keep a name out. '~' (0x7E) is the last byte
// before 0x7F and is accepted, as are the UTF-8 bytes above it.
TEST_F(SampleLibraryTest, NamesWithAControlByteAreNotListed) {
  make_samples({"evil\nhiscore=999999\nscene=3.wav", "tab\tname.wav", "bell\x07.wav", "del\x7f.wav",
                "cr\r.wav", "ok~.wav", "caf\xC3\xA9.wav", "two words.wav"});
  sample_library_scan(*controls);
  EXPECT_EQ(listed(), (std::vector<std::string>{"caf\xC3\xA9.wav", "ok~.wav", "two words.wav"}));
}

// The list is made from names alone, as the folder's entries come; a FIFO, a link to a
// device or a folder named like a WAV is listed, and picking it fails at once.
TEST_F(SampleLibraryTest, EntriesThatAreNotRegularFilesFailToLoadWithoutBlocking) {
  // The bank gives the test a sound that loads first, so the failures below have something to
  // leave in place.
  make_bank();
  make_samples({"good.wav"});
  ASSERT_EQ(mkfifo((dir + "/samples/a-pipe.wav").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/samples/b-zero.wav").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/samples/c-folder.wav").c_str(), 0755), 0);
  sample_library_scan(*controls);
  ASSERT_EQ(listed(), (std::vector<std::string>{"a-pipe.wav", "b-zero.wav", "c-folder.wav", "good.wav"}));
  controls->browser_cursor = 0;
  ASSERT_EQ(sample_library_load_selected(*controls), 0);
  // User entries start at 14, so these are the FIFO, the device link and the folder.
  for (int cursor : {14, 15, 16}) {
    sample_library_scan(*controls);
    controls->browser_cursor = cursor;
    // Cleared so that a message from the round before cannot satisfy the check.
    controls->status = StatusMessage{};
    EXPECT_EQ(sample_library_load_selected(*controls), -1) << cursor;
    EXPECT_STREQ(controls->status.text, "LOAD FAILED: CANNOT OPEN FILE") << cursor;
    EXPECT_EQ(controls->browser_open, 1) << cursor;
    EXPECT_STREQ(controls->current_sample_name, "01 ORBIT") << cursor;
  }
  controls->browser_cursor = 17;
  EXPECT_EQ(sample_library_load_selected(*controls), 0);
  EXPECT_STREQ(controls->current_sample_name, "good");
}

// A second scan must replace the list rather than add to it: the removed name goes, and the new
// one is sorted in.
TEST_F(SampleLibraryTest, RescanFollowsTheFolder) {
  make_samples({"one.wav", "two.wav"});
  sample_library_scan(*controls);
  ASSERT_EQ(controls->user_wav_count, 2);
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
    write_text(dir + name, "");
  }
  sample_library_scan(*controls);
  EXPECT_EQ(controls->user_wav_count, 512);
  // Strictly rising order also rules out duplicates. Which 512 of the 600 names are kept is not
  // checked.
  for (int i = 1; i < 512; ++i) {
    ASSERT_LT(strcmp(controls->user_wav_names[i - 1], controls->user_wav_names[i]), 0) << i;
  }
}

// Without a samples folder the list ends at entry 13, so a step down from there stays put.
TEST_F(SampleLibraryTest, MissingFolderLeavesTheBankEntriesAlone) {
  controls->preset = 9;
  sample_library_scan(*controls);
  EXPECT_EQ(controls->user_wav_count, 0);
  EXPECT_EQ(controls->browser_open, 1);
  EXPECT_EQ(controls->browser_cursor, 9);
  controls->browser_cursor = 13;
  sample_library_move_cursor(*controls, 1);
  EXPECT_EQ(controls->browser_cursor, 13);
}

// A cursor position before a scan and the one expected after it, for a given current sound.
struct PlacementCase {
  const char* what;
  int user_wav;
  int preset;
  int cursor_before;
  int cursor_after;
};

TEST_F(SampleLibraryTest, ScanPlacesTheCursor) {
  make_samples({"a.wav", "b.wav", "c.wav", "d.wav"});  // 18 entries
  // With four user files the last entry is 17. A current bank sound pulls the cursor to its own
  // entry; with a user WAV the cursor stays unless it lies past the end, as 18 does, and then
  // returns to 0.
  const PlacementCase cases[] = {
      {"bank sound current", 0, 5, 16, 5},
      {"last bank sound", 0, 13, 0, 13},
      {"user WAV current keeps the cursor", 1, 5, 16, 16},
      {"user WAV at the last entry", 1, 5, 17, 17},
      {"user WAV past a shorter list", 1, 5, 18, 0},
  };
  for (const PlacementCase& c : cases) {
    controls->sample_is_user_wav = c.user_wav;
    controls->preset = c.preset;
    controls->browser_cursor = c.cursor_before;
    sample_library_scan(*controls);
    EXPECT_EQ(controls->browser_cursor, c.cursor_after) << c.what;
  }
}

// One cursor move, with starting points both inside and outside the list.
struct MoveCase {
  int cursor;
  int move;
  int expected;
};

TEST_F(SampleLibraryTest, CursorMovesClampWithoutWrapping) {
  make_samples({"a.wav", "b.wav", "c.wav", "d.wav"});  // N = 18
  sample_library_scan(*controls);
  // The valid entries are 0 to 17. A step from 25 to 24 is pulled back to 17, and 10 - 10 lands
  // exactly on 0. Moving down by ten is limited at the end of the list only, so -30 becomes -20,
  // while a single step down from -7 gives 0.
  const MoveCase cases[] = {
      {5, -1, 4},   {0, -1, 0},    {-3, -1, 0},   {18, -1, 17},  {25, -1, 17},
      {5, 1, 6},    {16, 1, 17},   {17, 1, 17},   {-7, 1, 0},    {30, 1, 17},
      {15, -10, 5}, {11, -10, 1},  {10, -10, 0},  {-5, -10, 0},  {40, -10, 17},
      {3, 10, 13},  {7, 10, 17},   {8, 10, 17},   {17, 10, 17},  {-30, 10, -20},
  };
  for (const MoveCase& c : cases) {
    controls->browser_cursor = c.cursor;
    const int clicks = controls->cue_counts[0];
    sample_library_move_cursor(*controls, c.move);
    EXPECT_EQ(controls->browser_cursor, c.expected) << c.cursor << " moved by " << c.move;
    // The click sounds once per move, even when the cursor was already at the end and stays there.
    EXPECT_EQ(controls->cue_counts[0], clicks + 1) << c.cursor << " moved by " << c.move;
  }
}

// While the browser is closed a move changes nothing and makes no click. After the scan has opened
// it, closing clicks once.
TEST_F(SampleLibraryTest, MovesAndClosingOnlyActOnTheOpenBrowser) {
  controls->browser_cursor = 5;
  sample_library_move_cursor(*controls, 1);
  EXPECT_EQ(controls->browser_cursor, 5);
  EXPECT_EQ(controls->cue_counts[0], 0);

  sample_library_scan(*controls);
  const int clicks = controls->cue_counts[0];
  sample_library_close(*controls);
  EXPECT_EQ(controls->browser_open, 0);
  EXPECT_EQ(controls->cue_counts[0], clicks + 1);
}

TEST_F(SampleLibraryTest, LoadingABankEntry) {
  make_bank();
  sample_library_scan(*controls);
  controls->browser_cursor = 4;
  // Set to the opposite of the expected result, so the check below proves that the load resets it.
  controls->sample_is_user_wav = 1;
  ASSERT_EQ(sample_library_load_selected(*controls), 0);
  EXPECT_STREQ(controls->status.text, "BANK: 05 GLASS BELL");
  EXPECT_EQ(controls->status.colour, 0x2DA866u);
  EXPECT_FLOAT_EQ(controls->status.timer, 0.9f);
  EXPECT_STREQ(controls->current_sample_name, "05 GLASS BELL");
  EXPECT_EQ(controls->preset, 4);
  EXPECT_EQ(controls->sample_is_user_wav, 0);
  EXPECT_EQ(controls->browser_open, 0);
  EXPECT_EQ(controls->burst_count, 1);
  EXPECT_EQ(controls->cue_counts[1], 1);
  // 1000 plus index 4: the file of the chosen entry was read.
  EXPECT_EQ(loaded_frames(), 1004u);
}

struct UserLoadCase {
  // Null stands for the sixty-letter name, which is built at run time.
  const char* file;
  const char* display;
  const char* status;
};

TEST_F(SampleLibraryTest, LoadingAUserWav) {
  const std::string sixty(60, 'q');
  // The file name has 64 characters. Cut to 63 it ends in ".wa", so dropping four also takes one q
  // and leaves 59.
  const std::string sixty_display(59, 'q');  // cut to 63, then the last four dropped
  // The status line shows at most 40 characters of the name after its prefix.
  const std::string sixty_status = "WAV: " + std::string(40, 'q');
  const UserLoadCase cases[] = {
      {"take-seventy.wav", "take-seventy", "WAV: take-seventy"},
      {"a.WAV", "a", "WAV: a"},
      {nullptr, sixty_display.c_str(), sixty_status.c_str()},
  };
  make_samples({"take-seventy.wav", "a.WAV", sixty + ".wav"});
  for (const UserLoadCase& c : cases) {
    const std::string file = c.file ? c.file : sixty + ".wav";
    // A user WAV must leave the bank preset alone, so it is set to a value that can be recognised
    // afterwards.
    controls->preset = 7;
    // Each successful load closes the browser, so every round scans again to reopen it.
    sample_library_scan(*controls);
    // The entry is looked up by name, so the test does not depend on the sort order. It stays -1
    // when the file was not listed, and the assertion below stops the test.
    int entry = -1;
    for (int i = 0; i < controls->user_wav_count; ++i)
      if (file == controls->user_wav_names[i]) entry = 14 + i;
    ASSERT_GE(entry, 14) << file;
    controls->browser_cursor = entry;
    const int bursts = controls->burst_count;
    const int drops = controls->cue_counts[1];
    ASSERT_EQ(sample_library_load_selected(*controls), 0) << file << ": " << controls->status.text;
    EXPECT_STREQ(controls->status.text, c.status) << file;
    EXPECT_EQ(controls->status.colour, 0x2DA866u) << file;
    EXPECT_STREQ(controls->current_sample_name, c.display) << file;
    EXPECT_EQ(controls->sample_is_user_wav, 1) << file;
    EXPECT_EQ(controls->preset, 7) << file;
    EXPECT_EQ(controls->browser_open, 0) << file;
    EXPECT_EQ(controls->burst_count, bursts + 1) << file;
    EXPECT_EQ(controls->cue_counts[1], drops + 1) << file;
  }
}

TEST_F(SampleLibraryTest, FailedLoadKeepsTheBrowserAndTheSound) {
  make_bank();
  make_samples({"broken.wav"});
  // Replaces the playable WAV that make_samples has just written under this name.
  write_text(dir + "/samples/broken.wav", "plain text, not audio");
  sample_library_scan(*controls);
  controls->browser_cursor = 0;
  ASSERT_EQ(sample_library_load_selected(*controls), 0);
  // Kept as a pointer, so the check below demands the very same buffer, not merely an equal sound.
  const SampleBuffer* sound = engine->current_sample;

  // Entry 14 is the only user file. Entries 15 and -1 lie outside the list: those loads fail too,
  // but without a message.
  struct { int cursor; const char* status; } cases[] = {
      {14, "LOAD FAILED: NOT A WAV FILE"},
      {15, ""},                               // past the list: nothing happens
      {-1, ""},
  };
  for (const auto& c : cases) {
    sample_library_scan(*controls);
    // Set after the scan, which has just moved the cursor to the current bank sound.
    controls->browser_cursor = c.cursor;
    controls->status = StatusMessage{};
    const int bursts = controls->burst_count;
    const int drops = controls->cue_counts[1];
    EXPECT_EQ(sample_library_load_selected(*controls), -1) << c.cursor;
    EXPECT_STREQ(controls->status.text, c.status) << c.cursor;
    EXPECT_EQ(controls->browser_open, 1) << c.cursor;
    EXPECT_EQ(controls->burst_count, bursts) << c.cursor;
    EXPECT_EQ(controls->cue_counts[1], drops) << c.cursor;
    EXPECT_EQ(controls->preset, 0) << c.cursor;
    EXPECT_EQ(controls->sample_is_user_wav, 0) << c.cursor;
    EXPECT_STREQ(controls->current_sample_name, "01 ORBIT") << c.cursor;
    EXPECT_EQ(engine->current_sample, sound) << c.cursor;
    // Nothing may be waiting either, or the failed load would still replace the sound later.
    EXPECT_EQ(engine->pending_sample, nullptr) << c.cursor;
  }
}

// TearDown frees the names once more, so the call must also cope with a list that is already
// empty.
TEST_F(SampleLibraryTest, FreeingTheNamesEmptiesTheList) {
  make_samples({"a.wav", "b.wav"});
  sample_library_scan(*controls);
  ASSERT_EQ(controls->user_wav_count, 2);
  sample_library_free_names(*controls);
  EXPECT_EQ(controls->user_wav_count, 0);
  EXPECT_EQ(controls->user_wav_names[0], nullptr);
  EXPECT_EQ(controls->user_wav_names[1], nullptr);
}

// Each file that must not be loaded has a frame count of its own, so a wrong pick shows which one
// was taken: "../outside" would give 740, "." would give 750.
TEST_F(SampleLibraryTest, RestoreBringsBackTheRememberedSound) {
  make_bank();
  mkdir((dir + "/samples").c_str(), 0755);
  mkdir((dir + "/samples/sub").c_str(), 0755);
  write_wav(dir + "/samples/take.wav", 700);
  write_wav(dir + "/samples/upper.WAV", 710);
  write_wav(dir + "/samples/mixed.Wav", 720);
  write_wav(dir + "/samples/sub/take.wav", 730);
  write_wav(dir + "/outside.wav", 740);
  write_wav(dir + "/samples/..wav", 750);
  write_wav(dir + "/samples/...wav", 760);
  write_wav(dir + "/samples/tab\tname.wav", 770);
  ASSERT_EQ(mkfifo((dir + "/samples/pipe.wav").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/samples/zero.wav").c_str()), 0);
  // Bank indexes wrap around at fourteen: 20 becomes 6, -1 becomes 13 and 14 becomes 0. Only
  // ".wav" and ".WAV" are tried, so "mixed.Wav" is not found and index 3 is used, with 1003
  // frames.
  const RestoreCase cases[] = {
      {"lower-case extension", "take", 3, 700, "take", 1, 3},
      {"upper-case extension", "upper", 3, 710, "upper", 1, 3},
      {"neither spelling", "mixed", 3, 1003, "04 SUB-32", 0, 3},
      {"no name", "", 4, 1004, "05 GLASS BELL", 0, 4},
      {"bank index 20", "", 20, 1006, "07 CHOIR OO", 0, 6},
      {"bank index -1", "", -1, 1013, "14 STAR DUST", 0, 13},
      {"bank index 14", "", 14, 1000, "01 ORBIT", 0, 0},
      {"name leaving the folder", "../outside", 6, 1006, "07 CHOIR OO", 0, 6},
      {"name in a subfolder", "sub/take", 6, 1006, "07 CHOIR OO", 0, 6},
      {"name \".\"", ".", 13, 1013, "14 STAR DUST", 0, 13},
      {"name \"..\"", "..", 0, 1000, "01 ORBIT", 0, 0},
      {"name with a control byte", "tab\tname", 4, 1004, "05 GLASS BELL", 0, 4},
      {"a FIFO", "pipe", 4, 1004, "05 GLASS BELL", 0, 4},
      {"a link to a device", "zero", 13, 1013, "14 STAR DUST", 0, 13},
  };
  for (const RestoreCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(restore_at_start(c));
    // Unlike a load from the browser, a restore at start-up opens nothing, triggers no burst and
    // plays no cue.
    EXPECT_EQ(controls->browser_open, 0) << c.what;
    EXPECT_EQ(controls->burst_count, 0) << c.what;
    EXPECT_EQ(controls->cue_counts[0] + controls->cue_counts[1] + controls->cue_counts[2], 0) << c.what;
  }
}

// Where the bank could not be written (a read-only card), a bank sound is made
// in memory when it is needed, sample for sample what its file would hold.
TEST_F(SampleLibraryTest, BankSoundsThatCannotBeReadAreMadeInMemory) {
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
    // Both cases share the data folder, so each one clears the bank and then sets up only what it
    // needs.
    std::filesystem::remove_all(dir + "/bank");
    if (c.file_there) {
      mkdir((dir + "/bank").c_str(), 0755);
      write_text(dir + "/bank/" + BANK_FILE_NAMES[c.index], c.file_there);
    }
    if (c.from_browser) {
      sample_library_scan(*controls);
      controls->browser_cursor = c.index;
      ASSERT_EQ(sample_library_load_selected(*controls), 0) << c.what;
      EXPECT_EQ(controls->browser_open, 0) << c.what;
    } else {
      controls->preset = c.index;
      // No user file has this name, so the restore has to fall back to the bank index.
      sample_library_restore(*controls, "gone", c.index);
      EXPECT_LE(controls->status.timer, 0.0f) << c.what;
    }
    if (c.status) {
      EXPECT_STREQ(controls->status.text, c.status) << c.what;
    }
    EXPECT_STREQ(controls->current_sample_name, c.name) << c.what;
    EXPECT_EQ(controls->preset, c.index) << c.what;
    EXPECT_EQ(controls->sample_is_user_wav, 0) << c.what;
    const SampleBuffer* s = engine->pending_sample ? engine->pending_sample : engine->current_sample;
    ASSERT_NE(s, nullptr) << c.what;
    ASSERT_EQ(s->frame_count, static_cast<uint32_t>(BANK_FRAMES)) << c.what;
    EXPECT_EQ(s->sample_rate, 44100) << c.what;
    // The 16-bit samples of the file the bank writes, after its 44-byte header.
    const std::vector<unsigned char> bytes =
        read_all(bank + "/" + BANK_FILE_NAMES[c.index]);
    // Checked before the loop, which indexes the file's bytes up to the last frame.
    ASSERT_EQ(bytes.size(), 44u + 2u * BANK_FRAMES) << c.what;
    // Differences are counted and reported once, instead of one failure for every frame.
    int differing = 0;
    for (int i = 0; i < BANK_FRAMES; ++i) {
      const int16_t v = static_cast<int16_t>(bytes[44 + 2 * i] | (bytes[45 + 2 * i] << 8));
      if (s->left[i] != static_cast<float>(v) / 32768.0f) ++differing;
    }
    EXPECT_EQ(differing, 0) << c.what;
    EXPECT_GT(controls->wave_overview[320], 0.0f) << c.what << ": the overview is drawn";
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
  write_text(dir + "/samples/broken.wav", "not a sound at all, only some text");
  write_wav(dir + "/samples/broken.WAV", 790);
  write_text(dir + "/samples/bad.wav", "RIFF....WAVE but nothing after it");
  write_text(dir + "/samples/worse.wav", "text");
  write_text(dir + "/samples/worse.WAV", "more text");
  // "broken" fails as .wav and then loads the .WAV with 790 frames. "bad" has no second spelling
  // and "worse" fails in both, so these end at bank index 4 with 1004 frames and index 13 with
  // 1013.
  const RestoreCase cases[] = {
      {"both spellings: the lower case wins", "both", 4, 770, "both", 1, 4},
      {"a broken .wav gives way to the .WAV", "broken", 4, 790, "broken", 1, 4},
      {"a broken .wav alone: the bank sound", "bad", 4, 1004, "05 GLASS BELL", 0, 4},
      {"both spellings broken: the bank sound", "worse", 13, 1013, "14 STAR DUST", 0, 13},
  };
  for (const RestoreCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(restore_at_start(c));
    EXPECT_EQ(controls->burst_count + controls->cue_counts[1], 0) << c.what;
  }
}

}  // namespace

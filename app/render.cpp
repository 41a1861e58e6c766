#include "app/render.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/control_state.h"
#include "app/data_dir.h"
#include "controls/presets.h"
#include "controls/state_file.h"
#include "app/version.h"
#include "controls/midi_file.h"
#include "controls/midi_input.h"
#include "sources/params.h"
#include "engine/audio_device.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/notes.h"
#include "sources/file_replace.h"
#include "sources/wav_header.h"
#include "sources/bank.h"
#include "sources/bank_table.h"
#include "sources/regular_file.h"
#include "sources/sample_buffer.h"
#include "controls/sample_library.h"
#include "sources/wav_reader.h"
#include "sources/wav_writer.h"

const char* const RENDER_USAGE =
    "usage: r5vk2-render [--dir DATA] [--state FILE] [--scene NAME|NUMBER] "
    "[--sound BANK-NUMBER|FILE.wav] [--set NAME=VALUE]... [--seconds S] [--bits 16|24] "
    "[--midi FILE.mid] OUT.wav";

const char* const RENDER_HELP =
    "usage: r5vk2-render [--dir DATA] [--state FILE] [--scene NAME|NUMBER]\n"
    "                    [--sound BANK-NUMBER|FILE.wav] [--set NAME=VALUE]... [--seconds S]\n"
    "                    [--bits 16|24] [--midi FILE.mid] OUT.wav\n"
    "       r5vk2-render --help | --version\n"
    "\n"
    "Renders what R5-VK2 plays from the moment START is pressed into OUT.wav.\n"
    "  --dir DATA         read the bank and samples/ from DATA (never written)\n"
    "  --state FILE       start from a state file such as state.cfg\n"
    "  --scene NAME|N     CLOUD, DUST, TAPE, BLOOM, PULSE, DRIFT or 1 to 6\n"
    "  --sound N|FILE     bank sound 1 to 14, or a WAV file\n"
    "  --set NAME=VALUE   a knob by the name on it, e.g. --set 32-BIT=0.5\n"
    "  --seconds S        length, above 0 and at most 3600 (default 10)\n"
    "  --bits 16|24       sample size (default 16)\n"
    "  --midi FILE.mid    play a Standard MIDI File's notes, controllers and program\n"
    "                     changes (then the length defaults to its end plus 3 s)\n"
    "  --help             print this and exit\n"
    "  --version          print the version and exit\n";

const char* const RENDER_VERSION = "r5vk2-render " R5VK2_VERSION "\n";

namespace {

constexpr int SAMPLE_RATE = 44100;

// The song a --midi render plays, and the controls its knob controllers turn.
const MidiSong* render_song = nullptr;
ControlState* render_controls = nullptr;
constexpr int PATH_CAPACITY = 1024;
constexpr double PROGRESS_AFTER_SECONDS = 2.0;

// The temporary output while a render runs, so a signal can take it away. It is set and
// cleared with the stopping signals held back, so a handler never sees half a name.
char temp_path[PATH_CAPACITY + 16];
volatile sig_atomic_t temp_made = 0;

// The temporary files are named ".OUT-NAME.XXXXXX" (six letters or digits) beside the file that
// OUT stands for; only names of that form are taken for a killed render's leftovers.
const char* const TEMP_PREFIX = ".";
// OUT may be a link the player made to anywhere: the file it leads to is replaced.
constexpr FileReplaceRule OUT_RULE = FileReplaceRule::FOLLOW_LINK_ANYWHERE;

int report(char* error, size_t capacity, int status, const char* format, ...) {
  const int head = snprintf(error, capacity, "r5vk2-render: ");
  if (head > 0 && static_cast<size_t>(head) < capacity) {
    va_list list;
    va_start(list, format);
    vsnprintf(error + head, capacity - static_cast<size_t>(head), format, list);
    va_end(list);
  }
  // One line, whatever bytes the words quoted in it hold.
  for (char* c = error; capacity > 0 && *c; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
  }
  return status;
}

int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The end is tested after the comparison, so true means both strings ended together: "tape"
// matches "TAPE", while "tap" fails when its terminator meets the E.
bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
    if (!*a) return true;
  }
}

bool all_digits(const char* text) {
  if (!*text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// A whole number of at most 9 digits (leading zeros allowed), else -1.
int small_number(const char* text) {
  if (!all_digits(text)) return -1;
  while (text[0] == '0' && text[1]) ++text;
  // Nine digits reach at most 999999999, which fits an int, so atoi cannot overflow. Leading zeros
  // are gone by now: "007" counts as one digit, and "0" keeps its only one.
  if (strlen(text) > 9) return -1;
  return atoi(text);
}

// A decimal number as written by hand: a sign, digits with or without a point, and an
// exponent; no blanks, no hexadecimal, no "inf" or "nan" (which strtod takes as well).
bool is_decimal(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text) ++digits;
  if (*text == '.') {
    for (++text; *text >= '0' && *text <= '9'; ++text) ++digits;
  }
  if (digits == 0) return false;
  if (*text == 'e' || *text == 'E') {
    ++text;
    if (*text == '+' || *text == '-') ++text;
    if (!(*text >= '0' && *text <= '9')) return false;
    while (*text >= '0' && *text <= '9') ++text;
  }
  return *text == '\0';
}

// The whole text as a finite decimal number.
bool parse_number(const char* text, double& value) {
  if (!is_decimal(text)) return false;
  char* end = nullptr;
  errno = 0;
  value = strtod(text, &end);
  return end && *end == '\0' && errno == 0 && std::isfinite(value);
}

// Names are tried before numbers. Numbers count from 1 and the result from 0, so "3" gives index
// 2; -1 means no match.
int parse_scene(const char* text) {
  for (int s = 0; s < SCENE_COUNT; ++s) {
    if (same_name(text, SCENE_NAMES[s])) return s;
  }
  const int number = small_number(text);
  return number >= 1 && number <= SCENE_COUNT ? number - 1 : -1;
}

// The name is a slice of NAME=VALUE without a terminator, so it is copied and terminated for
// same_name. A slice of 32 characters or more does not fit with its terminator and matches
// nothing.
int parse_param(const char* name, size_t length) {
  for (int p = 0; p < PARAM_COUNT; ++p) {
    char wanted[32];
    if (length >= sizeof wanted) continue;
    memcpy(wanted, name, length);
    wanted[length] = '\0';
    if (same_name(wanted, PARAM_INFO[p].name)) return p;
  }
  return -1;
}

// Splits at the first equals sign and appends to args.sets in command-line order. A repeated name
// takes another slot, and the later one wins when render_run applies them.
int parse_set(const char* text, RenderArgs& args, char* error, size_t capacity) {
  const char* equals = strchr(text, '=');
  if (!equals || equals == text) {
    return report(error, capacity, RENDER_BAD_USAGE, "--set takes NAME=VALUE, not %s", text);
  }
  const int p = parse_param(text, static_cast<size_t>(equals - text));
  if (p < 0) {
    return report(error, capacity, RENDER_BAD_USAGE, "unknown parameter %.*s",
                  static_cast<int>(equals - text), text);
  }
  const ParamInfo& info = PARAM_INFO[p];
  double number = 0.0;
  if (!parse_number(equals + 1, number)) {
    return report(error, capacity, RENDER_BAD_USAGE, "%s needs a number, not %s", info.name,
                  equals + 1);
  }
  // The range is checked after narrowing, on the value that is stored. With a limit held as the
  // float 0.7, which is slightly below the double 0.7, typing 0.7 would otherwise be refused.
  const float value = static_cast<float>(number);
  if (!(value >= info.min && value <= info.max)) {
    return report(error, capacity, RENDER_BAD_USAGE, "%s=%s is out of range (%g to %g)",
                  info.name, equals + 1, static_cast<double>(info.min),
                  static_cast<double>(info.max));
  }
  if (args.set_count >= RENDER_MAX_SETS) {
    return report(error, capacity, RENDER_BAD_USAGE, "more than %d --set", RENDER_MAX_SETS);
  }
  args.sets[args.set_count++] = RenderSet{p, value};
  return RENDER_OK;
}

// Rounds to the nearest frame: 0.5 s is 22050 frames, and 0.00001 s is 0.441 of a frame and
// becomes 0, which the parser refuses.
int64_t frames_of(double seconds) { return static_cast<int64_t>(llround(seconds * SAMPLE_RATE)); }

// The bank sound from its file, or, when the file cannot be loaded,
// synthesized here as the file would have held it: DATA is never written.
int load_bank_sound(ControlState& controls, int index) {
  char path[PATH_CAPACITY];
  bank_file_path(path, sizeof path, controls.data_dir, index);
  SampleBuffer* buffer = nullptr;
  if (wav_decode(path, &buffer, nullptr) != WavError::NONE) buffer = bank_sound_make(index);
  if (!buffer) return -1;
  wav_level(*buffer, index);
  engine_offer_sample(controls, buffer);
  return 0;
}

// The sound, in order: the one asked for, else the state's (its user WAV, or
// its bank sound), else bank sound 1.
int choose_sound(const RenderArgs& args, ControlState& controls, const char* remembered,
                 char* error, size_t capacity) {
  if (args.sound_path) {
    // Only a regular file is read: a FIFO or a device would stop the render for good.
    const int fd = regular_file_open(args.sound_path);
    if (fd < 0) {
      return report(error, capacity, RENDER_FAILED, "cannot load %s: CANNOT OPEN FILE",
                    args.sound_path);
    }
    close(fd);
    SampleBuffer* buffer = nullptr;
    const WavError failure = wav_decode(args.sound_path, &buffer, nullptr);
    if (failure != WavError::NONE) {
      return report(error, capacity, RENDER_FAILED, "cannot load %s: %s", args.sound_path,
                    wav_error_text(failure));
    }
    wav_level(*buffer, WAV_LEVEL_USER);
    engine_offer_sample(controls, buffer);
    return RENDER_OK;
  }
  int bank = args.bank_sound;
  if (bank < 0) {
    sample_library_restore(controls, remembered, controls.preset);
    if (controls.engine->current_sample) return RENDER_OK;
    bank = ((controls.preset % BANK_SOUND_COUNT) + BANK_SOUND_COUNT) % BANK_SOUND_COUNT;
  }
  if (load_bank_sound(controls, bank) == 0) return RENDER_OK;
  return report(error, capacity, RENDER_FAILED, "out of memory");
}

// The monotonic clock does not jump when the system time is set, so the progress intervals hold.
double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Plays the song's events due at frame `now` from `next` on; the index of the first not due.
int play_song_events(const MidiSong& song, int next, int64_t now) {
  EngineState& engine = *render_controls->engine;
  bool knobs = false;  // or a preset: the engine takes the new values
  for (; next < song.count && frames_of(song.events[next].seconds) <= now; ++next) {
    const MidiEvent& event = song.events[next].event;
    NoteEvent note;
    bool to_main = false;
    if (midi_route(event, note, to_main)) {
      notes_apply(engine, note);
    } else if (to_main && event.kind == MIDI_CONTROL) {
      const int p = midi_knob_param(event.data1);
      render_controls->params.values[p] = midi_knob_value(p, event.data2);
      knobs = true;
    } else if (to_main && event.kind == MIDI_PROGRAM) {
      preset_recall(*render_controls, event.data1 + 1);  // from DATA's presets/
      knobs = true;
    }
  }
  if (knobs) engine_exchange(*render_controls);
  return next;
}

// Renders every frame into `file` through the audio callback.
bool write_frames(FILE* file, int64_t frames, int bits, int progress) {
  unsigned char header[WAV_HEADER_BYTES];
  wav_pcm_header(header, 2, SAMPLE_RATE, bits,
                 static_cast<uint32_t>(frames) * 2u * static_cast<uint32_t>(bits / 8));
  if (fwrite(header, 1, sizeof header, file) != sizeof header) return false;

  static int16_t stream[2 * RENDER_CALL_FRAMES];
  // Many calls' bytes go out in one write, and the kernel is told to start
  // putting them on the card while the render goes on, so the closing fsync
  // has little left to wait for.
  constexpr size_t BATCH_BYTES = 2 * RENDER_CALL_FRAMES * 3 * 64;
  static unsigned char bytes[BATCH_BYTES];
  size_t held = 0;
  off_t sent = static_cast<off_t>(sizeof header);
  off_t started = 0;
  const int fd = fileno(file);
  const double start = seconds_now();
  double shown_at = 0.0;
  bool shown = false;
  int next_event = 0;
  for (int64_t done = 0; done < frames;) {
    int n = frames - done < RENDER_CALL_FRAMES ? static_cast<int>(frames - done)
                                               : RENDER_CALL_FRAMES;
    if (render_song) {
      // Every event on its own frame: the render stops there and plays it before going on.
      next_event = play_song_events(*render_song, next_event, done);
      if (next_event < render_song->count) {
        const int64_t at = frames_of(render_song->events[next_event].seconds);
        if (at - done < n) n = static_cast<int>(at - done);
      }
    }
    audio_callback(nullptr, reinterpret_cast<uint8_t*>(stream), 4 * n);
    unsigned char* out = bytes + held;
    if (bits == 16) {
      for (int i = 0; i < 2 * n; ++i) {
        put_u16(out + 2 * i, static_cast<uint16_t>(stream[i]));
      }
      held += 4u * static_cast<size_t>(n);
    } else {
      const float* samples = audio_scratch();
      for (int i = 0; i < 2 * n; ++i) wav_pcm24(samples[i], out + 3 * i);
      held += 6u * static_cast<size_t>(n);
    }
    done += n;
    if (held + 6u * RENDER_CALL_FRAMES > BATCH_BYTES || done >= frames) {
      if (fwrite(bytes, 1, held, file) != held || fflush(file) != 0) return false;
      sent += static_cast<off_t>(held);
      held = 0;
      // Only a head start: the fsync after the last write is what makes it sure.
      if (fd >= 0) sync_file_range(fd, started, sent - started, SYNC_FILE_RANGE_WRITE);
      started = sent;
    }

    if (progress) {
      const double now = seconds_now() - start;
      if (now > PROGRESS_AFTER_SECONDS && now - shown_at > 0.25) {
        fprintf(stderr, "\rr5vk2-render: %lld of %lld s", static_cast<long long>(done / SAMPLE_RATE),
                static_cast<long long>(frames / SAMPLE_RATE));
        shown_at = now;
        shown = true;
      }
    }
  }
  if (shown) {
    fprintf(stderr, "\rr5vk2-render: %lld of %lld s\n", static_cast<long long>(frames / SAMPLE_RATE),
            static_cast<long long>(frames / SAMPLE_RATE));
  }
  return true;
}

// Holds back every signal while the temporary name is set or cleared.
void hold_signals(sigset_t& before) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
}

void release_signals(const sigset_t& before) { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

bool same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  return a && b && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// What stands at OUT, links followed, when it is something a render must not replace: a folder,
// a device, a FIFO, a socket. Null when OUT is free, a regular file or a link to one.
const char* refused_output(const char* out_path) {
  struct stat st;
  if (stat(out_path, &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
  return S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file";
}

// The render goes to a temporary file beside `target` (OUT, or the file a link at OUT leads
// to), renamed over it once complete and on the card: a kill leaves the old file or the new one.
int write_output(const RenderArgs& args, const char* target, int progress, char* error,
                 size_t capacity) {
  char temp[sizeof temp_path];
  sigset_t before;
  hold_signals(before);
  const int fd = file_replace_temporary(target, TEMP_PREFIX, temp, sizeof temp);
  int saved = errno;
  if (fd >= 0) {
    memcpy(temp_path, temp, sizeof temp_path);
    temp_made = 1;
  }
  release_signals(before);
  if (fd < 0) {
    return report(error, capacity, RENDER_FAILED, "cannot write %s: %s", args.out_path,
                  strerror(saved));
  }

  FILE* file = fdopen(fd, "wb");
  bool ok = file && write_frames(file, frames_of(args.seconds), args.bits, progress);
  saved = errno;
  if (ok && (fflush(file) != 0 || fsync(fd) != 0)) {
    ok = false;
    saved = errno;
  }
  // OUT may have become something else while the render ran.
  const char* refused = ok ? refused_output(args.out_path) : nullptr;
  if (refused) ok = false;
  // Renamed while still open, so its lock keeps another render from taking it for a leftover.
  if (ok && !file_replace_rename(temp, target, OUT_RULE)) {
    ok = false;
    saved = errno;
  }
  hold_signals(before);
  if (!ok) unlink(temp);
  temp_made = 0;
  release_signals(before);
  if (file) {
    fclose(file);  // the data is already on the card
  } else {
    close(fd);
  }
  if (!ok) {
    return report(error, capacity, RENDER_FAILED, "cannot write %s: %s", args.out_path,
                  refused ? refused : strerror(saved ? saved : EIO));
  }
  return RENDER_OK;
}

void remove_temp_and_die(int signal_number) {
  if (temp_made) unlink(temp_path);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered, now with its default action, once the handler returns
}

// Every signal whose default action ends the process and that a handler can catch, so none
// leaves the temporary file behind (only a kill -9 can; the next render removes it).
void remove_temp_on_signals() {
  static const int SIGNALS[] = {
      SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,    SIGUSR1,
      SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
      SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = remove_temp_and_die;
  sigfillset(&action.sa_mask);
  for (int s : SIGNALS) sigaction(s, &action, nullptr);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaction(s, &action, nullptr);
}

}  // namespace

int render_parse_args(int argc, char** argv, RenderArgs& args, char* error, size_t capacity) {
  args = RenderArgs{};
  args.scene = -1;
  args.bank_sound = -1;
  args.seconds = 10.0;
  args.bits = 16;
  if (capacity > 0) error[0] = '\0';

  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
      args.help = 1;
      return RENDER_OK;
    }
    if (strcmp(word, "--version") == 0) {
      args.version = 1;
      return RENDER_OK;
    }
    if (word[0] != '-' || word[1] == '\0') {
      if (args.out_path) {
        return report(error, capacity, RENDER_BAD_USAGE, "one output file only, not %s and %s",
                      args.out_path, word);
      }
      args.out_path = word;
      continue;
    }
    const char* const TAKES_VALUE[] = {"--dir", "--state", "--scene", "--sound",
                                       "--set", "--seconds", "--bits", "--midi"};
    bool known = false;
    for (const char* option : TAKES_VALUE) known = known || strcmp(word, option) == 0;
    if (!known) return report(error, capacity, RENDER_BAD_USAGE, "unknown option %s", word);
    if (i + 1 >= argc) return report(error, capacity, RENDER_BAD_USAGE, "%s needs a value", word);
    const char* value = argv[++i];

    if (strcmp(word, "--dir") == 0) {
      args.data_dir = value;
    } else if (strcmp(word, "--midi") == 0) {
      args.midi_path = value;
    } else if (strcmp(word, "--state") == 0) {
      args.state_path = value;
    } else if (strcmp(word, "--scene") == 0) {
      args.scene = parse_scene(value);
      if (args.scene < 0) {
        return report(error, capacity, RENDER_BAD_USAGE,
                      "unknown scene %s (CLOUD, DUST, TAPE, BLOOM, PULSE, DRIFT or 1 to 6)", value);
      }
    } else if (strcmp(word, "--sound") == 0) {
      args.bank_sound = -1;
      args.sound_path = nullptr;
      if (all_digits(value)) {
        const int number = small_number(value);
        if (number < 1 || number > BANK_SOUND_COUNT) {
          return report(error, capacity, RENDER_BAD_USAGE, "bank sound %s is out of range (1 to %d)",
                        value, BANK_SOUND_COUNT);
        }
        args.bank_sound = number - 1;
      } else {
        args.sound_path = value;
      }
    } else if (strcmp(word, "--set") == 0) {
      const int status = parse_set(value, args, error, capacity);
      if (status != RENDER_OK) return status;
    } else if (strcmp(word, "--seconds") == 0) {
      double seconds = 0.0;
      if (!parse_number(value, seconds) || !(seconds > 0.0 && seconds <= RENDER_MAX_SECONDS) ||
          frames_of(seconds) < 1) {
        return report(error, capacity, RENDER_BAD_USAGE,
                      "--seconds %s is out of range (above 0, at most %g)", value,
                      RENDER_MAX_SECONDS);
      }
      args.seconds = seconds;
      args.seconds_given = 1;
    } else {
      if (strcmp(value, "16") == 0) {
        args.bits = 16;
      } else if (strcmp(value, "24") == 0) {
        args.bits = 24;
      } else {
        return report(error, capacity, RENDER_BAD_USAGE, "--bits %s: 16 or 24 only", value);
      }
    }
  }
  if (!args.out_path) return report(error, capacity, RENDER_BAD_USAGE, "no output file; %s", RENDER_USAGE);
  const size_t length = strlen(args.out_path);
  if (length == 0) return report(error, capacity, RENDER_BAD_USAGE, "the output file has no name");
  if (length + 16 > PATH_CAPACITY || args.out_path[length - 1] == '/') {
    return report(error, capacity, RENDER_BAD_USAGE, "%s does not name a file to write",
                  args.out_path);
  }
  return RENDER_OK;
}

int render_run(const RenderArgs& args, int progress, char* error, size_t capacity) {
  if (capacity > 0) error[0] = '\0';
  // What the render was asked to read is never what it writes, through links or not.
  if (same_file(args.out_path, args.sound_path)) {
    return report(error, capacity, RENDER_BAD_USAGE, "the output %s is the sound %s", args.out_path,
                  args.sound_path);
  }
  if (same_file(args.out_path, args.state_path)) {
    return report(error, capacity, RENDER_BAD_USAGE, "the output %s is the state file %s",
                  args.out_path, args.state_path);
  }
  if (const char* refused = refused_output(args.out_path)) {
    return report(error, capacity, RENDER_FAILED, "cannot write %s: %s", args.out_path, refused);
  }
  char target[PATH_MAX];
  if (!file_replace_target(args.out_path, OUT_RULE, target, sizeof target)) {
    return report(error, capacity, RENDER_FAILED, "cannot write %s: %s", args.out_path,
                  strerror(ENAMETOOLONG));
  }
  file_replace_remove_stale(args.out_path, OUT_RULE, TEMP_PREFIX);
  char data_dir[DATA_DIR_CAPACITY];
  if (args.data_dir) {
    char* words[] = {const_cast<char*>("r5vk2-render"), const_cast<char*>("--dir"),
                     const_cast<char*>(args.data_dir)};
    choose_data_dir(data_dir, sizeof data_dir, 3, words, nullptr);
  } else {
    char base[PATH_MAX];
    choose_data_dir(data_dir, sizeof data_dir, 0, nullptr,
                    program_folder(base, sizeof base) ? base : nullptr);
    // Where the installed instrument keeps its bank and samples.
    move_to_desktop_data_dir(data_dir, sizeof data_dir, false);
  }

  EngineState* engine = engine_create();
  ControlState* controls = engine ? control_state_new(data_dir, engine) : nullptr;
  int status = RENDER_OK;
  if (!engine || !controls || audio_callback_prepare(engine, RENDER_CALL_FRAMES) != 0) {
    status = report(error, capacity, RENDER_FAILED, "out of memory");
  }
  // The render plays no interface sound: nothing is pressed, not even the start's chime.
  if (engine) engine->cue_level = 0.0f;

  char remembered[SAMPLE_NAME_CAPACITY] = "";
  if (status == RENDER_OK && args.state_path) {
    const int fd = regular_file_open(args.state_path);
    if (fd < 0) {
      status = report(error, capacity, RENDER_FAILED, "cannot read the state file %s",
                      args.state_path);
    } else {
      close(fd);
      load_state(*controls, args.state_path, remembered, sizeof remembered);
    }
  }
  if (status == RENDER_OK) {
    if (args.scene >= 0) {
      controls->scene = args.scene;
      apply_scene(controls->params, args.scene);
    }
    status = choose_sound(args, *controls, remembered, error, capacity);
  }
  static MidiSong song;
  RenderArgs timed = args;
  if (status == RENDER_OK && args.midi_path) {
    const MidiFileError failure = midi_song_load(args.midi_path, song);
    if (failure != MidiFileError::NONE) {
      status = report(error, capacity, RENDER_FAILED, "cannot play the MIDI file %s: %s",
                      args.midi_path, midi_file_error_text(failure));
    } else {
      render_song = &song;
      render_controls = controls;
      if (!args.seconds_given) {
        timed.seconds = fmin(song.last_seconds + RENDER_MIDI_TAIL_SECONDS, RENDER_MAX_SECONDS);
      }
    }
  }
  if (status == RENDER_OK) {
    for (int k = 0; k < args.set_count; ++k) {
      controls->params.values[args.sets[k].param] = args.sets[k].value;
    }
    controls->started = 1;  // the start press
    engine_exchange(*controls);
    status = write_output(timed, target, progress, error, capacity);
  }
  render_song = nullptr;
  render_controls = nullptr;

  audio_device_free_scratch();
  if (controls) sample_library_free_names(*controls);
  control_state_delete(controls);
  engine_destroy(engine);
  return status;
}

int render_main(int argc, char** argv) {
  RenderArgs args;
  char error[RENDER_ERROR_CAPACITY];
  int status = render_parse_args(argc, argv, args, error, sizeof error);
  if (status != RENDER_OK) {
    fprintf(stderr, "%s\n", error);
    return status;
  }
  if (args.help || args.version) {
    fputs(args.help ? RENDER_HELP : RENDER_VERSION, stdout);
    return RENDER_OK;
  }
  remove_temp_on_signals();

  status = render_run(args, isatty(STDERR_FILENO), error, sizeof error);
  if (status != RENDER_OK) fprintf(stderr, "%s\n", error);
  return status;
}

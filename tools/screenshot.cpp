// Draws one chosen screen headlessly into a PNG file, so every screen can be
// looked at without a display: the splash, the main screen in each view, with a
// status message, an overlay, the dice flash and shake, or a busy snapshot.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/control_state.h"
#include "sources/params.h"
#include "controls/status.h"
#include "display/canvas.h"
#include "display/main_screen.h"
#include "display/orbit_view.h"
#include "display/screen_pass.h"
#include "sources/bank_table.h"
#include "tools/png_file.h"

namespace {

const char USAGE[] =
    "usage: screenshot OUT.png [options]\n"
    "  --splash T       the splash screen at running time T seconds\n"
    "  --view N         main screen in view N (0 ORBIT, 1 ORBIT + SCOPE, 2 FIELD, 3 SPECTRUM)\n"
    "  --status TEXT    a status message showing\n"
    "  --help           the help overlay\n"
    "  --browser        the sample browser\n"
    "  --files N        N user WAV files in the browser (0 to 512)\n"
    "  --top N          first visible browser entry\n"
    "  --cursor N       browser cursor\n"
    "  --dice T         T seconds after a dice roll (flash and shake)\n"
    "  --grains         a snapshot full of grains with sounding output\n"
    "  --frozen         freeze on\n"
    "  --pad            a controller present\n"
    "  --scene N        scene 0 to 5\n"
    "  --tab N          tab 0 to 4\n"
    "  --knob N         knob 0 to 3\n"
    "  --score N        lock game score\n"
    "  --flash F        lock flash level 0 to 1\n"
    "  --name TEXT      the current sound's name\n"
    "  --recording S    a take being recorded for S seconds (the REC indicator)\n"
    "  --frames N       draw N frames 1/30 s apart (the last is written; lets the spectrum settle)\n";

uint32_t PIXELS[CANVAS_WIDTH * CANVAS_HEIGHT];
// The browser's name list points into these rows, so they have to outlive every draw.
char FILE_NAMES[MAX_USER_WAVS][32];

int usage() {
  fputs(USAGE, stderr);
  return 2;
}

// The whole text has to be a number within low..high; empty text, trailing characters and values
// too big for a long, which strtol clamps, are refused. On failure *out keeps its old value.
bool parse_int(const char* text, long low, long high, int* out) {
  char* end = nullptr;
  const long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_float(const char* text, float low, float high, float* out) {
  char* end = nullptr;
  const float v = strtof(text, &end);
  // The range test is written as a negation so that "nan", which strtof accepts, fails it: every
  // comparison with NaN is false.
  if (end == text || *end != '\0' || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

// The state must not start at zero, since shifts and xors of zero stay zero.
uint32_t xorshift(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// The top 24 bits over 2^24 give a value from 0 up to but not including 1, and a float holds each
// of them exactly.
float unit(uint32_t& x) { return static_cast<float>(xorshift(x) >> 8) / 16777216.0f; }

// A plausible busy engine: 64 grains spread around the play head, a two-tone
// output in the scope history, a waveform overview with some shape.
void fill_busy_snapshot(ControlState& controls) {
  // A fixed seed, so the same options scatter the grains alike in every run.
  uint32_t rng = 0x2545F491u;
  EngineSnapshot& s = controls.snapshot;
  s.grain_count = 64;
  s.active_voices = 64;
  s.out_level = 0.3f;
  s.gate_level = 1.0f;
  for (int i = 0; i < 64; ++i) {
    GrainSnapshot& g = s.grains[i];
    // The added 1 keeps fmodf's argument positive for a play head in 0..1, so grains wrap round
    // the start: head 0.05 with offset -0.15 gives 0.90.
    g.position = fmodf(s.play_head + (unit(rng) - 0.5f) * 0.3f + 1.0f, 1.0f);
    g.pan = unit(rng) * 2.0f - 1.0f;
    g.pitch = (unit(rng) - 0.5f) * 24.0f;
    g.level = unit(rng) * 0.3f;
    g.span = (unit(rng) - 0.5f) * 0.02f;
    // Grains 0, 9, 18 and so on to 63: eight of the 64.
    g.burst = i % 9 == 0;
  }
  for (int i = 0; i < SCOPE_FRAMES; ++i) {
    const float t = static_cast<float>(i) / 44100.0f;
    // Each channel gets its own pair of tones, so left and right differ; the amplitudes sum to 0.6
    // and 0.5, which keeps both inside full scale.
    s.scope_frames[i][0] = 0.4f * sinf(6.2831853f * 220.0f * t) + 0.2f * sinf(6.2831853f * 1760.0f * t);
    s.scope_frames[i][1] = 0.4f * sinf(6.2831853f * 330.0f * t) + 0.1f * sinf(6.2831853f * 5000.0f * t);
  }
}

void fill_overview(ControlState& controls) {
  for (int i = 0; i < 640; ++i) {
    const float x = static_cast<float>(i) / 640.0f;
    // The product of sines moves at most 0.25 either way and the ramp adds up to 0.2, so values
    // stay between 0.05 and 0.75.
    controls.sound.overview[i] = 0.3f + 0.25f * sinf(x * 19.0f) * sinf(x * 3.0f) + 0.2f * x;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The output path comes first; an option in its place gets the usage text rather than a file of
  // that name.
  if (argc < 2 || argv[1][0] == '-') return usage();
  const char* out_path = argv[1];

  ControlState* controls = control_state_new(".", nullptr);
  if (!controls) return 1;
  // The main screen is the default; --splash sets this back to 0.
  controls->started = 1;
  bank_display_name(controls->sound.name, sizeof controls->sound.name, 0);
  fill_overview(*controls);

  int frames = 1, files = 0, grains = 0;
  // Negative means no --dice was given, as 0 is a valid time: the moment of the roll.
  float dice = -1.0f;
  bool ok = true;
  // Parsing stops at the first bad option, and nothing is drawn or written then.
  for (int i = 2; i < argc && ok; ++i) {
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    // An option that needs a value but stands last matches no branch below and ends in the final
    // else as an error.
    const bool has = next != nullptr;
    if (strcmp(a, "--splash") == 0 && has) {
      ok = parse_float(next, 0.0f, 1e6f, &controls->ui_time);
      controls->started = 0;
      ++i;
    } else if (strcmp(a, "--view") == 0 && has) {
      // The assignment binds tighter than the comma, so ok takes the parse result and ++i then
      // steps over the value either way.
      ok = parse_int(next, 0, 3, &controls->vis), ++i;
    } else if (strcmp(a, "--status") == 0 && has) {
      show_status(controls->status, next, 0x2DA866);
      ++i;
    } else if (strcmp(a, "--help") == 0) {
      controls->help.open = 1;
    } else if (strcmp(a, "--browser") == 0) {
      controls->browser.open = 1;
    } else if (strcmp(a, "--files") == 0 && has) {
      ok = parse_int(next, 0, MAX_USER_WAVS, &files), ++i;
    } else if (strcmp(a, "--top") == 0 && has) {
      // Checked against the largest possible list, not the --files count, which may come later on
      // the command line.
      ok = parse_int(next, 0, BANK_SOUND_COUNT + MAX_USER_WAVS, &controls->browser.top), ++i;
    } else if (strcmp(a, "--cursor") == 0 && has) {
      ok = parse_int(next, 0, BANK_SOUND_COUNT + MAX_USER_WAVS - 1, &controls->browser.cursor), ++i;
    } else if (strcmp(a, "--dice") == 0 && has) {
      ok = parse_float(next, 0.0f, 1.0f, &dice), ++i;
    } else if (strcmp(a, "--grains") == 0) {
      grains = 1;
    } else if (strcmp(a, "--frozen") == 0) {
      controls->frozen = 1;
      controls->snapshot.frozen = 1;
    } else if (strcmp(a, "--pad") == 0) {
      controls->pad_present = 1;
    } else if (strcmp(a, "--recording") == 0 && has) {
      controls->rec.recording = 1;
      ok = parse_float(next, 0.0f, 360000.0f, &controls->rec.seconds), ++i;
    } else if (strcmp(a, "--scene") == 0 && has) {
      ok = parse_int(next, 0, SCENE_COUNT - 1, &controls->scene), ++i;
      // Runs only for a number in range, so apply_scene gets no bad index.
      if (ok) apply_scene(controls->params, controls->scene);
    } else if (strcmp(a, "--tab") == 0 && has) {
      ok = parse_int(next, 0, TAB_COUNT - 1, &controls->tab), ++i;
    } else if (strcmp(a, "--knob") == 0 && has) {
      ok = parse_int(next, 0, 3, &controls->knob), ++i;
    } else if (strcmp(a, "--score") == 0 && has) {
      ok = parse_int(next, 0, 1000000000, &controls->game.score), ++i;
    } else if (strcmp(a, "--flash") == 0 && has) {
      ok = parse_float(next, 0.0f, 1.0f, &controls->game.flash), ++i;
    } else if (strcmp(a, "--name") == 0 && has) {
      // Replaces the bank name set before the loop; a longer text is cut to fit the field.
      snprintf(controls->sound.name, sizeof controls->sound.name, "%s", next);
      ++i;
    } else if (strcmp(a, "--frames") == 0 && has) {
      ok = parse_int(next, 1, 10000, &frames), ++i;
    } else {
      ok = false;
    }
  }
  if (!ok) {
    // The state was made before parsing, so this exit has to free it too.
    control_state_delete(controls);
    return usage();
  }

  for (int i = 0; i < files; ++i) {
    // Names count from 1, take-001.wav up to take-512.wav at the --files limit.
    snprintf(FILE_NAMES[i], sizeof FILE_NAMES[i], "take-%03d.wav", i + 1);
    controls->browser.names[i] = FILE_NAMES[i];
  }
  controls->browser.count = files;
  // Done after parsing, so the order of options does not matter; the frozen flag set by --frozen
  // is left alone.
  if (grains) fill_busy_snapshot(*controls);
  if (dice >= 0.0f) {
    // What remains of each effect T seconds after the roll: at T = 0.1 the flash is at -0.035
    // while the shake still has 0.06 left.
    controls->dice_flash = 0.065f - dice;
    controls->dice_glitch = 0.16f - dice;
  }

  backdrop_build();
  row_shade_build();
  spectrum_window_build();
  Canvas canvas{PIXELS, CANVAS_WIDTH, CANVAS_HEIGHT};
  for (int f = 0; f < frames; ++f) {
    // The first frame is drawn at the starting time and each later one 1/30 s on, so 31 frames end
    // one second later. The splash keeps the time given by --splash in every frame.
    if (f > 0 && controls->started) controls->ui_time += 1.0f / 30.0f;
    draw_main_screen(canvas, *controls);
  }

  // Written without alpha, as opaque RGB. The result becomes the exit status: 0 when written, 1
  // when not, apart from the 2 of a usage error.
  const int result = write_canvas_png(out_path, canvas, "screenshot", false);
  control_state_delete(controls);
  return result;
}

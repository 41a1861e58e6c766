// Loads one WAV file through the program's own reader and says what it found:
// "FRAMES CHANNELS RATE" on standard output and status 0, or the reader's
// message on standard error and status 1. The recording tests use it to see a
// take as the program itself would.
#include <cstdio>

#include "controls/control_state.h"
#include "engine/engine.h"
#include "sources/wav_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: take_check FILE.wav\n", stderr);
    return 2;
  }
  EngineState* engine = engine_create();
  ControlState* controls = engine ? control_state_new(".", engine) : nullptr;
  if (!controls) {
    fputs("take_check: out of memory\n", stderr);
    return 1;
  }
  int status = 0;
  if (wav_load(*controls, argv[1], "TAKE") != 0 || !engine->current_sample) {
    fprintf(stderr, "%s\n", controls->status.text);
    status = 1;
  } else {
    const SampleBuffer& sound = *engine->current_sample;
    printf("%u %d %d\n", sound.frame_count, sound.channels, sound.sample_rate);
  }
  control_state_delete(controls);
  engine_destroy(engine);
  return status;
}

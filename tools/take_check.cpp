// Loads one WAV file through the program's own reader and says what it found:
// "FRAMES CHANNELS RATE" on standard output and status 0, or the reader's
// message on standard error and status 1. The recording tests use it to see a
// take as the program itself would.
#include <cstdio>

#include "sources/sample_buffer.h"
#include "sources/wav_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: take_check FILE.wav\n", stderr);
    return 2;
  }
  SampleBuffer* sound = nullptr;
  const WavError error = wav_decode(argv[1], &sound, nullptr);
  if (error != WavError::NONE) {
    fprintf(stderr, "LOAD FAILED: %s\n", wav_error_text(error));
    return 1;
  }
  printf("%u %d %d\n", sound->frame_count, sound->channels, sound->sample_rate);
  sample_buffer_free(sound);
  return 0;
}

/*
 * Renders one bank sound by clearing the buffer, seeding, running the recipe and finishing, in
 * that order, because recipes add into the buffer and draw from the seeded state.
 */
#include "sources/bank_sound.h"

#include <cstdlib>
#include <cstring>

#include "sources/bank_recipes.h"
#include "sources/bank_table.h"
#include "sources/sample_buffer.h"
#include "sources/wav_header.h"
#include "sources/wav_writer.h"

void bank_render_sound(int index, float* buffer) {
  sine_table_build();
  memset(buffer, 0, sizeof(float) * BANK_FRAMES);
  if (index < 0 || index >= BANK_SOUND_COUNT) return;  // no such sound: silence
  bank_seed(BANK_SEEDS[index]);
  bank_recipe_run(index, buffer);
  bank_finish(buffer);
}

SampleBuffer* bank_sound_make(int index) {
  auto* work = static_cast<float*>(malloc(sizeof(float) * BANK_FRAMES));
  SampleBuffer* buffer = work ? sample_buffer_create(BANK_FRAMES, BANK_SAMPLE_RATE, 1) : nullptr;
  if (buffer) {
    bank_render_sound(index, work);
    for (int i = 0; i < BANK_FRAMES; ++i) {
      // A wav_pcm16 result of -16384 is stored as -0.5.
      buffer->left[i] = static_cast<float>(wav_pcm16(work[i])) / 32768.0f;
    }
  }
  // After a failed malloc both pointers are null: free accepts that and null is returned.
  free(work);
  return buffer;
}

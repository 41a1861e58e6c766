#pragma once

struct SampleBuffer;

constexpr int BANK_SAMPLE_RATE = 44100;

// Synthesizes bank sound `index` into `buffer` (BANK_FRAMES floats), finished.
// Safe to call from several threads at once.
void bank_render_sound(int index, float* buffer);

// Bank sound `index` made in memory, each sample as its bank file holds it, so
// it plays the same where no bank file can be written; null without memory.
SampleBuffer* bank_sound_make(int index);

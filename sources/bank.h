#pragma once
#include <pthread.h>

#include <cstdint>

#include "sources/bank_sound.h"

// Told the bank index of the sound a progress screen names: the first one not yet
// finished. Called on the calling thread, so it may draw and present.
using BankProgress = void (*)(int index, void* user);

// Makes every missing bank file (missing, wrongly sized, not a regular file, or
// not starting with the bank header), one sound per task on `threads` threads
// (0: one per core, at most one per sound; fewer when no more can be started,
// and with none the calling thread makes them). `progress` (may be null) is told
// in bank order, once per sound made. True when a quit was asked meanwhile: the
// sounds already being made are finished and written, no further one is started.
bool bank_synthesize(const char* data_dir, BankProgress progress, void* user, int threads = 0);

// How the pool starts a thread: pthread_create, unless a test replaces it
// (null restores it), for instance to refuse threads after some were started.
using BankThreadStart = int (*)(pthread_t* thread, void* (*work)(void*), void* argument);
void bank_set_thread_start(BankThreadStart start);

// How many progress screens bank_synthesize has reported since the program
// started, and the bank index of the last one (-1 before any).
int bank_boot_screens_drawn();
int bank_last_boot_index();
// The bank indexes of the progress screens of the latest bank_synthesize, in
// the order reported; returns how many (at most `capacity` are copied).
int bank_last_boot_order(int* out, int capacity);

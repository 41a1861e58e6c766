#include "sources/bank.h"

#include <SDL.h>
#include <errno.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sources/bank_recipes.h"
#include "sources/bank_table.h"
#include "sources/file_replace.h"
#include "sources/regular_file.h"
#include "sources/sample_buffer.h"
#include "sources/wav_writer.h"

namespace {

int boot_screens_drawn = 0;
int last_boot_index = -1;
int boot_order[BANK_SOUND_COUNT];
int boot_order_count = 0;

// Longest first (ORBIT alone is about a fifth of the whole), so the sounds
// started last are short ones and no core is left waiting for a long one.
constexpr int SCHEDULE[BANK_SOUND_COUNT] = {0, 3, 6, 5, 2, 1, 4, 9, 7, 8, 10, 13, 11, 12};

// A bank file's name is the bank's own: whatever stands there is replaced, never followed.
constexpr FileReplaceRule BANK_RULE = FileReplaceRule::REPLACE_WHATEVER_STANDS;

BankThreadStart thread_start = nullptr;  // null: pthread_create

enum SoundState { SOUND_PRESENT = 0, SOUND_QUEUED, SOUND_RUNNING, SOUND_WRITTEN, SOUND_FAILED };

// What the main thread and the pool share; every field under `lock`.
struct BankJobs {
  std::mutex lock;
  std::condition_variable changed;
  SoundState state[BANK_SOUND_COUNT] = {};
  int next = 0;        // position in SCHEDULE of the next sound to look at
  int active = 0;      // threads still running
  bool stop = false;   // a write failed or a quit was asked: start no further sound
};

// A bank file is trusted without reading its samples when it is a regular file
// (not a link, FIFO or device) of the bank size that starts with the bank header.
bool bank_file_present(const char* path, const unsigned char* header) {
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != BANK_FILE_BYTES) {
    return false;
  }
  char start[WAV_BANK_HEADER_BYTES];
  return regular_file_read(path, start, sizeof start) == WAV_BANK_HEADER_BYTES &&
         memcmp(start, header, sizeof start) == 0;
}

// A temporary file beside `path`, made before the sound is synthesized so that
// an unwritable folder is known at once; null when none can be made.
FILE* open_temporary(const char* path, char* temp, size_t capacity, mode_t mode) {
  const int fd = file_replace_temporary(path, "", temp, capacity);
  if (fd < 0) return nullptr;
  fchmod(fd, mode);  // as a plain create would; FAT cards refuse it, which does no harm
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(temp);
  }
  return file;
}

// Written to a temporary file and renamed over its name: whatever stands there
// (a link, a device, a broken file) is replaced, never written through, and a
// kill leaves either no file or a whole one. `buffer` (BANK_FRAMES floats) is
// the making thread's own, so memory grows with the threads, not the sounds.
bool make_sound(const char* data_dir, int index, mode_t mode, float* buffer) {
  char path[1024];
  bank_file_path(path, sizeof path, data_dir, index);
  char temp[1024];
  FILE* file = open_temporary(path, temp, sizeof temp, mode);
  if (!file) return false;
  bank_render_sound(index, buffer);
  bool written = wav_write_bank_stream(file, buffer) == 0;
  if (fclose(file) != 0) written = false;
  if (written) written = file_replace_rename(temp, path, BANK_RULE);
  if (!written) unlink(temp);
  return written;
}

// The next queued sound in schedule order, now running; -1 when there is none
// or no further one may start. The caller holds the lock.
int take_sound(BankJobs& jobs) {
  if (jobs.stop) return -1;
  while (jobs.next < BANK_SOUND_COUNT) {
    const int index = SCHEDULE[jobs.next++];
    if (jobs.state[index] == SOUND_QUEUED) {
      jobs.state[index] = SOUND_RUNNING;
      return index;
    }
  }
  return -1;
}

// What one pool thread is started with; its buffer is had before it starts.
struct WorkerStart {
  BankJobs* jobs;
  const char* data_dir;
  mode_t mode;
  int first;
  float* buffer;
};

void bank_worker(BankJobs* jobs, const char* data_dir, mode_t mode, int index, float* buffer) {
  while (index >= 0) {
    const bool written = make_sound(data_dir, index, mode, buffer);
    std::lock_guard<std::mutex> hold(jobs->lock);
    jobs->state[index] = written ? SOUND_WRITTEN : SOUND_FAILED;
    if (!written) jobs->stop = true;
    index = take_sound(*jobs);
    if (index < 0) --jobs->active;
    jobs->changed.notify_all();
  }
}

void* bank_worker_main(void* start) {
  const WorkerStart* w = static_cast<const WorkerStart*>(start);
  bank_worker(w->jobs, w->data_dir, w->mode, w->first, w->buffer);
  return nullptr;
}

float* new_work_buffer() { return static_cast<float*>(malloc(sizeof(float) * BANK_FRAMES)); }

// A small stack: the recipes need little, and with the usual 8 MiB each the
// pool alone could take what address space a tight limit leaves.
constexpr size_t WORKER_STACK_BYTES = 512 * 1024;

int start_thread(pthread_t* thread, void* (*work)(void*), void* argument) {
  if (thread_start) return thread_start(thread, work, argument);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return EAGAIN;
  pthread_attr_setstacksize(&attributes, WORKER_STACK_BYTES);
  const int result = pthread_create(thread, &attributes, work, argument);
  pthread_attr_destroy(&attributes);
  return result;
}

// The window cannot be answered while the bank is made, so its events are
// dropped; only a quit is remembered.
bool drop_events() {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
  SDL_PumpEvents();
  SDL_Event event;
  const bool quit = SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0;
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  return quit;
}

void show_progress(BankProgress progress, void* user, int index) {
  ++boot_screens_drawn;
  last_boot_index = index;
  boot_order[boot_order_count++] = index;
  if (progress) progress(index, user);
}

// Temporary files of a run that was killed, beside each bank file's name.
void remove_stale_temps(const char* data_dir) {
  for (int index = 0; index < BANK_SOUND_COUNT; ++index) {
    char path[1024];
    bank_file_path(path, sizeof path, data_dir, index);
    file_replace_remove_stale(path, BANK_RULE, "");
  }
}

}  // namespace

bool bank_synthesize(const char* data_dir, BankProgress progress, void* user, int threads) {
  char folder[1024];
  snprintf(folder, sizeof folder, "%s/bank", data_dir);
  mkdir(folder, 0755);  // usually it exists already
  remove_stale_temps(data_dir);
  boot_order_count = 0;

  BankJobs jobs;
  unsigned char header[WAV_BANK_HEADER_BYTES];
  wav_bank_header(header);
  int missing = 0;
  int shown = BANK_SOUND_COUNT;  // the sound whose progress screen is up
  for (int index = BANK_SOUND_COUNT - 1; index >= 0; --index) {
    char path[1024];
    bank_file_path(path, sizeof path, data_dir, index);
    if (bank_file_present(path, header)) continue;
    jobs.state[index] = SOUND_QUEUED;
    ++missing;
    shown = index;
  }
  if (missing == 0) return false;

  if (threads <= 0) threads = SDL_GetCPUCount();
  if (threads > missing) threads = missing;
  if (threads < 1) threads = 1;
  const mode_t mask = umask(0);  // read before any thread can create a file
  umask(mask);
  const mode_t mode = 0666 & ~mask;

  // Each thread is handed its first sound before it starts, so a quit that is
  // already waiting still lets those be finished. A thread is started only with
  // a sound: the first may have failed and stopped the rest meanwhile. Where no
  // more threads can be had (a process limit, little address space) the pool
  // stays smaller, and with none the main thread makes the bank itself.
  pthread_t pool[BANK_SOUND_COUNT];
  WorkerStart starts[BANK_SOUND_COUNT];
  int started = 0;
  for (; started < threads; ++started) {
    std::lock_guard<std::mutex> hold(jobs.lock);
    const int first = take_sound(jobs);
    if (first < 0) break;
    starts[started] = WorkerStart{&jobs, data_dir, mode, first, new_work_buffer()};
    if (!starts[started].buffer ||
        start_thread(&pool[started], bank_worker_main, &starts[started]) != 0) {
      free(starts[started].buffer);
      jobs.state[first] = SOUND_QUEUED;
      jobs.next = 0;  // the schedule is searched again from its start
      break;
    }
    ++jobs.active;
  }

  bool quit = drop_events();
  if (started == 0) {
    // One after another in bank order, each screen before its sound.
    float* buffer = new_work_buffer();
    for (int index = 0; index < BANK_SOUND_COUNT && !jobs.stop; ++index) {
      if (jobs.state[index] != SOUND_QUEUED) continue;
      if (drop_events()) quit = true;
      if (quit) break;
      show_progress(progress, user, index);
      const bool written = buffer && make_sound(data_dir, index, mode, buffer);
      jobs.state[index] = written ? SOUND_WRITTEN : SOUND_FAILED;
      if (!written) jobs.stop = true;
    }
    free(buffer);
  }

  // The screen names the first sound not yet finished, as when they were made
  // one after another; a sound that finishes early waits for those before it.
  if (started > 0) show_progress(progress, user, shown);
  while (started > 0) {
    const bool asked = drop_events();
    std::unique_lock<std::mutex> hold(jobs.lock);
    if (asked) quit = true;
    if (quit) jobs.stop = true;
    if (!jobs.stop && shown < BANK_SOUND_COUNT && jobs.state[shown] == SOUND_WRITTEN) {
      do ++shown;
      while (shown < BANK_SOUND_COUNT && jobs.state[shown] == SOUND_PRESENT);
      if (shown < BANK_SOUND_COUNT) {
        hold.unlock();
        show_progress(progress, user, shown);
      }
      continue;
    }
    if (jobs.active == 0) break;
    // Woken by each finished sound; the timeout keeps a quit from waiting long.
    jobs.changed.wait_for(hold, std::chrono::milliseconds(10));
  }
  for (int t = 0; t < started; ++t) {
    pthread_join(pool[t], nullptr);
    free(starts[t].buffer);
  }

  bool failed = false;
  for (SoundState state : jobs.state) failed = failed || state == SOUND_FAILED;
  if (failed) fprintf(stderr, "r5vk2: could not write the sound bank into %s/bank\n", data_dir);
  return quit;
}

void bank_set_thread_start(BankThreadStart start) { thread_start = start; }

int bank_boot_screens_drawn() { return boot_screens_drawn; }

int bank_last_boot_index() { return last_boot_index; }

int bank_last_boot_order(int* out, int capacity) {
  for (int i = 0; i < boot_order_count && i < capacity; ++i) out[i] = boot_order[i];
  return boot_order_count;
}

#include "sources/bank.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/boot_screen.h"
#include "display/screen_pass.h"
#include "sources/bank_recipes.h"
#include "sources/bank_table.h"
#include "sources/wav_writer.h"

namespace {

int boot_screens_drawn = 0;
int last_boot_index = -1;

// A file of exactly the bank size is trusted without being read.
bool bank_file_present(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == BANK_FILE_BYTES;
}

void show_progress(Canvas& canvas, SDL_Renderer* renderer, SDL_Texture* texture, int index) {
  // The window cannot be answered while a sound is made, so its events are dropped.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  boot_screen_draw(canvas, nullptr, BANK_NAMES[index], index, BANK_SOUND_COUNT);
  apply_screen_pass(canvas);
  ++boot_screens_drawn;
  last_boot_index = index;
  if (renderer && texture) {
    SDL_UpdateTexture(texture, nullptr, canvas.pixels, CANVAS_WIDTH * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
}

}  // namespace

void bank_render_sound(int index, float* buffer) {
  sine_table_build();
  memset(buffer, 0, sizeof(float) * BANK_FRAMES);
  if (index < 0 || index >= BANK_SOUND_COUNT) return;  // no such sound: silence
  bank_seed(BANK_SEEDS[index]);
  bank_recipe_run(index, buffer);
  bank_finish(buffer);
}

void bank_synthesize(const char* data_dir, Canvas& canvas, SDL_Renderer* renderer,
                     SDL_Texture* texture) {
  char folder[1024];
  snprintf(folder, sizeof folder, "%s/bank", data_dir);
  mkdir(folder, 0755);  // usually it exists already

  float* work = nullptr;
  bool failed = false;
  for (int index = 0; index < BANK_SOUND_COUNT; ++index) {
    char path[1024];
    bank_file_path(path, sizeof path, data_dir, index);
    if (bank_file_present(path)) continue;
    if (!work) {
      work = static_cast<float*>(malloc(sizeof(float) * BANK_FRAMES));
      if (!work) {
        failed = true;
        break;
      }
    }
    show_progress(canvas, renderer, texture, index);
    bank_render_sound(index, work);
    if (wav_write_bank_file(path, work) != 0) {
      failed = true;
      break;
    }
  }
  free(work);
  if (failed) fprintf(stderr, "r5vk2: could not write the sound bank into %s/bank\n", data_dir);
}

int bank_boot_screens_drawn() { return boot_screens_drawn; }

int bank_last_boot_index() { return last_boot_index; }

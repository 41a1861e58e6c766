#pragma once
// PNG output for the developer tools: a canvas written whole under a temporary
// name and renamed, so a failed run leaves no half-written picture.
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display/canvas.h"

// with_alpha keeps the canvas's alpha byte (an icon's transparent corners);
// otherwise the picture is opaque RGB. 0 on success; the tool's name prefixes messages.
inline int write_canvas_png(const char* path, const Canvas& canvas, const char* tool,
                            bool with_alpha) {
  const std::string temp = std::string(path) + ".part";
  FILE* file = fopen(temp.c_str(), "wb");
  if (!file) {
    fprintf(stderr, "%s: cannot write %s\n", tool, path);
    return 1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const int channels = with_alpha ? 4 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(canvas.width) * channels);
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    unlink(temp.c_str());
    fprintf(stderr, "%s: PNG encoding of %s failed\n", tool, path);
    return 1;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width),
               static_cast<png_uint_32>(canvas.height), 8,
               with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < canvas.height; ++y) {
    const uint32_t* src = canvas.pixels + y * canvas.width;
    for (int x = 0; x < canvas.width; ++x) {
      uint8_t* out = &row[static_cast<size_t>(x) * channels];
      out[0] = static_cast<uint8_t>(src[x] >> 16);
      out[1] = static_cast<uint8_t>(src[x] >> 8);
      out[2] = static_cast<uint8_t>(src[x]);
      if (with_alpha) out[3] = static_cast<uint8_t>(src[x] >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (fclose(file) != 0 || rename(temp.c_str(), path) != 0) {
    unlink(temp.c_str());
    fprintf(stderr, "%s: cannot write %s\n", tool, path);
    return 1;
  }
  return 0;
}

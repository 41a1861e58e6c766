#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

// What a reader of outside files must pass over instead of waiting on it or reading
// it without end: a FIFO nobody writes to, a link to /dev/zero and a folder, made in
// `dir` as fifo<suffix>, zero<suffix> and folder<suffix>. Empty if one could not be made.
inline std::vector<std::string> make_non_regular_files(const std::string& dir, const std::string& suffix) {
  const std::string fifo = dir + "/fifo" + suffix;
  const std::string zero = dir + "/zero" + suffix;
  const std::string folder = dir + "/folder" + suffix;
  if (mkfifo(fifo.c_str(), 0644) != 0 || symlink("/dev/zero", zero.c_str()) != 0 ||
      mkdir(folder.c_str(), 0755) != 0) {
    return {};
  }
  return {fifo, zero, folder};
}

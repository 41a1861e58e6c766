#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A fresh folder under /tmp for one test, removed with all it holds when the
// holder goes, so no test sees another's files.
class TempDir {
 public:
  TempDir() = default;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    EXPECT_FALSE(error) << "could not remove " << path << ": " << error.message();
  }

  // Makes /tmp/<prefix>XXXXXX; false if no folder could be made.
  bool make(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    path = pattern;
    return true;
  }

  std::string path;
};

#pragma once

#include <gtest/gtest.h>

#include <string>

#include "controls/control_state.h"
#include "engine/engine.h"
#include "tests/support/temp_dir.h"

// A fresh data folder with an engine and a control state that loads into it;
// each fixture names its folder so a left-over one tells whose it was.
class DataFolderFixture : public ::testing::Test {
 protected:
  explicit DataFolderFixture(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    ASSERT_TRUE(folder_.make(prefix_)) << "no folder for " << prefix_;
    dir = folder_.path;
    engine = engine_create();
    ASSERT_NE(engine, nullptr);
    controls = control_state_new(dir.c_str(), engine);
    ASSERT_NE(controls, nullptr);
  }
  void TearDown() override {
    control_state_delete(controls);
    engine_destroy(engine);
  }

  // A new engine and state, for table rows that each want a first load.
  void fresh_engine() {
    control_state_delete(controls);
    engine_destroy(engine);
    engine = engine_create();
    controls = control_state_new(dir.c_str(), engine);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(controls, nullptr);
  }

  std::string dir;
  EngineState* engine = nullptr;
  ControlState* controls = nullptr;

 private:
  const char* prefix_;
  TempDir folder_;
};

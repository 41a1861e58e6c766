#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "controls/control_state.h"
#include "display/canvas.h"

// A whole screen of opaque black to draw on, and a reset control state to
// draw from; the state is freed after every test.
class PictureFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t OPAQUE_BLACK = 0xFF000000u;

  void SetUp() override {
    pixels.assign(CANVAS_WIDTH * CANVAS_HEIGHT, OPAQUE_BLACK);
    canvas = {pixels.data(), CANVAS_WIDTH, CANVAS_HEIGHT};
    controls = control_state_new(".", nullptr);
    ASSERT_NE(controls, nullptr);
  }
  void TearDown() override { control_state_delete(controls); }

  uint32_t at(int x, int y) const { return pixels[y * CANVAS_WIDTH + x]; }
  void fill(uint32_t colour) { std::fill(pixels.begin(), pixels.end(), colour); }
  void clear() { fill(OPAQUE_BLACK); }

  std::vector<uint32_t> pixels;
  Canvas canvas{};
  ControlState* controls = nullptr;
};

/*
 * Runs a timing game with four nodes on a circle. At a press attempt_lock tests the needle against
 * the live nodes, and lock_game_update counts caught ones down and puts them back. Both share
 * controls.game and take the needle from snapshot.play_head as a fraction of a turn.
 */
#include "controls/lock_game.h"

#include <cmath>

#include "controls/control_state.h"
#include "engine/cue_kind.h"
#include "sources/palette.h"

namespace {
constexpr float PI_F = 3.1415927f;
constexpr float TWO_PI_F = 6.2831855f;
constexpr float THREE_PI_F = 9.424778f;
}  // namespace

// A state of 0 would stay 0, so game_rng needs a nonzero seed. The top 24 bits fit a float
// exactly, which keeps the result below 1.
float game_rng_next(ControlState& controls) {
  uint32_t x = controls.game_rng;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  controls.game_rng = x;
  return static_cast<float>(x >> 8) / 16777216.0f;
}

void attempt_lock(ControlState& controls) {
  // Hit or miss, every attempt asks the engine for a burst.
  controls.burst_count += 1;
  const float needle = controls.snapshot.play_head * TWO_PI_F;
  for (int k = 0; k < 4; ++k) {
    OrbitNode& node = controls.game.nodes[k];
    if (!node.alive) continue;
    // Shortest way round the circle; adding 3 pi keeps fmodf's operand positive. Needle 0.1 and
    // node 6.2 give 0.18, a hit across the zero point.
    const float d = fabsf(fmodf(needle - node.angle + THREE_PI_F, TWO_PI_F) - PI_F);
    if (d > LOCK_REACH) continue;
    node.respawn = LOCK_RESPAWN_SECONDS;
    node.alive = 0;
    controls.game.lock_count += 1;
    controls.game.score += 100;
    if (controls.game.hiscore < controls.game.score) controls.game.hiscore = controls.game.score;
    controls.game.flash = 1.0f;
    show_status(controls.status, "HARMONIC LOCK +100", PALETTE_GREEN);
    controls.cue_counts[CUE_CHIME] += 1;
    return;
  }
  controls.game.flash = 0.45f;
  // Orange, but a confirmation: as short as the others.
  show_status_for(controls.status, "GRAIN BURST", PALETTE_ORANGE, STATUS_SECONDS);
  controls.cue_counts[CUE_CLICK] += 1;
}

void lock_game_update(ControlState& controls, float dt) {
  controls.game.flash -= FLASH_DECAY_PER_SECOND * dt;
  if (controls.game.flash < 0.0f) controls.game.flash = 0.0f;

  // Nodes come back ahead of where the needle is now, never under it.
  const float base = controls.snapshot.play_head * TWO_PI_F + 1.4f;
  for (int k = 0; k < 4; ++k) {
    OrbitNode& node = controls.game.nodes[k];
    if (node.alive) continue;
    node.respawn -= dt;
    if (node.respawn <= 0.0f) {
      const float r = game_rng_next(controls);
      // Lands 1.4 to 4.9 radians ahead, which leaves about 1.38 behind the needle as well.
      node.angle = fmodf(base + r * 3.5f, TWO_PI_F);
      node.alive = 1;
    }
  }
}

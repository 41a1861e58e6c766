/*
 * Exercises the lock game through attempt_lock and lock_game_update on the control state `c` that
 * the fixture supplies. The tests place nodes and the play head by hand, make an attempt or step
 * time, then read back score, cues, status and node state. Returning nodes get their angle from
 * the generator kept in that same state, so the expected angles hold only while draws are taken in
 * the order checked here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "controls/control_state.h"
#include "controls/lock_game.h"
#include "tests/support/game_fixture.h"

namespace {

class LockGame : public GameFixture {
 protected:
  // Needle as an angle, the way the game computes it from the snapshot.
  float needle() const { return c->snapshot.play_head * 6.2831855f; }
};

TEST_F(LockGame, GeneratorDrawsFromTheFixedSeed) {
  // Worked out by hand from x ^= x << 13, x ^= x >> 17, x ^= x << 5 on 0x01234567.
  const uint32_t states[3] = {0x587da5a0u, 0x75f3ab44u, 0x13fe4a29u};
  // A draw is the new state divided by 2^32: 0x587da5a0 is 1484629408, and 1484629408 / 4294967296
  // gives 0.34566718.
  const float draws[3] = {0.34566718f, 0.46074933f, 0.07809889f};
  for (int i = 0; i < 3; ++i) {
    // The draw comes before the state check because the call itself advances game_rng.
    EXPECT_FLOAT_EQ(game_rng_next(*c), draws[i]) << "draw " << i;
    EXPECT_EQ(c->game_rng, states[i]) << "draw " << i;
  }
}

struct LockCase {
  const char* name;
  float play_head;
  float angle_offset[4];  // node angle relative to the needle; ignored when not alive
  int alive[4];
  int expected_hit;       // -1 for a miss
};

TEST_F(LockGame, AttemptPicksTheFirstAliveNodeInReach) {
  const LockCase cases[] = {
      {"two in reach: the lower-numbered locks", 0.5f, {2.0f, -0.1f, 0.05f, 1.0f}, {1, 1, 1, 1}, 1},
      {"exactly 0.26 behind the needle hits", 0.5f, {2.0f, -0.26f, 1.5f, -2.0f}, {1, 1, 1, 1}, 1},
      {"0.2601 behind misses", 0.5f, {2.0f, -0.2601f, 1.5f, -2.0f}, {1, 1, 1, 1}, -1},
      {"0.2601 ahead misses", 0.5f, {2.0f, 0.2601f, 1.5f, -2.0f}, {1, 1, 1, 1}, -1},
      {"a locked node under the needle is passed over", 0.25f, {0.0f, 2.0f, 0.1f, -1.0f}, {0, 1, 1, 1}, 2},
      {"only locked nodes in reach: a miss", 0.25f, {0.0f, 2.0f, 0.1f, -1.0f}, {0, 1, 0, 1}, -1},
  };
  for (const LockCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    // Score, counters and cues add up over attempts, so each row needs a reset before its exact
    // counts can hold.
    control_state_reset(*c, "/tmp", nullptr);
    c->snapshot.play_head = lc.play_head;
    for (int k = 0; k < 4; ++k) {
      c->game.nodes[k].angle = needle() + lc.angle_offset[k];
      c->game.nodes[k].alive = lc.alive[k];
    }
    attempt_lock(*c);
    // An attempt counts as a burst whether it hits or misses.
    EXPECT_EQ(c->burst_count, 1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(c->game.nodes[k].alive, k == lc.expected_hit ? 0 : lc.alive[k]) << "node " << k;
    }
    if (lc.expected_hit >= 0) {
      EXPECT_FLOAT_EQ(c->game.nodes[lc.expected_hit].respawn, 2.8f);
      EXPECT_EQ(c->game.score, 100);
      EXPECT_EQ(c->game.hiscore, 100);
      // The count stands at 6 after a reset, as the miss branch shows, so one lock makes it 7.
      EXPECT_EQ(c->game.lock_count, 7);
      EXPECT_FLOAT_EQ(c->game.flash, 1.0f);
      EXPECT_STREQ(c->status.text, "HARMONIC LOCK +100");
      EXPECT_EQ(c->status.colour, 0x2DA866u);
      EXPECT_EQ(c->cue_counts[2], 1);
      EXPECT_EQ(c->cue_counts[0], 0);
    } else {
      EXPECT_EQ(c->game.score, 0);
      EXPECT_EQ(c->game.lock_count, 6);
      EXPECT_FLOAT_EQ(c->game.flash, 0.45f);
      EXPECT_STREQ(c->status.text, "GRAIN BURST");
      EXPECT_EQ(c->status.colour, 0xE05A2Bu);
      EXPECT_FLOAT_EQ(c->status.timer, 0.9f) << "orange, but no failure: brief";
      EXPECT_EQ(c->cue_counts[0], 1);
      EXPECT_EQ(c->cue_counts[2], 0);
    }
  }
}

TEST_F(LockGame, DistanceWrapsAcrossZero) {
  // Needle at 6.2 rad, node at 0.05 rad: about 0.133 apart.
  c->snapshot.play_head = 6.2f / 6.2831855f;
  // The plain difference is 6.15 rad, a miss. Only the short way round, 6.2831855 - 6.15, brings
  // the node within 0.26.
  c->game.nodes[0].angle = 0.05f;
  attempt_lock(*c);
  EXPECT_EQ(c->game.nodes[0].alive, 0);
  EXPECT_EQ(c->game.score, 100);
}

TEST_F(LockGame, StartPositionsMissTheRestingNeedle) {
  // Without audio the play head rests at 0.175, 0.45 rad from the nearest start node.
  for (int i = 0; i < 3; ++i) attempt_lock(*c);
  EXPECT_EQ(c->burst_count, 3);
  EXPECT_EQ(c->cue_counts[0], 3);
  EXPECT_EQ(c->game.score, 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c->game.nodes[k].alive, 1);
}

TEST_F(LockGame, BestScoreFollowsOnlyPastIt) {
  c->game.hiscore = 500;
  c->snapshot.play_head = 0.0f;
  // The fifth lock ties the old best at 500 and changes nothing; the sixth passes it, and from
  // there the best equals the score.
  const int expected_hiscore[7] = {500, 500, 500, 500, 500, 600, 700};
  for (int lock = 0; lock < 7; ++lock) {
    // A lock clears `alive` and no update runs here to bring the node back, so it is revived by
    // hand before the next attempt.
    c->game.nodes[0].angle = 0.0f;
    c->game.nodes[0].alive = 1;
    attempt_lock(*c);
    EXPECT_EQ(c->game.score, 100 * (lock + 1));
    EXPECT_EQ(c->game.hiscore, expected_hiscore[lock]) << "lock " << lock + 1;
  }
  EXPECT_EQ(c->game.lock_count, 13);
}

TEST_F(LockGame, FlashFadesToZero) {
  struct FlashCase { float start; float dt; float expected; };
  // The flash loses 2.4 a second and stops at zero: 0.1 s takes 1.0 to 0.76, while 0.42 s would
  // take 1.008 and is clamped.
  const FlashCase cases[] = {
      {1.0f, 0.1f, 0.76f}, {1.0f, 0.42f, 0.0f}, {0.45f, 0.1f, 0.21f}, {0.45f, 0.2f, 0.0f}, {0.0f, 0.1f, 0.0f},
  };
  for (const FlashCase& fc : cases) {
    c->game.flash = fc.start;
    lock_game_update(*c, fc.dt);
    EXPECT_NEAR(c->game.flash, fc.expected, 1e-5f) << fc.start << " after " << fc.dt;
    EXPECT_GE(c->game.flash, 0.0f);
  }
}

TEST_F(LockGame, LockedNodeReturnsAfterItsTimeAheadOfTheNeedle) {
  c->snapshot.play_head = 0.0f;
  c->game.nodes[0].angle = 0.0f;
  attempt_lock(*c);
  ASSERT_EQ(c->game.nodes[0].alive, 0);
  for (int frame = 0; frame < 27; ++frame) lock_game_update(*c, 0.1f);
  EXPECT_EQ(c->game.nodes[0].alive, 0) << "still locked after 2.7 s";
  EXPECT_EQ(c->game_rng, GAME_RNG_SEED) << "no draw while waiting";
  // Moved while the node is still locked, so the angle checked below proves that the needle's
  // place at the return counts, not its place at the lock.
  c->snapshot.play_head = 0.5f;  // the needle has moved on to pi
  // The 2.8 s run out at about the 28th frame; a second frame absorbs the rounding of repeated
  // float subtraction.
  lock_game_update(*c, 0.1f);
  lock_game_update(*c, 0.1f);
  EXPECT_EQ(c->game.nodes[0].alive, 1) << "back after 2.9 s";
  // pi + 1.4 + 0.34566718 * 3.5
  EXPECT_NEAR(c->game.nodes[0].angle, 5.7514278f, 1e-4f);
  EXPECT_EQ(c->game_rng, 0x587da5a0u) << "exactly one draw";
  for (int k = 1; k < 4; ++k) EXPECT_EQ(c->game.nodes[k].alive, 1);
}

TEST_F(LockGame, NodesReturningInOneFrameTakeSuccessiveDraws) {
  c->game.nodes[1].alive = 0;
  c->game.nodes[1].respawn = 0.05f;
  // Node 1's timer overshoots in a 0.1 s frame and node 3's lands on zero; both count as expired.
  c->game.nodes[3].alive = 0;
  c->game.nodes[3].respawn = 0.1f;
  const float node0 = c->game.nodes[0].angle;
  c->snapshot.play_head = 0.9f;  // base 0.9 * 2 pi + 1.4 wraps past 2 pi
  lock_game_update(*c, 0.1f);
  EXPECT_EQ(c->game.nodes[1].alive, 1);
  EXPECT_EQ(c->game.nodes[3].alive, 1);
  // Lower index draws first: 7.054867 + 0.34566718 * 3.5 = 8.264702, less a turn is 1.981517. Node
  // 3 takes the second draw, 0.46074933.
  EXPECT_NEAR(c->game.nodes[1].angle, 1.9815166f, 1e-4f);
  EXPECT_NEAR(c->game.nodes[3].angle, 2.3843041f, 1e-4f);
  EXPECT_FLOAT_EQ(c->game.nodes[0].angle, node0) << "a living node does not move";
  EXPECT_EQ(c->game_rng, 0x75f3ab44u);
}

}  // namespace

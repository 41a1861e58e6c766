/*
 * Checks the cue sounds sample by sample against a waveform recomputed in double precision, and
 * checks which voice slots they take. A cue starts through cue_start directly, or through request
 * counters that are compared with the counts already seen. cues_render then advances the voices:
 * clicks and drops go to the interleaved cue bus, chime notes to the left and right grain mix. The
 * last tests run engine_render_block, where the chime passes the effects and the click is added
 * after the limiter. Voice state lives in the engine, so successive render calls continue the same
 * cue.
 */
#include "engine/cues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/settings.h"
#include "engine/audio_device.h"
#include "tests/engine/effects_fixture.h"

namespace {

// Renders `frames` frames in blocks of 64 into a grain mix and a cue bus.
struct Rendered {
  // left and right hold one float per frame; bus holds two, left then right, so frame i is at 2 *
  // i and 2 * i + 1.
  std::vector<float> left, right, bus;
};

Rendered render(EngineState& engine, int frames) {
  Rendered r{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f),
             std::vector<float>(2 * static_cast<size_t>(frames), 0.0f)};
  for (int done = 0; done < frames; done += BLOCK_FRAMES) {
    // The last block is cut to what remains: 1146 frames are 17 blocks of 64 and one of 58.
    const int n = frames - done < BLOCK_FRAMES ? frames - done : BLOCK_FRAMES;
    cues_render(engine, r.left.data() + done, r.right.data() + done, r.bus.data() + 2 * done, n);
  }
  return r;
}

// The cue waveform worked out frame by frame in double precision, straight
// from the rules of each kind.
std::vector<double> expected_cue(int kind, double note_hz) {
  // The three tables are indexed by kind in the order click, drop, chime. A length in frames is
  // the seconds times 44100, cut to a whole number: 0.026 s gives 1146.6, so 1146.
  const double amplitude[3] = {0.07, 0.18, 0.12};
  const int frames[3] = {1146, 4410, 10584};
  const double seconds[3] = {0.026, 0.1, 0.24};
  std::vector<double> out;
  double phase = 0.0;
  for (int age = 0; age < frames[kind]; ++age) {
    const double t = age / 44100.0;
    double f = note_hz;
    // The click glides from 980 Hz to 240 Hz in 22 ms and then holds that pitch.
    if (kind == CUE_CLICK) f = 980.0 * pow(0.24489796, fmin(t / 0.022, 1.0));
    // The drop falls two octaves in 90 ms, from 220 Hz to 55 Hz, and holds there. A chime note
    // keeps the pitch it was given.
    if (kind == CUE_DROP) f = 220.0 * pow(2.0, -2.0 * fmin(t / 0.09, 1.0));
    // The square is +1 in the first half of the cycle and -1 in the second. The triangle starts at
    // +1, reaches -1 at phase 0.5 and climbs back.
    const double v = kind == CUE_CLICK ? (phase < 0.5 ? 1.0 : -1.0) : fabs(phase - 0.5) * 4.0 - 1.0;
    // A rise over 40 frames, which makes frame 0 exactly 0, times a decay that reaches exp(-6.9),
    // about a thousandth, at the nominal end.
    const double envelope = fmin(age / 40.0, 1.0) * exp(-6.9 * t / seconds[kind]) * amplitude[kind];
    out.push_back(v * envelope);
    // The phase moves on after the sample is taken, so frame 0 is at phase 0. Moving it earlier
    // would shift the whole waveform by one frame.
    phase += f / 44100.0;
    if (phase >= 1.0) phase -= 1.0;
  }
  return out;
}

TEST(Cues, ClickIsADescendingSquareOf1146FramesOnTheCueBus) {
  EngineHolder engine;  // no sound loaded, no grains: the click still sounds
  ASSERT_EQ((*engine).current_sample, nullptr);
  cue_start(*engine, CUE_CLICK);
  const Rendered r = render(*engine, 1146);
  EXPECT_EQ((*engine).cues[0].active, 0);
  const std::vector<double> expected = expected_cue(CUE_CLICK, 0.0);
  int flips = 0;
  for (int i = 0; i < 1146; ++i) {
    EXPECT_EQ(r.bus[2 * i], r.bus[2 * i + 1]) << "frame " << i;
    EXPECT_EQ(r.left[i], 0.0f);  // nothing into the grain mix
    // Sizes are compared without sign, because rounding can put an edge of the square one frame
    // away from where double precision puts it. Frames with differing signs are counted apart, and
    // two are allowed.
    EXPECT_NEAR(fabs(r.bus[2 * i]), fabs(expected[i]), 1e-6) << "frame " << i;
    if (r.bus[2 * i] * expected[i] < 0.0) ++flips;  // sign differs only right at an edge
  }
  EXPECT_LE(flips, 2);
  // The last frame still sounds, so the click is not shorter than 1146 frames; the render below
  // shows that it is not longer.
  EXPECT_NE(r.bus[2 * 1145], 0.0f);
  // The first frame is +envelope (phase 0 is in the upper half), still 0 at age 0.
  EXPECT_EQ(r.bus[0], 0.0f);
  EXPECT_GT(r.bus[2], 0.0f);
  const Rendered after = render(*engine, 64);
  for (float s : after.bus) EXPECT_EQ(s, 0.0f);
}

TEST(Cues, DropIsAFallingTriangleOf4410Frames) {
  EngineHolder engine;
  cue_start(*engine, CUE_DROP);
  EXPECT_EQ((*engine).cues[0].amplitude, 0.18f);
  // Stops one frame short of the end, so the voice must still be active here and be over after the
  // single frame that follows.
  const Rendered r = render(*engine, 4409);
  EXPECT_EQ((*engine).cues[0].active, 1);
  const Rendered last = render(*engine, 1);
  EXPECT_EQ((*engine).cues[0].active, 0);
  const std::vector<double> expected = expected_cue(CUE_DROP, 0.0);
  for (int i = 0; i < 4409; ++i) {
    ASSERT_NEAR(r.bus[2 * i], expected[i], 2e-5) << "frame " << i;
    ASSERT_EQ(r.bus[2 * i], r.bus[2 * i + 1]);
  }
  EXPECT_NEAR(last.bus[0], expected[4409], 2e-5);
}

TEST(Cues, ChimeNotesStartOnTheirDelaysInTheGrainMix) {
  EngineHolder engine;
  cue_start(*engine, CUE_CHIME);
  const Rendered r = render(*engine, 15000);
  const double hz[4] = {523.25, 659.25, 783.99, 1046.5};
  // Each note starts 1411 frames, about 32 ms, after the one before.
  const int start[4] = {0, 1411, 2822, 4233};
  std::vector<double> sum(15000, 0.0);
  for (int note = 0; note < 4; ++note) {
    const std::vector<double> one = expected_cue(CUE_CHIME, hz[note]);
    // The notes overlap, since each lasts 10584 frames, so the expected mix is the sum of the
    // shifted waveforms.
    for (size_t a = 0; a < one.size(); ++a) sum[start[note] + a] += one[a];
  }
  for (int i = 0; i < 15000; ++i) {
    ASSERT_NEAR(r.left[i], sum[i], 1e-4) << "frame " << i;
    ASSERT_EQ(r.left[i], r.right[i]);
    ASSERT_EQ(r.bus[2 * i], 0.0f);  // nothing on the cue bus
  }
  // The last note starts at 4233 and lasts 10584 frames, so frame 14817 is the first silent one.
  for (int i = 14817; i < 15000; ++i) EXPECT_EQ(r.left[i], 0.0f);
}

TEST(Cues, ChimeVoicesWaitThenPlayAndTheLastEnds14817FramesLater) {
  // A waiting voice is already active: its delay counts down while its age stays 0. After 1411
  // frames note 1 has delay 0 and age 0, and its first sample comes in the next frame. A finished
  // voice keeps its final age of 10584.
  struct Step { int frames_total; int active[4]; int age[4]; int delay[4]; };
  const Step steps[] = {
      {1, {1, 1, 1, 1}, {1, 0, 0, 0}, {0, 1410, 2821, 4232}},
      {1411, {1, 1, 1, 1}, {1411, 0, 0, 0}, {0, 0, 1411, 2822}},
      {1412, {1, 1, 1, 1}, {1412, 1, 0, 0}, {0, 0, 1410, 2821}},
      {4234, {1, 1, 1, 1}, {4234, 2823, 1412, 1}, {0, 0, 0, 0}},
      {10583, {1, 1, 1, 1}, {10583, 9172, 7761, 6350}, {0, 0, 0, 0}},
      {10584, {0, 1, 1, 1}, {10584, 9173, 7762, 6351}, {0, 0, 0, 0}},
      {14816, {0, 0, 0, 1}, {10584, 10584, 10584, 10583}, {0, 0, 0, 0}},
      {14817, {0, 0, 0, 0}, {10584, 10584, 10584, 10584}, {0, 0, 0, 0}},
  };
  EngineHolder engine;
  cue_start(*engine, CUE_CHIME);
  int done = 0;
  for (const Step& s : steps) {
    // Renders just the frames since the previous row, so the counters must also come out right
    // when a block is as short as one frame.
    render(*engine, s.frames_total - done);
    done = s.frames_total;
    for (int v = 0; v < 4; ++v) {
      const CueVoice& voice = (*engine).cues[v];
      EXPECT_EQ(voice.active, s.active[v]) << "after " << done << " frames, note " << v;
      EXPECT_EQ(voice.age, s.age[v]) << "after " << done << " frames, note " << v;
      EXPECT_EQ(voice.delay, s.delay[v]) << "after " << done << " frames, note " << v;
    }
  }
}

TEST(Cues, VoicesAreTakenInSlotOrderAndExcessNotesDropped) {
  // requests are passed to cue_start in order, and count says how many of them are used. Eight
  // voices exist: a click and two chimes need nine, so the second chime loses its last note. With
  // two chimes first, the click finds no voice and is dropped. Kinds 3 and -1 take no voice at
  // all.
  struct Case { const char* name; int requests[10]; int count; int kinds[8]; int delays[8]; };
  const int X = -1;  // a free voice
  const Case cases[] = {
      {"click then two chimes", {CUE_CLICK, CUE_CHIME, CUE_CHIME}, 3,
       {CUE_CLICK, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME},
       {0, 0, 1411, 2822, 4233, 0, 1411, 2822}},
      {"two chimes then a click", {CUE_CHIME, CUE_CHIME, CUE_CLICK}, 3,
       {CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME},
       {0, 1411, 2822, 4233, 0, 1411, 2822, 4233}},
      {"a drop and a chime", {CUE_DROP, CUE_CHIME}, 2,
       {CUE_DROP, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, X, X, X}, {0, 0, 1411, 2822, 4233, 0, 0, 0}},
      {"nine clicks", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 9, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"an unknown kind", {3, -1}, 2, {X, X, X, X, X, X, X, X}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    for (int i = 0; i < c.count; ++i) cue_start(*engine, c.requests[i]);
    for (int v = 0; v < CUE_VOICES; ++v) {
      const CueVoice& voice = (*engine).cues[v];
      if (c.kinds[v] == X) {
        EXPECT_EQ(voice.active, 0) << c.name << ", voice " << v;
        // The delay of a free voice is not checked, so the zeros listed for it are just filler.
        continue;
      }
      EXPECT_EQ(voice.active, 1) << c.name << ", voice " << v;
      EXPECT_EQ(voice.kind, c.kinds[v]) << c.name << ", voice " << v;
      EXPECT_EQ(voice.delay, c.delays[v]) << c.name << ", voice " << v;
    }
  }
}

TEST(Cues, AFinishedVoiceIsReusedFromSlotZero) {
  EngineHolder engine;
  cue_start(*engine, CUE_CLICK);
  cue_start(*engine, CUE_DROP);
  render(*engine, 1146);  // the click is over, the drop still plays
  cue_start(*engine, CUE_CHIME);
  // The first note takes the freed slot 0, and the other three skip the drop in slot 1 and go to
  // slots 2 to 4.
  const int expected_kind[6] = {CUE_CHIME, CUE_DROP, CUE_CHIME, CUE_CHIME, CUE_CHIME, -1};
  const float expected_hz[6] = {523.25f, 0.0f, 659.25f, 783.99f, 1046.5f, 0.0f};
  for (int v = 0; v < 6; ++v) {
    const CueVoice& voice = (*engine).cues[v];
    EXPECT_EQ(voice.active, expected_kind[v] >= 0 ? 1 : 0) << "voice " << v;
    if (expected_kind[v] < 0) continue;
    EXPECT_EQ(voice.kind, expected_kind[v]) << "voice " << v;
    if (expected_kind[v] == CUE_CHIME) { EXPECT_EQ(voice.frequency, expected_hz[v]) << "voice " << v; }
  }
  // Age 0 shows that the reused slot was reset and did not go on from the click's 1146. The drop
  // beside it was left alone.
  EXPECT_EQ((*engine).cues[0].age, 0);
  EXPECT_EQ((*engine).cues[1].age, 1146);
}

TEST(Cues, RequestsOfOneBlockAreServedClickDropChime) {
  // A kind is started counts - seen times: counts {5, 2, 0} with seen {2, 1, 0} give three clicks
  // and one drop.
  struct Case { int counts[3]; int seen[3]; int kinds[8]; };
  const int X = -1;
  const Case cases[] = {
      // Two chimes and a click: the click comes first and the second chime loses its last note.
      {{1, 0, 2}, {0, 0, 0}, {CUE_CLICK, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME}},
      {{0, 1, 1}, {0, 0, 0}, {CUE_DROP, CUE_CHIME, CUE_CHIME, CUE_CHIME, CUE_CHIME, X, X, X}},
      {{5, 2, 0}, {2, 1, 0}, {CUE_CLICK, CUE_CLICK, CUE_CLICK, CUE_DROP, X, X, X, X}},  // only new requests
      {{4, 4, 4}, {4, 4, 4}, {X, X, X, X, X, X, X, X}},
  };
  for (const Case& c : cases) {
    EngineHolder engine;
    for (int k = 0; k < 3; ++k) {
      (*engine).cue_counts[k] = c.counts[k];
      (*engine).cue_seen[k] = c.seen[k];
    }
    cue_requests(*engine);
    // The seen counts catch up even when a note found no free voice, so a dropped note is not
    // tried again in the next block.
    for (int k = 0; k < 3; ++k) EXPECT_EQ((*engine).cue_seen[k], c.counts[k]);
    for (int v = 0; v < CUE_VOICES; ++v) {
      const CueVoice& voice = (*engine).cues[v];
      EXPECT_EQ(voice.active, c.kinds[v] == X ? 0 : 1) << "voice " << v;
      if (c.kinds[v] != X) { EXPECT_EQ(voice.kind, c.kinds[v]) << "voice " << v; }
    }
  }
}

// The whole block with no sound and the gate closed, `frames` frames after one
// request of `kind` (none when kind is -1), at the given cue level.
std::vector<float> block_output(int kind, float level, int frames) {
  // Every call has its own engine, so the outputs compared below start from the same state and can
  // differ by kind and level alone.
  EngineHolder engine;
  (*engine).cue_level = level;
  if (kind >= 0) (*engine).cue_counts[kind] = 1;
  std::vector<float> out(2 * static_cast<size_t>(frames));
  for (int done = 0; done < frames; done += BLOCK_FRAMES) {
    const int n = frames - done < BLOCK_FRAMES ? frames - done : BLOCK_FRAMES;
    engine_render_block(*engine, out.data() + 2 * done, n);
  }
  return out;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as numbers but not
  // here.
  return a.size() == b.size() && memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

TEST(Cues, LevelScalesEveryKindAndZeroIsTheSilenceOfNoCue) {
  const int frames = 16384;  // past the chime's last note
  const std::vector<float> none = block_output(-1, 1.0f, frames);
  for (float s : none) ASSERT_EQ(s, 0.0f);
  for (int kind : {CUE_CLICK, CUE_DROP, CUE_CHIME}) {
    SCOPED_TRACE(kind);
    // This run sets the level to 1.0 directly, so matching it bit for bit requires that 100
    // percent converts to exactly 1.
    const std::vector<float> today = block_output(kind, 1.0f, frames);
    const std::vector<float> full = block_output(kind, cue_level_from_percent(100), frames);
    const std::vector<float> half = block_output(kind, cue_level_from_percent(50), frames);
    const std::vector<float> off = block_output(kind, cue_level_from_percent(0), frames);
    EXPECT_TRUE(same_bits(full, today));
    // At level 0 not even the sign of a zero may differ from a run in which no cue was requested.
    EXPECT_TRUE(same_bits(off, none));
    float top_full = 0.0f, top_half = 0.0f;
    for (int i = 0; i < 2 * frames; ++i) {
      top_full = fmaxf(top_full, fabsf(full[i]));
      top_half = fmaxf(top_half, fabsf(half[i]));
      // Click and drop bypass the effects, so half the level is exactly half of every sample.
      if (kind != CUE_CHIME) { ASSERT_EQ(half[i], 0.5f * full[i]) << "sample " << i; }
    }
    // Keeps the half-level checks from passing on a cue that is close to silence.
    EXPECT_GT(top_full, 0.05f);
    // The chime passes drive and limiter, so it is only roughly halved.
    EXPECT_GT(top_half, 0.35f * top_full);
    EXPECT_LT(top_half, 0.65f * top_full);
  }
}

TEST(Cues, SoundThroughTheWholeBlockWithNoSoundLoaded) {
  EngineHolder engine;  // no sound, gate closed, the device just started
  (*engine).cue_counts[CUE_CLICK] = 1;
  // One more block than the click needs, to see that silence returns after it.
  const int frames = 1146 + 64;
  std::vector<float> out(2 * frames);
  for (int done = 0; done < frames; done += BLOCK_FRAMES) {
    const int n = frames - done < BLOCK_FRAMES ? frames - done : BLOCK_FRAMES;
    engine_render_block(*engine, out.data() + 2 * done, n);
  }
  // Silence through the effects is exactly 0, so what comes out is the click
  // itself, added after the limiter.
  const std::vector<double> click = expected_cue(CUE_CLICK, 0.0);
  for (int i = 0; i < frames; ++i) {
    const double want = i < 1146 ? click[i] : 0.0;
    // Signs are ignored here for the same reason as in the click test: an edge may fall one frame
    // off.
    ASSERT_NEAR(fabs(out[2 * i]), fabs(want), 1e-6) << "frame " << i;
    ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
  }

  // The chime goes through the effects chain: heard, and kept below the ceiling.
  (*engine).cue_counts[CUE_CHIME] = 1;
  const int chime_frames = 14817;
  std::vector<float> chime(2 * chime_frames);
  // The same engine goes on from the finished click, so the chime starts with free voices.
  for (int done = 0; done < chime_frames; done += BLOCK_FRAMES) {
    const int n = chime_frames - done < BLOCK_FRAMES ? chime_frames - done : BLOCK_FRAMES;
    engine_render_block(*engine, chime.data() + 2 * done, n);
  }
  float top = 0.0f;
  for (float v : chime) top = fmaxf(top, fabsf(v));
  EXPECT_GT(top, 0.05f);
  // The ceiling is about 0.909. The check covers the whole chime, including the stretch where all
  // four notes sound together.
  EXPECT_LE(top, 1.0f / 1.1f);
}

}  // namespace

#!/usr/bin/env python3
"""Writes the two peers of the side-by-side render comparison into OUT_DIR.

    bench/peers/make_peers.py OUT_DIR SOUND.wav [SECONDS]

- peer.scsyndef and score.osc: a synth definition for SuperCollider's server
  (the binary "SCgf" version 2 format, written here byte by byte, so no sclang
  is needed) and a non-real-time score that loads SOUND.wav into buffer 0,
  starts the synth and ends after SECONDS (60 unless given). Render with
  scsynth -N score.osc _ out.wav 44100 WAV int16 -o 2
- peer.csd: the same patch for Csound, rendering to 16-bit WAV.

The patch is the instrument's TAPE scene at SIZE 1000 ms and DENSITY 64: 64
grains a second, one second long, so about 64 sound at once, read from the
sound with a slow wow and flutter on their rate and a travelling play head,
panned at random; then a resonant low-pass filter, drive, sample-rate
decimation, a ping-pong echo, a shimmer (octave-up pitch shift) into a stereo
reverb, a tone filter, a DC blocker and a limiter.
"""
import os
import struct
import sys

SAMPLE_RATE = 44100
GRAINS_PER_SECOND = 64.0
GRAIN_SECONDS = 1.0

# Calculation rates of the synth definition format.
SCALAR, CONTROL, AUDIO = 0, 1, 2
# Operator numbers of the server's unary operator unit.
UNARY_TANH = 36


def pstring(text):
    data = text.encode("ascii")
    return struct.pack(">B", len(data)) + data


class Graph:
    """Unit generators in the order they are added, which is an order of
    evaluation since every input refers to an earlier unit or a constant."""

    def __init__(self):
        self.constants = []
        self.units = []

    def const(self, value):
        value = float(value)
        if value not in self.constants:
            self.constants.append(value)
        return ("c", self.constants.index(value))

    def unit(self, name, rate, inputs, outputs=1, special=0):
        refs = [x if isinstance(x, tuple) else self.const(x) for x in inputs]
        self.units.append((name, rate, refs, outputs, special))
        index = len(self.units) - 1
        outs = [("u", index, k) for k in range(outputs)]
        return outs[0] if outputs == 1 else outs

    def encode(self, name):
        out = b"SCgf" + struct.pack(">iH", 2, 1) + pstring(name)
        out += struct.pack(">i", len(self.constants))
        out += b"".join(struct.pack(">f", c) for c in self.constants)
        out += struct.pack(">ii", 0, 0)  # no parameters, no parameter names
        out += struct.pack(">i", len(self.units))
        for unit_name, rate, refs, outputs, special in self.units:
            out += pstring(unit_name) + struct.pack(">biih", rate, len(refs), outputs, special)
            for ref in refs:
                if ref[0] == "c":
                    out += struct.pack(">ii", -1, ref[1])
                else:
                    out += struct.pack(">ii", ref[1], ref[2])
            out += struct.pack(">%db" % outputs, *([rate] * outputs))
        out += struct.pack(">H", 0)  # no variants
        return out


def synth_definition(sound_seconds):
    g = Graph()
    trigger = g.unit("Impulse", AUDIO, [GRAINS_PER_SECOND, 0.0])
    head = g.unit("LFSaw", AUDIO, [1.0 / sound_seconds, 0.0])
    position = g.unit("MulAdd", AUDIO, [head, 0.5, 0.5])
    wow = g.unit("SinOsc", CONTROL, [0.55, 0.0])
    flutter = g.unit("SinOsc", CONTROL, [6.8, 0.0])
    rate = g.unit("MulAdd", CONTROL, [wow, 0.009, 1.0])
    rate = g.unit("MulAdd", CONTROL, [flutter, 0.0018, rate])
    noise = g.unit("WhiteNoise", AUDIO, [])
    pan = g.unit("MulAdd", AUDIO, [noise, 0.6, 0.0])
    # trigger, dur, sndbuf, rate, pos, interp, pan, envbufnum, maxGrains
    grains = g.unit("GrainBuf", AUDIO,
                    [trigger, GRAIN_SECONDS, 0.0, rate, position, 2.0, pan, -1.0, 512.0], outputs=2)
    side = []
    decimate = g.unit("Impulse", AUDIO, [16000.0, 0.0])
    for x in grains:
        x = g.unit("MulAdd", AUDIO, [x, 0.125, 0.0])  # 64 grains at once: about 1/sqrt(64)
        x = g.unit("RLPF", AUDIO, [x, 6000.0, 0.8])
        x = g.unit("MulAdd", AUDIO, [x, 1.8, 0.0])
        x = g.unit("UnaryOpUGen", AUDIO, [x], special=UNARY_TANH)
        x = g.unit("Latch", AUDIO, [x, decimate])
        side.append(x)
    left, right = side
    # Ping-pong: each side's delay is fed by the other side's echo.
    back = g.unit("LocalIn", AUDIO, [0.0, 0.0], outputs=2)
    into_left = g.unit("MulAdd", AUDIO, [back[1], 0.45, left])
    into_right = g.unit("MulAdd", AUDIO, [back[0], 0.45, right])
    echo_left = g.unit("DelayC", AUDIO, [into_left, 0.5, 0.3])
    echo_right = g.unit("DelayC", AUDIO, [into_right, 0.5, 0.3])
    g.unit("LocalOut", AUDIO, [echo_left, echo_right], outputs=0)
    left = g.unit("MulAdd", AUDIO, [echo_left, 0.35, left])
    right = g.unit("MulAdd", AUDIO, [echo_right, 0.35, right])
    wet = []
    for x in (left, right):
        # in, windowSize, pitchRatio, pitchDispersion, timeDispersion
        shimmer = g.unit("PitchShift", AUDIO, [x, 0.2, 2.0, 0.0, 0.01])
        wet.append(g.unit("MulAdd", AUDIO, [shimmer, 0.3, x]))
    verb = g.unit("FreeVerb2", AUDIO, [wet[0], wet[1], 0.33, 0.8, 0.5], outputs=2)
    out = []
    for x in verb:
        x = g.unit("LPF", AUDIO, [x, 9000.0])
        x = g.unit("LeakDC", AUDIO, [x, 0.995])
        x = g.unit("Limiter", AUDIO, [x, 0.95, 0.01])
        out.append(x)
    g.unit("Out", AUDIO, [0.0, out[0], out[1]], outputs=0)
    return g.encode("peer")


def osc_string(text):
    data = text.encode("utf-8") + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc_message(address, *args):
    tags = ","
    body = b""
    for a in args:
        if isinstance(a, bytes):
            tags += "b"
            body += struct.pack(">i", len(a)) + a + b"\0" * (-len(a) % 4)
        elif isinstance(a, str):
            tags += "s"
            body += osc_string(a)
        elif isinstance(a, float):
            tags += "f"
            body += struct.pack(">f", a)
        else:
            tags += "i"
            body += struct.pack(">i", a)
    return osc_string(address) + osc_string(tags) + body


def osc_bundle(seconds, *messages):
    whole = int(seconds)
    fraction = int((seconds - whole) * (1 << 32))
    out = osc_string("#bundle") + struct.pack(">II", whole, fraction)
    for m in messages:
        out += struct.pack(">i", len(m)) + m
    return out


def score(definition, sound, seconds):
    bundles = [
        osc_bundle(0.0, osc_message("/d_recv", definition)),
        osc_bundle(0.0, osc_message("/b_allocRead", 0, sound, 0, 0)),
        osc_bundle(0.0, osc_message("/s_new", "peer", 1000, 0, 0)),
        # Nothing to do at the end: the score's last time is where the render stops.
        osc_bundle(float(seconds), osc_message("/n_free", 1000)),
    ]
    return b"".join(struct.pack(">i", len(b)) + b for b in bundles)


CSD = """<CsoundSynthesizer>
<CsOptions>
-d -m0 -W -s -o {out}
</CsOptions>
<CsInstruments>
sr = 44100
ksmps = 64
nchnls = 2
0dbfs = 1

; The sound, and a Hann window for the grains.
gisound ftgen 1, 0, 0, 1, "{sound}", 0, 0, 1
giwindow ftgen 2, 0, 8192, 20, 2, 1

instr 1
  ; Wow and flutter on the grains' rate.
  kwow oscili 0.009, 0.55
  kflutter oscili 0.0018, 6.8
  krate = 1 + kwow + kflutter
  ; syncgrain: amplitude, grains a second, pitch, grain length, head speed,
  ; source, window, most overlaps. Two clouds of half the density, one a side,
  ; their heads a little apart, give the 64 grains at once.
  aleft syncgrain 0.3, {density} / 2, krate, {size}, 1, gisound, giwindow, 100
  aright syncgrain 0.3, {density} / 2, krate, {size}, 1.0001, gisound, giwindow, 100
  ; Filter, drive, decimation.
  aleft moogladder aleft, 6000, 0.4
  aright moogladder aright, 6000, 0.4
  aleft = tanh(1.8 * aleft)
  aright = tanh(1.8 * aright)
  aleft fold aleft, 2.75
  aright fold aright, 2.75
  ; Ping-pong echo.
  afeedl init 0
  afeedr init 0
  aechol vdelay3 aleft + 0.45 * afeedr, 300, 500
  aechor vdelay3 aright + 0.45 * afeedl, 300, 500
  afeedl = aechol
  afeedr = aechor
  aleft = aleft + 0.35 * aechol
  aright = aright + 0.35 * aechor
  ; Shimmer: an octave up by two crossfaded delay taps, into the reverb.
  aphase phasor 5
  atap1 vdelay3 aleft, (1 - aphase) * 200, 250
  atap2 vdelay3 aleft, (1 - wrap(aphase + 0.5, 0, 1)) * 200, 250
  aenv1 = sin(aphase * 3.14159265)
  aenv2 = sin(wrap(aphase + 0.5, 0, 1) * 3.14159265)
  ashim = atap1 * aenv1 + atap2 * aenv2
  arevl, arevr freeverb aleft + 0.3 * ashim, aright + 0.3 * ashim, 0.8, 0.5
  aleft = aleft * 0.67 + arevl * 0.33
  aright = aright * 0.67 + arevr * 0.33
  ; Tone, DC blocker, limiter.
  aleft butlp aleft, 9000
  aright butlp aright, 9000
  aleft dcblock2 aleft
  aright dcblock2 aright
  aleft clip aleft, 0, 0.95
  aright clip aright, 0, 0.95
  outs aleft, aright
endin
</CsInstruments>
<CsScore>
i 1 0 {seconds}
e
</CsScore>
</CsoundSynthesizer>
"""


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out_dir, sound = sys.argv[1], os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    import wave
    with wave.open(sound, "rb") as w:
        sound_seconds = w.getnframes() / w.getframerate()
    os.makedirs(out_dir, exist_ok=True)
    definition = synth_definition(sound_seconds)
    with open(os.path.join(out_dir, "peer.scsyndef"), "wb") as f:
        f.write(definition)
    with open(os.path.join(out_dir, "score.osc"), "wb") as f:
        f.write(score(definition, sound, seconds))
    with open(os.path.join(out_dir, "peer.csd"), "w") as f:
        f.write(CSD.format(out=os.path.join(os.path.abspath(out_dir), "csound.wav"), sound=sound,
                           density=GRAINS_PER_SECOND, size=GRAIN_SECONDS, seconds=seconds))


if __name__ == "__main__":
    main()

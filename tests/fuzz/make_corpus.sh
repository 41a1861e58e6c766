#!/usr/bin/env bash
# Writes the committed seed inputs of the fuzz targets (the wav_load target's
# WAV seeds come from wav_seeds.cpp at test time). Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/corpus"

printf 'fullscreen = 0\nfps = 60\nbuffer = 512\njoy_a = 1\njoy_start = 7\njoy_lx = 4\n' >load_settings/window
printf '# comment\n   fps   =   500\nbuffer=-1\nfps\t= 10\nFPS = 60\nfps: 60\njoy_ry = 2147483647\nbuffer = 4294967808\n' \
  >load_settings/out_of_range
printf 'fps = 60.5\nfps = abc\nbuffer =\n #x = 1\njoy_select = -3\n' >load_settings/malformed

{ printf '# R5-VK2 state, written on exit\nscene=2\npreset=5\nvis=1\ntab=3\nlatch=1\nhiscore=1200\nsample=take\n'
  printf 'p.SIZE=433.82\np.DENSITY=28\np.SCATTER=0.25\np.PITCH=3.7\np.SPEED=0.25\np.JITTER=0.28\n'
  printf 'p.DRIFT=0.3\np.PHASE=0\np.DECAY=0.7\np.DIFFUSE=0.74\np.SHIMMER=0.3\np.WIDTH=0.9\np.DRIVE=0.2\n'
  printf 'p.32-BIT=0.15\np.FILTER=0.8\np.RESO=0.15\np.TONE=-1\np.REVERB=0.55\np.ECHO=0.3\n'; } >load_state/written
printf 'scene=-1\npreset=-1\nvis=-1\ntab=6\nlatch=7\nhiscore=-50\nscene = 3\np.SIZE=2000\np.TONE=1.0001\n' >load_state/hand_edited
printf 'p.TONE=abc\np.TONE=\nhiscore=99999999999\nsample=a\rb\nnoequals\np.ECHO=1e-3\n' >>load_state/hand_edited
printf 'sample=%0300d\n' 7 >load_state/long_sample_name

printf 'RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00' >wav_load/cut_in_format

# input_events: two bytes a step, operation (key down 0, key up 1, controller
# button down 2, up 3, stick 4, frame 5, frames 6, draw 7) and argument.
step() { printf '%b' "\\x$1\\x$2"; }
{ step 06 07; step 06 07; step 06 07; step 00 08; step 01 08; step 06 05; step 00 0b; step 06 07; step 06 07; step 06 07; step 01 0b; step 07 00
  step 00 0e; step 01 0e; step 00 0c; step 01 0c; step 07 00; } >input_events/start_and_turn
{ step 06 07; step 06 07; step 06 07; step 00 08; step 01 08; step 06 03; step 00 09; step 01 09; step 00 0c; step 01 0c
  step 00 0c; step 01 0c; step 00 00; step 01 00; step 06 0a; step 07 00; step 00 01; step 01 01; } >input_events/browser
{ step 06 07; step 06 07; step 06 07; step 00 08; step 01 08; step 04 ff; step 04 02; step 00 0f; step 06 10; step 01 0f
  step 00 00; step 01 00; step 05 80; step 06 07; step 06 07; step 06 07; step 07 00; } >input_events/sticks_and_lock
{ step 02 06; step 03 06; step 06 07; step 06 07; step 06 07; step 02 0b; step 03 0b; step 02 04; step 03 04; step 02 09
  step 06 04; step 03 09; step 02 00; step 03 00; step 07 00; } >input_events/controller

# render_args: the renderer's words, NUL between them.
words() { printf '%s\0' "$@" | head -c -1; }
mkdir -p render_args
words --dir D --state S.cfg --scene drift --sound 07 --set 32-bit=0.5 --set PITCH=-12 \
  --seconds 2.5 --bits 24 o.wav >render_args/every_option
words --scene BLOOM --sound 5 --set REVERB=0.9 --seconds 30 bloom.wav >render_args/readme_example
words --seconds 0x1 --set SIZE=1e3 --set TONE=-1 --sound take.wav --scene 6 out.wav >render_args/numbers
words --help >render_args/help
words --version >render_args/version

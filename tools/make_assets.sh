#!/bin/sh
# Makes Vigilo's assets by synthesis and writes them to assets/ (or to the
# directory given as the first argument):
#
#   BG.png        480x272 background: a night sky that brightens to a dawn glow
#                 above a dark horizon (light text reads on the sky, the black
#                 heading on the glow, the grey key help on the ground, the
#                 dark AM/PM word on a hazy moon)
#   AlarmSet.wav  the confirmation chime, two rising bell notes, 0.65 s
#   Alarm.mp3     the alarm tune, a music-box melody over a plucked
#                 accompaniment, about 25 s, 44.1 kHz stereo
#   alarm.wav     the wake-alarm plugin's beep: 16-bit mono, exactly 1776
#                 bytes (a 44-byte header and a loud tone), since the plugin
#                 plays the file's first 1776 bytes as raw samples
#
# Needs sox, lame and ImageMagick (Debian: apt-get install sox lame imagemagick).
# Runs are repeatable: sox seeds its generators (-R) and never dithers (-D),
# and the PNG carries no time stamps.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../assets}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# ImageMagick's own convert: a stand-in earlier on PATH may not do drawing.
IM=
for c in /usr/bin/convert-im6.q16 /usr/bin/convert /usr/bin/magick; do
  if [ -x "$c" ]; then IM=$c; break; fi
done
missing=
command -v sox >/dev/null 2>&1 || missing="$missing sox"
command -v lame >/dev/null 2>&1 || missing="$missing lame"
[ -n "$IM" ] || missing="$missing imagemagick"
if [ -n "$missing" ]; then
  echo "make_assets.sh: missing tools:$missing; install them with: apt-get install$missing" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

RATE=44100
# Repeatable, no dither, warnings only.
SOX="sox -R -D -V1"

# Frequency in Hz of a note name such as C5, F#4 or Bb3 (A4 = 440 Hz).
freq() {
  echo "$1" | awk '{
    n = substr($0, 1, 1); rest = substr($0, 2)
    semi = index("C D EF G A B", n) - 1
    if (substr(rest, 1, 1) == "#") { semi++; rest = substr(rest, 2) }
    else if (substr(rest, 1, 1) == "b") { semi--; rest = substr(rest, 2) }
    midi = (rest + 1) * 12 + semi
    printf "%.3f", 440 * exp(log(2) * (midi - 69) / 12)
  }'
}

# note VOICE NAME SECONDS FILE: one note of a voice, or a rest for name "r".
# (Plain sh has no local variables: each function uses names of its own.)
#   bell: a sine with its octave, struck and dying away (music box)
#   pluck: a plucked string
note() {
  voice=$1 name=$2 len=$3 file=$4
  if [ "$name" = r ]; then
    $SOX -r $RATE -c 1 -n -b 16 -e signed-integer "$file" trim 0 "$len"
    return
  fi
  hz=$(freq "$name")
  case $voice in
    bell)
      hz2=$(awk "BEGIN { printf \"%.3f\", $hz * 2 }")
      $SOX -r $RATE -c 1 -n -b 16 -e signed-integer "$file" \
        synth "$len" sine "$hz" synth "$len" sine mix "$hz2" fade l 0.004 "$len" "$len" ;;
    pluck)
      $SOX -r $RATE -c 1 -n -b 16 -e signed-integer "$file" \
        synth "$len" pluck "$hz" fade l 0.002 "$len" "$len" ;;
  esac
}

# voice VOICE BEAT OUTFILE NOTES...: notes as NAME:BEATS, joined into one file.
voice() {
  v=$1 beat=$2 dest=$3
  shift 3
  i=0
  files=
  for nb in "$@"; do
    i=$((i + 1))
    name=${nb%%:*} beats=${nb#*:}
    len=$(awk "BEGIN { printf \"%.4f\", $beats * $beat }")
    part=$tmp/$v-$(printf %03d $i).wav
    note "$v" "$name" "$len" "$part"
    files="$files $part"
  done
  # shellcheck disable=SC2086 # a list of generated names without blanks
  $SOX $files "$dest"
}

echo "make_assets.sh: writing to $out"

# ---- Alarm.mp3: C - Am - F - G, three times, the last ending on C; 112 bpm.
BEAT=0.5357
# Accompaniment: the chord of each bar as eighth-note arpeggios.
arp() { # root fifth third-up fifth, twice
  echo "$1:0.5 $2:0.5 $3:0.5 $2:0.5 $1:0.5 $2:0.5 $3:0.5 $2:0.5"
}
C=$(arp C3 G3 E4) Am=$(arp A2 E3 C4) F=$(arp F2 C3 A3) G=$(arp G2 D3 B3)
# shellcheck disable=SC2086
voice pluck $BEAT "$tmp/acc.wav" $C $Am $F $G $C $Am $F $G $C $Am $F C3:4
voice bell $BEAT "$tmp/mel.wav" \
  E5:1 G5:1 C6:2 \
  A5:1 G5:1 E5:2 \
  F5:1 A5:1 C6:1 A5:1 \
  G5:1 D5:1 G5:2 \
  C6:1 B5:0.5 A5:0.5 G5:2 \
  E5:1 A5:1 C6:2 \
  A5:1 G5:1 F5:1 A5:1 \
  G5:1 B5:1 D6:2 \
  E5:1 G5:1 C6:2 \
  A5:1 G5:1 E5:2 \
  F5:1 A5:1 C6:1 D6:1 \
  E6:1 D6:0.5 B5:0.5 C6:2
# Melody a little right, accompaniment a little left, a touch of room, a
# short tail for the last note, evened out (compand) to sound as loud as an
# alarm should; softened above 9 kHz and peaking at -3 dBFS, since the
# encoder overshoots on the plucks.
$SOX -M "$tmp/mel.wav" "$tmp/acc.wav" -b 16 "$tmp/tune.wav" \
  remix 1v0.75,2v0.45 1v0.5,2v0.7 reverb 35 50 80 pad 0 1.2 \
  compand 0.005,0.25 6:-60,-60,-30,-14,0,-4 0 -30 lowpass 9000 gain -n -3
lame --quiet -m j -b 64 --resample 44.1 "$tmp/tune.wav" "$out/Alarm.mp3"

# ---- AlarmSet.wav: G5 then C6, bell-like, the second 0.13 s after the first.
note bell G5 0.45 "$tmp/c1.wav"
note bell C6 0.52 "$tmp/c2.wav"
$SOX "$tmp/c2.wav" "$tmp/c2p.wav" pad 0.13 0
$SOX -m "$tmp/c1.wav" "$tmp/c2p.wav" -b 16 "$out/AlarmSet.wav" gain -n -3

# ---- alarm.wav: 44-byte header + 866 samples of a 2004.5 Hz tone (22 samples
# a period) at 80 % of full scale.
$SOX -r $RATE -c 1 -n -b 16 -e signed-integer "$out/alarm.wav" \
  synth 866s sine 2004.545 vol 0.8
size=$(wc -c <"$out/alarm.wav")
if [ "$size" -ne 1776 ]; then
  echo "make_assets.sh: $out/alarm.wav is $size bytes, not 1776; check the sox version's WAV header" >&2
  exit 1
fi

# ---- BG.png: the sky as stacked vertical gradients, then hills, stars and a
# hazy moon low on the right, where the dark AM/PM word stands beside the time.
"$IM" \
  -size 1x90 gradient:'#080c26-#18204c' \
  -size 1x80 gradient:'#18204c-#2f3568' \
  -size 1x40 gradient:'#2f3568-#8a6a8e' \
  -size 1x20 gradient:'#8a6a8e-#eab896' \
  -size 1x42 gradient:'#eab896-#f7dfb6' \
  -append -scale '480x272!' \
  -fill '#171b2b' -stroke '#171b2b' \
  -draw 'path "M 0,236 C 60,231 110,233 160,235 S 250,236 300,234 S 400,231 480,235 L 480,272 L 0,272 Z"' \
  -stroke none -fill '#fff6dc' \
  -draw 'circle 300,14 301,14' -draw 'circle 423,40 424,40' -draw 'circle 37,62 38,62' \
  -draw 'circle 352,88 353,88' -draw 'circle 150,80 151,80' \
  -fill '#c9cfe8' \
  -draw 'point 268,6' -draw 'point 330,31' -draw 'point 388,9' -draw 'point 455,17' \
  -draw 'point 470,63' -draw 'point 405,72' -draw 'point 318,58' -draw 'point 12,38' \
  -draw 'point 58,31' -draw 'point 95,48' -draw 'point 120,70' -draw 'point 172,36' \
  -draw 'point 20,98' -draw 'point 77,112' -draw 'point 440,105' -draw 'point 300,102' \
  -draw 'point 212,92' -draw 'point 180,60' -draw 'point 246,70' \
  \( -size 96x96 radial-gradient:'rgba(190,200,230,0.85)-rgba(190,200,230,0)' \) \
  -geometry +302+84 -composite \
  \( -size 36x36 radial-gradient:'rgba(246,244,230,1)-rgba(220,224,240,0)' \) \
  -geometry +332+114 -composite \
  -strip -depth 8 -define png:color-type=2 -define png:exclude-chunks=date,time \
  "$out/BG.png"

ls -l "$out/BG.png" "$out/AlarmSet.wav" "$out/Alarm.mp3" "$out/alarm.wav"

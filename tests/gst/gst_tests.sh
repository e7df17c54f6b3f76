#!/usr/bin/env bash
# The GStreamer plug-in's pipeline tests, one step per CTest test:
#   gst_tests.sh STEP VO GST_FIXTURE VODEC_CHECK WORKDIR
# "files" writes the test files and vo's decodings of them into WORKDIR; the
# other steps use them. GST_PLUGIN_PATH and GST_REGISTRY come from CTest, and
# for "install" VO_CMAKE and VO_BUILD_DIR.
set -euo pipefail

step=$1 vo=$2 fixture=$3 check=$4 work=$5
cd "$work" 2>/dev/null || { mkdir -p "$work" && cd "$work"; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Pipelines must end within this many seconds, also on a slow machine.
limit=120

# The compressed test files: NAME CHANNELS RATE SAMPLES MAKE, with SAMPLES
# counting all channels and MAKE one of v3 / v3noseek (written by vo) or
# v2 / v2noseek (by the fixture tool), v4 / v4noseek (vo -v4). seek40 has 40 frames of 73728 samples
# (the last one partly filled) and so two seek table entries; v2-mono has 17
# frames and one; odd-stereo ends with half a sample frame; vo warns about
# three channels but keeps them.
files="
mono 1 44100 200003 v3
mono-noseek 1 44100 200003 v3noseek
stereo 2 48000 300002 v3
stereo-noseek 2 48000 300002 v3noseek
seek40 2 44100 2876392 v3
seek40-noseek 2 44100 2876392 v3noseek
odd-stereo 2 44100 100001 v3
three-channels 3 44100 300000 v3
empty 2 44100 0 v3
one-sample 1 8000 1 v3
v2-mono 1 32000 1253381 v2
v2-stereo-noseek 2 22050 200000 v2noseek
mono20 1 44100 1474000 v3
mono20-noseek 1 44100 1474000 v3noseek
v4-stereo 2 44100 1300000 v4
v4-mono-noseek 1 22050 200003 v4noseek
"

make_files() {
  rm -rf src ref && mkdir -p src ref
  echo "$files" | while read -r name channels rate frames make; do
    [ -n "$name" ] || continue
    "$fixture" wav "src/$name.wav" "$channels" "$rate" "$frames" 7
    case $make in
      v3) "$vo" -overwrite "src/$name.wav" "src/$name.vo" >/dev/null 2>&1 ;;
      v3noseek) "$vo" -overwrite -noseek "src/$name.wav" "src/$name.vo" >/dev/null 2>&1 ;;
      v4) "$vo" -overwrite -v4 "src/$name.wav" "src/$name.vo" >/dev/null 2>&1 ;;
      v4noseek) "$vo" -overwrite -v4 -noseek "src/$name.wav" "src/$name.vo" >/dev/null 2>&1 ;;
      v2) "$fixture" v2 "src/$name.wav" "src/$name.vo" seek ;;
      v2noseek) "$fixture" v2 "src/$name.wav" "src/$name.vo" noseek ;;
    esac
    "$vo" -overwrite "src/$name.vo" "ref/$name.wav" >/dev/null
  done
  # A copy with an ID3v1 tag (decodes to the same samples).
  cp src/stereo.vo src/tagged.vo
  # The artist in Latin-1, as ID3v1 tags usually are ("Café Noir").
  "$fixture" tag src/tagged.vo "Night Train" "$(printf 'Caf\351 Noir')" "Test Pressing" 1999 \
    "first take" 7 17
  cp ref/stereo.wav ref/tagged.wav
  # ID3v2 tags in front: 2.3 in UTF-16 alone, 2.4 in UTF-8 with a footer and
  # an ID3v1 tag at the end too (whose fields lose to the ID3v2 ones).
  cp src/stereo.vo src/id3v23.vo
  "$fixture" id3v2 src/id3v23.vo 3 "Nachtzug nach Lissabon, zweite Fassung" "Café Noir" \
    "Test Pressing" 2003 "second take" 4 "(17)"
  cp ref/stereo.wav ref/id3v23.wav
  cp src/tagged.vo src/id3v24.vo
  "$fixture" id3v2 src/id3v24.vo 4 "Other" "Other" "Other" 2010 "other" 9 Jazz
  cp ref/stereo.wav ref/id3v24.wav
  # LIST/INFO chunks after the samples of the WAV file: its tags alone, and
  # under an ID3v1 tag whose fields they win over.
  python3 - ref/stereo.wav ref/info.wav <<'PY'
import struct, sys
def entry(i, t):
    b = t.encode() + b"\0"
    return i + struct.pack("<I", len(b)) + b + b"\0" * (len(b) & 1)
body = b"INFO" + b"".join(entry(i, t) for i, t in [
    (b"INAM", "Info Title"), (b"IART", "Info Artist"), (b"IPRD", "Info Album"),
    (b"ICRD", "2005"), (b"ICMT", "info note"), (b"ITRK", "5"), (b"IGNR", "Blues")])
wav = open(sys.argv[1], "rb").read() + b"LIST" + struct.pack("<I", len(body)) + body
open(sys.argv[2], "wb").write(wav[:4] + struct.pack("<I", len(wav) - 8) + wav[8:])
PY
  "$vo" -overwrite ref/info.wav src/info.vo >/dev/null 2>&1
  cp src/info.vo src/info-id3v1.vo
  "$fixture" tag src/info-id3v1.vo "Night Train" "Other" "Test Pressing" 1999 "first take" 7 17
  cp ref/info.wav ref/info-id3v1.wav
  # All three sources disagreeing, each winning some fields: INFO with three
  # fields, an ID3v1 tag with all, and two fields written by vo -tag. Then a
  # broken tag of each kind: an ID3v2 frame that runs past its tag (the one
  # before it counts), an INFO entry that runs past its chunk (likewise), and
  # an ID3v1 record of spaces (no text; its bytes read as track and genre 32).
  python3 - ref/stereo.wav ref/info3.wav ref/info-broken.wav <<'PY'
import struct, sys
def entry(i, t):
    b = t.encode() + b"\0"
    return i + struct.pack("<I", len(b)) + b + b"\0" * (len(b) & 1)
def save(name, body):
    wav = open(sys.argv[1], "rb").read() + b"LIST" + struct.pack("<I", len(body)) + body
    open(name, "wb").write(wav[:4] + struct.pack("<I", len(wav) - 8) + wav[8:])
save(sys.argv[2], b"INFO" + entry(b"INAM", "Info Title") + entry(b"IART", "Info Artist")
     + entry(b"IPRD", "Info Album"))
save(sys.argv[3], b"INFO" + entry(b"IART", "Kept Artist") + b"INAM" + struct.pack("<I", 1000) + b"xx")
PY
  "$vo" -overwrite ref/info3.wav src/all3.vo >/dev/null 2>&1
  "$fixture" tag src/all3.vo "V1 Title" "V1 Artist" "V1 Album" 1999 "first take" 7 17
  "$vo" -quiet -tag "title=Tagged Title" -tag track=9 src/all3.vo
  { cat ref/info3.wav; tail -c 128 src/all3.vo; } >ref/all3.wav
  cp src/tagged.vo src/broken-id3v2.vo
  "$vo" -quiet -tag title=Kept src/broken-id3v2.vo
  python3 - src/broken-id3v2.vo <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = 20 + int.from_bytes(data[14:18], "big")  # after the first frame (sizes below 128)
data[at:at + 10] = b"TALB\0\0\x07\x68\0\0"
open(sys.argv[1], "wb").write(bytes(data))
PY
  { cat ref/stereo.wav; tail -c 128 src/tagged.vo; } >ref/broken-id3v2.wav
  "$vo" -overwrite ref/info-broken.wav src/broken-info.vo >/dev/null 2>&1
  "$fixture" tag src/broken-info.vo "Night Train" "Other" "Test Pressing" 1999 "first take" 7 17
  { cat ref/info-broken.wav; tail -c 128 src/broken-info.vo; } >ref/broken-info.wav
  { cat src/stereo.vo; printf 'TAG%125s' ''; } >src/broken-id3v1.vo
  { cat ref/stereo.wav; printf 'TAG%125s' ''; } >ref/broken-id3v1.wav

  # Files vodec must refuse with an error message.
  mkdir -p bad
  local size
  size=$(stat -c %s src/stereo.vo)
  "$fixture" damage src/stereo.vo bad/damaged.vo $((size / 2)) 64
  "$fixture" damage src/seek40.vo bad/damaged-seek40.vo 200000 4000
  "$fixture" truncate src/stereo.vo bad/truncated.vo $((size / 2))
  "$fixture" truncate src/seek40.vo bad/truncated-seek40.vo 900000
  "$fixture" truncate src/stereo.vo bad/header-only.vo 40
  "$fixture" truncate src/stereo.vo bad/magic-only.vo 12
  { printf 'VO09'; tail -c +5 src/stereo.vo; } >bad/version9.vo
  # Offsets below: a 24-byte formatChunks puts the sample count at 40, the
  # CRC at 45 and, with no seek entries, the trailer offset at 49.
  # Samples that decode cleanly but not to the stored CRC.
  "$fixture" damage src/stereo.vo bad/wrong-crc.vo 45 1
  # Cut inside the coded data with the trailer offset moved to the new end,
  # so that the header fits and decoding runs out of data.
  "$fixture" truncate src/seek40-noseek.vo bad/cut-coded-data.vo 1000000
  printf '\100\102\017\000' | dd of=bad/cut-coded-data.vo bs=1 seek=49 conv=notrunc 2>/dev/null
  # The trailer offset moved into the last segment (one byte after its start,
  # read from the second seek entry at 53): its frames run past their end.
  cp src/seek40.vo bad/trailer-inside.vo
  local last
  last=$(od -An -t u4 -j 53 -N 4 src/seek40.vo | tr -d ' ')
  printf "$(printf '\\%03o' $(((last + 1) & 255)) $((((last + 1) >> 8) & 255)) \
    $((((last + 1) >> 16) & 255)) $((((last + 1) >> 24) & 255)))" |
    dd of=bad/trailer-inside.vo bs=1 seek=57 conv=notrunc 2>/dev/null
  # A header whose fields do not fit the file: the largest sample count.
  cp src/stereo.vo bad/huge-count.vo
  printf '\377\377\377\177' | dd of=bad/huge-count.vo bs=1 seek=40 conv=notrunc 2>/dev/null
}

# Runs a gst-launch-1.0 pipeline with a time limit; its output goes to $log.
launch() {
  log=$(mktemp "$work/log-$step.XXXXXX")
  set +e
  timeout -k 10 "$limit" gst-launch-1.0 "$@" >"$log" 2>&1
  status=$?
  set -e
}

inspect() {
  gst-inspect-1.0 vodec >inspect.txt 2>&1 || { cat inspect.txt; fail "gst-inspect-1.0 vodec"; }
  grep -q "Factory Details" inspect.txt || fail "gst-inspect-1.0 vodec lists no element"
  # The plug-in of this build, not one installed elsewhere.
  grep -q "Filename  *$GST_PLUGIN_PATH/libgstvo.so" inspect.txt ||
    { cat inspect.txt; fail "vodec does not come from $GST_PLUGIN_PATH"; }
  grep -q "Codec/Decoder/Audio" inspect.txt || fail "vodec is not an audio decoder"
  grep -q "application/x-vo" inspect.txt || fail "vodec does not take application/x-vo"
  for format in U8 S16LE S24LE S24_32LE; do
    grep -q "$format" inspect.txt || fail "vodec does not produce $format"
  done
  gst-inspect-1.0 vo >plugin.txt 2>&1 || { cat plugin.txt; fail "gst-inspect-1.0 vo"; }
  grep -q "application/x-vo: vo" plugin.txt || { cat plugin.txt; fail "no type finder"; }
  echo "inspect: ok"
}

# Every file through vodec and through decodebin, to a WAV file by wavenc:
# the samples must be exactly those vo decodes.
decode() {
  mkdir -p out
  for file in src/*.vo; do
    name=$(basename "$file" .vo)
    launch filesrc location="$file" ! vodec ! wavenc ! filesink location="out/$name.wav"
    [ "$status" = 0 ] || { cat "$log"; fail "$name through vodec: exit status $status"; }
    "$fixture" same "ref/$name.wav" "out/$name.wav" || fail "$name through vodec"

    # Which elements decodebin made, from the factory's own log line: -v's
    # property notes come through the bus and may be dropped after EOS.
    GST_DEBUG=GST_ELEMENT_FACTORY:4 GST_DEBUG_NO_COLOR=1 \
      launch filesrc location="$file" ! decodebin ! wavenc ! filesink location="out/$name.db.wav"
    [ "$status" = 0 ] || { cat "$log"; fail "$name through decodebin: exit status $status"; }
    grep -q 'creating element "vodec"' "$log" || { cat "$log"; fail "decodebin did not pick vodec for $name"; }
    "$fixture" same "ref/$name.wav" "out/$name.db.wav" || fail "$name through decodebin"

    # From a pipe: upstream pushes the bytes in order.
    for how in vodec decodebin; do
      launch fdsrc fd=0 ! "$how" ! wavenc ! filesink location="out/$name.pipe.wav" <"$file"
      [ "$status" = 0 ] || { cat "$log"; fail "$name from a pipe through $how: exit status $status"; }
      "$fixture" same "ref/$name.wav" "out/$name.pipe.wav" || fail "$name from a pipe through $how"
    done
    echo "decode: $name ok"
  done
}

# Samples of other depths and channel layouts, through vodec and decodebin to
# wavenc: the data bytes must be the WAV file's. A caps filter after the
# decoder takes only the expected format and, for more than two channels,
# the channel mask of the file's positions (wavenc writes no mask of its own
# to compare), so other caps fail to link. 24 valid bits in 32 come as
# S24_32LE, which wavenc takes as S32LE after audioconvert: the WAV file's
# bytes again. A layout the vo program does not store yet is left out with a
# note.
layouts() {
  mkdir -p layouts
  python3 - layouts <<'PY'
import struct, sys
guid = bytes.fromhex("0100000000001000800000aa00389b71")
layouts = [  # name, channels, container bits, valid bits, mask (None: plain PCM)
    ("u8-stereo", 2, 8, 8, None), ("s16-quad", 4, 16, 16, 0x33), ("s16-51", 6, 16, 16, 0x3F),
    ("s16-71", 8, 16, 16, 0x63F), ("s16-3ch-plain", 3, 16, 16, None),
    ("s24-stereo", 2, 24, 24, None), ("s20in24-mono", 1, 24, 20, 0x4),
    ("s24in32-stereo", 2, 32, 24, 0x3), ("s24-51", 6, 24, 24, 0x60F)]
for name, ch, bits, valid, mask in layouts:
    width, frames, x, data = bits // 8, 30011, 99, bytearray()
    for i in range(frames * ch):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        v = ((x >> 4) % (1 << valid) - (1 << (valid - 1))) << (bits - valid)
        data += (v + 128 if width == 1 else v & ((1 << bits) - 1)).to_bytes(width, "little")
    align = ch * width
    fmt = struct.pack("<HHIIHH", 1 if mask is None else 0xFFFE, ch, 48000, 48000 * align, align, bits)
    if mask is not None:
        fmt += struct.pack("<HHI", 22, valid, mask) + guid
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    open(f"{sys.argv[1]}/{name}.wav", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
    # The caps vodec must give: GStreamer's mask has the file's bits up to the
    # back centre, then the side pair one higher (its second LFE between).
    caps = "audio/x-raw,format=" + {8: "U8", 16: "S16LE", 24: "S24LE", 32: "S24_32LE"}[bits]
    if ch > 2:
        m = (1 << ch) - 1 if mask is None else mask
        caps += ",channel-mask=(bitmask)0x%x" % ((m & 0x1FF) | (m & 0x600) << 1)
    open(f"{sys.argv[1]}/{name}.caps", "w").write(caps)
PY
  local stored=0
  for wav in layouts/*.wav; do
    [ "${wav%.out.wav}" = "$wav" ] || continue
    name=$(basename "$wav" .wav)
    if ! "$vo" -overwrite "$wav" "layouts/$name.vo" >layouts/vo.txt 2>&1; then
      grep -q "only supports 16-bit" layouts/vo.txt || { cat layouts/vo.txt; fail "vo $name"; }
      echo "layouts: $name left out: the vo program does not store it yet"
      continue
    fi
    stored=$((stored + 1))
    caps=$(cat "layouts/$name.caps")
    convert=
    case $name in *in32*) convert="audioconvert ! audio/x-raw,format=S32LE !" ;; esac
    for how in vodec decodebin; do
      # shellcheck disable=SC2086
      launch filesrc location="layouts/$name.vo" ! "$how" ! "$caps" ! $convert wavenc ! \
        filesink location="layouts/$name.out.wav"
      [ "$status" = 0 ] || { cat "$log"; fail "$name through $how ! $caps: exit status $status"; }
      python3 - "$wav" "layouts/$name.out.wav" <<'PY' || fail "$name through $how"
import struct, sys
def parse(path):
    b = open(path, "rb").read()
    at, fmt, data = 12, None, None
    while at + 8 <= len(b):
        cid, size = b[at:at + 4], struct.unpack_from("<I", b, at + 4)[0]
        if cid == b"fmt ":
            fmt = b[at + 8:at + 8 + size]
        if cid == b"data":
            data = b[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    tag, ch = struct.unpack_from("<HH", fmt)
    mask = struct.unpack_from("<I", fmt, 20)[0] if tag == 0xFFFE else 0
    return ch, mask, data
ch, _, data = parse(sys.argv[1])
och, _, odata = parse(sys.argv[2])
if (och, odata) != (ch, data):
    sys.exit(f"{sys.argv[2]}: {och} channels, {len(odata)} data bytes, "
             f"not {ch} and the {len(data)} bytes of {sys.argv[1]}")
PY
    done
    echo "layouts: $name ok ($caps)"
  done
  [ "$stored" -gt 0 ] || fail "no layout was stored"
}

seek() {
  for name in seek40 seek40-noseek v2-mono mono; do
    for how in vodec decodebin; do
      timeout -k 10 600 "$check" seek "src/$name.vo" "ref/$name.wav" "$how" ||
        fail "seeking in $name through $how"
    done
  done
}

# Stopping a pipeline in the middle of the stream, also from a pipe.
stop() {
  for how in vodec decodebin pipe-vodec pipe-decodebin; do
    timeout -k 10 "$limit" "$check" stop src/seek40.vo "$how" || fail "stopping $how"
  done
  echo "stop: ok"
}

tags() {
  for how in vodec decodebin; do
    timeout -k 10 "$limit" "$check" tags src/tagged.vo "$how" "Night Train" "Café Noir" \
      "Test Pressing" 1999 "first take" 7 Rock || fail "tags through $how"
  done
  timeout -k 10 "$limit" "$check" tags src/stereo.vo vodec || fail "tags of an untagged file"
  # In decodebin id3demux takes the ID3v2 tag off, and vodec passes on its tags.
  for how in vodec decodebin; do
    timeout -k 10 "$limit" "$check" tags src/id3v23.vo "$how" "Nachtzug nach Lissabon, zweite Fassung" \
      "Café Noir" "Test Pressing" 2003 "second take" 4 Rock || fail "ID3v2 tags through $how"
  done
  # Through decodebin the sources keep their order too (id3demux takes both
  # ID3 tags off the stream, and vodec reads the file's own).
  for how in vodec decodebin; do
    timeout -k 10 "$limit" "$check" tags src/id3v24.vo "$how" Other Other Other 2010 other 9 \
      Jazz || fail "ID3v2 over ID3v1 tags through $how"
    for file in info info-id3v1; do
      timeout -k 10 "$limit" "$check" tags "src/$file.vo" "$how" "Info Title" "Info Artist" \
        "Info Album" 2005 "info note" 5 Blues || fail "LIST/INFO tags of $file.vo through $how"
    done
    timeout -k 10 "$limit" "$check" tags src/all3.vo "$how" "Tagged Title" "Info Artist" \
      "Info Album" 1999 "first take" 9 Rock || fail "all three sources through $how"
    timeout -k 10 "$limit" "$check" tags src/broken-id3v2.vo "$how" Kept "Café Noir" \
      "Test Pressing" 1999 "first take" 7 Rock || fail "a broken ID3v2 tag through $how"
    timeout -k 10 "$limit" "$check" tags src/broken-info.vo "$how" "Night Train" "Kept Artist" \
      "Test Pressing" 1999 "first take" 7 Rock || fail "a broken INFO chunk through $how"
    timeout -k 10 "$limit" "$check" tags src/broken-id3v1.vo "$how" - - - - - 32 Classical ||
      fail "an ID3v1 record of spaces through $how"
  done
  # Each restores its own WAV file (an ID3v1 tag with the trailer, as always).
  for file in all3 broken-id3v2 broken-info broken-id3v1; do
    "$vo" -quiet -overwrite "src/$file.vo" "out-$file.wav" && cmp -s "out-$file.wav" "ref/$file.wav" ||
      fail "$file.vo does not restore its WAV file"
    rm -f "out-$file.wav"
  done
}

# The result-gain that rgvolume reports first in a gst-launch-1.0 -v run of
# the pipeline given.
result_gain() {
  timeout -k 10 "$limit" gst-launch-1.0 -v "$@" 2>&1 |
    sed -n 's/.*GstRgVolume:.*: result-gain = //p' | head -n 1
}

# ReplayGain in TXXX frames of an ID3v2 tag becomes GStreamer's replaygain
# tags, so rgvolume applies the gain: vodec reads the frames itself, and in
# decodebin (where id3demux takes the tag off the stream) it passes on the
# tags id3demux sends. Album gain by default, the track's with album-mode
# off. A file that vo -replaygain tagged gets the gain it wrote. A file
# without ReplayGain keeps rgvolume's fallback gain (0, which it does not
# report).
replaygain() {
  cp src/stereo.vo rg-hand.vo
  "$fixture" txxx rg-hand.vo "REPLAYGAIN_TRACK_GAIN=-4.50 dB" "REPLAYGAIN_TRACK_PEAK=0.500000" \
    "REPLAYGAIN_ALBUM_GAIN=-6.25 dB" "REPLAYGAIN_ALBUM_PEAK=0.700000"
  for head in "vodec" "decodebin"; do
    got=$(result_gain filesrc location=rg-hand.vo ! $head ! rgvolume ! fakesink)
    [ "$got" = "-6.25" ] || fail "album gain through $head: result-gain '$got', not -6.25"
    got=$(result_gain filesrc location=rg-hand.vo ! $head ! rgvolume album-mode=false ! fakesink)
    [ "$got" = "-4.5" ] || fail "track gain through $head: result-gain '$got', not -4.5"
  done
  # What vo -replaygain measures and writes is what rgvolume applies.
  cp src/stereo.vo rg-vo.vo
  want=$("$vo" -replaygain rg-vo.vo | sed -n 's/.*: track gain \(-\{0,1\}[0-9.]*\) dB.*/\1/p')
  [ -n "$want" ] || fail "vo -replaygain gave no track gain"
  for head in "vodec" "decodebin"; do
    got=$(result_gain filesrc location=rg-vo.vo ! $head ! rgvolume ! fakesink)
    awk -v g="$got" -v w="$want" 'BEGIN { d = g - w; exit (g != "" && d < 0.005 && d > -0.005) ? 0 : 1 }' ||
      fail "vo -replaygain wrote $want dB, rgvolume through $head applies '$got'"
  done
  got=$(result_gain filesrc location=src/stereo.vo ! decodebin ! rgvolume ! fakesink)
  [ -z "$got" ] || [ "$got" = "0" ] || fail "a file without ReplayGain: result-gain '$got', not 0"
  echo "replaygain: ok"
}

# Each bad file must end playing with an error message from vodec (or, in
# decodebin, from its type finding for a file of another version): no crash,
# no hang; also when the file comes as from a pipe. (gst-launch-1.0 itself can miss an error that comes while it
# starts to preroll and then wait forever, so the C program plays them.)
errors() {
  for file in bad/*.vo; do
    name=$(basename "$file" .vo)
    for how in vodec decodebin pipe-vodec pipe-decodebin; do
      set +e
      VO_CHECK_SALVAGE=0 timeout -k 10 "$limit" "$check" error "$file" "$how" >error.txt 2>&1
      status=$?
      set -e
      case $status in
        0) ;;
        1) cat error.txt; fail "$name through $how: no error message" ;;
        124 | 137) fail "$name through $how: no end within $limit s" ;;
        *) cat error.txt; fail "$name through $how: exit status $status (crash?)" ;;
      esac
      grep -q "^ERROR from .*/VoDec:[a-z0-9]*:" error.txt ||
        { cat error.txt; fail "$name through $how: the error is not vodec's"; }
      echo "errors: $name through $how: $(head -n 1 error.txt | cut -c1-160)"
    done
    # playbin, as players use it, ends too: it holds back an error that says
    # a decoder is missing (as for another stream of a file), and would then
    # wait for ever on a file of a version this vodec does not know.
    set +e
    timeout -k 5 60 gst-launch-1.0 -q playbin uri="file://$work/$file" audio-sink=fakesink \
      video-sink=fakesink >error.txt 2>&1
    status=$?
    set -e
    case $status in
      0 | 1) ;;
      124 | 137) fail "$name through playbin: no end within 60 s" ;;
      *) cat error.txt; fail "$name through playbin: exit status $status (crash?)" ;;
    esac
    echo "errors: $name through playbin: exit status $status"
  done
}

# The damage table of a 40-frame stereo and a 20-frame mono file (and its
# -noseek twin) through filesrc ! decodebin ! wavenc: a warning names each
# damaged segment and its cause, the WAV file has the original length and every sample
# outside the damaged segments; with "salvage" off the damage ends in
# vodec's error; a seek table or trailer offset that does not fit ends in
# an error either way.
salvage() {
  for name in seek40 mono20 mono20-noseek; do
    rm -rf "salvage/$name" && mkdir -p "salvage/$name"
    "$fixture" damage-table "src/$name.vo" "salvage/$name" >"salvage/$name.txt"
    while read -r case segments; do
      file=salvage/$name/$case.vo
      if [ "$segments" = header ]; then
        timeout -k 10 "$limit" "$check" error "$file" decodebin >salvage-error.txt 2>&1 </dev/null ||
          { cat salvage-error.txt; fail "salvage: $name $case: no error"; }
        continue
      fi
      launch filesrc location="$file" ! decodebin ! wavenc ! filesink location="salvage/$name/$case.wav" </dev/null
      [ "$status" = 0 ] || { cat "$log"; fail "salvage: $name $case: gst-launch-1.0 exit status $status"; }
      kept=0
      case $name in
        *-noseek)
          # What precedes the damage stays (it lies past the first 5 frames);
          # the rest, in both spans of 16 frames, is silence.
          kept=$((5 * 73728))
          segments=0,1
          grep -q "Frame [0-9]* (.*) is damaged (its coded data does not decode); the rest of the stream is lost" "$log" ||
            { cat "$log"; fail "salvage: $name $case: no warning"; } ;;
        *)
          reported=$(grep -o "Segment [0-9]* ([0-9.]* s to [0-9.]* s) is damaged (its coded data does not decode); replaced by silence" "$log" |
            awk '{print $2}' | paste -sd, -)
          [ "$reported" = "$segments" ] ||
            { cat "$log"; fail "salvage: $name $case: warned about '$reported', not '$segments'"; } ;;
      esac
      "$fixture" salvaged "ref/$name.wav" "salvage/$name/$case.wav" "$segments" "$kept" ||
        fail "salvage: $name $case: wrong samples"
      rm -f "$log"
      VO_CHECK_SALVAGE=0 timeout -k 10 "$limit" "$check" error "$file" vodec >salvage-error.txt 2>&1 </dev/null ||
        { cat salvage-error.txt; fail "salvage: $name $case: no error with salvage off"; }
      echo "salvage: $name $case: ok"
    done <"salvage/$name.txt"
  done
}

# One run of the stress step: RESULT HOW FILE on standard output.
stress_run() {
  local how=$1 file=$2 log result
  log=$(mktemp "$work/stress/log.XXXXXX")
  set +e
  case $how in
    launch) timeout -k 5 "$stress_limit" gst-launch-1.0 filesrc location="$file" ! vodec ! fakesink ;;
    launch-decodebin)
      timeout -k 5 "$stress_limit" gst-launch-1.0 -q filesrc location="$file" ! decodebin ! fakesink ;;
    launch-playbin)
      timeout -k 5 "$stress_limit" gst-launch-1.0 -q playbin uri="file://$file" audio-sink=fakesink \
        video-sink=fakesink ;;
    good) timeout -k 5 "$stress_limit" gst-launch-1.0 filesrc location="$file" ! decodebin ! fakesink ;;
    # Salvage off: read through a pipe, the cut file's end is known only when
    # it comes, and with salvage on it plays as silence with a warning.
    *) VO_CHECK_SALVAGE=0 timeout -k 5 "$stress_limit" "$check" error "$file" "$how" ;;
  esac >"$log" 2>&1
  local status=$?
  set -e
  case $how:$status in
    *:124 | *:137) result=timeout ;;
    good:0) result=ok ;;
    good:*) result=failed ;;
    launch*:0) result=no-error ;;
    *vodec:0 | *decodebin:0)
      if grep -q "VoDec:[a-z0-9]*:" "$log"; then result=ok; else result=not-vodec; fi ;;
    launch*:*)
      if grep -q "ERROR: from element .*/VoDec:[a-z0-9]*:" "$log"; then result=ok; else result=not-vodec; fi ;;
    *) result=failed ;;
  esac
  [ "$result" = ok ] || { echo "--- $how $file: $result"; cat "$log"; } >&2
  rm -f "$log"
  echo "$result $how $(basename "$file")"
}

# A stream that fails at open, played many times at once on two processors,
# as on a loaded machine: every run must end within the limit with vodec's
# error. The files: the first 6.8 % of a 60-second file, a header that
# claims the largest sample count, and a seek table with two entries
# swapped. gst-launch-1.0 plays the file through vodec, where the error
# fails the state change at once; the C program plays them through vodec,
# decodebin and pipes as a player does, and gst-launch-1.0 through decodebin
# and playbin (below). Also a good one-sample file
# through decodebin: it must play to its end.
stress() {
  rm -rf stress && mkdir -p stress
  "$fixture" wav stress/long.wav 2 44100 5292000 11
  "$vo" -overwrite stress/long.wav stress/long.vo >/dev/null 2>&1
  rm stress/long.wav
  local size
  size=$(stat -c %s stress/long.vo)
  "$fixture" truncate stress/long.vo stress/truncated.vo $((size * 68 / 1000))
  # (Not dd: a sanitizer build preloads its runtimes into every program here.)
  { head -c 40 stress/long.vo && printf '\377\377\377\177' && tail -c +45 stress/long.vo; } \
    >stress/huge-count.vo
  # The first two seek entries (at 49 and 53) swapped.
  { head -c 49 stress/long.vo && tail -c +54 stress/long.vo | head -c 4 &&
    tail -c +50 stress/long.vo | head -c 4 && tail -c +58 stress/long.vo; } >stress/swapped.vo
  cp src/one-sample.vo stress/one-sample.vo

  # The first two processors this process may run on.
  local cpus="" cpu
  for cpu in $(seq 0 255); do
    taskset -c "$cpu" true 2>/dev/null && cpus="$cpus${cpus:+,}$cpu"
    [ "${cpus//[^,]/}" = , ] && break
  done

  # The registry is written once here, not by twelve runs at once that all
  # find it missing or stale.
  gst-inspect-1.0 vodec >/dev/null 2>&1 || fail "stress: vodec not found"

  export -f stress_run
  export work check stress_limit=60
  {
    for round in $(seq 20); do
      for file in truncated huge-count swapped; do
        for how in launch vodec decodebin pipe-vodec pipe-decodebin; do
          echo "$how $work/stress/$file.vo"
        done
      done
      # gst-launch-1.0 now and then misses an error that decodebin or playbin
      # posts before its main loop runs; vodec posts it again while the
      # pipeline stands, so these runs end too. VO_GST_LAUNCH_STRESS=0 leaves
      # them out.
      if [ "${VO_GST_LAUNCH_STRESS:-1}" = 1 ]; then
        for file in truncated huge-count swapped; do
          for how in launch-decodebin launch-playbin; do
            echo "$how $work/stress/$file.vo"
          done
        done
      fi
      echo "good $work/stress/one-sample.vo"
      echo "good $work/stress/one-sample.vo"
    done
  } | taskset -c "$cpus" xargs -P 12 -L 1 bash -c 'stress_run "$@"' _ >stress/results.txt
  local runs bad
  runs=$(wc -l <stress/results.txt)
  bad=$(grep -vc '^ok ' stress/results.txt || true)
  echo "stress: $runs runs, 12 at a time on processors $cpus:"
  cut -d' ' -f1,2 stress/results.txt | sort | uniq -c
  local expected=340
  [ "${VO_GST_LAUNCH_STRESS:-1}" = 1 ] && expected=460
  [ "$runs" = "$expected" ] || fail "stress: $runs of $expected runs reported"
  [ "$bad" = 0 ] || fail "stress: $bad runs did not end as they should"
  rm -rf stress
}

install_plugin() {
  rm -rf destdir
  DESTDIR="$work/destdir" "$VO_CMAKE" --install "$VO_BUILD_DIR" >install.txt
  dir=destdir$(pkg-config --variable pluginsdir gstreamer-1.0)
  [ -f "$dir/libgstvo.so" ] || { cat install.txt; fail "libgstvo.so is not in $dir"; }
  GST_PLUGIN_PATH="$work/$dir" gst-inspect-1.0 vodec >inspect-installed.txt 2>&1 ||
    { cat inspect-installed.txt; fail "the installed plug-in does not load"; }
  grep -q "Filename .*$dir/libgstvo.so" inspect-installed.txt ||
    { cat inspect-installed.txt; fail "vodec did not come from the installed plug-in"; }
  # A user's own plug-in directory, searched with no GST_PLUGIN_PATH.
  mkdir -p xdg/gstreamer-1.0/plugins
  cp "$dir/libgstvo.so" xdg/gstreamer-1.0/plugins/
  env -u GST_PLUGIN_PATH XDG_DATA_HOME="$work/xdg" gst-inspect-1.0 vodec >inspect-user.txt 2>&1 ||
    { cat inspect-user.txt; fail "the plug-in in the user's directory does not load"; }
  grep -q "Filename .*xdg/gstreamer-1.0/plugins/libgstvo.so" inspect-user.txt ||
    { cat inspect-user.txt; fail "vodec did not come from the user's plug-in directory"; }
  rm -rf destdir xdg
  echo "install: ok"
}

case $step in
  files) make_files ;;
  inspect) inspect ;;
  decode) decode ;;
  seek) seek ;;
  layouts) layouts ;;
  tags) tags ;;
  replaygain) replaygain ;;
  stop) stop ;;
  errors) errors ;;
  salvage) salvage ;;
  stress) stress ;;
  install) install_plugin ;;
  *) fail "unknown step $step" ;;
esac
rm -f "$work"/log-"$step".*

#!/usr/bin/env bash
# The built codec against bench/wide_estimate.cpp, the model its design was
# measured with: on a 24-bit mono file (where the coder's split histograms,
# which the model leaves out, play no part) the sizes agree within a few
# hundredths of a percent of the WAV size.
#   wide_estimate_check.sh VO ESTIMATOR SCRATCH
set -euo pipefail
vo=$1 estimator=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
# 12 s of 24-bit mono at 44.1 kHz: two partials that drift, a slow swell and
# low-level noise in the bottom bits.
python3 - <<'PY'
import math, random, struct
random.seed(7)
rate, n = 44100, 12 * 44100
out = bytearray()
for i in range(n):
    t = i / rate
    v = (0.3 * math.sin(2 * math.pi * 220 * t + 0.5 * math.sin(2 * math.pi * 0.3 * t))
         + 0.2 * math.sin(2 * math.pi * 331.7 * t) * (0.5 + 0.5 * math.sin(2 * math.pi * 0.11 * t)))
    s = int(round(v * (1 << 23))) + random.randint(-300, 300)
    s = max(-(1 << 23), min((1 << 23) - 1, s))
    out += struct.pack('<i', s)[:3]
fmt = struct.pack('<HHIIHH', 1, 1, rate, rate * 3, 3, 24)
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(out)) + bytes(out)
open('mono24.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
"$vo" -quiet mono24.wav mono24.vo
estimate=$("$estimator" --scale=tables,gains,switch mono24.wav | cut -f4)
built=$(python3 -c "import os; print('%.3f' % (100.0 * os.path.getsize('mono24.vo') / os.path.getsize('mono24.wav')))")
echo "built $built %, estimated $estimate %"
python3 -c "import sys; sys.exit(0 if abs($built - $estimate) <= 0.03 else 1)" ||
  { echo "error: the built codec and the estimate differ by more than 0.03" >&2; exit 1; }

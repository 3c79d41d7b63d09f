#!/bin/sh
# Runs the playback benchmark, which writes the 32 rendered track files, then
# times sox mixing the same 32 files into one file, and prints both figures.
# Usage: mix_with_sox.sh <build dir with bench/playback_bench>
set -e
build=${1:-build/release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
BRIVIO_PLAYBACK_TRACKS="$dir" "$build/bench/playback_bench" \
    --benchmark_filter=BM_Render32Tracks --benchmark_min_time=1 | tee "$dir/bench.txt"
seconds=$(soxi -D "$dir/track0.wav")
start=$(date +%s.%N)
sox -m -v 1 $(for i in $(seq 0 31); do printf '%s ' "$dir/track$i.wav"; done) "$dir/mix.wav"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v a="$seconds" \
    'BEGIN { t = e - s; printf "sox -m of 32 tracks: %.3f s for %.1f s of audio, real-time factor %.1f\n", t, a, a / t }'

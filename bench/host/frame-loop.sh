#!/usr/bin/env bash
# The sample host's frame loop on the bundled real sample (standing, then orbiting so the working
# set changes every frame) and on a generated project of several large scans: loader pass time
# and points loaded per second of it, time to view complete, drawing and cull milliseconds per
# frame, and peak memory (the engine's own count of point memory against the process's peak
# resident set), as the host's report gives them. Run by hand on a release build:
#
#   cmake --preset release && cmake --build --preset release -j
#   bench/host/frame-loop.sh [build-dir] [scans] [points-per-scan]
#
# Defaults: build/release, 10 scans of 5,000,000 points (lidar). The generated scans are kept in
# <build-dir>/bench-scans and reused by later runs.
set -euo pipefail

build=${1:-build/release}
scans=${2:-10}
points=${3:-5000000}
demo="$build/samples/host/tessaline-demo"
synth="$build/tools/tessaline-synthscan"
for program in "$demo" "$synth"; do
  if [ ! -x "$program" ]; then
    echo "frame-loop.sh: $program is missing; build the release preset first" >&2
    exit 1
  fi
done

out="$build/bench-host"
mkdir -p "$out" "$build/bench-scans"

echo "== bundled sample (autzen_trim, 110,000 lidar points)"
"$demo" --quiet --out "$out/sample" 2>/dev/null
echo "== bundled sample, orbiting 3 degrees per frame for 120 frames"
"$demo" --quiet --orbit 3 --frames 120 --out "$out/sample-orbit" 2>/dev/null

files=()
pids=()
for ((i = 0; i < scans; i++)); do
  file="$build/bench-scans/lidar-$points-$i.tsl"
  files+=("$file")
  if [ ! -s "$file" ]; then
    "$synth" "$file" --points "$points" --lidar --seed $((i + 1)) >/dev/null &
    pids+=($!)
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid"
done

echo "== generated project ($scans lidar scans x $points points)"
"$demo" --quiet --max-frames 100000 --out "$out/project" "${files[@]}" 2>/dev/null

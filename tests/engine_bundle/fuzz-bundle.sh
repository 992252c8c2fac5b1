#!/usr/bin/env bash
# Builds the bundle reader's libFuzzer target with clang and runs it for a
# bounded time. Usage: fuzz-bundle.sh SOURCE_DIR BUILD_DIR SECONDS
# Exits 77 (skipped) when clang++ with libFuzzer is not installed.
set -euo pipefail
src="$(cd "$1" && pwd)"; build="$(mkdir -p "$2" && cd "$2" && pwd)"; seconds="${3:-20}"
cxx="$(command -v clang++ || true)"
[ -n "$cxx" ] || { echo "clang++ not found: fuzzing skipped"; exit 77; }
out="$build/fuzz"
mkdir -p "$out"
exe="$out/bundle_fuzz"
if [ ! -x "$exe" ] || [ "$src/engine/bundle/BundleFormat.cpp" -nt "$exe" ] ||
   [ "$src/engine/bundle/BundleFormat.h" -nt "$exe" ] || [ "$src/tests/engine_bundle/BundleFuzz.cpp" -nt "$exe" ]; then
  "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" "$src/engine/bundle/BundleFormat.cpp" "$src/tests/engine_bundle/BundleFuzz.cpp" -o "$exe.tmp"
  mv "$exe.tmp" "$exe"
fi
corpus="$(mktemp -d "${TMPDIR:-/tmp}/quillan-fuzz-bundle.XXXXXX")"
trap 'rm -rf "$corpus"' EXIT
cd "$out"
QUILLAN_FUZZ_SEED_DIR="$corpus" "$exe" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -20
exit "${PIPESTATUS[0]}"

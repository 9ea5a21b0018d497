#!/usr/bin/env bash
# Builds the fuzz target with clang in its own build folder and runs it for a short time.
# usage: run.sh BUILD_DIR [SECONDS]; exits 77 (skipped) when clang or libFuzzer is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
seconds="${2:-20}"
mkdir -p "$build"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "SKIP: clang++ is not installed"
  exit 77
fi
probe="$build/probe.cpp"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe"
if ! clang++ -fsanitize=fuzzer "$probe" -o "$build/probe" >/dev/null 2>&1; then
  echo "SKIP: libFuzzer is not available to clang++ (Debian: libclang-rt-dev)"
  exit 77
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$here" -B "$build/tree" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/tree"

corpus="$build/corpus"
mkdir -p "$corpus"
cd "$build"
"$build/tree/fuzz_link" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  "$corpus" "$here/seeds"

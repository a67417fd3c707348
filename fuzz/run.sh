#!/bin/sh
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# into build-fuzz and runs each for a bounded time: fuzz/run.sh [SECONDS] (default 10).
# Exits non-zero when a target cannot be built or finds a crash, a leak or a hang; the input
# that did it is kept in build-fuzz/artifacts/.
set -u

seconds=${1:-10}
case $seconds in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
jobs=$(nproc 2>/dev/null || echo 4)

mkdir -p "$build"
cmake -S "$root" -B "$build" -DKEZ_FUZZ=ON -DBUILD_TESTING=OFF -DKEZ_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs" --target fuzz_all || exit 1

mkdir -p "$build/artifacts" "$build/corpus"
failed=""
for source in "$root"/fuzz/*_fuzz.cc; do
  name=$(basename "$source" .cc)
  binary=$build/fuzz/$name
  # New inputs go to the build's own corpus; the committed seeds are only read.
  work=$build/corpus/$name
  mkdir -p "$work"
  seeds=$root/fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=""
  echo "== $name: $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=0 -artifact_prefix="$build/artifacts/$name-" "$work" $seeds \
      >"$build/$name.log" 2>&1; then
    tail -n 40 "$build/$name.log" >&2
    failed="$failed $name"
  else
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done)' "$build/$name.log" | tail -n 1
  fi
done

if [ -n "$failed" ]; then
  echo "fuzzing failed:$failed" >&2
  exit 1
fi
echo "fuzzing passed"

#!/bin/sh
# Instructions per byte of a nonstop listing, counted by valgrind's callgrind (repeatable,
# independent of the machine's speed and load).
#
# Four runs of the door through bench/listing_run.py, each under callgrind:
#   telnet  the door headless with a telnet caller on loopback (door, emulated UART and
#           interrupt-driven serial driver, telnet codec, wire), 10,000 and 20,000 boards;
#   local   the headless local listing (bench/local_listing: the real door and host with the
#           keys typed ahead at the local keyboard, --console=none, no wire), 10,000 and
#           20,000 boards.
# Instructions per byte = (instructions of the 20,000-board run - those of the 10,000-board
# run) / (bytes of the 20,000-board listing - bytes of the 10,000-board one), so start-up,
# the menu and the exit cancel out. The bytes are those a telnet caller receives for the
# listing; the local door writes that same stream to its local console (text and colour
# sequences through its ANSI screen), so the local runs are divided by the same bytes.
# The counts are of the door's process in user space (callgrind sees no kernel); the host's
# waits are timed by the wall clock, so a run slowed by callgrind wakes a little more often
# and the figures move by a fraction of a percent between runs.
#
# Goals: at most 120 instructions per byte through the telnet path, 70 for the local one.
# Also printed: the functions with the largest own share of each 20,000-board run.
#
#     bench/instructions.sh [SMALL LARGE]      (defaults 10000 20000)
#     env KEZ_CALLGRIND_DIR=DIR keeps the callgrind files (MODE.BOARDS.out) in DIR.
#     door: env KEZBOARD, else build/kezboard; build/bench/local_listing beside it.
# Needs valgrind (apt-get install valgrind, or scripts/install-deps --bench).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
small=${1:-10000}
large=${2:-20000}
if ! command -v valgrind >/dev/null 2>&1; then
    echo "instructions.sh: valgrind is not installed: apt-get install valgrind" \
        "(or scripts/install-deps --bench)" >&2
    exit 1
fi
# KEZ_CALLGRIND_DIR=DIR keeps the four callgrind files there, for callgrind_annotate.
if [ -n "${KEZ_CALLGRIND_DIR:-}" ]; then
    out=$KEZ_CALLGRIND_DIR
    mkdir -p "$out"
else
    out=$(mktemp -d "${TMPDIR:-/tmp}/kez-instructions-XXXXXX")
    trap 'rm -rf "$out"' EXIT
fi

# One run in the background: bytes into $out/MODE.BOARDS.bytes, counts into $out/MODE.BOARDS.out.
run() {
    python3 "$here/listing_run.py" "$1" "$2" -- valgrind --tool=callgrind \
        --callgrind-out-file="$out/$1.$2.out" --log-file="$out/$1.$2.log" \
        >"$out/$1.$2.bytes" 2>"$out/$1.$2.err" || {
        echo "instructions.sh: the $1 run of $2 boards failed:" >&2
        cat "$out/$1.$2.err" "$out/$1.$2.log" >&2
        return 1
    }
}

echo "door: ${KEZBOARD:-build/kezboard}; callgrind on $small and $large boards, telnet and local (in parallel)"
pids=""
for mode in telnet local; do
    for boards in "$small" "$large"; do
        run "$mode" "$boards" &
        pids="$pids $!"
    done
done
failed=0
for pid in $pids; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1

total() { sed -n 's/^totals: *//p' "$out/$1.$2.out"; }
bytes() { sed -n 's/^bytes //p' "$out/telnet.$1.bytes"; }
bytes_small=$(bytes "$small")
bytes_large=$(bytes "$large")

report() {  # MODE GOAL LABEL
    awk -v i1="$(total "$1" "$small")" -v i2="$(total "$1" "$large")" \
        -v b1="$bytes_small" -v b2="$bytes_large" -v goal="$2" -v label="$3" 'BEGIN {
        per = (i2 - i1) / (b2 - b1)
        printf "%-44s %-20s goal <= %d: %-7s | %.0f - %.0f instructions over %d - %d bytes\n",
            label, sprintf("%.1f instr/byte", per), goal, (per <= goal ? "met" : "NOT MET"),
            i2, i1, b2, b1
    }'
}
report telnet 120 "telnet listing, whole path"
report local 70 "headless local listing"

top() {  # MODE: the largest own shares of the large run
    echo "largest own shares, $1 run of $large boards:"
    callgrind_annotate "$out/$1.$large.out" 2>/dev/null |
        sed -n '/file:function/,$p' | sed -n '3,10p' |
        sed -e 's/ \[[^]]*\]$//' -e 's/???://' -e 's/^/    /'
}
top telnet
top local

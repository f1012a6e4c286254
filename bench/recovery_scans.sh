#!/bin/sh
# Times the Advanced and the Deep scan (ostdump --mode advanced --tree and
# ostdump --mode deep --tree, which reads every carved heap's summary) on a
# generated store, each as a ratio to reading the whole file once
# (dd bs=4M into /dev/null) with the file in the page cache, and reports
# each run's peak memory as a share of the store's size.
#
#   recovery_scans.sh MKSTORE OSTDUMP [MESSAGES] [WORKDIR]
set -eu
mkstore=$1
ostdump=$2
messages=${3:-200000}
work=${4:-$(mktemp -d "${TMPDIR:-/tmp}/ostr-bench-XXXXXX")}
mkdir -p "$work"
store="$work/bulk-$messages.pst"

[ -f "$store" ] || "$mkstore" --messages "$messages" "$store" >/dev/null
size=$(stat -L -c %s "$store")
cat "$store" >/dev/null

now() { date +%s.%N; }
# run LABEL COMMAND...: prints "seconds peak-kilobytes"
run() {
    label=$1
    shift
    start=$(now)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/err" || echo "note: $label failed: $(cat "$work/err")" >&2
    end=$(now)
    awk -v a="$start" -v b="$end" -v r="$(cat "$work/rss")" 'BEGIN { printf "%.3f %d", b - a, r }'
}

read_s=$(run "read" dd if="$store" of=/dev/null bs=4M)
adv=$(run "advanced" "$ostdump" --mode advanced --file-type 2 --encoding 0 --tree "$store")
deep=$(run "deep" "$ostdump" --mode deep --file-type 2 --encoding 0 --tree "$store")
items=$("$ostdump" --mode deep --file-type 2 --encoding 0 --items "$store" | grep -c '^item' || true)

printf 'store: %s messages, %s bytes; Deep lists %s items\n' "$messages" "$size" "$items"
printf '%-34s %10s %12s %14s\n' "run" "seconds" "x dd read" "peak memory"
line() {
    set -- "$1" $2
    awk -v l="$1" -v s="$2" -v r="$3" -v base="${read_s%% *}" -v size="$size" \
        'BEGIN { printf "%-34s %10.2f %12.1f %8.0f MiB (%.1f%% of the store)\n", l, s, s / base, r / 1024, r * 102400 / size }'
}
line "dd bs=4M (the store read once)" "$read_s"
line "ostdump --mode advanced --tree" "$adv"
line "ostdump --mode deep --tree" "$deep"

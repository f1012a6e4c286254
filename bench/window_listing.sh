#!/bin/sh
# The window against the core on a generated store, as ratios in one run:
# Open in the window (offscreen, Standard) against `ostdump --tree`, a click
# on the largest folder until all its rows are shown against the listing of
# that folder as ostdump --items makes it (timed inside the window bench, on
# the same reader) and against ostdump's share for it (the time of
# `ostdump --tree --items` less `ostdump --tree`, times the folder's share of
# the listed items), and `ostdump --tree --items` against reading the store
# once with dd (bs=4M, warm cache). Each command runs RUNS times (default 3)
# in turn; the median counts. Peak memory (GNU time) as a share of the
# store's size. A window listing still running after LIMIT seconds (default
# 3600) is stopped there and shows as "LIMIT+" with the rows shown by then.
#
#   window_listing.sh MKSTORE OSTDUMP WINDOW_LISTING [MESSAGES] [WORKDIR]
# STORE=path uses that store instead of making one in WORKDIR.
set -eu
mkstore=$1
ostdump=$2
window=$3
messages=${4:-200000}
work=${5:-$(mktemp -d "${TMPDIR:-/tmp}/ostr-bench-XXXXXX")}
runs=${RUNS:-3}
OSTR_BENCH_LIMIT=${LIMIT:-3600}
export OSTR_BENCH_LIMIT
mkdir -p "$work"
store=${STORE:-$work/bulk.pst}
[ -f "$store" ] || "$mkstore" --messages "$messages" "$store" >/dev/null
cat "$store" >/dev/null
size=$(stat -L -c %s "$store")

now() { date +%s.%N; }
# timed NAME COMMAND...: appends "SECONDS PEAK_KB" to $work/NAME.runs; the
# command's output goes to $work/NAME.out.
timed() {
    name=$1
    shift
    start=$(now)
    /usr/bin/time -f %M -o "$work/peak" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
        echo "note: $name exited with $?" >&2
    end=$(now)
    awk -v a="$start" -v b="$end" -v p="$(tail -n 1 "$work/peak")" 'BEGIN { printf "%.3f %s\n", b - a, p }' \
        >>"$work/$name.runs"
}
median() { sort -n "$1" | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }
field() { awk -F '\t' -v k="$2" '$1 == k { print $2 }' "$1"; }

rm -f "$work"/*.runs "$work"/window.values
i=0
while [ "$i" -lt "$runs" ]; do
    timed dd dd if="$store" of=/dev/null bs=4M
    timed tree "$ostdump" --tree "$store"
    timed items "$ostdump" --tree --items "$store"
    timed window "$window" "$store"
    printf '%s %s %s %s\n' "$(field "$work/window.out" open_s)" "$(field "$work/window.out" click_s)" \
        "$(field "$work/window.out" core_list_s)" "$(tail -n 1 "$work/window.runs" | cut -d' ' -f2)" \
        >>"$work/window.values"
    i=$((i + 1))
done
folder=$(field "$work/window.out" folder)
rows=$(field "$work/window.out" rows)
core_rows=$(field "$work/window.out" core_rows)
listed=$(grep -c '^item' "$work/items.out" || true)
col() { awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }
dd_s=$(median "$work/dd.runs" | cut -d' ' -f1)
tree_m=$(median "$work/tree.runs")
items_m=$(median "$work/items.runs")
open_s=$(col "$work/window.values" 1)
click_s=$(col "$work/window.values" 2)
core_s=$(col "$work/window.values" 3)
window_peak=$(col "$work/window.values" 4)

printf 'store: %s bytes; cores: %s; median of %s runs\n' "$size" "$(nproc)" "$runs"
printf 'largest folder: %s, %s rows in the window, %s in the core listing; %s items listed in all\n' \
    "$folder" "$rows" "$core_rows" "$listed"
awk -v dd="$dd_s" -v tree="${tree_m%% *}" -v treep="${tree_m##* }" -v items="${items_m%% *}" \
    -v itemsp="${items_m##* }" -v open="$open_s" -v click="$click_s" -v core="$core_s" -v wp="$window_peak" \
    -v rows="$core_rows" -v listed="$listed" -v size="$size" 'BEGIN {
    share = (listed > 0) ? (items - tree) * rows / listed : 0
    printf "%-44s %9s %9s\n", "run", "seconds", "peak MB"
    printf "%-44s %9.3f\n", "dd bs=4M (warm cache)", dd
    printf "%-44s %9.3f %9.0f\n", "ostdump --tree", tree, treep / 1024
    printf "%-44s %9.3f %9.0f\n", "ostdump --tree --items", items, itemsp / 1024
    printf "%-44s %9.3f\n", "core listing of the folder (as --items)", core
    printf "%-44s %9.3f\n", "ostdump --items share of the folder", share
    printf "%-44s %9.3f\n", "window: Open", open
    plus = (click ~ /\+$/) ? "+" : ""
    printf "%-44s %9s %9.0f\n", "window: click until all rows shown", click, wp / 1024
    printf "ratios: Open / ostdump --tree %.2f (target 2); click / core listing %.2f%s (target 2);\n", open / tree, click / core, plus
    printf "        click / ostdump --items share %.2f%s; ostdump --tree --items / dd %.2f (target 5, goal 3)\n", \
        (share > 0 ? click / share : 0), plus, items / dd
    printf "peak memory / store: window %.1f%%, ostdump --tree --items %.1f%% (target 10%%)\n", \
        wp * 1024 * 100 / size, itemsp * 1024 * 100 / size
}'

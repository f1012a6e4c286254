#!/bin/sh
# Times the Standard open and the folder tree with every folder's listing
# (ostdump, and ostdump --tree --items) on a generated store against the
# machine itself: reading the whole store once with dd (bs=4M, into
# /dev/null). The store is read once beforehand so that every run finds it in
# the page cache; each command runs RUNS times (default 3) in turn with dd and
# the best time counts. Peak memory (the largest resident set, from GNU time)
# is given as a share of the store's size. Two independent readers exporting
# the same store (pst-utils' readpst, pff-tools' pffexport -m items) are timed
# once beside them when READERS=1 (the default), each stopped after LIMIT
# seconds (default 3600).
#
#   tree_listing.sh MKSTORE OSTDUMP [MESSAGES] [WORKDIR]
set -eu
mkstore=$1
ostdump=$2
messages=${3:-200000}
work=${4:-$(mktemp -d "${TMPDIR:-/tmp}/ostr-bench-XXXXXX")}
limit=${LIMIT:-3600}
runs=${RUNS:-3}
readers=${READERS:-1}
mkdir -p "$work"
store="$work/bulk.pst"

[ -f "$store" ] || "$mkstore" --messages "$messages" "$store" >/dev/null
cat "$store" >/dev/null
size=$(stat -L -c %s "$store")
gnutime=/usr/bin/time
[ -x "$gnutime" ] || gnutime=""

now() { date +%s.%N; }
# run_once COMMAND...: "SECONDS PEAK_KB" of one run ("-" for an unknown
# peak); seconds get a "+" when the run was stopped at the limit.
run_once() {
    start=$(now)
    rc=0
    if [ -n "$gnutime" ]; then
        timeout "$limit" "$gnutime" -f %M -o "$work/peak" "$@" >/dev/null 2>&1 || rc=$?
    else
        timeout "$limit" "$@" >/dev/null 2>&1 || rc=$?
    fi
    end=$(now)
    mark=""
    [ "$rc" = 124 ] && mark="+"
    [ "$rc" != 0 ] && [ "$rc" != 124 ] && echo "note: $1 exited with $rc" >&2
    peak=-
    [ -n "$gnutime" ] && [ -s "$work/peak" ] && peak=$(tail -n 1 "$work/peak")
    awk -v a="$start" -v b="$end" -v m="$mark" -v p="$peak" 'BEGIN { printf "%.3f%s %s\n", b - a, m, p }'
}
best() { sort -n | head -n 1; }

dd_runs=""
open_runs=""
tree_runs=""
i=0
while [ "$i" -lt "$runs" ]; do
    dd_runs="$dd_runs$(run_once dd if="$store" of=/dev/null bs=4M)
"
    open_runs="$open_runs$(run_once "$ostdump" "$store")
"
    tree_runs="$tree_runs$(run_once "$ostdump" --tree --items "$store")
"
    i=$((i + 1))
done
dd_best=$(printf '%s' "$dd_runs" | best)
open_best=$(printf '%s' "$open_runs" | best)
tree_best=$(printf '%s' "$tree_runs" | best)
items=$("$ostdump" --tree --items "$store" | grep -c '^item' || true)

rp_best="- -"
pff_best="- -"
if [ "$readers" = 1 ] && command -v readpst >/dev/null; then
    rm -rf "$work/readpst"
    mkdir -p "$work/readpst"
    rp_best=$(run_once readpst -q -o "$work/readpst" "$store")
    rm -rf "$work/readpst"
fi
if [ "$readers" = 1 ] && command -v pffexport >/dev/null; then
    rm -rf "$work/pff.export" "$work/pff.export.log"
    pff_best=$(run_once pffexport -q -m items -t "$work/pff" "$store")
    rm -rf "$work/pff.export" "$work/pff.export.log"
fi

dd_s=${dd_best%% *}
# row LABEL "SECONDS PEAK_KB"
row() {
    awk -v label="$1" -v t="${2%% *}" -v p="${2##* }" -v dd="$dd_s" -v size="$size" 'BEGIN {
        ratio = "-"; if (t != "-") ratio = sprintf("%.1f%s", t / dd, (t ~ /\+$/ ? "+" : ""))
        mb = "-"; share = "-"
        if (p != "-") { mb = sprintf("%.0f", p / 1024); share = sprintf("%.1f%%", p * 1024 * 100 / size) }
        printf "%-28s %10s %8s %9s %11s\n", label, t, ratio, mb, share
    }'
}
printf 'store: %s messages, %s bytes; items listed: %s; cores: %s; best of %s runs\n' \
    "$messages" "$size" "$items" "$(nproc)" "$runs"
printf '%-28s %10s %8s %9s %11s\n' "run" "seconds" "x dd" "peak MB" "peak/store"
row "dd bs=4M (warm cache)" "$dd_best"
row "ostdump (Standard open)" "$open_best"
row "ostdump --tree --items" "$tree_best"
row "readpst (mbox export)" "$rp_best"
row "pffexport -m items" "$pff_best"

#!/bin/sh
# Times the Standard open and the folder tree with every folder's listing
# (ostdump, and ostdump --tree --items) on a generated store, beside two
# independent readers exporting the same store: pst-utils' readpst and
# pff-tools' pffexport (items). The store is read once beforehand so that
# every run finds it in the page cache; each command then runs once, stopped
# after LIMIT seconds (default 3600).
#
#   tree_listing.sh MKSTORE OSTDUMP [MESSAGES] [WORKDIR]
set -eu
mkstore=$1
ostdump=$2
messages=${3:-200000}
work=${4:-$(mktemp -d "${TMPDIR:-/tmp}/ostr-bench-XXXXXX")}
limit=${LIMIT:-3600}
mkdir -p "$work"
store="$work/bulk.pst"

[ -f "$store" ] || "$mkstore" --messages "$messages" "$store" >/dev/null
cat "$store" >/dev/null

now() { date +%s.%N; }
# time_of LABEL COMMAND...: seconds taken, with "+" when stopped at the limit.
time_of() {
    label=$1
    shift
    start=$(now)
    rc=0
    timeout "$limit" "$@" >/dev/null 2>&1 || rc=$?
    end=$(now)
    mark=""
    [ "$rc" = 124 ] && mark="+"
    [ "$rc" != 0 ] && [ "$rc" != 124 ] && echo "note: $label exited with $rc" >&2
    awk -v a="$start" -v b="$end" -v m="$mark" 'BEGIN { printf "%.2f%s", b - a, m }'
}

open_s=$(time_of "open" "$ostdump" "$store")
tree_s=$(time_of "tree" "$ostdump" --tree --items "$store")
items=$("$ostdump" --tree --items "$store" | grep -c '^item' || true)

rp_s=-
if command -v readpst >/dev/null; then
    rm -rf "$work/readpst"
    mkdir -p "$work/readpst"
    rp_s=$(time_of "readpst" readpst -q -o "$work/readpst" "$store")
    rm -rf "$work/readpst"
fi
pff_s=-
if command -v pffexport >/dev/null; then
    rm -rf "$work/pff.export" "$work/pff.export.log"
    pff_s=$(time_of "pffexport" pffexport -q -m items -t "$work/pff" "$store")
    rm -rf "$work/pff.export" "$work/pff.export.log"
fi

ratio() { [ "$2" = - ] && echo - || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f%s", b / a, (b ~ /\+$/ ? "+" : "") }'; }
printf 'store: %s messages, %s bytes; items listed: %s\n' "$messages" "$(stat -c %s "$store")" "$items"
printf '%-28s %10s %18s\n' "run" "seconds" "x ostdump --tree"
printf '%-28s %10s %18s\n' "ostdump (Standard open)" "$open_s" "$(ratio "$tree_s" "$open_s")"
printf '%-28s %10s %18s\n' "ostdump --tree --items" "$tree_s" "1.0"
printf '%-28s %10s %18s\n' "readpst (mbox export)" "$rp_s" "$(ratio "$tree_s" "$rp_s")"
printf '%-28s %10s %18s\n' "pffexport -m items" "$pff_s" "$(ratio "$tree_s" "$pff_s")"

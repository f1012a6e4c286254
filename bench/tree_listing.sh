#!/bin/sh
# Times the Standard open and the folder tree with every folder's listing
# (ostdump, and ostdump --tree --items) on a generated store, beside two
# independent readers exporting the same store: pff-tools' pffexport (items)
# and pst-utils' readpst. Warm cache: each command runs once untimed first.
#
#   tree_listing.sh MKSTORE OSTDUMP [MESSAGES] [WORKDIR]
set -eu
mkstore=$1
ostdump=$2
messages=${3:-200000}
work=${4:-$(mktemp -d "${TMPDIR:-/tmp}/ostr-bench-XXXXXX")}
mkdir -p "$work"
store="$work/bulk.pst"

[ -f "$store" ] || "$mkstore" --messages "$messages" "$store" >/dev/null

now() { date +%s.%N; }
# time_of LABEL COMMAND...: seconds of the second run.
time_of() {
    label=$1
    shift
    "$@" >/dev/null 2>&1 || true
    start=$(now)
    "$@" >/dev/null 2>&1 || echo "note: $label exited with an error" >&2
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

open_s=$(time_of "open" "$ostdump" "$store")
tree_s=$(time_of "tree" "$ostdump" --tree --items "$store")
items=$("$ostdump" --tree --items "$store" | grep -c '^item' || true)

pff_s=-
if command -v pffexport >/dev/null; then
    pff() { rm -rf "$work/pff.export" "$work/pff.export.log"; pffexport -q -m items -t "$work/pff" "$store"; }
    pff_s=$(time_of "pffexport" pff)
    rm -rf "$work/pff.export"
fi
rp_s=-
if command -v readpst >/dev/null; then
    rp() { rm -rf "$work/readpst"; mkdir -p "$work/readpst"; readpst -q -o "$work/readpst" "$store"; }
    rp_s=$(time_of "readpst" rp)
    rm -rf "$work/readpst"
fi

ratio() { [ "$2" = - ] && echo - || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b / a }'; }
printf 'store: %s messages, %s bytes; items listed: %s\n' "$messages" "$(stat -c %s "$store")" "$items"
printf '%-28s %10s %18s\n' "run" "seconds" "x ostdump --tree"
printf '%-28s %10.2f %18s\n' "ostdump (Standard open)" "$open_s" "$(ratio "$tree_s" "$open_s")"
printf '%-28s %10.2f %18s\n' "ostdump --tree --items" "$tree_s" "1.0"
[ "$pff_s" = - ] || printf '%-28s %10.2f %18s\n' "pffexport -m items" "$pff_s" "$(ratio "$tree_s" "$pff_s")"
[ "$rp_s" = - ] || printf '%-28s %10.2f %18s\n' "readpst (mbox export)" "$rp_s" "$(ratio "$tree_s" "$rp_s")"

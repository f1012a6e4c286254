#!/bin/sh
# Saves a mail with a 1.1 GiB attachment (a generated store, never kept in
# the repository) as .eml and as .msg with ostdump --save, reports each run's
# peak memory and checks the attachment in each file byte for byte. The
# attachment data goes from the store to the file as it is read, so the peak
# stays far below the data's size; the run fails when it passes LIMIT_KIB
# (300 MB by default) or the data differs.
#
#   large_attachment_save.sh STORE_TOOL OSTDUMP [SIZE] [WORKDIR]
set -eu
store_tool=$1
ostdump=$2
size=${3:-1181116006}
work=${4:-$(mktemp -d "${TMPDIR:-/tmp}/ostr-bench-XXXXXX")}
limit_kib=${LIMIT_KIB:-292968}
here=$(dirname "$0")
mkdir -p "$work"
store="$work/large-$size.pst"
[ -f "$store" ] || "$store_tool" "$store" "$size"

status=0
for format in eml msg; do
    out="$work/out-$format"
    rm -rf "$out"
    /usr/bin/time -f %M -o "$work/rss" "$ostdump" --save "$out" --as "$format" "$store" >"$work/lines" 2>"$work/err" ||
        { echo "ostdump --as $format failed: $(cat "$work/err")" >&2; status=1; continue; }
    kib=$(cat "$work/rss")
    file=$(find "$out" -name "A large attachment.$format")
    echo "$format: $(stat -c %s "$file") bytes written, peak memory $kib KiB (limit $limit_kib KiB)"
    [ "$kib" -le "$limit_kib" ] || { echo "$format: peak memory over the limit" >&2; status=1; }
    python3 "$here/large_attachment_check.py" "$format" "$file" "$size" || status=1
    ! grep -q . "$work/err" || { echo "$format notes: $(cat "$work/err")"; }
done
exit $status

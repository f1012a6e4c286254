"""Compares the named values of items as the store holds them, read by
python3-pypff (each message's own properties numbered 0x8000 and up), with
those of the .msg files written from them (the message's properties
numbered 0x8000 and up, read with olefile), value by value: the type and,
for single values, the value.

usage: msg_named_yardstick.py STORE NODE_ID=FILE.msg ...

Prints one line per difference, "missing NODE_ID TYPE VALUE" for a value of
the store the file lacks and "extra NODE_ID TYPE VALUE" for one the store
does not hold, and "checked NODE_ID COUNT" per item; exit status 0.
"""
import collections
import struct
import sys

import olefile
import pypff

FIXED = {0x0002: 2, 0x0003: 4, 0x0004: 4, 0x0005: 8, 0x0006: 8, 0x0007: 8, 0x000A: 4, 0x000B: 1,
         0x0014: 8, 0x0040: 8}


def value_text(ptype, data):
    """A value in one form for both readers; multi-valued ones by type only."""
    data = data or b""
    if ptype in FIXED:
        width = FIXED[ptype]
        number = int.from_bytes(data[:width].ljust(width, b"\0"), "little")
        return str(int(number != 0)) if ptype == 0x000B else str(number)
    if ptype == 0x001F:
        text = data.decode("utf-16-le", errors="replace")
        return text.split("\0", 1)[0]
    if ptype == 0x001E:
        return data.split(b"\0", 1)[0].hex()
    if ptype & 0x1000:
        return "*"
    return data.hex()


def store_values(store, nid):
    item = store.get_message_by_identifier(nid) if hasattr(store, "get_message_by_identifier") else None
    if item is None:
        item = find(store.root_folder, nid)
    out = collections.Counter()
    for entry in item.get_record_set(0).entries:
        if entry.entry_type >= 0x8000 and entry.value_type != 0x000D:
            out[(entry.value_type, value_text(entry.value_type, entry.data))] += 1
    return out


def find(folder, nid):
    for message in folder.sub_messages:
        if message.identifier == nid:
            return message
    for sub in folder.sub_folders:
        found = find(sub, nid)
        if found is not None:
            return found
    return None


def msg_values(path):
    ole = olefile.OleFileIO(path)
    data = ole.openstream("__properties_version1.0").read()
    out = collections.Counter()
    for off in range(32, len(data) - 15, 16):
        tag, _flags, fixed = struct.unpack_from("<IIQ", data, off)
        pid, ptype = tag >> 16, tag & 0xFFFF
        if pid < 0x8000:
            continue
        if ptype in FIXED:
            raw = fixed.to_bytes(8, "little")
        else:
            name = f"__substg1.0_{tag:08X}"
            raw = ole.openstream(name).read() if ole.exists(name) else b""
        out[(ptype, value_text(ptype, raw))] += 1
    return out


def main():
    store = pypff.file()
    store.open(sys.argv[1])
    for pair in sys.argv[2:]:
        nid, path = pair.split("=", 1)
        want, got = store_values(store, int(nid)), msg_values(path)
        for (ptype, value), n in sorted((want - got).items()):
            print(f"missing\t{nid}\t{ptype:04X}\t{value}\t{n}")
        for (ptype, value), n in sorted((got - want).items()):
            print(f"extra\t{nid}\t{ptype:04X}\t{value}\t{n}")
        print(f"checked\t{nid}\t{sum(want.values())}")


main()

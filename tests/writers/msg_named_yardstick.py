"""Compares the named values of items as the store holds them, read by
python3-pypff (each message's own properties whose id the store's
name-to-id map names), with
those of the .msg files written from them (the message's properties
numbered 0x8000 and up, read with olefile), value by value: the type and,
for single values, the value.

usage: msg_named_yardstick.py STORE NODE_ID=FILE.msg ...

Prints one line per difference, "missing NODE_ID TYPE VALUE" for a value of
the store the file lacks and "extra NODE_ID TYPE VALUE" for one the store
does not hold, "checked NODE_ID COUNT" per item and "unread NODE_ID" for
an item pypff cannot read; exit status 0.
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


def named_ids(store):
    """The ids the store's name-to-id map names, each to its name: 0x8000
    plus each entry's property index, from the map's entry stream (property
    0x0003), to the entry's set and kind and its number or string offset."""
    ids = {}
    for entry in store.name_to_id_map.get_record_set(0).entries:
        if entry.entry_type == 0x0003 and entry.data:
            for off in range(0, len(entry.data) - 7, 8):
                ident, guid_and_kind, index = struct.unpack_from("<IHH", entry.data, off)
                ids[0x8000 + index] = (guid_and_kind, ident)
    return ids


def store_values(items, nid, ids):
    """The item's named values: its values whose id the map names (one it
    does not name has no name to go under). None when the reader cannot
    read the item."""
    item = items.get(nid)
    if item is None:
        return None
    out = collections.Counter()
    names = set()
    for entry in item.get_record_set(0).entries:
        # A store may name several ids alike; a file holds one value a name.
        if entry.entry_type in ids and entry.value_type != 0x000D and ids[entry.entry_type] not in names:
            names.add(ids[entry.entry_type])
            out[(entry.value_type, value_text(entry.value_type, entry.data))] += 1
    return out


def messages(folder, out, depth=0):
    """The messages below `folder` by node id; those the reader cannot read
    are left out."""
    if depth > 64:
        return out
    for i in range(folder.number_of_sub_messages):
        try:
            message = folder.get_sub_message(i)
            out[message.identifier] = message
        except OSError:
            pass
    for i in range(folder.number_of_sub_folders):
        try:
            messages(folder.get_sub_folder(i), out, depth + 1)
        except OSError:
            pass
    return out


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
    ids = named_ids(store)
    items = messages(store.root_folder, {})
    for pair in sys.argv[2:]:
        nid, path = pair.split("=", 1)
        want, got = store_values(items, int(nid), ids), msg_values(path)
        if want is None:
            print(f"unread\t{nid}")
            continue
        for (ptype, value), n in sorted((want - got).items()):
            print(f"missing\t{nid}\t{ptype:04X}\t{value}\t{n}")
        for (ptype, value), n in sorted((got - want).items()):
            print(f"extra\t{nid}\t{ptype:04X}\t{value}\t{n}")
        print(f"checked\t{nid}\t{sum(want.values())}")


main()

"""Prints the properties of a .msg file's message as olefile reads them,
named properties by their property set and name as the file's
__nameid_version1.0 storage maps them ([MS-OXMSG] "Named Property Mapping
Storage"), so tests compare them with what the store holds:

    prop    TAG                 TYPE    VALUE     a property of 0x0001-0x7FFF
    named   GUID:0xLID          TYPE    VALUE     a numerically named one
    named   GUID:NAME           TYPE    VALUE     a string-named one
    error   TEXT                                  the mapping does not hold

TAG and LID in upper-case hexadecimal, TYPE the property type as four
hexadecimal digits; VALUE is an integer for fixed-size values, UTF-8 text for
strings, hexadecimal bytes for binaries, GUIDs and multi-valued fixed-size
values, for multi-valued binaries the elements' hexadecimal bytes and for
multi-valued strings the elements' texts, joined with ",".

usage: msg_props_dump.py FILE.msg
"""
import struct
import sys
import uuid

import olefile

NAMEID = "__nameid_version1.0/__substg1.0_"
PS_MAPI = "00020328-0000-0000-c000-000000000046"
PS_PUBLIC_STRINGS = "00020329-0000-0000-c000-000000000046"


def stream(ole, name):
    return ole.openstream(name).read() if ole.exists(name) else None


def names(ole):
    guids = stream(ole, NAMEID + "00020102") or b""
    entries = stream(ole, NAMEID + "00030102") or b""
    strings = stream(ole, NAMEID + "00040102") or b""
    out = {}
    for i in range(len(entries) // 8):
        ident, index_kind = struct.unpack_from("<II", entries, 8 * i)
        kind, guid_index, prop = index_kind & 1, (index_kind >> 1) & 0x7FFF, index_kind >> 16
        if guid_index == 1:
            guid = PS_MAPI
        elif guid_index == 2:
            guid = PS_PUBLIC_STRINGS
        elif 16 * (guid_index - 3) + 16 <= len(guids):
            guid = str(uuid.UUID(bytes_le=guids[16 * (guid_index - 3):16 * (guid_index - 2)]))
        else:
            print(f"error\tentry {i} names GUID {guid_index}")
            continue
        if kind == 0:
            name = f"0x{ident:04X}"
        elif ident + 4 <= len(strings):
            size = struct.unpack_from("<I", strings, ident)[0]
            name = strings[ident + 4:ident + 4 + size].decode("utf-16-le")
        else:
            print(f"error\tentry {i} names a string at {ident}")
            continue
        out[0x8000 + prop] = f"{guid}:{name}"
    return out


def main():
    ole = olefile.OleFileIO(sys.argv[1])
    mapped = names(ole)
    data = stream(ole, "__properties_version1.0")
    for off in range(32, len(data) - 15, 16):
        tag, _flags, fixed = struct.unpack_from("<IIQ", data, off)
        pid, ptype = tag >> 16, tag & 0xFFFF
        raw = stream(ole, f"__substg1.0_{tag:08X}")
        if ptype == 0x001F:
            value = raw.decode("utf-16-le")
        elif ptype == 0x001E:
            value = raw.decode("latin-1")
        elif ptype in (0x0102, 0x0048) or (ptype & 0x1000 and ptype not in (0x101E, 0x101F, 0x1102)):
            value = raw.hex()
        elif ptype == 0x1102:
            count = len(raw) // 8
            value = ",".join((stream(ole, f"__substg1.0_{tag:08X}-{n:08X}") or b"").hex() for n in range(count))
        elif ptype == 0x101F:
            count = len(raw) // 4
            value = ",".join((stream(ole, f"__substg1.0_{tag:08X}-{n:08X}") or b"").decode("utf-16-le").rstrip("\0")
                             for n in range(count))
        elif ptype == 0x000D:
            value = ""
        else:
            value = str(fixed)
        if pid >= 0x8000:
            if pid not in mapped:
                print(f"error\tproperty 0x{pid:04X} has no name")
                continue
            print(f"named\t{mapped[pid]}\t{ptype:04X}\t{value}")
        else:
            print(f"prop\t{pid:04X}\t{ptype:04X}\t{value}")


main()

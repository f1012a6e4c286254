#!/usr/bin/env python3
"""Checks a saved file's large attachment byte for byte without holding it.

    large_attachment_check.py eml|msg FILE SIZE

The data must be SIZE bytes whose byte i is i % 251 (large_attachment_store).
An .eml's part named large.bin is decoded line by line; a .msg's attachment
data stream is read sector by sector through the compound file's tables.
Prints the SHA-256 of the data found and of the data expected; exits 1 when
they differ.
"""
import binascii
import hashlib
import struct
import sys


def expected(size):
    h = hashlib.sha256()
    run = bytes(range(251)) * 4096
    while size > 0:
        piece = run[: min(size, len(run))]
        h.update(piece)
        size -= len(piece)
    return h.hexdigest()


def eml_data(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        in_header = in_part = in_data = False
        for line in f:
            if line.startswith(b"--"):
                if in_data:
                    break
                in_header, in_part = True, False
                continue
            if in_header:
                if b'name="large.bin"' in line or b"name=large.bin" in line:
                    in_part = True
                if line in (b"\r\n", b"\n"):
                    in_header = False
                    in_data = in_part
                continue
            if in_data:
                h.update(binascii.a2b_base64(line))
    return h.hexdigest()


def msg_data(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        header = f.read(512)
        sector = 1 << struct.unpack_from("<H", header, 0x1E)[0]
        cutoff = struct.unpack_from("<I", header, 0x38)[0]
        first_dir = struct.unpack_from("<I", header, 0x30)[0]
        difat = list(struct.unpack_from("<109I", header, 0x4C))
        next_difat = struct.unpack_from("<I", header, 0x44)[0]

        def read_sector(n):
            f.seek((n + 1) * sector)
            return f.read(sector)

        while next_difat < 0xFFFFFFFA:
            block = read_sector(next_difat)
            entries = struct.unpack("<%dI" % (sector // 4), block)
            difat += entries[:-1]
            next_difat = entries[-1]
        fat = []
        for s in difat:
            if s < 0xFFFFFFFA:
                fat.extend(struct.unpack("<%dI" % (sector // 4), read_sector(s)))

        def chain(start):
            while start < 0xFFFFFFFA:
                yield start
                start = fat[start]

        directory = b"".join(read_sector(s) for s in chain(first_dir))
        found = None
        for at in range(0, len(directory), 128):
            entry = directory[at : at + 128]
            length = struct.unpack_from("<H", entry, 64)[0]
            name = entry[: max(length - 2, 0)].decode("utf-16-le", "replace")
            if name == "__substg1.0_37010102":
                start, size = struct.unpack_from("<IQ", entry, 116)
                found = (start, size & 0xFFFFFFFF if sector == 512 else size)
        if not found or found[1] < cutoff:
            return "no large attachment stream"
        left = found[1]
        for s in chain(found[0]):
            data = read_sector(s)[: min(sector, left)]
            h.update(data)
            left -= len(data)
            if left == 0:
                break
    return h.hexdigest()


def main():
    kind, path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    got = eml_data(path) if kind == "eml" else msg_data(path)
    want = expected(size)
    print(f"{kind}: sha256 {got}, expected {want}")
    return 0 if got == want else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Seeds for context_fuzzer: the heap blocks of unencoded stores.

    make_context_seeds.py OUT_DIR STORE...

Takes every heap block (a property or table context) found in the stores,
which must be written without block encoding (mkstore --encoding none), and
writes it in the fuzzer's input form once for each parser selector.
"""
import hashlib
import os
import struct
import sys

SELECTORS = (0x00, 0x01, 0x02, 0x06, 0x07, 0x12, 0x32)


def heap_blocks(data):
    for at in range(0, len(data) - 8, 2):
        if data[at + 2] != 0xEC or data[at + 3] not in (0xBC, 0x7C):
            continue
        ib_hnpm = struct.unpack_from('<H', data, at)[0]
        if ib_hnpm < 12 or at + ib_hnpm + 4 > len(data):
            continue
        c_alloc = struct.unpack_from('<H', data, at + ib_hnpm)[0]
        end = at + ib_hnpm + 4 + 2 * (c_alloc + 1)
        if c_alloc == 0 or c_alloc > 2048 or end > len(data) or end - at > 8192:
            continue
        yield data[at:end]


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    seen = set()
    for path in sys.argv[2:]:
        with open(path, 'rb') as f:
            data = f.read()
        for block in heap_blocks(data):
            for sel in SELECTORS:
                seed = bytes([sel]) + struct.pack('<H', 0) + block
                name = hashlib.sha1(seed).hexdigest()
                if name not in seen:
                    seen.add(name)
                    with open(os.path.join(out_dir, name), 'wb') as f:
                        f.write(seed)
    print(f'{len(seen)} seeds in {out_dir}')


if __name__ == '__main__':
    main()

"""Reads a serialised message with the standard email package and compares
what it finds with what the message was built from.

usage: email_check.py MESSAGE.eml EXPECTED.json

EXPECTED.json lists the message's parts in walk order. Texts are hex of their
UTF-8 bytes, so no quoting question arises between the two sides:
  {"parts": [{"content_type": "text/plain",
              "headers": [["Subject", "<hex>"]],
              "addresses": [["To", [["<hex name>", "<hex addr-spec>"]]]],
              "filename": "<hex>" | null,
              "payload": "<hex>" | null}]}
Exit status 0 when everything matches and no defect was reported.
"""
import json
import sys
from email import policy
from email.parser import BytesParser


def text(h):
    return bytes.fromhex(h).decode("utf-8")


def main():
    # parsebytes, not parse: parse reads through a text layer that turns
    # CR LF into LF, and the payloads are compared byte for byte.
    with open(sys.argv[1], "rb") as f:
        msg = BytesParser(policy=policy.default).parsebytes(f.read())
    with open(sys.argv[2], encoding="ascii") as f:
        expected = json.load(f)["parts"]

    problems = []
    parts = list(msg.walk())
    if len(parts) != len(expected):
        problems.append(f"{len(parts)} parts, expected {len(expected)}")
    for i, (part, want) in enumerate(zip(parts, expected)):
        where = f"part {i}"
        if part.defects:
            problems.append(f"{where}: defects {part.defects!r}")
        for name, value in part.items():
            if getattr(value, "defects", None):
                problems.append(f"{where}: header {name} defects {value.defects!r}")
        if part.get_content_type() != want["content_type"]:
            problems.append(f"{where}: type {part.get_content_type()!r}, "
                            f"expected {want['content_type']!r}")
        for name, value in want.get("headers", []):
            got = part[name]
            if got is None or str(got) != text(value):
                problems.append(f"{where}: {name} is {str(got)!r}, expected {text(value)!r}")
        for name, addresses in want.get("addresses", []):
            header = part[name]
            got = [(a.display_name, a.addr_spec) for a in header.addresses] if header else None
            want_list = [(text(n), text(a)) for n, a in addresses]
            if got != want_list:
                problems.append(f"{where}: {name} addresses {got!r}, expected {want_list!r}")
        if want.get("filename") is not None and part.get_filename() != text(want["filename"]):
            problems.append(f"{where}: filename {part.get_filename()!r}")
        if want.get("payload") is not None:
            got = part.get_payload(decode=True)
            if got != bytes.fromhex(want["payload"]):
                problems.append(f"{where}: payload {got[:80]!r}... ({len(got)} bytes), expected "
                                f"{bytes.fromhex(want['payload'])[:80]!r}... "
                                f"({len(want['payload']) // 2} bytes)")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

"""Checks saved .msg files: each must open with olefile as a compound file
holding the storages and streams an Outlook message file requires, and
convert with msgconvert into an .eml whose subject, sender, recipients, body
and attachment data are those of the item record it was written from.

usage: msg_check.py MANIFEST.json

MANIFEST.json is the manifest of eml_check.py (Manifest in
eml_expectation.h). Attachment names are not compared: the converter names
parts in its own way. Exit status 0 when everything matches.
"""
import hashlib
import io
import json
import re
import os
import struct
import subprocess
import sys
import tempfile
from email import policy
from email.header import decode_header
from email.parser import BytesParser

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from eml_check import lines, mailboxes, same_address, sha256_of_file, text, transport_from  # noqa: E402

MESSAGE_CLSID = "00020D0B-0000-0000-C000-000000000046"
HEADER_SIZE = {"message": 32, "attached": 24, "recipient": 8, "attachment": 8}
PT_UNICODE, PT_BINARY, PT_OBJECT = 0x001F, 0x0102, 0x000D
FIXED_TYPES = {0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x000A, 0x000B, 0x0014, 0x0040}


def name_crc(data):
    """The CRC-32 a name map files a string name under: the reflected
    0xEDB88320 polynomial started at 0 and not inverted at the end."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    return crc
PROPS = "__properties_version1.0"


class Structure:
    """The storages and streams of one file, checked against [MS-OXMSG]."""

    def __init__(self, path, problems):
        self.path = path
        self.problems = problems
        self.ole = olefile.OleFileIO(path)
        self.entries = {"/".join(e) for e in self.ole.listdir(streams=True, storages=True)}
        self.named_ids = set()

    def fail(self, what):
        self.problems.append(f"{self.path}: {what}")

    def children(self, storage):
        prefix = storage + "/" if storage else ""
        return sorted(e[len(prefix):] for e in self.entries if e.startswith(prefix) and "/" not in e[len(prefix):])

    def check(self):
        if self.ole.root.clsid != MESSAGE_CLSID:
            self.fail(f"root CLSID {self.ole.root.clsid!r}")
        self.storage("", "message")
        self.nameid()

    def properties(self, where):
        """{tag: fixed value or the value stream's bytes} of one object."""
        props = (where + "/" if where else "") + PROPS
        data = self.ole.openstream(props).read() if props in self.entries else b""
        size = HEADER_SIZE["recipient"] if "__recip_" in where.rsplit("/", 1)[-1] else 0
        out = {}
        for off in range(size, len(data) - 15, 16):
            tag, _flags, value = struct.unpack_from("<IIQ", data, off)
            name = (where + "/" if where else "") + f"__substg1.0_{tag:08X}"
            out[tag] = self.ole.openstream(name).read() if name in self.entries else value
        return out

    def string(self, props, pid):
        raw = props.get((pid << 16) | PT_UNICODE)
        return raw.decode("utf-16-le", errors="replace") if isinstance(raw, bytes) else ""

    def message_class(self):
        return self.string(self.properties(""), 0x001A)

    def check_recipients(self, want):
        """The message's recipients as its storages (or, without any, its
        display texts) hold them, against the record's To, CC and BCC."""
        got = {1: [], 2: [], 3: []}
        root = self.properties("")
        recips = [c for c in self.children("") if c.startswith("__recip_version1.0_#")]
        for r in recips:
            props = self.properties(r)
            kind = props.get((0x0C15 << 16) | 0x0003, 0) & 0x7FFFFFFF  # without MAPI_SUBMITTED
            name = self.string(props, 0x3001)
            addresses = [a for a in (self.string(props, 0x39FE), self.string(props, 0x3003)) if a]
            if kind in got and (name.strip() or any(a.strip() for a in addresses)):
                got[kind].append((name, addresses))
        if not recips:
            for kind, pid in ((1, 0x0E04), (2, 0x0E03), (3, 0x0E02)):
                got[kind] = [(n, []) for n in self.string(root, pid).split(";") if n.strip()]
        for kind, key in ((1, "to"), (2, "cc"), (3, "bcc")):
            wanted = [(one_line(text(w["name"])), sorted(text(a) for a in w["addresses"])) for w in want[key]]
            have = [(name if recips else one_line(name), sorted(a)) for name, a in got[kind]]
            if recips:
                wanted = [(n, sorted(set(a))) for n, a in wanted]
                have = [(n, sorted(set(a))) for n, a in have]
            else:
                wanted = [(n.strip(), []) for n, _ in wanted]
                have = [(n.strip(), []) for n, _ in have]
            if have != wanted:
                self.fail(f"{key} recipients in the file {have!r}, expected {wanted!r}")

    def storage(self, where, kind):
        at = where or "root"
        props = (where + "/" if where else "") + PROPS
        if props not in self.entries:
            self.fail(f"{at}: no {PROPS}")
            return
        data = self.ole.openstream(props).read()
        size = HEADER_SIZE[kind]
        if len(data) < size or (len(data) - size) % 16:
            self.fail(f"{at}: property stream of {len(data)} bytes after a {size}-byte header")
            return
        listed = set()
        # An OLE attachment (method 6) holds the object's own storage, no message.
        ole_object = kind == "attachment" and any(
            struct.unpack_from("<IIQ", data, off)[0::2] == ((0x3705 << 16) | 0x0003, 6)
            for off in range(size, len(data) - 15, 16))
        for off in range(size, len(data), 16):
            tag, _flags, value = struct.unpack_from("<IIQ", data, off)
            pid, ptype = tag >> 16, tag & 0xFFFF
            if pid >= 0x8000:
                self.named_ids.add(pid)
            name = f"__substg1.0_{tag:08X}"
            full = (where + "/" if where else "") + name
            if ptype in FIXED_TYPES:
                continue
            listed.add(name)
            if ptype in (0x101E, 0x101F, 0x1102):
                # A variable-length multi-valued property: a stream of the
                # elements' lengths, whose size the entry gives, and a stream
                # per element named after it with "-" and the element's index.
                width = 8 if ptype == 0x1102 else 4
                size_of = self.ole.get_size(full) if full in self.entries else 0
                if (value & 0xFFFFFFFF) != size_of or size_of % width:
                    self.fail(f"{at}: {name} declares {value & 0xFFFFFFFF} bytes of lengths, its stream holds {size_of}")
                for n in range(size_of // width):
                    element = f"{name}-{n:08X}"
                    listed.add(element)
                    if (where + "/" if where else "") + element not in self.entries:
                        self.fail(f"{at}: no stream {element}")
            if ptype == PT_OBJECT:
                if full not in self.entries or self.ole.get_type(full) != olefile.STGTY_STORAGE:
                    self.fail(f"{at}: no storage {name}")
                elif not ole_object:
                    self.storage(full, "attached")
                continue
            if full not in self.entries or self.ole.get_type(full) != olefile.STGTY_STREAM:
                self.fail(f"{at}: no stream {name}")
                continue
            stream = self.ole.get_size(full)
            declared = value & 0xFFFFFFFF
            want = stream + 2 if ptype == PT_UNICODE else stream
            if ptype in (PT_UNICODE, PT_BINARY) and declared != want:
                self.fail(f"{at}: {name} declares {declared} bytes, its stream holds {stream}")
            if ptype == PT_UNICODE:
                raw = self.ole.openstream(full).read()
                if len(raw) % 2 or b"\0\0" in [raw[i:i + 2] for i in range(0, len(raw), 2)]:
                    self.fail(f"{at}: {name} is no UTF-16 text without a terminator")
        for child in self.children(where):
            if child.startswith("__substg1.0_") and child not in listed:
                self.fail(f"{at}: stream {child} has no property entry")
        if kind in ("message", "attached"):
            next_recip, next_attach, n_recip, n_attach = struct.unpack_from("<IIII", data, 8)
            recips = [c for c in self.children(where) if c.startswith("__recip_version1.0_#")]
            attachs = [c for c in self.children(where) if c.startswith("__attach_version1.0_#")]
            if recips != [f"__recip_version1.0_#{i:08X}" for i in range(n_recip)]:
                self.fail(f"{at}: recipient storages {recips} for a count of {n_recip}")
            if attachs != [f"__attach_version1.0_#{i:08X}" for i in range(n_attach)]:
                self.fail(f"{at}: attachment storages {attachs} for a count of {n_attach}")
            if next_recip < n_recip or next_attach < n_attach:
                self.fail(f"{at}: next ids {next_recip}, {next_attach} below the counts")
            for r in recips:
                self.storage((where + "/" if where else "") + r, "recipient")
            for a in attachs:
                self.storage((where + "/" if where else "") + a, "attachment")
            if kind == "message" and "__substg1.0_001A001F" not in self.children(where):
                self.fail(f"{at}: no message class")
        if kind == "attached" and "__nameid_version1.0" in self.children(where):
            self.fail(f"{at}: an attached message with a named-property mapping of its own")

    def nameid(self):
        base = "__nameid_version1.0"
        streams = {n: base + "/__substg1.0_" + n for n in ("00020102", "00030102", "00040102")}
        for name in streams.values():
            if name not in self.entries:
                self.fail(f"no {name}")
                return
        guids = self.ole.openstream(streams["00020102"]).read()
        entries = self.ole.openstream(streams["00030102"]).read()
        strings = self.ole.openstream(streams["00040102"]).read()
        if len(guids) % 16 or len(entries) % 8 or len(strings) % 4:
            self.fail(f"named-property streams of {len(guids)}, {len(entries)} and {len(strings)} bytes")
            return
        buckets = {}
        for i in range(len(entries) // 8):
            ident, index_kind = struct.unpack_from("<II", entries, 8 * i)
            kind, guid, prop = index_kind & 1, (index_kind >> 1) & 0x7FFF, index_kind >> 16
            if prop != i:
                self.fail(f"named property {i} has the property index {prop}")
            if guid < 1 or guid > 2 + len(guids) // 16:
                self.fail(f"named property {i} has the GUID index {guid}")
            if kind == 1:
                # A string name: the entry gives its place in the string
                # stream (its length, then the UTF-16LE text), the bucket
                # files it under the text's CRC.
                if ident % 4 or ident + 4 > len(strings):
                    self.fail(f"named property {i} names a string at {ident}")
                    continue
                size = struct.unpack_from("<I", strings, ident)[0]
                if size == 0 or size % 2 or ident + 4 + size > len(strings):
                    self.fail(f"named property {i} names a string of {size} bytes at {ident}")
                    continue
                ident = name_crc(strings[ident + 4:ident + 4 + size])
            bucket = 0x1000 + ((ident ^ ((guid << 1) | kind)) % 0x1F)
            buckets.setdefault(bucket, b"")
            buckets[bucket] += struct.pack("<II", ident, index_kind)
        for bucket, want in buckets.items():
            name = f"{base}/__substg1.0_{bucket:04X}0102"
            got = self.ole.openstream(name).read() if name in self.entries else None
            if got != want:
                self.fail(f"lookup stream {name} holds {got!r}, expected {want!r}")
        for pid in sorted(self.named_ids):
            if pid - 0x8000 >= len(entries) // 8:
                self.fail(f"property 0x{pid:04X} has no named-property entry")


def one_line(s):
    """A one-line text as the writer stores it: controls become spaces."""
    return re.sub(r"[\x00-\x1f\x7f]", " ", s)


def raw_header(msg, name):
    """A header's value as msgconvert wrote it: unfolded, its bytes read as
    UTF-8, else as Latin-1. None when there is no such header."""
    for key, value in msg.raw_items():
        if key.lower() == name.lower():
            raw = value.encode("ascii", "surrogateescape").replace(b"\r\n", b"").replace(b"\n", b"")
            try:
                return raw.decode("utf-8")
            except UnicodeDecodeError:
                return raw.decode("latin-1")
    return None


def decoded_words(value):
    """A header value with its RFC 2047 encoded words decoded; text labelled
    GB2312 is read as its GB18030 superset, as mail programs read it."""
    out = []
    for chunk, charset in decode_header(value):
        if isinstance(chunk, str):
            out.append(chunk)
            continue
        charset = (charset or "ascii").lower()
        charset = "gb18030" if charset in ("gb2312", "gbk") else charset
        out.append(chunk.decode(charset, errors="replace"))
    return "".join(out)


def mailbox_pattern(want):
    """A regular expression for one mailbox as msgconvert writes it from the
    file's properties: "name <address>", the name alone when there is no
    address, the address alone (or in brackets) when there is no name or the
    name is the address."""
    name = one_line(text(want["name"])).strip(" ")
    addresses = [text(a) for a in want["addresses"]]
    address = "(?:" + "|".join(re.escape(a) for a in addresses) + ")"
    forms = []
    if name and not any("@" in a for a in addresses):
        # No Internet address in the record (none, or an X.500 one): the
        # converter shows whichever address it finds, or none.
        forms.append(re.escape(name) + "(?: <[^<>]*>)?")
    elif name:
        forms.append(re.escape(name) + " <" + address + ">")
    if addresses and (not name or name in addresses):
        forms += ["<" + address + ">", address]
    return "(?:" + "|".join(forms) + ")"


def same_mailbox(got, want):
    """A mailbox parsed from the original headers msgconvert copies: what it
    shows is the record's name or address, and an address the record has
    is kept."""
    name, address = (one_line(got[0]).strip(" "), got[1])
    want_name = one_line(text(want["name"])).strip(" ")
    want_addresses = {text(a) for a in want["addresses"]}
    shown = {x for x in (name, address) if x}
    allowed = ({want_name} | want_addresses) - {""}
    if not any("@" in a for a in want_addresses):
        return name == want_name if want_name else bool(shown)
    if not shown or not shown <= allowed:
        return False
    return bool(address)


def same_mailboxes(msg, field, value, want_list):
    pattern = ", ".join(mailbox_pattern(w) for w in want_list)
    if value is not None and any(re.fullmatch(pattern, v.strip(" ")) for v in (value, decoded_words(value))):
        return True
    try:
        got = mailboxes(msg[field]) if msg[field] is not None else []
    except Exception:  # not an address list the email package can read
        return False
    return len(got) == len(want_list) and all(same_mailbox(g, w) for g, w in zip(got, want_list))


def body_parts(msg):
    """The inline text parts of a converted message and its attachments, in order."""
    inline, attachments = {}, []
    stack = [msg]
    order = []
    while stack:
        part = stack.pop(0)
        if part.get_content_maintype() == "multipart":
            stack[0:0] = list(part.iter_parts())
            continue
        order.append(part)
    for part in order:
        if part.get_content_disposition() == "attachment" or part.get_content_type() == "message/rfc822":
            attachments.append(part)
        else:
            inline.setdefault(part.get_content_type(), part)
    return inline, attachments


def decoded_text(part):
    payload = part.get_payload(decode=True) or b""
    charset = part.get_content_charset() or "utf-8"
    return payload.decode(charset, errors="replace")


def sent_by_headers(msg, want):
    """msgconvert copies the From of the transport headers a received mail
    keeps: a From whose addresses are those is the sender's."""
    sent = [same_address(a) for a in transport_from(text(want.get("headers", "")))]
    try:
        got = mailboxes(msg["From"]) if msg["From"] is not None else []
    except Exception:  # not an address list the email package can read
        return False
    return bool(sent) and bool(got) and all(same_address(a) in sent for _, a in got)


def check_item(where, msg, want, problems, raw_8bit, report=False):
    # msgconvert writes header values as they are (raw UTF-8 or Latin-1,
    # names unquoted), so they are compared as text, not parsed as address
    # lists.
    subject = raw_header(msg, "Subject")
    want_subject = one_line(text(want["subject"])).strip(" ") if want["subject"] is not None else ""
    decoded = one_line(str(msg["Subject"])).strip(" ") if msg["Subject"] is not None else ""
    if want_subject not in ((subject or "").strip(" "), decoded):
        problems.append(f"{where}: subject {subject!r}, expected {want_subject!r}")
    # msgconvert writes no Bcc header: the file's own recipients are
    # compared for that (Structure.check_recipients). A report's recipient
    # table names the recipients it reports on, while msgconvert takes To and
    # CC of a report from its transport headers: there the file's own
    # recipients are compared only.
    fields = (("From", "from"),) if report else (("From", "from"), ("To", "to"), ("Cc", "cc"))
    for field, key in fields:
        # The file keeps the sending name apart from the represented
        # sender's; msgconvert shows the sending one.
        sender = want.get("sender") or want["from"]
        want_list = want[key] if key != "from" else ([sender] if sender else [])
        value = raw_header(msg, field)
        if not want_list:
            if value:
                problems.append(f"{where}: {field} {value!r} where the item has none")
            continue
        if key == "from" and sent_by_headers(msg, want):
            continue
        if not same_mailboxes(msg, field, value, want_list):
            problems.append(f"{where}: {field} {value!r}, expected {want_list!r}")

    inline, attachments = body_parts(msg)
    body_type = want["body"]["type"]
    body_text = text(want["body"]["text"])
    if body_type in inline:
        got = decoded_text(inline[body_type])
        # msgconvert prints a message whose headers hold non-ASCII text with
        # its text parts encoded to UTF-8 twice (Latin-1 read as UTF-8): that
        # is undone once here.
        if raw_8bit and lines(got) != lines(body_text):
            try:
                got = got.encode("latin-1").decode("utf-8")
            except (UnicodeEncodeError, UnicodeDecodeError):
                pass
        if lines(got).rstrip("\n") != lines(body_text).rstrip("\n"):
            problems.append(f"{where}: {body_type} body {got[:80]!r}..., expected {body_text[:80]!r}...")
    elif body_text.strip():
        problems.append(f"{where}: no {body_type} body (parts {sorted(inline)})")
    if want["rtf"]:
        # RTF readers skip CR and LF, and msgconvert's decompression gives
        # some CR LF pairs as LF CR: those do not count.
        rtf = inline.get("application/rtf")
        payload = rtf.get_payload(decode=True) if rtf is not None else None
        with open(text(want["rtf"]), "rb") as f:
            expected = f.read()
        if payload is None or len(payload) != len(expected) or \
                re.sub(b"[\r\n]", b"", payload) != re.sub(b"[\r\n]", b"", expected):
            problems.append(f"{where}: RTF body differs or is missing")

    if len(attachments) != len(want["attachments"]):
        problems.append(f"{where}: {len(attachments)} attachments, expected {len(want['attachments'])}")
        return
    for i, (part, att) in enumerate(zip(attachments, want["attachments"]), 1):
        at = f"{where}, attachment {i}"
        if "item" in att:
            if part.get_content_type() != "message/rfc822":
                problems.append(f"{at}: type {part.get_content_type()}, expected message/rfc822")
                continue
            inner = part.get_payload()
            inner = inner[0] if isinstance(inner, list) else inner
            check_item(at, inner, att["item"], problems, raw_8bit)
        else:
            payload = part.get_payload(decode=True) or b""
            with open(text(att["data"]), "rb") as f:
                stored = f.read()
            if stored.startswith(OLE_MAGIC) and payload.startswith(OLE_MAGIC):
                # An OLE object: the file keeps its storage, which the
                # converter writes out as a compound file of its own; the
                # two hold the same entries, streams and class ids.
                if ole_tree(payload) != ole_tree(stored):
                    problems.append(f"{at}: the OLE object's storage differs from the stored one")
            elif hashlib.sha256(payload).hexdigest() != hashlib.sha256(stored).hexdigest():
                problems.append(f"{at}: data differs ({len(payload)} bytes)")


OLE_MAGIC = bytes.fromhex("d0cf11e0a1b11ae1")


def ole_tree(data):
    """{entry path: stream bytes, or the class id of a storage} of a compound file
    (the root's class id left out: the converter does not keep it)."""
    ole = olefile.OleFileIO(io.BytesIO(data))
    tree = {}
    for path in ole.listdir(streams=True, storages=True):
        name = "/".join(path)
        tree[name] = ole.openstream(name).read() if ole.get_type(name) == olefile.STGTY_STREAM else ole.getclsid(name)
    return tree


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        files = json.load(f)["files"]
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for n, entry in enumerate(files):
            path = text(entry["path"])
            try:
                structure = Structure(path, problems)
                structure.check()
                structure.check_recipients(entry["expect"])
            except Exception as e:  # a file olefile cannot read at all
                problems.append(f"{path}: not a readable compound file: {e!r}")
                continue
            eml = os.path.join(scratch, f"{n}.eml")
            run = subprocess.run(["msgconvert", "--outfile", eml, path], capture_output=True)
            if run.returncode != 0 or not os.path.exists(eml):
                problems.append(f"{path}: msgconvert failed: {run.stderr.decode(errors='replace')[:200]}")
                continue
            with open(eml, "rb") as f:
                data = f.read()
            # The email package reads the body of a message/* part (a delivery
            # status, a read notification) as a message even when it is
            # base64: read as opaque data, its bytes can be compared. An
            # attached item stays message/rfc822.
            data = re.sub(rb"(?im)^(Content-Type:[ \t]*)message/(?!rfc822)[-a-z0-9.]+", rb"\1application/octet-stream",
                          data)
            msg = BytesParser(policy=policy.default).parsebytes(data)
            header = data.split(b"\r\n\r\n", 1)[0]
            check_item(path, msg, entry["expect"], problems, any(b >= 0x80 for b in header),
                       structure.message_class().upper().startswith("REPORT."))
    for p in problems:
        print(p)
    print(f"{len(files)} files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

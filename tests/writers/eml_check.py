"""Reads saved .eml files with the standard email package and compares them
with the item records they were written from.

usage: eml_check.py MANIFEST.json

MANIFEST.json lists the files and what each must hold. Texts are hex of their
UTF-8 bytes, so no quoting question arises between the two sides:
  {"files": [{"path": "<hex>", "expect": ITEM}]}
  ITEM = {"subject": "<hex>" | null,
          "from": MAILBOX | null,
          "from_smtp": ["<hex>", ...],   the store's other addresses of the sender
          "date": "<hex 20240301T100000Z>" | null,   when it was sent (UTC)
          "calendar": "<hex method>" | null,
          "to": [MAILBOX...], "cc": [...], "bcc": [...],
          "body": {"type": "text/plain" | "text/html", "text": "<hex>"},
          "attachments": [{"name": "<hex>", "data": "<hex path>", "mime_tag": "<hex>"} |
                          {"name": "<hex>", "item": ITEM}],
          "rtf": "<hex path>" | null,
          "headers": "<hex>",   the transport headers the store keeps, "" for none
          "message_id": "<hex>", "in_reply_to": "<hex>", "references": "<hex>"}
                                the mail's ids as stored, "" for none
  MAILBOX = {"name": "<hex>", "addresses": ["<hex>", ...], "more": ["<hex>", ...]}
            "more": where else the store keeps the address (one-off entry id,
            search key, the name itself); the file may take it from there
A mailbox's address matches a stored one when they are the same address
(a quoted local part compared by its content); the sender's may also be the
From of the transport headers. An address that could stand in a header (a
local part of printable ASCII, a dot-atom domain) must not be lost.
An HTML body is the item's HTML with the charset of its <meta> tags made
utf-8. A mail whose only body is RTF has the HTML or text its RTF carries, or
the text of RTF of its own (read by rtf_text.py, compared word by word). Every file must parse with zero defects (policy.default), hold only 7-bit
bytes without NUL, end its lines with CR LF and keep them within 998 octets.
Attachment data is compared by SHA-256 with the file named in the manifest;
an attachment whose stored MIME tag is a media type (other than
application/octet-stream) has that type; a report (message/delivery-status
and the like) keeps its type, and its fields parse as those of the stored
data do. A meeting
message has a text/calendar part after its body whose method parameter and
METHOD (read by icalendar) are the expected method.
The ids that are msg-ids (RFC 5322 3.6.4, "<dot-atom@dot-atom>" or a domain
literal on the right) stand in Message-ID (the first), In-Reply-To and
References, exactly as stored and in their order; pieces that are not
msg-ids are left out; a field whose stored value holds none is absent. A
report part (message/delivery-status and the like) written without a
transfer encoding holds the stored data byte for byte: the bytes between its
header and the next boundary delimiter's CR LF are the stored bytes.
Exit status 0 when everything matches.
"""
import datetime
import hashlib
import json
import re
import sys
from email import policy
from email.parser import BytesParser

from rtf_text import rtf_body


def text(h):
    return bytes.fromhex(h).decode("utf-8")


def hx(s):
    return s.encode("utf-8").hex()


def header_text(s):
    """A header value as the writer must keep it: controls become spaces,
    blanks at the ends go."""
    return re.sub(r"[\x00-\x1f\x7f]", " ", s).strip(" ")


def lines(s):
    return s.replace("\r\n", "\n").replace("\r", "\n")


def sha256_of_file(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


DOT_ATOM = r"[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"


def looks_like_address(a):
    """An address a header can carry: printable ASCII before the last "@"
    (quoted where it must be), a dot-atom domain."""
    a = a.strip(" ")
    return re.fullmatch(r"[^.\x00-\x1f\x7f-\uffff][\x20-\x7e]*@" + DOT_ATOM, a) is not None


def same_address(a):
    """An address as what it names: a quoted local part by its content."""
    a = a.strip(" ")
    local, at, domain = a.rpartition("@")
    if at and len(local) >= 2 and local[0] == '"' and local[-1] == '"':
        local = re.sub(r"\\(.)", r"\1", local[1:-1])
    return local + at + domain


def mailboxes(header):
    """(display name, address) per mailbox; an empty group gives its name and ""."""
    out = []
    for group in header.groups:
        if group.display_name is not None and not group.addresses:
            out.append((group.display_name, ""))
        for a in group.addresses:
            out.append((a.display_name, a.username + "@" + a.domain if a.domain else a.addr_spec))
    return out


def transport_from(headers):
    """The addresses of the From of the transport headers, as Python reads
    them; lines before the first field (a client's banner line) left out."""
    lines_ = headers.replace("\r\n", "\n").split("\n")
    while lines_ and not re.match(r"[!-9;-~]+:", lines_[0]):
        lines_.pop(0)
    try:
        msg = BytesParser(policy=policy.default).parsebytes("\r\n".join(lines_).encode("utf-8"), headersonly=True)
        header = msg["From"]
        return [a.username + "@" + a.domain for a in header.addresses] if header is not None else []
    except Exception:
        return []


def check_mailboxes(where, field, got, want, problems):
    want = [(text(w["name"]), [text(a) for a in w["addresses"] + w.get("more", [])]) for w in want]
    if len(got) != len(want):
        problems.append(f"{where}: {field} has {len(got)} entries {got!r}, expected {len(want)} {want!r}")
        return
    for (name, addr), (want_name, want_addrs) in zip(got, want):
        # Without a name, the writer may name the mailbox by nothing (it has
        # an address) or by the address text (it has none that can stand).
        names = [header_text(want_name)] if header_text(want_name) else [""] + [header_text(a) for a in want_addrs]
        if header_text(name) not in names:
            problems.append(f"{where}: {field} name {name!r}, expected one of {names!r}")
        if addr and same_address(addr) not in [same_address(a) for a in want_addrs]:
            problems.append(f"{where}: {field} address {addr!r}, expected one of {want_addrs!r}")
        if not addr and any(looks_like_address(a) for a in want_addrs):
            problems.append(f"{where}: {field} lost the address of {name!r} ({want_addrs!r})")


# A charset declared in a <meta> tag, in either form: the value is group 2.
META_CHARSET = re.compile(r"""(<meta\b[^>]*?charset\s*=\s*["']?)([A-Za-z0-9_.:+()-]+)""", re.I)
MEDIA_TYPE = re.compile(r"[!#$%&'*+.^_`{|}~0-9a-z-]+/[!#$%&'*+.^_`{|}~0-9a-z-]+")


# The types of a multipart/report's second part (RFC 6522, RFC 6533).
REPORT_TYPES = ("message/delivery-status", "message/disposition-notification",
                "message/global-delivery-status", "message/global-disposition-notification")


def fields(part):
    """A report part's fields, block by block, as Python parses them."""
    payload = part.get_payload()
    blocks = payload if isinstance(payload, list) else [payload]
    return [[(k, str(v)) for k, v in b.items()] + [b.get_payload()] if hasattr(b, "items") else [b]
            for b in blocks]


def check_calendar(where, part, method, problems):
    import icalendar
    if part.get_content_type() != "text/calendar" or part.get_param("method") != method:
        problems.append(f"{where}: part 2 is {part.get_content_type()} method {part.get_param('method')!r}, "
                        f"expected text/calendar method {method!r}")
        return
    try:
        cal = icalendar.Calendar.from_ical(part.get_content())
    except Exception as e:
        problems.append(f"{where}: calendar refused: {e}")
        return
    if str(cal.get("METHOD")) != method or len(cal.walk("VEVENT")) != 1:
        problems.append(f"{where}: calendar METHOD {cal.get('METHOD')!r}, {len(cal.walk('VEVENT'))} events")


MSG_ID = re.compile("<" + DOT_ATOM + "@(?:" + DOT_ATOM + r"|\[[!-Z^-~]*\])>")


def msg_ids(stored):
    """The msg-ids of a stored id list, in order: pieces between white space
    (and between a ">" and a "<") that are msg-ids."""
    return [p for p in re.split(r"[ \t\r\n]+|(?<=>)(?=<)", stored) if MSG_ID.fullmatch(p)]


def check_ids(where, msg, want, problems):
    for field, key, first_only in (("Message-ID", "message_id", True), ("In-Reply-To", "in_reply_to", False),
                                   ("References", "references", False)):
        ids = msg_ids(text(want.get(key, "")))
        if first_only:
            ids = ids[:1]
        header = msg[field]
        got = " ".join(str(header).split()) if header is not None else None
        if not ids:
            if got is not None:
                problems.append(f"{where}: {field} {got!r} where the store holds no msg-id")
        elif got != " ".join(ids):
            problems.append(f"{where}: {field} {got!r}, expected {' '.join(ids)!r}")


def raw_part_body(data, boundary, index):
    """The bytes of part `index` (1 the first) of the outer multipart as the
    file holds them: after the part's header, up to the CR LF of the next
    delimiter."""
    chunks = data.split(b"\r\n--" + boundary.encode("ascii"))
    if index >= len(chunks) or not chunks[index].startswith(b"\r\n"):
        return None
    head, sep, body = chunks[index][2:].partition(b"\r\n\r\n")
    return body if sep else None


def check_item(where, msg, want, problems, raw=None):
    for part in msg.walk():
        if part.defects:
            problems.append(f"{where}: defects {part.defects!r}")
        for name, value in part.items():
            if getattr(value, "defects", None):
                problems.append(f"{where}: header {name} defects {value.defects!r}")

    subject = msg["Subject"]
    if want["subject"] is None:
        if subject is not None:
            problems.append(f"{where}: a subject {str(subject)!r} where the item has none")
    elif subject is None or header_text(str(subject)) != header_text(text(want["subject"])):
        problems.append(f"{where}: subject {str(subject)!r}, expected {header_text(text(want['subject']))!r}")

    if want.get("date"):
        date = msg["Date"]
        when = date.datetime if date is not None else None
        got = when.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ") if when else None
        if got != text(want["date"]):
            problems.append(f"{where}: Date {str(date)!r} is {got}, expected {text(want['date'])}")

    for field, key in (("From", "from"), ("To", "to"), ("CC", "cc"), ("BCC", "bcc")):
        header = msg[field]
        if key == "from" and want["from"]:
            sent_from = transport_from(text(want.get("headers", "")))
            want_list = [dict(want["from"], addresses=want["from"]["addresses"] + want.get("from_smtp", []) +
                              [hx(a) for a in sent_from])]
        else:
            want_list = want[key] if key != "from" else []
        got = mailboxes(header) if header is not None else []
        check_mailboxes(where, field, got, want_list, problems)

    check_ids(where, msg, want, problems)

    if msg.get_content_type() != "multipart/mixed":
        problems.append(f"{where}: type {msg.get_content_type()}")
        return
    parts = list(msg.iter_parts())
    calendar = 1 if want.get("calendar") else 0
    expected = 1 + calendar + len(want["attachments"]) + (1 if want["rtf"] else 0)
    if len(parts) != expected:
        problems.append(f"{where}: {len(parts)} parts, expected {expected}")
        return
    if calendar:
        check_calendar(where, parts[1], text(want["calendar"]), problems)

    body = parts[0]
    want_type = want["body"]["type"]
    want_body = lines(text(want["body"]["text"]))
    rtf_kind = None
    if want_type == "text/plain" and not want_body and want["rtf"]:
        # Only an RTF body: what it carries, or its text.
        with open(text(want["rtf"]), "rb") as f:
            rtf_kind, want_body = rtf_body(f.read())
        want_body = lines(want_body)
        want_type = "text/html" if rtf_kind == "html" else "text/plain"
    if want_type == "text/html":
        # The HTML is UTF-8 now, and its own declarations must say so.
        want_body = META_CHARSET.sub(lambda m: m.group(1) + "utf-8", want_body)
    if body.get_content_type() != want_type:
        problems.append(f"{where}: body type {body.get_content_type()}, expected {want_type}")
    elif (lines(body.get_content()).split() != want_body.split() if rtf_kind == "rtf"
          else lines(body.get_content()) != want_body):
        problems.append(f"{where}: body {body.get_content()[:80]!r}..., expected "
                        f"{want_body[:80]!r}...")

    for i, (part, att) in enumerate(zip(parts[1 + calendar:], want["attachments"]), 1):
        at = f"{where}, attachment {i}"
        if part.get_filename() != text(att["name"]):
            problems.append(f"{at}: name {part.get_filename()!r}, expected {text(att['name'])!r}")
        if "item" in att:
            if part.get_content_type() != "message/rfc822":
                problems.append(f"{at}: type {part.get_content_type()}, expected message/rfc822")
                continue
            check_item(at, part.get_content(), att["item"], problems)
        elif text(att.get("mime_tag", "")).strip(" \t").lower() in REPORT_TYPES:
            tag = text(att["mime_tag"]).strip(" \t").lower()
            if part.get_content_type() != tag:
                problems.append(f"{at}: type {part.get_content_type()}, stored {tag}")
                continue
            # The stored data as a part of its own multipart: the line break
            # before a delimiter belongs to the delimiter, not to the data.
            with open(text(att["data"]), "rb") as f:
                stored = BytesParser(policy=policy.default).parsebytes(
                    b"Content-Type: multipart/mixed; boundary=X\r\n\r\n--X\r\nContent-Type: " + tag.encode() +
                    b"\r\n\r\n" + f.read() + b"\r\n--X--\r\n").get_payload()[0]
            if fields(part) != fields(stored):
                problems.append(f"{at}: report {fields(part)!r}, stored {fields(stored)!r}")
            if raw is not None and part.get("Content-Transfer-Encoding", "7bit").lower() in ("7bit", "8bit"):
                with open(text(att["data"]), "rb") as f:
                    stored_bytes = f.read()
                body = raw_part_body(raw, msg.get_boundary(), 1 + calendar + i)
                if body != stored_bytes:
                    problems.append(f"{at}: report bytes {body!r}, stored {stored_bytes!r}")
        else:
            payload = part.get_payload(decode=True) or b""
            if hashlib.sha256(payload).hexdigest() != sha256_of_file(text(att["data"])):
                problems.append(f"{at}: data differs ({len(payload)} bytes)")
            tag = text(att.get("mime_tag", "")).strip(" \t").lower()
            if (MEDIA_TYPE.fullmatch(tag) and not tag.startswith(("multipart/", "message/"))
                    and tag != "application/octet-stream"):
                if part.get_content_type() != tag:
                    problems.append(f"{at}: type {part.get_content_type()}, stored {tag}")

    if want["rtf"]:
        rtf = parts[-1]
        payload = rtf.get_payload(decode=True) or b""
        if rtf.get_content_type() != "application/rtf" or rtf.get_filename() != "rtf-body.rtf":
            problems.append(f"{where}: last part {rtf.get_content_type()} {rtf.get_filename()!r}")
        elif hashlib.sha256(payload).hexdigest() != sha256_of_file(text(want["rtf"])):
            problems.append(f"{where}: RTF differs ({len(payload)} bytes)")


def check_lines(where, data, problems):
    if b"\0" in data:
        problems.append(f"{where}: NUL byte")
    if not data.isascii():
        problems.append(f"{where}: 8-bit byte")
    for n, line in enumerate(data.split(b"\r\n")):
        if b"\r" in line or b"\n" in line:
            problems.append(f"{where}: line {n + 1} holds a bare CR or LF")
            break
        if len(line) > 998:
            problems.append(f"{where}: line {n + 1} is {len(line)} octets long")
            break
    if not data.endswith(b"\r\n"):
        problems.append(f"{where}: the last line has no CR LF")


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        files = json.load(f)["files"]
    problems = []
    for entry in files:
        path = text(entry["path"])
        with open(path, "rb") as f:
            data = f.read()
        check_lines(path, data, problems)
        # parsebytes, not parse: parse reads through a text layer that turns
        # CR LF into LF, and the payloads are compared byte for byte.
        msg = BytesParser(policy=policy.default).parsebytes(data)
        check_item(path, msg, entry["expect"], problems, data)
    for p in problems:
        print(p)
    print(f"{len(files)} files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

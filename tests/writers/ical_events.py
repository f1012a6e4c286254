"""Reads the events of iCalendar files (or of the text/calendar part of mail
files) with both of Debian's parsers, python3-icalendar and python3-vobject,
and prints what each found, one tab-separated line a value, so that a test can
check that both read the same events:

    file    PATH
    event   PARSER  UID  RECURRENCE-ID  DTSTART  DTEND  SUMMARY  LOCATION  DESCRIPTION  ORGANIZER  SEQUENCE
    exdate  PARSER  UID  DATE
    attach  PARSER  UID  FMTTYPE  X-FILENAME  VALUE
    error   PARSER  TEXT

Times are instants in UTC ("20240319T130000Z") or dates ("20240319"); "-"
stands for a value not there. VALUE is "binary:SIZE:SHA1" for inline data
and "uri:URI" for a reference, percent-decoded. Texts have tabs and line ends written as \\t
and \\n.

Usage: ical_events.py FILE...
"""
import base64
import datetime
import email
import email.policy
import hashlib
import sys
import urllib.parse

import icalendar
import vobject


def out(*fields):
    sys.stdout.write("\t".join(fields) + "\n")


def text(value):
    if value is None:
        return "-"
    return str(value).replace("\\", "\\\\").replace("\t", "\\t").replace("\r\n", "\\n").replace("\n", "\\n")


def when(value):
    if value is None:
        return "-"
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return value.strftime("%Y%m%dT%H%M%S")
        return value.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
    return value.strftime("%Y%m%d")


def attach_value(data, uri):
    if data is not None:
        return "binary:%d:%s" % (len(data), hashlib.sha1(data).hexdigest())
    # Percent-decoded: the parsers differ in which escapes they undo.
    return "uri:" + urllib.parse.unquote(str(uri))


def calendar_text(path):
    raw = open(path, "rb").read()
    if not path.endswith(".eml"):
        return raw.decode("utf-8")
    message = email.message_from_bytes(raw, policy=email.policy.default)
    for part in message.walk():
        if part.get_content_type() == "text/calendar":
            return part.get_content()
    raise ValueError("no text/calendar part")


def with_icalendar(source):
    cal = icalendar.Calendar.from_ical(source)
    for ev in cal.walk("VEVENT"):
        uid = str(ev.get("UID"))
        rid = ev.get("RECURRENCE-ID")
        end = ev.get("DTEND")
        org = ev.get("ORGANIZER")
        out("event", "icalendar", uid, when(rid.dt) if rid else "-", when(ev["DTSTART"].dt),
            when(end.dt) if end else "-", text(ev.get("SUMMARY")), text(ev.get("LOCATION")),
            text(ev.get("DESCRIPTION")), text(org), text(ev.get("SEQUENCE")))
        exdates = ev.get("EXDATE")
        for group in (exdates if isinstance(exdates, list) else [exdates] if exdates else []):
            for d in group.dts:
                out("exdate", "icalendar", uid, when(d.dt))
        attaches = ev.get("ATTACH")
        for a in (attaches if isinstance(attaches, list) else [attaches] if attaches is not None else []):
            params = a.params
            if params.get("VALUE") == "BINARY":
                data = a.obj if hasattr(a, "obj") else base64.b64decode(str(a))
                value = attach_value(data, None)
            else:
                value = attach_value(None, str(a))
            out("attach", "icalendar", uid, text(params.get("FMTTYPE")), text(params.get("X-FILENAME")), value)


def with_vobject(source):
    cal = vobject.readOne(source)
    for ev in cal.vevent_list:
        uid = ev.uid.value
        rid = getattr(ev, "recurrence_id", None)
        end = getattr(ev, "dtend", None)
        c = ev.contents
        first = lambda name: c[name][0].value if name in c else None
        out("event", "vobject", uid, when(rid.value) if rid else "-", when(ev.dtstart.value),
            when(end.value) if end else "-", text(first("summary")), text(first("location")),
            text(first("description")), text(first("organizer")), text(first("sequence")))
        for line in c.get("exdate", []):
            for d in line.value:
                out("exdate", "vobject", uid, when(d))
        for a in c.get("attach", []):
            params = {k.upper(): v[0] for k, v in a.params.items()}
            if params.get("VALUE", "").upper() == "BINARY":
                data = a.value if isinstance(a.value, bytes) else base64.b64decode(a.value)
                value = attach_value(data, None)
            else:
                value = attach_value(None, a.value)
            out("attach", "vobject", uid, text(params.get("FMTTYPE")), text(params.get("X-FILENAME")), value)


def main():
    for path in sys.argv[1:]:
        out("file", path)
        try:
            source = calendar_text(path)
        except Exception as e:
            out("error", "file", text(type(e).__name__ + ": " + str(e)))
            continue
        for name, reader in (("icalendar", with_icalendar), ("vobject", with_vobject)):
            try:
                reader(source)
            except Exception as e:
                out("error", name, text(type(e).__name__ + ": " + str(e)))


main()

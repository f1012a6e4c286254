"""Reads vCard and iCalendar files with the parsers their users' tools use
(Debian's python3-vobject and python3-icalendar), and .eml files with Python's
email package (policy.default), and prints what they found,
one tab-separated line a value, values as hexadecimal UTF-8 (bytes for a
picture), so the tests compare them with the item record:

    file    PATH
    count   N                    cards (vCard) or VEVENTs (iCalendar) read; the
                                 overrides of a series' instances (VEVENTs with
                                 RECURRENCE-ID) belong to their series' event and
                                 are not counted, nor their values listed
    value   NAME    HEX          one value; NAME is the property, or
                                 PROPERTY.part for structured values, or
                                 PROPERTY;PARAM for a parameter
    error   HEX                  the parser refused the file, or found defects

For an .eml file (count 1): "Date" in UTC as 20240301T100000Z, "From", "To"
and "CC" once per address (the addr-spec, or the group's name for an empty
group), "part" once per top-level part as "type;disposition;filename", and
for a text/calendar part "part;method" and the calendar's own values with
the prefix "calendar." (as for an .ics file).

Usage: card_dump.py vcard|ical|eml FILE...
"""
import sys


def hx(value):
    if isinstance(value, bytes):
        return value.hex()
    return str(value).encode("utf-8").hex()


def out(*fields):
    sys.stdout.write("\t".join(fields) + "\n")


def dump_vcard(text):
    import vobject
    cards = list(vobject.readComponents(text, validate=True))
    out("count", str(len(cards)))
    for card in cards:
        for child in card.getChildren():
            name = child.name
            value = child.value
            if name == "N":
                for part in ("family", "given", "additional", "prefix", "suffix"):
                    out("value", "N." + part, hx(getattr(value, part)))
            elif name == "ADR":
                kind = ",".join(child.params.get("TYPE", []))
                for part in ("box", "extended", "street", "city", "region", "code", "country"):
                    out("value", "ADR." + kind + "." + part, hx(getattr(value, part)))
            elif name == "ORG":
                for i, part in enumerate(value):
                    out("value", "ORG." + str(i), hx(part))
            elif name == "PHOTO":
                out("value", "PHOTO", hx(value))
                out("value", "PHOTO;TYPE", hx(",".join(child.params.get("TYPE", []))))
            else:
                params = ";".join(k + "=" + ",".join(v) for k, v in sorted(child.params.items()))
                out("value", name + (";" + params if params else ""), hx(value))


def ical_text(value):
    import datetime
    if hasattr(value, "dt"):
        dt = value.dt
        if isinstance(dt, datetime.datetime):
            if dt.tzinfo is None:
                return "floating " + dt.isoformat()
            return dt.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
        if isinstance(dt, datetime.timedelta):
            return str(int(dt.total_seconds()))
        return dt.isoformat()
    if isinstance(value, str):
        return str(value)
    if hasattr(value, "to_ical"):
        v = value.to_ical()
        return v.decode("utf-8") if isinstance(v, bytes) else str(v)
    return str(value)


def dump_ical(text, outer=""):
    import icalendar
    cal = icalendar.Calendar.from_ical(text)
    everything = cal.walk("VEVENT")
    events = [e for e in everything if "RECURRENCE-ID" not in e]
    for e in everything:
        for error in getattr(e, "errors", []) if e not in events else []:
            out("error", hx(repr(error)))
    if outer:
        out("value", outer + "count", hx(len(events)))
    else:
        out("count", str(len(events)))
    for component in [cal] + events + cal.walk("VALARM"):
        for error in getattr(component, "errors", []):
            out("error", hx(repr(error)))
        prefix = outer + ("" if component.name in ("VCALENDAR", "VEVENT") else component.name + ".")
        for name, value in component.property_items(recursive=False):
            if name in ("BEGIN", "END"):
                continue
            values = value if isinstance(value, list) else [value]
            for v in values:
                if name == "CATEGORIES" and hasattr(v, "cats"):
                    out("value", prefix + name, hx(",".join(v.cats)))
                    continue
                out("value", prefix + name, hx(ical_text(v)))
                params = getattr(v, "params", {})
                for key in sorted(params):
                    out("value", prefix + name + ";" + key, hx(params[key]))


def dump_eml(raw):
    import datetime
    from email import policy
    from email.parser import BytesParser
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    out("count", "1")
    for part in msg.walk():
        for defect in part.defects:
            out("error", hx(repr(defect)))
        for name, value in part.items():
            for defect in getattr(value, "defects", []):
                out("error", hx(name + ": " + repr(defect)))
    if msg["Date"] is not None:
        when = msg["Date"].datetime
        out("value", "Date", hx(when.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")))
    for field in ("From", "To", "CC"):
        header = msg[field]
        if header is None:
            continue
        for group in header.groups:
            if group.display_name is not None and not group.addresses:
                out("value", field, hx(group.display_name))
            for a in group.addresses:
                out("value", field, hx(a.addr_spec))
    for part in msg.iter_parts():
        disposition = part.get_content_disposition() or ""
        out("value", "part", hx(part.get_content_type() + ";" + disposition + ";" + (part.get_filename() or "")))
        if part.get_content_type() == "text/calendar":
            out("value", "part;method", hx(part.get_param("method") or ""))
            dump_ical(part.get_content(), "calendar.")
        if part.get_content_type() == "text/html":
            out("value", "html", hx(part.get_content()))
        if part.get_content_type() == "text/plain" and not part.get_filename():
            out("value", "text", hx(part.get_content()))
        if part.get_content_type() == "message/delivery-status":
            # Its blocks of fields, "Name: value" a line, a blank line between blocks.
            blocks = ["".join(f"{k}: {v}\n" for k, v in b.items()) for b in part.get_payload()]
            out("value", "status", hx("\n".join(blocks)))


def main():
    kind = sys.argv[1]
    for path in sys.argv[2:]:
        out("file", path)
        try:
            with open(path, "rb") as f:
                raw = f.read()
            if kind == "eml":
                dump_eml(raw)
                continue
            text = raw.decode("utf-8")
            if kind == "vcard":
                dump_vcard(text)
            else:
                dump_ical(text)
        except Exception as e:  # the parser refused the file
            out("error", hx(type(e).__name__ + ": " + str(e)))


main()

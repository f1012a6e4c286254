"""Expands the one event of each iCalendar file into the starts of its
instances, as calendar clients do: Debian's python3-icalendar reads the file
(its VTIMEZONE gives the zone of the times) and python3-dateutil applies
RRULE and EXDATE. One tab-separated line a value:

    file        PATH
    zone        UTC offset of the first start, "+0100" ("date" for an all-day event)
    occurrence  START            each instance's start on the event's own
                                 clock, "20240304T090000", or its date "20240304"
    error       TEXT             the file could not be read or expanded

At most 200 instances are listed.

Usage: ical_dates.py FILE...
"""
import datetime
import sys

import icalendar
from dateutil import rrule


def out(*fields):
    sys.stdout.write("\t".join(fields) + "\n")


def values(prop):
    items = prop if isinstance(prop, list) else [prop]
    for item in items:
        for v in item.dts:
            yield v.dt


def expand(event):
    start = event["DTSTART"].dt
    all_day = not isinstance(start, datetime.datetime)
    if all_day:
        out("zone", "date")
        start = datetime.datetime(start.year, start.month, start.day)
    else:
        if start.tzinfo is None:
            raise ValueError("DTSTART has no zone")
        out("zone", start.strftime("%z"))
    series = rrule.rruleset()
    if "RRULE" in event:
        text = event["RRULE"].to_ical().decode("ascii")
        series.rrule(rrule.rrulestr(text, dtstart=start, ignoretz=all_day))
    else:
        series.rdate(start)
    for d in values(event["EXDATE"]) if "EXDATE" in event else []:
        if all_day:
            d = datetime.datetime(d.year, d.month, d.day)
        series.exdate(d)
    for i, when in enumerate(series):
        if i == 200:
            break
        out("occurrence", when.strftime("%Y%m%d") if all_day else when.strftime("%Y%m%dT%H%M%S"))


def main():
    for path in sys.argv[1:]:
        out("file", path)
        try:
            with open(path, "rb") as f:
                cal = icalendar.Calendar.from_ical(f.read().decode("utf-8"))
            events = cal.walk("VEVENT")
            if len(events) != 1:
                raise ValueError("%d events" % len(events))
            expand(events[0])
        except Exception as e:
            out("error", (type(e).__name__ + ": " + str(e)).replace("\t", " ").replace("\n", " "))


main()

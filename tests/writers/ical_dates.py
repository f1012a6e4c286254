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


def wall_clock(value, zone):
    """A date-time of the file on the event's own clock, without zone."""
    if isinstance(value, datetime.datetime):
        if value.tzinfo is not None and zone is not None:
            value = value.astimezone(zone)
        return value.replace(tzinfo=None)
    return datetime.datetime(value.year, value.month, value.day)


def expand(event):
    # The series is expanded on the event's wall clock, as its rule means it:
    # the zone objects icalendar makes keep one fixed offset under dateutil's
    # arithmetic, which would move instances across a change of offset.
    start = event["DTSTART"].dt
    all_day = not isinstance(start, datetime.datetime)
    if all_day:
        out("zone", "date")
        zone = None
    else:
        if start.tzinfo is None:
            raise ValueError("DTSTART has no zone")
        out("zone", start.strftime("%z"))
        zone = start.tzinfo
    first = wall_clock(start, zone)
    series = rrule.rruleset()
    if "RRULE" in event:
        recur = event["RRULE"]
        until = recur.get("UNTIL")
        rest = icalendar.vRecur({k: v for k, v in recur.items() if k != "UNTIL"})
        rule = rrule.rrulestr(rest.to_ical().decode("ascii"), dtstart=first)
        if until:
            rule = rule.replace(until=wall_clock(until[0], zone))
        series.rrule(rule)
    else:
        series.rdate(first)
    for d in values(event["EXDATE"]) if "EXDATE" in event else []:
        series.exdate(wall_clock(d, zone))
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

#!/usr/bin/python3
"""Reads an HTML report (UTF-16 with its signature) with Python's html.parser
and prints what a browser would take from it: one line per table row, the
cells' texts separated by tabs (a non-breaking space stands for an empty
cell, as the report writes it), then a line "tags: ..." naming every element
other than the report's own html, head, title, body, table, tr, th and td.
"""
import sys
from html.parser import HTMLParser

OWN = {"html", "head", "title", "body", "table", "tr", "th", "td"}


class Report(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell, self.other = [], None, []

    def handle_starttag(self, tag, attrs):
        if tag not in OWN:
            self.other.append(tag)
        if tag == "tr":
            self.rows.append([])
        elif tag in ("th", "td"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("th", "td") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


data = open(sys.argv[1], "rb").read()
if not data.startswith(b"\xff\xfe"):
    sys.exit("no UTF-16 signature")
parser = Report()
parser.feed(data.decode("utf-16"))
parser.close()
out = sys.stdout.buffer
for row in parser.rows:
    out.write(("\t".join(c.replace("\xa0", "<nbsp>") for c in row) + "\n").encode("utf-8"))
out.write(("tags: " + " ".join(parser.other) + "\n").encode("utf-8"))

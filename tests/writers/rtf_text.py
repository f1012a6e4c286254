"""What an RTF body carries, read independently of the program's RTF reader:
the HTML or text an encapsulating RTF holds ([MS-OXRTFEX]: \\fromhtml,
\\fromtext, \\*\\htmltag, \\htmlrtf), or the text of RTF of its own.

rtf_body(data) -> (kind, text): kind is "html", "text" (encapsulated text) or
"rtf" (native RTF); paragraphs end in "\\n" ("\\r\\n" in HTML).
"""
import re

# Destinations whose text is not the body's.
SKIPPED = {
    "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "objdata", "header", "headerl",
    "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "listtable", "listoverridetable",
    "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles",
    "datastore", "fldinst", "filetbl", "revtbl", "userprops", "template", "nonshppict", "shppict",
    "shpinst", "docvar", "bkmkstart", "bkmkend", "xe", "tc", "mmathPr",
}

SYMBOLS = {"emdash": "\u2014", "endash": "\u2013", "bullet": "\u2022", "lquote": "\u2018",
           "rquote": "\u2019", "ldblquote": "\u201c", "rdblquote": "\u201d", "tab": "\t"}

TOKEN = re.compile(rb"\\([a-zA-Z]{1,32})(-?\d+)? ?|\\'([0-9a-fA-F]{2})|\\(.)|([{}])|([\r\n]+)|([^\\{}\r\n]+)", re.S)


def rtf_body(data):
    out = []
    pending = bytearray()
    state = {"skip": False, "suppressed": False, "uc": 1}
    stack = []
    kind = "rtf"
    codepage = "cp1252"
    fallback = 0  # characters still to drop after \uN
    group_start = False
    starred = False

    def visible():
        return not state["skip"] and not state["suppressed"]

    def flush():
        if pending:
            out.append(pending.decode(codepage, errors="replace"))
            pending.clear()

    def emit(text):
        flush()
        if visible():
            out.append(text)

    pos = 0
    while pos < len(data):
        m = TOKEN.match(data, pos)
        if not m:  # a lone backslash at the end
            break
        pos = m.end()
        word, param, hexbyte, symbol, brace, newline, plain = m.groups()
        if word == b"bin":
            # Binary data: its bytes are no RTF, whatever they hold.
            pos += max(int(param or 0), 0)
            continue
        if newline:
            continue
        if fallback and not brace:
            if plain:
                drop = min(fallback, len(plain))
                fallback -= drop
                plain = plain[drop:]
                if not plain:
                    continue
            else:
                fallback -= 1
                continue
        if brace == b"{":
            flush()
            stack.append(dict(state))
            group_start, starred = True, False
            continue
        if brace == b"}":
            flush()
            if stack:
                state = stack.pop()
            group_start = False
            continue
        at_start, was_starred = group_start, starred
        group_start = False
        if symbol is not None:
            if symbol == b"*" and at_start:
                group_start, starred = True, True
            elif symbol in (b"\\", b"{", b"}"):
                emit(symbol.decode())
            elif symbol == b"~":
                emit("\u00a0")
            elif symbol in (b"\r", b"\n"):
                emit("\r\n" if kind == "html" else "\n")
            continue
        if hexbyte is not None:
            if visible():
                pending.append(int(hexbyte, 16))
            continue
        if plain is not None:
            if visible():
                pending.extend(plain)
            continue
        w = word.decode()
        n = int(param) if param is not None else None
        if at_start:
            if w == "htmltag" and kind == "html":
                state["suppressed"] = False
                continue
            if was_starred or w in SKIPPED:
                flush()
                state["skip"] = True
                continue
        if w == "fromhtml":
            kind = "html"
        elif w == "fromtext":
            kind = "text"
        elif w == "ansicpg" and n:
            flush()
            codepage = "cp%d" % n
        elif w == "htmlrtf":
            flush()
            state["suppressed"] = n != 0
        elif w == "uc" and n is not None:
            state["uc"] = n
        elif w == "u" and n is not None:
            emit(chr(n + 65536 if n < 0 else n))
            fallback = state["uc"]
        elif w in ("par", "line", "sect", "page", "row"):
            emit("\r\n" if kind == "html" else "\n")
        elif w in ("cell",):
            emit("\t")
        elif w in SYMBOLS:
            emit(SYMBOLS[w])
        else:
            flush()
    flush()
    return kind, "".join(out)

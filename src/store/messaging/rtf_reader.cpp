/*
 * Turns an RTF body into plain text and, unless \fromhtml marks it as an encapsulated HTML body,
 * also into a formatted HTML copy built by RtfHtmlBuilder. ReadRtf runs one Reader over the input
 * a character at a time: braces push and pop copies of GroupState, control words change the top
 * group's state, and literal bytes and \'hh escapes gather in a buffer that is decoded by code
 * page. That buffer is flushed before any state change, so each run of text is decoded and
 * formatted under the state it was read in. The font and colour tables fill maps that the
 * formatted text later resolves its indexes against. Output stops at the limits given in
 * RtfLimits.
 */
#include "store/messaging/rtf_reader.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "store/messaging/rtf_html.h"

namespace {

// Destinations whose text is not part of the body.
constexpr std::string_view kSkippedDestinations[] = {
    "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "objdata", "header",
    "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "ftnsep",
    "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn", "listtable", "listoverridetable",
    "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles",
    "datastore", "fldinst", "filetbl", "revtbl", "userprops", "template", "nonshppict",
    "shppict", "shpinst", "docvar", "bkmkstart", "bkmkend", "xe", "tc", "mmathPr",
    "pgdsctbl", "wgrffmtfilter", "fchars", "lchars",
};

// An exact, case-sensitive match. ControlWord only asks it about the first word of a group.
bool IsSkippedDestination(std::string_view word) {
    return std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations), word) !=
           std::end(kSkippedDestinations);
}

// \fcharset values to Windows code pages.
unsigned CharsetCodePage(long charset) {
    // The result is stored per font by SetFontCodePage and becomes the group's code page when \f
    // selects that font.
    switch (charset) {
        case 77: return 10000;
        case 128: return 932;
        case 129: return 949;
        case 130: return 1361;
        case 134: return 936;
        case 136: return 950;
        case 161: return 1253;
        case 162: return 1254;
        case 163: return 1258;
        case 177: return 1255;
        case 178: return 1256;
        case 186: return 1257;
        case 204: return 1251;
        case 222: return 874;
        case 238: return 1250;
        case 255: return 437;
        default: return 0;  // the document's code page
    }
}

// Character formatting as the body states it: colours and fonts by their
// table index, resolved when text is written.
struct CharState {
    // hidden is set by \v; hidden text still goes into the plain text but is left out of the
    // formatted copy.
    bool bold = false, italic = false, underline = false, strike = false, hidden = false;
    int vertical = 0;
    // Set from \fs and clamped to 0..800 half-points.
    int halfPoints = 0;
    long color = 0;       // \cf: index into the colour table; 0 = automatic
    long background = 0;  // \cb, \highlight
    long font = -1;       // \f; -1 = the document's default font
};

// Each '{' pushes a copy of the enclosing group's state, so formatting set inside a group ends at
// its '}'.
struct GroupState {
    bool skip = false;        // inside a destination whose text is dropped
    bool htmlSuppressed = false;  // \htmlrtf: RTF-only text of an HTML body
    int uc = 1;               // characters that stand in for each \uN
    unsigned codePage = 0;    // from the current font; 0 = document's
    // Set by \fonttbl at a group's start and inherited by the nested per-font groups, whose
    // literal text TableText collects as font names.
    bool inFontTable = false;
    bool inColorTable = false;
    bool inListText = false;  // \listtext, \pntext: a list item's marker
    CharState chars;
    RtfParaFormat para;
};

bool IsUnderlineOn(std::string_view w) {
    static constexpr std::string_view kOn[] = {"ul", "uld", "uldb", "ulw", "ulwave", "uldash", "uldashd",
                                               "uldashdd", "ulth", "ulhwave", "ulldash", "ulthd", "ulthdash"};
    return std::find(std::begin(kOn), std::end(kOn), w) != std::end(kOn);
}

// A font name as a style may quote it: letters, digits, blanks and dashes.
std::string CleanFontName(const std::string& raw) {
    // Keeps at most 64 of the allowed characters, so "Courier_New" becomes "CourierNew".
    std::string out;
    for (char c : raw)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-')
            if (out.size() < 64) out += c;
    const auto first = out.find_first_not_of(' ');
    // A name that is empty or all blanks gives an empty string, which Format treats as no font
    // name.
    if (first == std::string::npos) return {};
    // Trims blanks at both ends: "  Arial  " has first 2 and last 6, giving substr(2, 5), which is
    // "Arial".
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// ReadRtf builds one Reader per call and calls Run once on it.
class Reader {
public:
    // A codePage of 0 falls back to the system ANSI code page.
    Reader(std::string_view in, unsigned codePage, const RtfLimits& limits)
        : m_in(in),
          m_limits(limits),
          m_docCodePage(codePage ? codePage : platform::AnsiCodePage()),
          m_html(limits.maxHtmlChars) {}

    RtfDocument Run() {
        m_stack.push_back(GroupState{});
        // Append sets truncated once the plain text reaches maxOutputChars, and the rest of the
        // input is then not read.
        while (m_pos < m_in.size() && !m_doc.truncated) {
            char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                OpenGroup();
            } else if (c == '}') {
                ++m_pos;
                CloseGroup();
            } else if (c == '\\') {
                ++m_pos;
                ControlSequence();
            } else if (c == '\r' || c == '\n') {
                ++m_pos;  // line breaks of the RTF file itself mean nothing
            } else {
                ++m_pos;
                if (m_skipDepth > 0 || SkipFallback()) continue;
                // Runs before the Visible check because \fonttbl and \colortbl mark their groups
                // as skip, yet their text is still needed for the tables.
                if (TableText(c)) continue;
                FlushBytesIfCodePageChanged();
                if (Visible()) m_bytes.push_back(c);
            }
        }
        // Decodes whatever bytes are left once the input ends.
        FlushBytes();
        // An HTML body gets no formatted copy, and m_doc.html keeps its default.
        if (!m_doc.isHtml) {
            m_doc.html = m_html.Finish();
            if (m_html.Truncated()) m_doc.truncated = true;
        }
        return std::move(m_doc);
    }

private:
    // Never empty: Run pushes the base state, and CloseGroup never pops below it.
    GroupState& Top() { return m_stack.back(); }
    bool Visible() { return !Top().skip && !Top().htmlSuppressed; }

    unsigned CurrentCodePage() {
        unsigned cp = Top().codePage ? Top().codePage : m_docCodePage;
        // A code page that IsCodePageSupported rejects, such as one from a bad \ansicpg, falls
        // back to 1252.
        return platform::IsCodePageSupported(cp) ? cp : 1252;
    }

    void OpenGroup() {
        FlushBytes();
        m_pendingSkip = 0;
        // The stack counts the base state, so with maxDepth 3 only two nested groups are pushed. A
        // third '{' and everything inside it is skipped by counting braces.
        if (m_skipDepth > 0 || static_cast<int>(m_stack.size()) >= m_limits.maxDepth) {
            ++m_skipDepth;  // too deep, or inside such a group: skip it whole
            return;
        }
        m_stack.push_back(m_stack.back());
        // Marks the next control word as the group's first, which is the only place destinations
        // such as \fonttbl are recognised.
        m_groupStart = true;
    }

    void CloseGroup() {
        FlushBytes();
        m_pendingSkip = 0;
        m_groupStart = false;
        // A skipped group only lowers the counter; its state was never pushed.
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return;
        }
        // Keeping the base state means extra '}' characters are ignored.
        if (m_stack.size() > 1) m_stack.pop_back();
    }

    // After \uN the next uc characters are its stand-ins for old readers.
    bool SkipFallback() {
        if (m_pendingSkip <= 0) return false;
        --m_pendingSkip;
        return true;
    }

    void Emit(char16_t ch) {
        // Flushing first keeps pending bytes ahead of this character in the output.
        FlushBytes();
        if (!Visible()) return;
        Append(CString(1, ch));
    }

    // `formatted`: the text also goes into the formatted copy (a paragraph
    // or cell mark goes there as structure instead).
    void Append(const CString& s, bool formatted = true) {
        // The plain text never exceeds maxOutputChars, so this subtraction cannot wrap. With a
        // limit of 10, 8 characters already held and 5 arriving, only 2 are added before
        // truncation is set.
        if (m_doc.text.size() + s.size() > m_limits.maxOutputChars) {
            const CString part = s.substr(0, m_limits.maxOutputChars - m_doc.text.size());
            m_doc.text += part;
            if (formatted) AppendFormatted(part);
            m_doc.truncated = true;
            return;
        }
        m_doc.text += s;
        if (formatted) AppendFormatted(s);
    }

    // The formatted copy of text that is shown.
    void AppendFormatted(const CString& s) {
        if (m_doc.isHtml) return;
        const GroupState& g = Top();
        // Text inside \listtext or \pntext becomes the paragraph's list marker, which picks the
        // list style, instead of visible text.
        if (g.inListText) {
            m_html.ListMarker(s);
            return;
        }
        if (g.chars.hidden) return;
        m_html.Text(s, Format(g.chars));
    }

    std::int64_t Color(long index) const {
        // Index 0 (automatic) and indexes past the table give -1, the view's own colour. Index i
        // is the i-th ';'-ended entry of the colour table.
        if (index <= 0 || static_cast<std::size_t>(index) >= m_colors.size()) return -1;
        return m_colors[static_cast<std::size_t>(index)];
    }

    RtfCharFormat Format(const CharState& c) const {
        RtfCharFormat f;
        f.bold = c.bold;
        f.italic = c.italic;
        f.underline = c.underline;
        f.strike = c.strike;
        f.vertical = c.vertical;
        f.halfPoints = c.halfPoints;
        f.color = Color(c.color);
        f.background = Color(c.background);
        // A font of -1 uses \deff; a font missing from the table gives no font name.
        const long font = c.font >= 0 ? c.font : m_defaultFont;
        if (auto it = m_fontNames.find(font); it != m_fontNames.end()) f.fontName = it->second;
        return f;
    }

    // Text inside the font and colour tables: a font's name ends with ';',
    // and so does each colour.
    bool TableText(char c) {
        GroupState& g = Top();
        // In the colour table only ';' matters, and blanks and other literal text are dropped.
        if (g.inColorTable) {
            if (c == ';') {
                // For "{\colortbl;\red255\green0\blue0;}" the first ';' adds -1 because no colour
                // is defined yet, and the second adds 0xFF0000, so \cf1 gives red. The table stops
                // growing at 4096 entries.
                if (m_colors.size() < 4096) m_colors.push_back(m_colorDefined ? m_color : -1);
                m_color = 0;
                m_colorDefined = false;
            }
            return true;
        }
        if (g.inFontTable) {
            if (c == ';') {
                // A name is only stored once a \f has said which font it belongs to.
                // m_fontBeingDefined stays set across entries, so a later entry with no \f
                // overwrites the earlier font's name.
                if (m_fontBeingDefined >= 0 && m_fontNames.size() < 4096)
                    m_fontNames[m_fontBeingDefined] = CleanFontName(m_fontName);
                m_fontName.clear();
            } else if (m_fontName.size() < 256) {
                m_fontName += c;
            }
            return true;
        }
        return false;
    }

    // A paragraph mark: in an HTML body a line break of the HTML source.
    void EndParagraph() {
        FlushBytes();
        if (!Visible()) return;
        // false: the mark goes into the formatted copy as a paragraph end, not as text.
        Append(m_doc.isHtml ? u"\r\n" : u"\n", false);
        // A \par inside a list marker must not end the builder's paragraph, because the marker
        // belongs to the paragraph that follows.
        if (!m_doc.isHtml && !Top().inListText) m_html.EndParagraph(Top().para);
    }

    void FlushBytesIfCodePageChanged() {
        if (!m_bytes.empty() && m_bytesCodePage != CurrentCodePage()) FlushBytes();
        // Records the code page of the bytes that are about to be buffered.
        m_bytesCodePage = CurrentCodePage();
    }

    // Bytes are decoded together so that double-byte characters written as
    // two \'hh escapes come out whole.
    void FlushBytes() {
        if (m_bytes.empty()) return;
        // Bytes buffered before any code page was recorded decode as 1252. If the conversion
        // fails, the bytes are dropped.
        auto text = platform::MultiByteToUtf16(m_bytesCodePage ? m_bytesCodePage : 1252, m_bytes);
        m_bytes.clear();
        if (text) Append(*text);
    }

    void AddByte(char b) {
        // Escapes in hidden or suppressed text are dropped without touching the byte buffer's code
        // page.
        if (!Visible()) return;
        FlushBytesIfCodePageChanged();
        m_bytes.push_back(b);
    }

    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Gives -1 for a character that is not a hex digit, and ControlSymbol then drops the whole
    // escape.
    static int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    void ControlSequence() {
        if (m_pos >= m_in.size()) return;
        char c = m_in[m_pos];
        if (!IsAlpha(c)) {
            ++m_pos;
            ControlSymbol(c);
            return;
        }
        std::size_t start = m_pos;
        while (m_pos < m_in.size() && IsAlpha(m_in[m_pos]) && m_pos - start < 32) ++m_pos;
        std::string_view word = m_in.substr(start, m_pos - start);
        // A word longer than any real one: drop the rest of its letters.
        while (m_pos < m_in.size() && IsAlpha(m_in[m_pos])) ++m_pos;

        bool hasParam = false;
        long param = 0;
        bool negative = false;
        // A '-' is a sign only when a digit follows it.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && IsDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_in.size() && IsDigit(m_in[m_pos])) {
            hasParam = true;
            // Growth stops once the value reaches 100000000. 99999999 followed by another 9 gives
            // 999999999, the largest possible value, which fits even a 32-bit long.
            if (param < 100000000L) param = param * 10 + (m_in[m_pos] - '0');  // clamp, keep reading
            ++m_pos;
        }
        if (negative) param = -param;
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;  // the delimiter belongs to the word

        // Captured and cleared so that only the first word of a group counts as its start.
        bool groupStart = m_groupStart;
        m_groupStart = false;
        // Words inside skipped groups are still read so that the position keeps moving, but they
        // have no effect.
        if (m_skipDepth > 0) return;
        if (word == "bin") {
            // Binary data: skip its bytes, bounded by what is left.
            FlushBytes();
            std::size_t n = hasParam && param > 0 ? static_cast<std::size_t>(param) : 0;
            // n is clamped to what is left of the input, so a huge \bin parameter just ends the
            // input.
            m_pos += std::min(n, m_in.size() - m_pos);
            return;
        }
        if (SkipFallback()) return;
        ControlWord(word, hasParam, param, groupStart);
    }

    void ControlSymbol(char c) {
        bool groupStart = m_groupStart;
        m_groupStart = false;
        if (c == '\'') {
            int hi = m_pos < m_in.size() ? HexValue(m_in[m_pos]) : -1;
            int lo = m_pos + 1 < m_in.size() ? HexValue(m_in[m_pos + 1]) : -1;
            // A malformed escape consumes only the quote; the characters after it are read as
            // ordinary text.
            if (hi < 0 || lo < 0) return;
            m_pos += 2;
            if (m_skipDepth > 0 || SkipFallback()) return;
            AddByte(static_cast<char>(hi * 16 + lo));
            return;
        }
        if (m_skipDepth > 0) return;
        if (c == '*') {
            // \* only marks a destination right after '{'. Keeping m_groupStart lets the word that
            // follows still be treated as the group's first.
            if (groupStart) m_starred = true;
            m_groupStart = groupStart;  // the destination word still starts the group
            return;
        }
        if (SkipFallback()) return;
        switch (c) {
            case '\\': case '{': case '}': Emit(static_cast<char16_t>(c)); break;
            case '~': Emit(u'\u00A0'); break;
            case '_': Emit(u'\u2011'); break;
            case '-': break;  // optional hyphen
            // A backslash before a raw line break is a paragraph mark.
            case '\r': case '\n': EndParagraph(); break;  // "\<newline>" is \par
            case '\t': Emit(u'\t'); break;
            default: break;
        }
    }

    void ControlWord(std::string_view w, bool hasParam, long param, bool groupStart) {
        // \* applies only to the control word right after it.
        bool starred = m_starred;
        m_starred = false;
        // Text read so far keeps the formatting it was read under.
        FlushBytes();
        GroupState& g = Top();

        if (groupStart) {
            // The group's text becomes the list marker and not body text; see AppendFormatted.
            if (w == "listtext" || w == "pntext") {
                FlushBytes();
                g.inListText = true;
                return;
            }
            if (w == "colortbl") {
                FlushBytes();
                // skip hides the table's text from the output, while TableText still reads it
                // because Run checks only m_skipDepth before calling it.
                g.skip = true;
                g.inColorTable = true;
                return;
            }
            // Tested before the starred check, so \*\htmltag is not skipped in an HTML body. In an
            // RTF body it falls through to the check and is skipped.
            if (w == "htmltag" && m_doc.isHtml) {
                // [MS-OXRTFEX]: the original HTML tag text; shown even though
                // it is a starred destination and even inside \htmlrtf.
                g.htmlSuppressed = false;
                return;
            }
            if (w == "fonttbl") {
                FlushBytes();
                g.skip = true;
                g.inFontTable = true;
                return;
            }
            // Any other starred destination, and every listed one, is dropped with its subgroups,
            // since they inherit skip.
            if (starred || IsSkippedDestination(w)) {
                FlushBytes();
                g.skip = true;
                // A font's alternative name or panose is not its name.
                g.inFontTable = false;
                g.inColorTable = false;
                return;
            }
        }

        if (g.inColorTable) {
            if (!hasParam) return;
            const long v = std::clamp<long>(param, 0, 255);
            // Each component fills its byte of 0xRRGGBB, clamped to 0..255, so \red300 stores 0xFF
            // in bits 16 to 23.
            if (w == "red") m_color = (m_color & 0x00FFFF) | (v << 16);
            else if (w == "green") m_color = (m_color & 0xFF00FF) | (v << 8);
            else if (w == "blue") m_color = (m_color & 0xFFFF00) | v;
            else return;
            m_colorDefined = true;
            return;
        }

        if (g.inFontTable) {
            // \f starts a font entry. \fcharset and \cpg set its code page, and the later of the
            // two wins. Every other word in the table is ignored.
            if (w == "f" && hasParam) {
                m_fontBeingDefined = param;
                m_fontName.clear();
            }
            else if (w == "fcharset" && hasParam) SetFontCodePage(CharsetCodePage(param));
            else if (w == "cpg" && hasParam && param > 0) SetFontCodePage(static_cast<unsigned>(param));
            return;
        }

        // \ansicpg0 is ignored. The flush keeps already buffered bytes under the old code page.
        if (w == "ansicpg" && hasParam && param > 0) {
            FlushBytes();
            m_docCodePage = static_cast<unsigned>(param);
        } else if (w == "ansi") {
            m_docCodePage = 1252;
        } else if (w == "mac") {
            m_docCodePage = 10000;
        } else if (w == "pc") {
            m_docCodePage = 437;
        } else if (w == "pca") {
            m_docCodePage = 850;
        } else if (w == "fromhtml") {
            // From here on the plain text uses CRLF line ends and no formatted copy is kept.
            m_doc.isHtml = true;
        } else if (w == "htmlrtf") {
            FlushBytes();
            // \htmlrtf alone or with a nonzero parameter starts suppression, and \htmlrtf0 ends
            // it; both last only until the end of the group.
            g.htmlSuppressed = !hasParam || param != 0;
        } else if (w == "f" && hasParam) {
            FlushBytes();
            auto it = m_fontCodePages.find(param);
            // A font that the font table gave no code page decodes under the document's code page.
            g.codePage = it == m_fontCodePages.end() ? 0 : it->second;
            g.chars.font = param;
        } else if (w == "uc" && hasParam) {
            g.uc = std::clamp<long>(param, 0, 16);
        } else if (w == "u" && hasParam) {
            long v = param < 0 ? param + 65536 : param;
            Emit(static_cast<char16_t>(v & 0xFFFF));
            m_pendingSkip = g.uc;
        } else if (w == "par" || w == "sect" || w == "page") {
            EndParagraph();
        } else if (w == "line") {
            FlushBytes();
            // The plain text gets '\n', and in the formatted copy the builder turns it into <br>
            // inside the same paragraph.
            if (Visible()) Append(m_doc.isHtml ? u"\r\n" : u"\n");
        } else if (w == "row") {
            FlushBytes();
            if (!Visible()) return;
            // The row end goes into the plain text as a line end and into the formatted copy as
            // structure.
            Append(m_doc.isHtml ? u"\r\n" : u"\n", false);
            if (!m_doc.isHtml) m_html.EndRow();
        } else if (w == "cell") {
            FlushBytes();
            if (!Visible()) return;
            // A cell end becomes a tab in the plain text.
            Append(u"\t", false);
            if (!m_doc.isHtml) m_html.EndCell(g.para);
        } else if (w == "trowd") {
            // Row definitions reach the builder even for HTML bodies; Run never reads the
            // builder's output in that case.
            m_html.NewRowDefinition();
        } else if (w == "cellx" && hasParam) {
            m_html.CellBoundary(param);
        } else if (w == "tab" || w == "nestcell") {
            Emit(u'\t');
        } else if (w == "nestrow") {
            Emit(u'\n');
        } else if (CharacterWord(g.chars, w, hasParam, param) || ParagraphWord(g.para, w, hasParam, param)) {
            // formatting, taken
        } else if (w == "deff" && hasParam) {
            m_defaultFont = param;
        } else if (w == "emdash") {
            Emit(u'\u2014');
        } else if (w == "endash") {
            Emit(u'\u2013');
        } else if (w == "bullet") {
            Emit(u'\u2022');
        } else if (w == "lquote") {
            Emit(u'\u2018');
        } else if (w == "rquote") {
            Emit(u'\u2019');
        } else if (w == "ldblquote") {
            Emit(u'\u201C');
        } else if (w == "rdblquote") {
            Emit(u'\u201D');
        }
    }

    // The character formatting words; true when `w` was one.
    static bool CharacterWord(CharState& c, std::string_view w, bool hasParam, long param) {
        // "\b" and "\b1" turn bold on, and "\b0" turns it off.
        const bool on = !hasParam || param != 0;
        if (w == "b") c.bold = on;
        else if (w == "i") c.italic = on;
        else if (IsUnderlineOn(w)) c.underline = on;
        else if (w == "ulnone") c.underline = false;
        else if (w == "strike" || w == "striked") c.strike = on;
        else if (w == "v") c.hidden = on;
        else if (w == "super") c.vertical = 1;
        else if (w == "sub") c.vertical = -1;
        else if (w == "nosupersub") c.vertical = 0;
        else if (w == "up") c.vertical = on ? 1 : 0;
        else if (w == "dn") c.vertical = on ? -1 : 0;
        else if (w == "fs" && hasParam) c.halfPoints = static_cast<int>(std::clamp<long>(param, 0, 800));
        else if (w == "cf" && hasParam) c.color = param;
        else if ((w == "cb" || w == "highlight") && hasParam) c.background = param;
        else if (w == "plain") c = CharState{};
        else return false;
        return true;
    }

    // The paragraph formatting words; true when `w` was one.
    static bool ParagraphWord(RtfParaFormat& p, std::string_view w, bool hasParam, long param) {
        // Values are clamped to ±200000 twips, and a word with no parameter sets 0.
        const long v = hasParam ? std::clamp<long>(param, -200000, 200000) : 0;
        // \pard also clears inTable and the list settings.
        if (w == "pard") p = RtfParaFormat{};
        else if (w == "ql") p.align = 0;
        else if (w == "qc") p.align = 1;
        else if (w == "qr") p.align = 2;
        else if (w == "qj") p.align = 3;
        else if (w == "li") p.leftIndent = v;
        else if (w == "fi") p.firstIndent = v;
        else if (w == "sb") p.spaceBefore = v;
        else if (w == "sa") p.spaceAfter = v;
        else if (w == "intbl") p.inTable = true;
        else if (w == "ls") p.listId = v;
        else if (w == "ilvl") p.listLevel = static_cast<int>(std::clamp<long>(v, 0, 8));
        else return false;
        return true;
    }

    void SetFontCodePage(unsigned cp) {
        // Code pages can be set only after a \f inside the table has named the font.
        if (m_fontBeingDefined < 0) return;
        // A hostile font table cannot grow the map without end.
        if (m_fontCodePages.size() >= 4096 && !m_fontCodePages.count(m_fontBeingDefined)) return;
        m_fontCodePages[m_fontBeingDefined] = cp;
    }

    // A view over the caller's input, which must stay alive for the whole Run; ReadRtf keeps it
    // alive for the call.
    std::string_view m_in;
    RtfLimits m_limits;
    std::size_t m_pos = 0;
    RtfDocument m_doc;
    std::vector<GroupState> m_stack;
    // Groups opened past the depth limit, or inside one, that are being skipped whole.
    int m_skipDepth = 0;
    int m_pendingSkip = 0;
    // Set by '{', and cleared by '}' or by the next control word or symbol other than \*.
    bool m_groupStart = false;
    bool m_starred = false;
    unsigned m_docCodePage;
    std::map<long, unsigned> m_fontCodePages;
    std::map<long, std::string> m_fontNames;
    // The font number whose name and code page the font table is collecting; -1 before the first
    // \f.
    long m_fontBeingDefined = -1;
    long m_defaultFont = -1;
    std::string m_fontName;
    // Colour table entries in table order, with -1 for an entry that defines no colour.
    std::vector<std::int64_t> m_colors;
    std::int64_t m_color = 0;
    bool m_colorDefined = false;
    RtfHtmlBuilder m_html;
    // Raw bytes waiting to be decoded together, all under m_bytesCodePage.
    std::string m_bytes;
    unsigned m_bytesCodePage = 0;
};

}  // namespace

// A codePage of 0 uses the system ANSI code page until the body states its own.
RtfDocument ReadRtf(std::string_view rtf, unsigned codePage, const RtfLimits& limits) {
    return Reader(rtf, codePage, limits).Run();
}

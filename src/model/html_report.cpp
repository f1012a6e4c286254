/*
 * Builds an HTML table of the message grid's visible rows and turns it into the bytes of a report
 * file. BuildHtmlReport writes a header row from kGridColumns, then one row per index that
 * VisibleRows yields, taking that row's cells in their own order. Every cell goes through
 * AppendCell, which escapes its text with EscapeHtml. HtmlReportBytes then encodes the finished
 * string.
 */
#include "model/html_report.h"

#include "platform/codepage.h"
#include "model/message_grid_model.h"

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendCell(CString& out, const char16_t* tag, const CString& text) {
    out += u"<";
    out += tag;
    out += u">";
    out += text.empty() ? CString(u"&nbsp;") : EscapeHtml(text);
    out += u"</";
    out += tag;
    out += u">";
}

}  // namespace

CString EscapeHtml(const CString& text) {
    CString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Each `continue` moves on to the next character, so an escaped character skips the
        // surrogate and control checks below.
        switch (c) {
            case u'&': out += u"&amp;"; continue;
            case u'<': out += u"&lt;"; continue;
            case u'>': out += u"&gt;"; continue;
            case u'"': out += u"&quot;"; continue;
            case u'\'': out += u"&#39;"; continue;
            default: break;
        }
        // A well-formed pair is copied whole and `i` skips its low half: U+1F600, stored as D83D
        // DE00, stays two units.
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            out += c;
            out += text[++i];
        } else if (IsHigh(c) || IsLow(c) || (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == 0x7F) {
            out += u'\uFFFD';
        } else {
            out += c;
        }
    }
    return out;
}

CString BuildHtmlReport(const MessageGridModel& grid) {
    CString out = u"<html><head><title>Quarvel OST Recovery Report</title></head><body>";
    out += u"<table border=\"1\"><tr>";
    for (const GridColumn& column : kGridColumns) AppendCell(out, u"th", column.header);
    out += u"</tr>";
    for (std::size_t index : grid.VisibleRows()) {
        out += u"<tr>";
        for (const GridCell& cell : grid.Row(index).cells) AppendCell(out, u"td", cell.text);
        out += u"</tr>";
    }
    out += u"</table></body></html>";
    return out;
}

std::string HtmlReportBytes(const CString& report) {
    // FF FE is the UTF-16 little-endian byte order mark; the text follows it.
    std::string bytes = "\xFF\xFE";
    platform::AppendUtf16Le(bytes, report);
    return bytes;
}

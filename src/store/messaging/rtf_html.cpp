#include "store/messaging/rtf_html.h"

#include <algorithm>
#include <cstdio>

namespace {

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::string Hex6(std::int64_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

// Twips to the view's pixels (1440 twips an inch, 96 pixels an inch).
long Pixels(long twips) { return twips / 15; }

std::string SpanStyle(const RtfCharFormat& f) {
    std::string s;
    if (f.bold) s += "font-weight:700;";
    if (f.italic) s += "font-style:italic;";
    if (f.underline || f.strike) {
        s += "text-decoration:";
        if (f.underline) s += " underline";
        if (f.strike) s += " line-through";
        s += ";";
    }
    if (f.vertical > 0) s += "vertical-align:super;";
    if (f.vertical < 0) s += "vertical-align:sub;";
    if (f.halfPoints > 0) {
        s += "font-size:" + std::to_string(f.halfPoints / 2);
        if (f.halfPoints % 2) s += ".5";
        s += "pt;";
    }
    if (f.color >= 0) s += "color:" + Hex6(f.color) + ";";
    if (f.background >= 0) s += "background-color:" + Hex6(f.background) + ";";
    // The reader keeps only letters, digits, blanks and dashes of a font
    // name: nothing that could end the quotes or the attribute.
    if (!f.fontName.empty()) s += "font-family:'" + f.fontName + "';";
    return s;
}

// The list a marker belongs to: numbered when it holds a digit, lettered when
// it is a letter and a dot or bracket, bulleted otherwise.
std::string ListStyleOf(std::u16string_view marker) {
    std::u16string m;
    for (char16_t c : marker)
        if (c != u' ' && c != u'\t' && c != u'\u00A0') m += c;
    if (std::any_of(m.begin(), m.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) return "decimal";
    if (m.size() == 2 && (m[1] == u'.' || m[1] == u')')) {
        if (m[0] >= u'a' && m[0] <= u'z') return "lower-alpha";
        if (m[0] >= u'A' && m[0] <= u'Z') return "upper-alpha";
    }
    return "disc";
}

}  // namespace

void RtfHtmlBuilder::Put(std::u16string_view s) {
    if (m_truncated) return;
    const std::size_t used = m_html.size() + m_para.size() + m_cell.size();
    if (used + s.size() > m_maxChars) {
        m_truncated = true;
        return;
    }
    m_para += s;
}

bool RtfHtmlBuilder::Full() {
    // Tags cost more than the text they wrap: the page as a whole is capped.
    if (m_html.size() <= m_maxChars) return false;
    m_truncated = true;
    return true;
}

void RtfHtmlBuilder::PutAscii(std::string_view s) { Put(Ascii(s)); }

void RtfHtmlBuilder::Text(std::u16string_view text, const RtfCharFormat& format) {
    if (text.empty()) return;
    if (!m_spanOpen || !(m_span == format)) {
        CloseSpan();
        const std::string style = SpanStyle(format);
        if (!style.empty()) {
            PutAscii("<span style=\"" + style + "\">");
            if (m_truncated) return;
            m_spanOpen = true;
            m_span = format;
        }
    }
    if (m_truncated) return;
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'&': escaped += u"&amp;"; break;
            case u'<': escaped += u"&lt;"; break;
            case u'>': escaped += u"&gt;"; break;
            case u'"': escaped += u"&quot;"; break;
            case u'\n': escaped += u"<br>"; break;
            case u'\r': break;
            default:
                // Other control characters have no place in the page.
                if (c < 0x20 && c != u'\t') break;
                escaped += c;
        }
    }
    Put(escaped);
}

void RtfHtmlBuilder::CloseSpan() {
    if (!m_spanOpen) return;
    m_spanOpen = false;
    // Always closed, even past the cap, so the page stays well formed.
    m_para += u"</span>";
}

std::u16string RtfHtmlBuilder::TakeParagraph() {
    CloseSpan();
    std::u16string p;
    p.swap(m_para);
    return p;
}

std::string RtfHtmlBuilder::ParagraphStyle(const RtfParaFormat& para) const {
    static const char* const kAlign[] = {"left", "center", "right", "justify"};
    std::string s = "white-space:pre-wrap;margin-top:" + std::to_string(Pixels(std::max(0L, para.spaceBefore))) +
                    "px;margin-bottom:" + std::to_string(Pixels(std::max(0L, para.spaceAfter))) + "px;";
    if (para.align > 0 && para.align < 4) s += std::string("text-align:") + kAlign[para.align] + ";";
    if (para.leftIndent > 0) s += "margin-left:" + std::to_string(Pixels(para.leftIndent)) + "px;";
    if (para.firstIndent != 0) s += "text-indent:" + std::to_string(Pixels(para.firstIndent)) + "px;";
    return s;
}

void RtfHtmlBuilder::CloseLists(std::size_t keep) {
    while (m_lists.size() > keep) {
        const bool numbered = m_lists.back() != "disc";
        m_html += numbered ? u"</ol>" : u"</ul>";
        m_lists.pop_back();
    }
}

void RtfHtmlBuilder::CloseTable() {
    if (!m_tableOpen) return;
    m_tableOpen = false;
    m_html += u"</table>";
}

void RtfHtmlBuilder::EndParagraph(const RtfParaFormat& para) {
    std::u16string content = TakeParagraph();
    const std::u16string marker = std::move(m_marker);
    m_marker.clear();
    if (para.inTable) {
        // A cell's paragraphs stay paragraphs.
        if (Full()) return;
        m_cell += Ascii("<p style=\"" + ParagraphStyle(para) + "\">") + content + u"</p>";
        return;
    }
    CloseTable();
    // Past the cap only the paragraph that was cut still goes in.
    if ((m_truncated && content.empty()) || Full()) return;
    if (para.listId > 0 || !marker.empty()) {
        const std::string style = ListStyleOf(marker);
        const std::size_t level = static_cast<std::size_t>(std::clamp(para.listLevel, 0, 8));
        if (m_lists.size() > level + 1) CloseLists(level + 1);
        if (m_lists.size() == level + 1 && m_lists.back() != style) CloseLists(level);
        while (m_lists.size() < level + 1) {
            m_lists.push_back(style);
            m_html += Ascii((style == "disc" ? "<ul" : "<ol") + std::string(" style=\"list-style-type:") + style +
                            ";margin-top:0px;margin-bottom:0px;\">");
        }
        m_html += Ascii("<li style=\"white-space:pre-wrap;\">");
        m_html += content;
        m_html += u"</li>";
        return;
    }
    CloseLists(0);
    m_html += Ascii("<p style=\"" + ParagraphStyle(para) + "\">");
    m_html += content;
    m_html += u"</p>";
}

void RtfHtmlBuilder::EndCell(const RtfParaFormat& para) {
    std::u16string content = TakeParagraph();
    m_marker.clear();
    // The cell's last paragraph ends with the cell.
    if ((!content.empty() || m_cell.empty()) && !Full())
        m_cell += Ascii("<p style=\"" + ParagraphStyle(para) + "\">") + content + u"</p>";
    // A row of a hostile body cannot hold cells without end.
    if (m_cells.size() < 256) m_cells.push_back(std::move(m_cell));
    m_cell.clear();
}

void RtfHtmlBuilder::CellBoundary(long rightTwips) {
    if (m_cellRights.size() < 256) m_cellRights.push_back(rightTwips);
}

void RtfHtmlBuilder::EndRow() {
    // Text after the last \cell and before \row belongs to no cell.
    std::u16string stray = TakeParagraph();
    if (!stray.empty() || !m_cell.empty()) {
        if (!stray.empty()) m_cell += u"<p>" + stray + u"</p>";
        if (m_cells.size() < 256) m_cells.push_back(std::move(m_cell));
        m_cell.clear();
    }
    if (m_cells.empty()) return;
    if (m_truncated || Full()) {
        m_cells.clear();
        return;
    }
    CloseLists(0);
    if (!m_tableOpen) {
        m_tableOpen = true;
        m_html += u"<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" style=\"border-collapse:collapse;\">";
    }
    m_html += u"<tr>";
    long left = 0;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        m_html += u"<td";
        if (i < m_cellRights.size() && Pixels(m_cellRights[i] - left) > 0) {
            m_html += Ascii(" width=\"" + std::to_string(Pixels(m_cellRights[i] - left)) + "\"");
            left = m_cellRights[i];
        }
        m_html += u">";
        m_html += m_cells[i];
        m_html += u"</td>";
    }
    m_html += u"</tr>";
    m_cells.clear();
}

std::u16string RtfHtmlBuilder::Finish() {
    // Text after the last paragraph mark is a paragraph of its own.
    if (!m_para.empty()) EndParagraph({});
    if (!m_cells.empty() || !m_cell.empty()) EndRow();
    CloseTable();
    CloseLists(0);
    std::u16string out;
    out.swap(m_html);
    return out;
}

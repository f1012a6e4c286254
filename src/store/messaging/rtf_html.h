#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ustring.h"

// Builds the HTML that shows an RTF body with its formatting in a rich-text
// view: paragraphs with their alignment, indents and spacing, character runs
// with bold, italic, underline, strike-through, raised and lowered text,
// sizes, colours and font names, bulleted and numbered lists, and simple
// tables. The RTF reader feeds it; the HTML uses only tags and inline styles
// that a rich-text view understands, and every text in it is escaped.

struct RtfCharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int vertical = 0;          // 1 raised, -1 lowered
    int halfPoints = 0;        // font size; 0: the view's own
    std::int64_t color = -1;   // 0xRRGGBB; -1: the view's own
    std::int64_t background = -1;
    std::string fontName;      // empty: the view's own

    bool operator==(const RtfCharFormat&) const = default;
};

struct RtfParaFormat {
    int align = 0;  // 0 left, 1 centre, 2 right, 3 justified
    long leftIndent = 0;   // twips
    long firstIndent = 0;  // twips, may be negative
    long spaceBefore = 0;  // twips
    long spaceAfter = 0;   // twips
    bool inTable = false;
    long listId = 0;       // \ls: the paragraph belongs to a list
    int listLevel = 0;     // \ilvl
};

class RtfHtmlBuilder {
public:
    // maxChars: the HTML is cut there (and Truncated() says so).
    explicit RtfHtmlBuilder(std::size_t maxChars) : m_maxChars(maxChars) {}

    // Text of the paragraph being read, in this format. '\n' is a line break
    // inside the paragraph.
    void Text(std::u16string_view text, const RtfCharFormat& format);
    // The list marker an RTF writer gives old readers (\listtext, \pntext):
    // it says whether the paragraph is a bulleted or a numbered list item.
    void ListMarker(std::u16string_view marker) {
        if (m_marker.size() < 64) m_marker += marker.substr(0, 64);
    }
    void EndParagraph(const RtfParaFormat& para);
    // A table's cell and row ends; a row's cell boundaries (\cellx, twips).
    void EndCell(const RtfParaFormat& para);
    void EndRow();
    void CellBoundary(long rightTwips);
    void NewRowDefinition() { m_cellRights.clear(); }
    // Ends what is still open; the HTML.
    std::u16string Finish();
    bool Truncated() const { return m_truncated; }

private:
    void Put(std::u16string_view s);
    bool Full();
    void PutAscii(std::string_view s);
    void CloseSpan();
    std::u16string TakeParagraph();
    void CloseLists(std::size_t keep);
    void CloseTable();
    std::string ParagraphStyle(const RtfParaFormat& para) const;

    std::size_t m_maxChars;
    bool m_truncated = false;
    std::u16string m_html;
    std::u16string m_para;  // the open paragraph's runs
    bool m_spanOpen = false;
    RtfCharFormat m_span;
    std::u16string m_marker;
    std::vector<std::string> m_lists;  // list-style-type of each open level
    bool m_tableOpen = false;
    std::u16string m_cell;
    std::vector<std::u16string> m_cells;
    std::vector<long> m_cellRights;
};

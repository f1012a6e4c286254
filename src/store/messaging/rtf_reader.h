#pragma once
#include <cstddef>
#include <string_view>

#include "platform/ustring.h"

// Reads an RTF body into what the preview's RTF view shows: the text with its
// paragraphs and the same text formatted, or, for HTML wrapped in RTF
// (\fromhtml), the HTML it carries.
//
// The body comes from the store, so it is hostile: group nesting, output size
// and numeric parameters are bounded, and nothing in it can make the reader
// read past its end.
struct RtfDocument {
    CString text;            // paragraphs end with '\n'
    bool isHtml = false;     // text is the HTML of an \fromhtml body
    // For a body that is not HTML: the body with its formatting, as HTML a
    // rich-text view shows (paragraphs, character formats, lists, tables).
    CString html;
    bool truncated = false;  // an output cap was reached
};

struct RtfLimits {
    std::size_t maxOutputChars = 16u * 1024 * 1024;
    std::size_t maxHtmlChars = 32u * 1024 * 1024;
    int maxDepth = 256;  // groups nested deeper are skipped whole
};

// codePage: the code page of \'hh bytes until the body names its own (0 = the
// run's ANSI code page).
RtfDocument ReadRtf(std::string_view rtf, unsigned codePage = 0, const RtfLimits& limits = {});

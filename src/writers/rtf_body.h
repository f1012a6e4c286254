#pragma once
#include <optional>
#include <string>

struct ItemRecord;

// The body of a mail whose only body is its RTF (no text body, no HTML
// body), as the writers put it in a file: for RTF that wraps HTML
// (\fromhtml, [MS-OXRTFEX]) the HTML it carries; for RTF that wraps text
// (\fromtext) and for RTF of its own, its text. Read with the RTF reader the
// preview uses, so the file shows what the preview shows.
struct RtfBody {
    bool isHtml = false;
    std::string text;  // UTF-8; a text's lines end in CR LF
};

// Nothing when the item has a text or an HTML body, has no RTF, or its RTF
// yields no text.
std::optional<RtfBody> RtfOnlyBody(const ItemRecord& item);

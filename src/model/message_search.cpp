/*
 * Turns a search's criteria into a MessageSearchMatcher that upper-cases its texts once, then
 * tests each item's attachment flag, date and upper-cased From, To and Subject against them. Dates
 * come from the listed delivery or creation text through ItemDateOf and ParseListedTime.
 * SearchUpper upper-cases through GLib one code point at a time, joining surrogate pairs first.
 * MakeSearchResultRow copies a summary into a row of the result list.
 */
#include "model/message_search.h"

#include <glib.h>

#include "model/item_class_table.h"

namespace {

// Precondition: at + n lies within s, which ParseListedTime ensures by checking the length first;
// out is written only when all n characters are digits.
bool Digits(const CString& s, std::size_t at, std::size_t n, int& out) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < u'0' || s[i] > u'9') return false;
        v = v * 10 + (s[i] - u'0');
    }
    out = v;
    return true;
}

bool Contains(const CString& haystack, const CString& needle) {
    // An empty criterion matches any text.
    return needle.empty() || haystack.find(needle) != CString::npos;
}

}  // namespace

std::optional<SearchDateTime> ParseListedTime(const CString& text) {
    // "YYYY-MM-DD T hh:mm:ss"; years below 1000 are written with three digits.
    const std::size_t yearDigits = text.size() == 21 ? 4 : text.size() == 20 ? 3 : 0;
    if (yearDigits == 0) return std::nullopt;
    const std::size_t y = yearDigits;
    SearchDateTime t;
    if (!Digits(text, 0, y, t.year) || text[y] != u'-' || !Digits(text, y + 1, 2, t.month) || text[y + 3] != u'-' ||
        !Digits(text, y + 4, 2, t.day) || text.compare(y + 6, 3, u" T ") != 0 || !Digits(text, y + 9, 2, t.hour) ||
        text[y + 11] != u':' || !Digits(text, y + 12, 2, t.minute) || text[y + 14] != u':' ||
        !Digits(text, y + 15, 2, t.second))
        return std::nullopt;
    return t;
}

std::optional<SearchDateTime> ItemDateOf(const CString& delivered, const CString& created) {
    // The reader writes "N/A" (or nothing, for a carved heap) for a time the
    // item does not have; any other text is a time, read or not.
    auto absent = [](const CString& t) { return t.empty() || t == u"N/A"; };
    // A delivery time that is present but unreadable gives no date; the creation time is not tried
    // then.
    if (!absent(delivered)) return ParseListedTime(delivered);
    if (!absent(created)) return ParseListedTime(created);
    // Neither present: the default value, 1899-12-30 00:00:00.
    return SearchDateTime{};
}

CString SearchUpper(const CString& text) {
    CString out;
    out.reserve(text.size());
    auto put = [&](gunichar c) {
        if (c >= 0x10000) {
            // U+1F600: 0x1F600 - 0x10000 = 0xF600, which gives 0xD83D and 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
        } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // A high surrogate followed by a low one is combined into one code point, upper-cased
            // and re-encoded by put; the increment skips the low half.
            put(g_unichar_toupper(0x10000 + ((static_cast<gunichar>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            out.push_back(c);  // a lone surrogate stays as it is
        } else {
            put(g_unichar_toupper(c));
        }
    }
    return out;
}

bool MessageSearchCriteria::HasAny() const {
    return !from.empty() || !to.empty() || !subject.empty() || attachmentsOnly || receivedBefore || receivedAfter;
}

MessageSearchMatcher::MessageSearchMatcher(const MessageSearchCriteria& criteria) : m_criteria(criteria) {
    // Upper-cased once here, so Matches upper-cases only the item's texts.
    for (CString* t : {&m_criteria.from, &m_criteria.to, &m_criteria.subject}) *t = SearchUpper(*t);
}

bool MessageSearchMatcher::Matches(const SearchedItem& item) const {
    const SummaryFields& f = item.fields;
    // Cheapest test first; the date is parsed only when a bound is set.
    if (m_criteria.attachmentsOnly && !f.hasAttachments) return false;
    if (m_criteria.receivedBefore || m_criteria.receivedAfter) {
        const auto date = ItemDateOf(f.deliveryTime, item.created);
        if (!date) return false;
        // Strict bounds: an item dated exactly at a bound fails it. The defaulted comparison goes
        // field by field, year first.
        if (m_criteria.receivedBefore && !(*date < *m_criteria.receivedBefore)) return false;
        if (m_criteria.receivedAfter && !(*date > *m_criteria.receivedAfter)) return false;
    }
    return Contains(SearchUpper(f.from), m_criteria.from) && Contains(SearchUpper(f.to), m_criteria.to) &&
           Contains(SearchUpper(f.subject), m_criteria.subject);
}

SearchResultRow MakeSearchResultRow(const SummaryFields& f, const CString& folder, int rowData) {
    SearchResultRow row;
    // Unlike ImportanceImage, any other importance leaves -1.
    if (f.importance == u"High") row.importanceImage = gridimage::kImportanceHigh;
    else if (f.importance == u"Normal") row.importanceImage = gridimage::kImportanceNormal;
    row.classImage = LookupItemClass(f.messageClass).image;
    row.hasAttachments = f.hasAttachments;
    row.from = f.from;
    row.subject = f.subject;
    row.dateTime = f.deliveryTime;
    row.folder = folder;
    row.rowData = rowData;
    return row;
}

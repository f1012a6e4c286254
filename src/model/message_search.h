#pragma once
#include <compare>
#include <optional>

#include "platform/ustring.h"
#include "model/message_grid_model.h"

// The message search's criteria and the test of one item against them,
// without any widget: both search workers (the folders' messages and the
// Deep scan's carved items) use them.

// A local date and time to the second, compared field by field.
struct SearchDateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    auto operator<=>(const SearchDateTime&) const = default;
};

// A time as the reader formats it ("2024-05-01 T 13:05:09"); nothing for
// another text ("N/A", "Invalid DateTime", empty).
std::optional<SearchDateTime> ParseListedTime(const CString& text);

// The date an item is searched by: its delivery time, else its creation time
// (the summary's texts). With neither it is the date-time value 0 (30 December
// 1899, midnight), which is a valid date; a time that is there but could not be
// converted is no date at all and passes no date test.
std::optional<SearchDateTime> ItemDateOf(const CString& delivered, const CString& created);

// The text of a search field as compared: upper-cased character by character
// (whole Unicode, not only ASCII).
CString SearchUpper(const CString& text);

// What the dialog holds at Find; the worker gets its own copy.
struct MessageSearchCriteria {
    CString from;
    CString to;
    CString subject;
    bool attachmentsOnly = false;
    std::optional<SearchDateTime> receivedBefore;  // set when "Received Before" is checked
    std::optional<SearchDateTime> receivedAfter;   // set when "Received After" is checked

    // Whether anything is asked at all (a search without criteria is refused).
    bool HasAny() const;
};

// One item as the search sees it: its summary's texts.
struct SearchedItem {
    SummaryFields fields;
    CString created;
};

// The criteria, prepared once per search.
class MessageSearchMatcher {
public:
    explicit MessageSearchMatcher(const MessageSearchCriteria& criteria);
    // Every active test passes: each non-empty text occurs in the item's
    // upper-cased text, the date lies strictly inside the bounds, and the
    // attachment flag is set when asked for.
    bool Matches(const SearchedItem& item) const;
    // Whether only items with attachments are asked for: a summary's flag says
    // an attachment table is there, and the caller confirms the item really
    // holds an attachment.
    bool AttachmentsOnly() const { return m_criteria.attachmentsOnly; }

private:
    MessageSearchCriteria m_criteria;  // texts upper-cased
};

// A row of the result list.
struct SearchResultRow {
    int importanceImage = -1;  // 53 "High", 54 "Normal", else -1
    int classImage = -1;       // from the item-class table; -1 none
    bool hasAttachments = false;
    CString from;
    CString subject;
    CString dateTime;
    CString folder;
    int rowData = 0;  // node index, or carved index after a Deep scan
};
SearchResultRow MakeSearchResultRow(const SummaryFields& fields, const CString& folder, int rowData);

// The folder every carved result is shown in.
inline constexpr char16_t kLostAndFoundFolder[] = u"Lost & Found";

/*
 * Tests the message search. The matcher must satisfy every criterion that is set: the sender,
 * recipient and subject texts, strict date bounds, and the attachments flag. Other cases cover
 * SearchUpper's case mapping, the images MakeSearchResultRow takes from a summary, and which
 * summaries IsSearchedMessage admits. Item and At fill in defaults, so each case sets only what it
 * checks.
 */
#include "model/message_search.h"

#include <gtest/gtest.h>

#include "scan/message_search_walk.h"
#include "store/messaging/item_summary.h"

namespace {

// created defaults to "N/A", which the date cases below treat as a missing time.
SearchedItem Item(const char16_t* from, const char16_t* to, const char16_t* subject, const char16_t* delivered,
                  const char16_t* created = u"N/A", bool attachments = false) {
    SearchedItem item;
    item.fields.from = from;
    item.fields.to = to;
    item.fields.subject = subject;
    item.fields.deliveryTime = delivered;
    item.fields.hasAttachments = attachments;
    item.created = created;
    return item;
}

SearchDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return {y, mo, d, h, mi, s}; }

}  // namespace

// Criterion and field are both upper-cased, and the criterion must occur as a substring. Case
// mapping covers Cyrillic and accented Greek, and the from criterion is checked only against the
// sender, so "bob" in the recipient list does not satisfy it.
TEST(MessageSearch, TextsMatchAsUpperCasedSubstrings) {
    const SearchedItem item = Item(u"ALICE Smith <alice@example.com>", u"Bob; Пётр Иванов", u"Quarterly Report Ωμέγα",
                                   u"2024-03-05 T 10:00:00");
    struct Case {
        const char16_t *from, *to, *subject;
        bool match;
    } cases[] = {
        {u"alice", u"", u"", true},             // case of ASCII
        {u"ice sm", u"", u"", true},            // part of a word, across a space
        {u"", u"пётр", u"", true},              // Cyrillic, lower against mixed
        {u"", u"", u"ΩΜΈΓΑ", true},             // Greek with an accent, upper against lower
        {u"", u"", u"report", true},
        {u"alice", u"carol", u"", false},       // every text must match
        {u"", u"", u"reports", false},
        {u"bob", u"", u"", false},              // the sender only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        MessageSearchCriteria criteria;
        criteria.from = c.from;
        criteria.to = c.to;
        criteria.subject = c.subject;
        EXPECT_EQ(MessageSearchMatcher(criteria).Matches(item), c.match);
    }
}

// Both bounds are exclusive, so an item exactly at a bound fails it. "N/A" and empty delivery
// times fall through to the creation time, and then to the zero time, which passes any "before"
// bound and fails any "after" bound. "Invalid DateTime" fails both bounds and does not fall back,
// even when a valid creation time exists.
TEST(MessageSearch, DatesAreStrictBoundsOnDeliveryElseCreationElseTimeZero) {
    struct Case {
        const char16_t *delivered, *created;
        bool passesBefore, passesAfter;  // before 2024-03-05 10:00:00, after 2020-01-01 00:00:00
    } cases[] = {
        {u"2024-03-05 T 09:59:59", u"N/A", true, true},
        {u"2024-03-05 T 10:00:00", u"N/A", false, true},   // strictly earlier only
        {u"2020-01-01 T 00:00:00", u"N/A", true, false},   // strictly later only
        {u"N/A", u"2024-03-06 T 00:00:00", false, true},   // creation time stands in
        {u"N/A", u"N/A", true, false},                     // 30 December 1899
        {u"", u"", true, false},                           // a carved heap without times
        {u"Invalid DateTime", u"2021-01-01 T 00:00:00", false, false},  // failed conversion
        {u"N/A", u"Invalid DateTime", false, false},
        {u"999-01-01 T 00:00:00", u"N/A", true, false},    // three-digit years as the reader writes them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const SearchedItem item = Item(u"", u"", u"", c.delivered, c.created);
        MessageSearchCriteria before, after;
        before.receivedBefore = At(2024, 3, 5, 10);
        after.receivedAfter = At(2020, 1, 1);
        EXPECT_EQ(MessageSearchMatcher(before).Matches(item), c.passesBefore);
        EXPECT_EQ(MessageSearchMatcher(after).Matches(item), c.passesAfter);
    }
}

TEST(MessageSearch, AttachmentsOnlyAndTheEmptySearch) {
    MessageSearchCriteria criteria;
    // Default criteria are empty. Setting only attachmentsOnly, or only a date, makes HasAny()
    // true, so either alone is a search.
    EXPECT_FALSE(criteria.HasAny());
    criteria.attachmentsOnly = true;
    EXPECT_TRUE(criteria.HasAny());
    const MessageSearchMatcher matcher(criteria);
    EXPECT_TRUE(matcher.Matches(Item(u"a", u"b", u"c", u"N/A", u"N/A", true)));
    EXPECT_FALSE(matcher.Matches(Item(u"a", u"b", u"c", u"N/A", u"N/A", false)));
    MessageSearchCriteria dated;
    dated.receivedAfter = At(2000, 1, 1);
    EXPECT_TRUE(dated.HasAny());
}

// Upper-casing works on code points: a surrogate pair is decoded, mapped and re-encoded. An
// unpaired high surrogate is copied as it is, and its neighbours are still mapped.
TEST(MessageSearch, UpperCasingKeepsSurrogatePairsAndLoneHalves) {
    // U+10428 DESERET SMALL LETTER LONG I upper-cases to U+10400.
    EXPECT_EQ(SearchUpper(u"a\U00010428z"), CString(u"A\U00010400Z"));
    const CString lone{u'x', static_cast<char16_t>(0xD801), u'y'};
    EXPECT_EQ(SearchUpper(lone), (CString{u'X', static_cast<char16_t>(0xD801), u'Y'}));
    EXPECT_EQ(SearchUpper(u"straße"), CString(u"STRAßE"));  // one character for one
}

TEST(MessageSearch, ResultRowsTakeTheImagesOfTheirSummary) {
    SummaryFields f;
    f.importance = u"High";
    f.messageClass = u"IPM.Task";
    f.hasAttachments = true;
    f.from = u"x";
    f.subject = u"y";
    f.deliveryTime = u"2024-01-01 T 00:00:00";
    SearchResultRow row = MakeSearchResultRow(f, u"Inbox", 7);
    // High gives 53, as in the grid, and Normal gives 54 in both. LOW gives -1 here, where the
    // grid's running-number cell gave 58.
    EXPECT_EQ(row.importanceImage, 53);
    EXPECT_GE(row.classImage, 0);
    EXPECT_TRUE(row.hasAttachments);
    EXPECT_EQ(row.folder, u"Inbox");
    EXPECT_EQ(row.rowData, 7);
    f.importance = u"LOW";
    EXPECT_EQ(MakeSearchResultRow(f, u"", 0).importanceImage, -1);
    f.importance = u"Normal";
    EXPECT_EQ(MakeSearchResultRow(f, u"", 0).importanceImage, 54);
}

// A subject of "unknown" does not exclude a summary. An empty class does, and so does a status of
// NotAMessage or Unreadable.
TEST(MessageSearch, TheSummaryStatusDecidesWhatIsSearchedNotASubjectOfUnknown) {
    ItemSummary s;
    s.Subject = u"unknown";
    s.MessageClass = u"IPM.Note";
    EXPECT_TRUE(IsSearchedMessage(s));
    s.MessageClass.clear();
    EXPECT_FALSE(IsSearchedMessage(s));
    s.MessageClass = u"IPM.Note";
    for (SummaryStatus status : {SummaryStatus::NotAMessage, SummaryStatus::Unreadable}) {
        s.status = status;
        EXPECT_FALSE(IsSearchedMessage(s));
    }
}

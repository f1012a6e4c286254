/*
 * Tests the message grid model and its helpers: the message-class lookup, how a summary becomes a
 * row of cells with images, which carved summaries are accepted, and how sorting, filtering and
 * batched adds keep each row's rowData and display order. Row(i) is indexed by insertion order,
 * while VisibleRows() gives those indices in display order, which is what the sort and filter
 * checks compare. The batch tests give two models the same settings and check that staging,
 * showing and merging ends in the same state as adding rows one at a time.
 */
#include "model/item_class_table.h"
#include "model/message_grid_model.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// Casts each UTF-16 unit to one char, so the result reads correctly only for ASCII text like the
// strings these tests trace and compare.
std::string Narrow(const CString& s) { return std::string(s.begin(), s.end()); }
}  // namespace

// Lookup is by exact, case-sensitive string. A trailing space, lower case, an unlisted subclass or
// a class that only contains a known one all give an empty item type and image -1. When two table
// rows match the same class, the later row supplies the result.
TEST(ItemClassTable, ExactMatchesAndTheLaterRowWins) {
    struct Case {
        CString messageClass;
        const char* itemType;
        int image;
    } cases[] = {
        {u"IPM.Note", "Email", 38},  // rows 21 and 36 both match
        {u"IPM.Task", "Task", 0},
        {u"", "Email", 38},
        {u"IPM.Contact", "Contact", 10},
        {u"IPM.Appointment", "Calendar", 20},
        {u"IPM.Schedule.Meeting.Resp.Tent", "Calendar", 14},
        {u"IPM.TaskRequest.*", "Task", 5},  // '*' is a literal character
        {u"IPM.TaskRequest.Other", "", -1},
        {u"REPORT.IPM.Note.NDR", "", -1},
        {u"ipm.note", "", -1},  // case matters
        {u"IPM.Note ", "", -1},
        {u"IPM.Post.Rss", "Email", 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.messageClass));
        ItemClassLook look = LookupItemClass(c.messageClass);
        EXPECT_EQ(Narrow(look.itemType), c.itemType);
        EXPECT_EQ(look.image, c.image);
    }
    // Every image lies inside the strip.
    for (const auto& row : MessageClassIconTable) {
        EXPECT_GE(row.image, 0);
        EXPECT_LT(row.image, gridimage::kCount);
    }
}

// Cells run as follows: 0 is the 1-based running number with the importance image, 1 the item type
// with the class image, 2 the attachment marker, 3 the sender, 4 the subject and 5 the delivery
// time. rowData passes through unchanged.
TEST(MessageGrid, SummaryRowsShowTheSummary) {
    MessageGridModel grid;
    SummaryFields mail{u"to@x", u"Alice", u"Hello", u"IPM.Note", u"High", u"Jan-01-2020", true};
    SummaryFields task{u"", u"Bob", u"Do it", u"IPM.Task", u"LOW", u"Feb-02-2021", false};
    grid.AddSummaryRow(mail, 17);
    grid.AddSummaryRow(task, 40);
    ASSERT_EQ(grid.RowCount(), 2u);

    const GridRow& r0 = grid.Row(0);
    EXPECT_EQ(r0.cells[0].text, CString(u"1"));
    EXPECT_EQ(r0.cells[0].image, 53);
    EXPECT_EQ(r0.cells[1].text, CString(u"Email"));
    EXPECT_EQ(r0.cells[1].image, 38);
    EXPECT_EQ(r0.cells[2].text, CString(u"Yes"));
    EXPECT_EQ(r0.cells[2].image, 56);
    EXPECT_EQ(r0.cells[3].text, CString(u"Alice"));
    EXPECT_EQ(r0.cells[4].text, CString(u"Hello"));
    EXPECT_EQ(r0.cells[5].text, CString(u"Jan-01-2020"));
    EXPECT_EQ(r0.rowData, 17);

    const GridRow& r1 = grid.Row(1);
    EXPECT_EQ(r1.cells[0].text, CString(u"2"));
    EXPECT_EQ(r1.cells[0].image, 58);  // "LOW" is neither High nor Normal
    EXPECT_EQ(r1.cells[1].text, CString(u"Task"));
    // Without attachments the cell holds empty text and image -1, not a "No".
    EXPECT_EQ(r1.cells[2].text, CString());
    EXPECT_EQ(r1.cells[2].image, -1);
    // Taken with the rows above, High gives 53, Normal 54, and any other text, such as "LOW", 58.
    EXPECT_EQ(ImportanceImage(u"Normal"), 54);
}

// An all-empty summary is refused, while one with only a class or only a to field is kept. The
// refused subjects must match in full and in case, so "messages" and "Re: Messages" pass. The RSS
// rule name is refused only when it has its two U+0001 prefix characters.
TEST(MessageGrid, AcceptCarvedSummary) {
    const CString rss = CString(u"\u0001\u0001") + u"IPM.Configuration.RssRule";
    struct Case {
        SummaryFields s;
        bool accepted;
    } cases[] = {
        {{}, false},
        {{u"", u"", u"", u"IPM.Note"}, true},
        {{u"a", u"", u"", u""}, true},
        {{u"", u"x", u"Messages"}, false},
        {{u"", u"x", u"messages"}, true},
        {{u"", u"x", rss}, false},
        {{u"", u"x", u"IPM.Configuration.RssRule"}, true},  // without its prefix it is a subject
        {{u"", u"x", u"IPM.Microsoft.PendingChange.MigrateLabels"}, false},
        {{u"", u"x", u"IPM.Microsoft.MigrationStatus"}, false},
        {{u"", u"x", u"Re: Messages"}, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(AcceptCarvedSummary(cases[i].s), cases[i].accepted);
    }
}

// Sorting and filtering reorder only VisibleRows(); each entry still leads to the row whose
// rowData was given when it was added.
TEST(MessageGrid, SortingAndFilteringKeepRowIdentity) {
    MessageGridModel grid;
    const char16_t* from[] = {u"carol", u"Alice", u"bob", u"alice b", u"Dave"};
    const char16_t* subject[] = {u"c", u"b", u"e", u"a", u"d"};
    for (int i = 0; i < 5; ++i)
        grid.AddSummaryRow({u"", from[i], subject[i], u"IPM.Note", u"Normal", u"t"}, 100 + i);

    // Reads rowData in display order, so the expectations below do not depend on insertion
    // indices.
    auto dataInOrder = [&] {
        std::vector<int> out;
        for (auto i : grid.VisibleRows()) out.push_back(grid.Row(i).rowData);
        return out;
    };
    EXPECT_EQ(dataInOrder(), (std::vector<int>{100, 101, 102, 103, 104}));
    grid.SetSort(4, true);
    // Subject ascending: a(103), b(101), c(100), d(104), e(102).
    EXPECT_EQ(dataInOrder(), (std::vector<int>{103, 101, 100, 104, 102}));
    grid.SetSort(3, false);  // text without ASCII case
    // Sender descending with ASCII case folded gives Dave, carol, bob, "alice b", Alice; "Alice"
    // compares as "alice", and the longer "alice b" sorts above it.
    EXPECT_EQ(dataInOrder(), (std::vector<int>{104, 100, 102, 103, 101}));
    grid.SetFilter(3, u"ALICE");
    // The filter is a case-folded substring test on the sender. It is applied on top of the
    // current sort, which keeps "alice b" before "Alice".
    EXPECT_EQ(dataInOrder(), (std::vector<int>{103, 101}));
    grid.SetFilter(0, u"1");  // no filter field on that column
    EXPECT_EQ(grid.Filter(0), CString());

    // A row added while sorted and filtered lands in its place, or nowhere.
    grid.AddSummaryRow({u"", u"Alice Z", u"z", u"IPM.Note", u"", u""}, 200);
    // "Alice Z" passes the filter and sorts above "alice b" in descending order, so it is inserted
    // at display position 0 rather than appended.
    EXPECT_EQ(dataInOrder(), (std::vector<int>{200, 103, 101}));
    EXPECT_EQ(grid.LastInsertPosition(), 0);
    grid.AddSummaryRow({u"", u"Zed", u"z", u"IPM.Note", u"", u""}, 201);
    // "Zed" is stored as a row but fails the filter, so it has no display position and -1 is
    // reported.
    EXPECT_EQ(grid.LastInsertPosition(), -1);

    grid.SetFilter(3, u"");
    grid.SetSort(0, false);  // running numbers sort as numbers
    // Of the seven rows added, "Zed" holds running number 7, the largest, so a descending sort on
    // column 0 shows it first. The filter is cleared first because "Zed" fails it.
    EXPECT_EQ(grid.Row(grid.VisibleRows().front()).rowData, 201);
    grid.Clear();
    EXPECT_TRUE(grid.VisibleRows().empty());
}

// Rows added in batches (staged, shown, merged) end up as rows added one by
// one: the same rows and numbers, the same display order, with sorts, ties,
// case-folded ties and filters, in batches of any size, and with the sort or
// filter changed between batches.
TEST(MessageGrid, BatchAddsEqualOneByOneAdds) {
    std::vector<SummaryRow> rows;
    const char16_t* froms[] = {u"bob", u"Alice", u"alice", u"Carol", u"bob", u"", u"Dave", u"ALICE"};
    const char16_t* subjects[] = {u"re: b", u"a", u"c", u"a", u"B", u"z", u"", u"m"};
    // Indices step by 5 and by 3 modulo 8, so sender and subject pairs vary. Every fourth row is a
    // task, every third is High, every other has attachments, and delivery times are one letter
    // from a to e, giving many ties. Row 0, for example, is bob, "re: b", IPM.Task, High, "a",
    // with attachments.
    for (int i = 0; i < 37; ++i)
        rows.push_back({{u"", froms[(i * 5) % 8], subjects[(i * 3) % 8], i % 4 ? u"IPM.Note" : u"IPM.Task",
                         i % 3 ? u"Normal" : u"High", CString(1, char16_t(u'a' + (i * 7) % 5)), i % 2 == 0},
                        100 + i});
    struct Case {
        int sortColumn;
        bool ascending;
        int filterColumn;  // -1: none
        const char16_t* filter;
        std::size_t batch;
        int resortAfter;  // rows after which the sort becomes Subject descending; -1 never
    } cases[] = {
        {-1, true, -1, u"", 5, -1},  {0, true, -1, u"", 4, -1},   {0, false, -1, u"", 9, -1},
        {3, true, -1, u"", 1, -1},   {3, true, -1, u"", 6, -1},   {3, false, -1, u"", 37, -1},
        {4, true, 3, u"ali", 7, -1}, {5, false, 4, u"A", 3, -1},  {1, true, -1, u"", 10, -1},
        {2, false, 3, u"zzz", 8, -1}, {-1, true, 3, u"b", 2, 12}, {3, true, -1, u"", 5, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sort " + std::to_string(c.sortColumn) + (c.ascending ? " up" : " down") + ", batch " +
                     std::to_string(c.batch) + ", filter column " + std::to_string(c.filterColumn));
        MessageGridModel one, batched;
        // Both models get the same sort and filter before any row is added, so only the add path
        // differs between them.
        for (MessageGridModel* g : {&one, &batched}) {
            g->SetSort(c.sortColumn, c.ascending);
            if (c.filterColumn >= 0) g->SetFilter(c.filterColumn, c.filter);
        }
        for (std::size_t i = 0; i < rows.size(); i += c.batch) {
            const std::size_t end = std::min(rows.size(), i + c.batch);
            for (std::size_t k = i; k < end; ++k) one.AddSummaryRow(rows[k].fields, rows[k].rowData);
            // MakeSummaryRows builds the rows of the slice and AddRows inserts them in one call;
            // the other model gets the same slice one row at a time.
            batched.AddRows(batched.MakeSummaryRows({rows.begin() + i, rows.begin() + end}));
            // Fires on the batch that reaches or crosses resortAfter rows. With batch 2 and
            // resortAfter 12, the batch covering rows 10 to 12 triggers it, so later batches merge
            // into a subject-descending order.
            if (c.resortAfter >= 0 && i < static_cast<std::size_t>(c.resortAfter) &&
                end >= static_cast<std::size_t>(c.resortAfter)) {
                one.SetSort(4, false);
                batched.SetSort(4, false);
            }
            // Checked after every batch, so a failure names the row count at which the two orders
            // first differ.
            ASSERT_EQ(batched.VisibleRows(), one.VisibleRows()) << "after " << end << " rows";
        }
        ASSERT_EQ(batched.RowCount(), rows.size());
        // Row(i) is by insertion index, so equal cells here mean batching gave the same running
        // numbers, texts and images.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (int col = 0; col < kGridColumnCount; ++col) {
                EXPECT_EQ(batched.Row(i).cells[col].text, one.Row(i).cells[col].text);
                EXPECT_EQ(batched.Row(i).cells[col].image, one.Row(i).cells[col].image);
            }
            EXPECT_EQ(batched.Row(i).rowData, one.Row(i).rowData);
        }
        // Filtering and sorting afterwards see the batched rows as any other.
        for (MessageGridModel* g : {&one, &batched}) {
            g->SetFilter(4, u"a");
            g->SetSort(0, false);
        }
        EXPECT_EQ(batched.VisibleRows(), one.VisibleRows());
    }
}

// The staged rows say beforehand whether the merge keeps them at the end.
TEST(MessageGrid, StagedRowsKnowWhetherTheyGoAtTheEnd) {
    MessageGridModel grid;
    grid.SetSort(4, true);
    // The grid starts with subjects b and d sorted ascending. Each case below works on a copy, so
    // the cases do not affect one another.
    grid.AddRows(grid.MakeSummaryRows({{{u"", u"x", u"b"}, 1}, {{u"", u"x", u"d"}, 2}}));
    struct Case {
        const char16_t* subject;
        bool atTheEnd;
        const char* shown;
    } cases[] = {{u"e", true, "bde"}, {u"D", true, "bdD"}, {u"c", false, "bcd"}, {u"a", false, "abd"}};
    for (const Case& c : cases) {
        MessageGridModel g = grid;
        EXPECT_EQ(g.StageRows(g.MakeSummaryRows({{{u"", u"x", c.subject}, 3}})), 1u);
        // A staged row counts as at the end when it sorts after every shown row or ties the last
        // one after case folding. "D" ties with "d" and lands after it, while "c" and "a" must be
        // placed inside.
        EXPECT_EQ(g.StagedGoAtTheEnd(), c.atTheEnd) << Narrow(c.subject);
        // The row is staged, then shown, then merged, and only then is the display order read.
        g.ShowStaged();
        g.MergeShown();
        std::string shown;
        for (std::size_t i : g.VisibleRows()) shown += Narrow(g.Row(i).cells[4].text);
        EXPECT_EQ(shown, c.shown);
    }
}

/*
 * Keeps every added row in m_rows, and in m_visible the indices of the rows that pass the column
 * filters, ordered by the sort column with the row index breaking ties. AddRow inserts one row at
 * its sorted position. A batch goes through StageRows, ShowStaged and MergeShown in that order:
 * m_staged holds the batch's passing rows sorted among themselves, and m_mergeFrom marks where the
 * unmerged tail of m_visible starts. SetSort and SetFilter rebuild m_visible from all rows, while
 * summary rows take their running number from the row count when they are made.
 */
#include "model/message_grid_model.h"

#include <algorithm>
#include <string>

#include "model/item_class_table.h"

// Per column: header text, width in pixels, header image or -1, and whether the filter bar has a
// field; only From, Subject and Date/Time are filtered, which SetFilter enforces.
const std::array<GridColumn, kGridColumnCount> kGridColumns = {{
    {u"S.No.", 20, 1, false},
    {u"Item Type", 20, 0, false},
    {u"Attachment", 20, 2, false},
    {u"From", 150, -1, true},
    {u"Subject", 200, -1, true},
    {u"Date/Time", 200, -1, true},
}};

namespace {

// Lowers ASCII A to Z only, so every other character, accented capitals included, compares as it
// is.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

CString Folded(const CString& s) {
    CString out = s;
    for (auto& c : out) c = Fold(c);
    return out;
}

// Orders by the first differing folded character, else by length, so "ab" sorts before "ABC" and
// "Ab" equals "aB".
int CompareNoCase(const CString& a, const CString& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Reads only the leading digits: "12a" gives 12, and text not starting with a digit gives 0. Once
// the value passes 2^50 it stops reading, so the next multiply by ten cannot overflow a long long.
long long Number(const CString& s) {
    long long v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') break;
        if (v > (1LL << 50)) break;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// The length test runs first, so subject[0] and subject[1] are in range; the subject must be two
// U+0001 characters followed by exactly `name`.
bool IsPrefixedSubject(const CString& subject, std::u16string_view name) {
    return subject.size() == name.size() + 2 && subject[0] == 0x0001 && subject[1] == 0x0001 &&
           std::u16string_view(subject).substr(2) == name;
}

}  // namespace

int ImportanceImage(const CString& importance) {
    if (importance == u"High") return gridimage::kImportanceHigh;
    if (importance == u"Normal") return gridimage::kImportanceNormal;
    return gridimage::kImportanceOther;
}

bool AcceptCarvedSummary(const SummaryFields& s) {
    if (s.to.empty() && s.from.empty() && s.subject.empty() && s.messageClass.empty()) return false;
    if (IsPrefixedSubject(s.subject, u"IPM.Configuration.RssRule")) return false;
    // Exact, case-sensitive comparisons of the whole subject.
    for (const char16_t* skip : {u"Messages", u"IPM.Microsoft.PendingChange.MigrateLabels",
                                 u"IPM.Microsoft.MigrationStatus"})
        if (s.subject == skip) return false;
    return true;
}

std::size_t MessageGridModel::AddSummaryRow(const SummaryFields& s, int rowData) {
    return AddRow(MakeSummaryRow(s, rowData));
}

GridRow MessageGridModel::MakeSummaryRow(const SummaryFields& s, int rowData) const {
    return SummaryRowAt(s, rowData, m_rows.size());
}

std::vector<GridRow> MessageGridModel::MakeSummaryRows(std::vector<SummaryRow>& rows) const {
    std::vector<GridRow> out;
    out.reserve(rows.size());
    // Each row is numbered as if the earlier rows of this batch were already added: the first gets
    // RowCount() + 1, the next RowCount() + 2.
    for (SummaryRow& r : rows) out.push_back(SummaryRowAt(std::move(r.fields), r.rowData, m_rows.size() + out.size()));
    return out;
}

GridRow MessageGridModel::SummaryRowAt(SummaryFields s, int rowData, std::size_t index) {
    GridRow row;
    // The number is fixed text of index plus one (index 0 shows "1"), so later sorting or
    // filtering never renumbers it.
    std::string number = std::to_string(static_cast<long long>(index) + 1);
    row.cells[0].text.assign(number.begin(), number.end());
    row.cells[0].image = ImportanceImage(s.importance);
    ItemClassLook look = LookupItemClass(s.messageClass);
    row.cells[1].text = look.itemType;
    row.cells[1].image = look.image;
    // Without attachments, cell 2 keeps empty text and image -1.
    if (s.hasAttachments) {
        row.cells[2].text = u"Yes";
        row.cells[2].image = gridimage::kAttachment;
    }
    row.rowData = rowData;
    row.cells[3].text = std::move(s.from);
    row.cells[4].text = std::move(s.subject);
    row.cells[5].text = std::move(s.deliveryTime);
    return row;
}

long MessageGridModel::InsertPositionOf(const GridRow& row) const {
    if (!Passes(row)) return -1;
    if (m_sortColumn < 0) return static_cast<long>(m_visible.size());
    const std::size_t index = m_rows.size();
    // The comparator ignores its first argument and compares the new row, given index
    // m_rows.size(), with each visible row; that index exceeds every existing one, so the new row
    // lands after all rows it ties with.
    auto pos = std::upper_bound(m_visible.begin(), m_visible.end(), index,
                                [&](std::size_t, std::size_t b) { return LessRows(row, index, m_rows[b], b); });
    return static_cast<long>(pos - m_visible.begin());
}

std::size_t MessageGridModel::AddRow(GridRow row) {
    std::size_t index = m_rows.size();
    // Found before push_back, while m_rows.size() is still the new row's index and m_visible does
    // not hold it yet.
    m_lastInsert = InsertPositionOf(row);
    m_rows.push_back(std::move(row));
    if (m_lastInsert >= 0) m_visible.insert(m_visible.begin() + m_lastInsert, index);
    // A single sorted insertion leaves m_visible fully ordered, so MergeShown has nothing to
    // merge.
    m_mergeFrom = m_visible.size();
    return index;
}

// A larger request reserves only kMaxReservedRows; m_rows still grows past it as rows come.
void MessageGridModel::ReserveRows(std::size_t rows) { m_rows.reserve(std::min(rows, kMaxReservedRows)); }

std::size_t MessageGridModel::StageRows(std::vector<GridRow> rows) {
    m_staged.clear();
    m_mergeFrom = m_visible.size();
    for (GridRow& row : rows) {
        // Rows failing a filter are still appended to m_rows, so a later filter change can show
        // them; only passing indices are staged.
        if (Passes(row)) m_staged.push_back(m_rows.size());
        m_rows.push_back(std::move(row));
    }
    if (m_sortColumn >= 0)
        std::sort(m_staged.begin(), m_staged.end(), [this](std::size_t a, std::size_t b) { return Less(a, b); });
    m_lastInsert = -1;
    return m_staged.size();
}

bool MessageGridModel::StagedGoAtTheEnd() const {
    // Both lists are sorted, so appending keeps the order when the first staged row does not sort
    // before the last visible one.
    return m_sortColumn < 0 || m_staged.empty() || m_visible.empty() || !Less(m_staged.front(), m_visible.back());
}

void MessageGridModel::ShowStaged() {
    m_visible.insert(m_visible.end(), m_staged.begin(), m_staged.end());
    m_staged.clear();
}

void MessageGridModel::MergeShown() {
    // The prefix before m_mergeFrom and the tail ShowStaged appended are each sorted; merging them
    // with index tie-breaks gives the order that AddRow one row at a time would.
    if (m_sortColumn >= 0 && m_mergeFrom < m_visible.size())
        std::inplace_merge(m_visible.begin(), m_visible.begin() + static_cast<std::ptrdiff_t>(m_mergeFrom),
                           m_visible.end(), [this](std::size_t a, std::size_t b) { return Less(a, b); });
    m_mergeFrom = m_visible.size();
}

void MessageGridModel::AddRows(std::vector<GridRow> rows) {
    StageRows(std::move(rows));
    ShowStaged();
    MergeShown();
}

void MessageGridModel::Clear() {
    m_rows.clear();
    m_visible.clear();
    m_staged.clear();
    // Sort column, direction and filters are kept.
    m_mergeFrom = 0;
    m_lastInsert = -1;
}

void MessageGridModel::SetSort(int column, bool ascending) {
    // Any column outside 0 to kGridColumnCount - 1 falls back to insertion order, so LessRows
    // never indexes cells out of range.
    m_sortColumn = (column >= 0 && column < kGridColumnCount) ? column : -1;
    m_ascending = ascending;
    Rebuild();
}

void MessageGridModel::SetFilter(int column, const CString& text) {
    // Unfiltered or out-of-range columns are ignored without a rebuild.
    if (column < 0 || column >= kGridColumnCount || !kGridColumns[column].filtered) return;
    m_filters[column] = text;
    Rebuild();
}

bool MessageGridModel::Passes(const GridRow& row) const {
    for (int c = 0; c < kGridColumnCount; ++c) {
        if (m_filters[c].empty()) continue;
        // Substring test after ASCII folding: filter "ab" keeps "xAbY".
        if (Folded(row.cells[c].text).find(Folded(m_filters[c])) == CString::npos) return false;
    }
    return true;
}

bool MessageGridModel::LessRows(const GridRow& ra, std::size_t a, const GridRow& rb, std::size_t b) const {
    const CString& x = ra.cells[m_sortColumn].text;
    const CString& y = rb.cells[m_sortColumn].text;
    int c;
    // Column 0 compares leading numbers, so "10" sorts after "9", where text order would put it
    // before.
    if (m_sortColumn == 0) {
        long long nx = Number(x), ny = Number(y);
        c = nx == ny ? 0 : (nx < ny ? -1 : 1);
    } else {
        c = CompareNoCase(x, y);
    }
    // Ties go by row index whatever the direction, so equal cells keep insertion order even when
    // descending.
    if (c == 0) return a < b;
    return m_ascending ? c < 0 : c > 0;
}

void MessageGridModel::Rebuild() {
    m_visible.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (Passes(m_rows[i])) m_visible.push_back(i);
    if (m_sortColumn >= 0)
        std::sort(m_visible.begin(), m_visible.end(),
                  [this](std::size_t a, std::size_t b) { return Less(a, b); });
    // Staged rows are already in m_rows, so the scan above includes those that pass; the staged
    // list and any pending merge are dropped.
    m_staged.clear();
    m_mergeFrom = m_visible.size();
    m_lastInsert = -1;
}

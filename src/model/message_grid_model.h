#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include "platform/ustring.h"

// The message grid's rows, their sorting and filtering, without any widget.
// CQuarvGridCtrl shows VisibleRows() in order; a click names the row by its
// index in Row(), which sorting and filtering never change.

// What a grid row is built from: the texts of an item summary.
struct SummaryFields {
    CString to;
    CString from;
    CString subject;
    CString messageClass;
    CString importance;    // "High", "Normal", "LOW", ...
    CString deliveryTime;  // as the reader formats it
    bool hasAttachments = false;
};

// A row as a listing hands it over: the item's summary and the row's data.
struct SummaryRow {
    SummaryFields fields;
    int rowData = 0;
};

struct GridColumn {
    const char16_t* header;
    int width;        // pixels
    int headerImage;  // -1: the header shows its name instead
    bool filtered;    // has a field in the filter bar
};
constexpr int kGridColumnCount = 6;
extern const std::array<GridColumn, kGridColumnCount> kGridColumns;

struct GridCell {
    CString text;
    int image = -1;  // index into the item-class image strip; -1 none
};
struct GridRow {
    std::array<GridCell, kGridColumnCount> cells;
    int rowData = 0;  // node index (Standard, Advanced) or carved index (Deep)
};

// Column 0's image for an importance text: "High" 53, "Normal" 54, else 58.
int ImportanceImage(const CString& importance);

// The Deep listings' filter: refuses a summary with nothing in it and the
// store's own bookkeeping items.
bool AcceptCarvedSummary(const SummaryFields& summary);

class MessageGridModel {
public:
    // Appends a row as the grid shows a summary: the running number (row
    // count + 1) with the importance image, the item type, "Yes" with the
    // paper clip for attachments, From, Subject and the delivery time.
    std::size_t AddSummaryRow(const SummaryFields& summary, int rowData);
    std::size_t AddRow(GridRow row);
    void Clear();

    // Rows as AddSummaryRow would append them one after another, numbered on
    // from RowCount(); the summaries' texts are moved out of `rows`.
    std::vector<GridRow> MakeSummaryRows(std::vector<SummaryRow>& rows) const;
    std::vector<GridRow> MakeSummaryRows(std::vector<SummaryRow>&& rows) const { return MakeSummaryRows(rows); }
    // Room for this many rows in all, at most kMaxReservedRows: a listing that
    // knows its size spares the grid moving its rows as they come.
    static constexpr std::size_t kMaxReservedRows = std::size_t{1} << 18;
    void ReserveRows(std::size_t rows);
    // A batch of rows, added in three steps so that a view can be told of
    // each, with the sort order found once per batch: StageRows appends the
    // rows to Row() and sorts those that pass the filter among themselves
    // (returns how many pass); ShowStaged appends them to VisibleRows();
    // MergeShown merges them into their sort positions. StagedGoAtTheEnd says
    // beforehand whether the merge will leave them where they are. The result
    // equals adding the rows one by one with AddRow.
    std::size_t StageRows(std::vector<GridRow> rows);
    bool StagedGoAtTheEnd() const;
    void ShowStaged();
    void MergeShown();
    // All three at once.
    void AddRows(std::vector<GridRow> rows);

    std::size_t RowCount() const { return m_rows.size(); }
    const GridRow& Row(std::size_t index) const { return m_rows.at(index); }

    // Sorting by one column (-1: insertion order). Column 0 sorts by number,
    // the others by text without regard to ASCII case; ties keep insertion
    // order.
    void SetSort(int column, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }
    // A filter keeps the rows whose cell contains the text, ignoring ASCII
    // case; an empty text removes the filter. Only filtered columns take one.
    void SetFilter(int column, const CString& text);
    const CString& Filter(int column) const { return m_filters.at(column); }

    // Indices into Row(), in display order.
    const std::vector<std::size_t>& VisibleRows() const { return m_visible; }
    // Where AddRow would put this row in VisibleRows(), or -1 when it would be
    // filtered out; widgets announce an insertion before it happens.
    long InsertPositionOf(const GridRow& row) const;
    // Where the last added row went in VisibleRows(), or -1.
    long LastInsertPosition() const { return m_lastInsert; }
    // The row AddSummaryRow would append.
    GridRow MakeSummaryRow(const SummaryFields& summary, int rowData) const;

private:
    static GridRow SummaryRowAt(SummaryFields summary, int rowData, std::size_t index);
    bool Passes(const GridRow& row) const;
    bool Less(std::size_t a, std::size_t b) const { return LessRows(m_rows[a], a, m_rows[b], b); }
    bool LessRows(const GridRow& x, std::size_t a, const GridRow& y, std::size_t b) const;
    void Rebuild();

    std::vector<GridRow> m_rows;
    std::vector<std::size_t> m_visible;
    std::vector<std::size_t> m_staged;  // a batch's visible rows, sorted, not shown yet
    std::size_t m_mergeFrom = 0;        // VisibleRows() from here on are not merged yet
    std::array<CString, kGridColumnCount> m_filters;
    int m_sortColumn = -1;
    bool m_ascending = true;
    long m_lastInsert = -1;
};

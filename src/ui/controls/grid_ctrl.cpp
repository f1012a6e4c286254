/*
 * Shows a grid of summary rows in a table view. The grid holds every row by its index in Row(),
 * and VisibleRows lists, in display order, the indexes that pass the filters. GridQtModel maps
 * display rows onto that list. Sorting and batch adds reorder the list inside layout changes that
 * carry persistent indexes along. Filtering instead resets the model, and CQuarvGridCtrl rebuilds
 * the selection and current row itself. The control also keeps a filter bar aligned with its
 * columns, gives spare width to Subject, widens the number column as the row count gains digits,
 * and sends clicks to the main window.
 */
#include "ui/controls/grid_ctrl.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <string>

#include "ui/icons.h"
#include "ui/qt_strings.h"

namespace {
// The fields are 2 px shorter than the bar and sit at y=1 inside it.
constexpr int kFilterBarHeight = 26;
constexpr int kRowHeaderWidth = 30;
}  // namespace

// --- GridQtModel ------------------------------------------------------------

std::size_t GridQtModel::AddRow(GridRow row) {
    // InsertPositionOf gives the new row's display place, or a negative value when the filters
    // hide it. It is read before the row is added, and insert signals go out only for a shown row.
    // For example, pos 5 gives rows 5–5.
    long pos = m_grid.InsertPositionOf(row);
    if (pos >= 0) beginInsertRows({}, static_cast<int>(pos), static_cast<int>(pos));
    std::size_t index = m_grid.AddRow(std::move(row));
    if (pos >= 0) endInsertRows();
    return index;
}

// Inverts VisibleRows: for each Row() index, its display row, or -1 when hidden. For example,
// visible {4, 1} over 5 rows gives {-1, 1, -1, -1, 0}.
std::vector<int> GridQtModel::ShownPlaces() const {
    std::vector<int> shownAt(m_grid.RowCount(), -1);
    const auto& visible = m_grid.VisibleRows();
    for (std::size_t k = 0; k < visible.size(); ++k) shownAt[visible[k]] = static_cast<int>(k);
    return shownAt;
}

template <typename Change>
void GridQtModel::KeepingPersistentRows(Change&& change) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<std::size_t> rowOf;  // the index in Row() of each persistent index
    rowOf.reserve(from.size());
    for (const QModelIndex& i : from) rowOf.push_back(m_grid.VisibleRows()[i.row()]);
    change();
    // With no persistent indexes there is nothing to move.
    if (!from.isEmpty()) {
        const std::vector<int> shownAt = ShownPlaces();
        QModelIndexList to;
        to.reserve(from.size());
        for (qsizetype k = 0; k < from.size(); ++k) to.append(index(shownAt[rowOf[k]], from[k].column()));
        changePersistentIndexList(from, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GridQtModel::AddRows(std::vector<GridRow> rows) {
    // Staged rows first appear at the end of the visible list, for example rows 10–12 when 10 rows
    // show and 3 are added. MergeShown then puts them in their places.
    const std::size_t before = m_grid.VisibleRows().size();
    const std::size_t added = m_grid.StageRows(std::move(rows));
    // When nothing is staged, no signal is emitted.
    if (added == 0) return;
    const bool atTheEnd = m_grid.StagedGoAtTheEnd();
    beginInsertRows({}, static_cast<int>(before), static_cast<int>(before + added - 1));
    m_grid.ShowStaged();
    endInsertRows();
    // Rows that already belong at the end need no reorder, so the cheaper path skips the layout
    // change.
    if (atTheEnd) {
        m_grid.MergeShown();
        return;
    }
    KeepingPersistentRows([this] { m_grid.MergeShown(); });
}

void GridQtModel::Clear() {
    beginResetModel();
    m_grid.Clear();
    endResetModel();
}

void GridQtModel::SetFilter(int column, const CString& text) {
    // The number of shown rows changes, so the model is reset rather than signalled row by row.
    beginResetModel();
    m_grid.SetFilter(column, text);
    endResetModel();
}

int GridQtModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_grid.VisibleRows().size());
}

int GridQtModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kGridColumnCount;
}

QVariant GridQtModel::data(const QModelIndex& index, int role) const {
    // A row past the visible count gives no data.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const GridCell& cell = m_grid.Row(m_grid.VisibleRows()[index.row()]).cells[index.column()];
    switch (role) {
        case Qt::DisplayRole: return ToQString(cell.text);
        case Qt::DecorationRole: return cell.image >= 0 ? QVariant(icons::GridImage(cell.image)) : QVariant();
        case Qt::TextAlignmentRole:
            // The first three columns are centred; the others are left-aligned.
            return index.column() < 3 ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant GridQtModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The row header gets empty text, so it shows no numbers.
    if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    if (section < 0 || section >= kGridColumnCount) return {};
    const GridColumn& col = kGridColumns[section];
    switch (role) {
        // A column with a header image shows only the image. Its text is still given as tooltip
        // and accessible text.
        case Qt::DisplayRole: return col.headerImage >= 0 ? QString() : ToQString(col.header);
        case Qt::DecorationRole:
            return col.headerImage >= 0 ? QVariant(icons::GridHeaderImage(col.headerImage)) : QVariant();
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole: return ToQString(col.header);
        default: return {};
    }
}

void GridQtModel::sort(int column, Qt::SortOrder order) {
    // The selection and the current row follow their items to their new places.
    KeepingPersistentRows([&] { m_grid.SetSort(column, order == Qt::AscendingOrder); });
}

// --- CQuarvGridCtrl -----------------------------------------------------------

CQuarvGridCtrl::CQuarvGridCtrl(QWidget* parent) : QTableView(parent) {
    m_qtModel = new GridQtModel(m_grid, this);
    setModel(m_qtModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(true);
    setMouseTracking(false);

    QHeaderView* h = horizontalHeader();
    h->setSectionsMovable(false);
    // Index -1 starts the grid with no sort column.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    h->setHighlightSections(true);
    // The first three columns get 12 extra pixels. Column 0 is then set to NumberColumnWidth.
    for (int c = 0; c < kGridColumnCount; ++c) h->resizeSection(c, kGridColumns[c].width + (c < 3 ? 12 : 0));
    h->resizeSection(0, NumberColumnWidth());
    // The spare width goes to Subject (GiveSpareWidthToSubject), not to the
    // last column: a wide Date/Time next to a cut Subject helps nobody.
    h->setStretchLastSection(false);
    setSortingEnabled(true);
    // The view sorts first (its connection is older); the current row has
    // followed its item, and the item stays in sight.
    connect(h, &QHeaderView::sortIndicatorChanged, this, [this] {
        if (currentIndex().isValid()) scrollTo(currentIndex());
    });

    verticalHeader()->setVisible(true);
    verticalHeader()->setFixedWidth(kRowHeaderWidth);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);

    // The filter bar sits between the header and the rows, one field per
    // filtered column.
    m_filterBar = new QWidget;
    m_filterBar->setFixedHeight(kFilterBarHeight);
    for (int c = 0; c < kGridColumnCount; ++c) {
        if (!kGridColumns[c].filtered) continue;
        auto* edit = new QLineEdit(m_filterBar);
        edit->setPlaceholderText(QStringLiteral("<Filter>"));
        // Each field is named by its column, for example "filter3" for column 3.
        edit->setObjectName(QStringLiteral("filter%1").arg(c));
        // Each field captures its own column, so typing filters just that column.
        connect(edit, &QLineEdit::textChanged, this, [this, c](const QString& text) { ApplyFilter(c, text); });
        m_filters[c] = edit;
    }
    connect(h, &QHeaderView::sectionResized, this, [this](int column) {
        // Resizing Subject itself is skipped: GiveSpareWidthToSubject resizes Subject, which emits
        // this signal again and would otherwise recurse.
        if (column != kSubjectColumn) GiveSpareWidthToSubject();
        LayoutFilterBar();
    });
    // The fields follow horizontal scrolling.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { LayoutFilterBar(); });
    connect(h, &QHeaderView::geometriesChanged, this, [this] { LayoutFilterBar(); });
}

CQuarvGridCtrl::~CQuarvGridCtrl() {
    // The base destructor still hides the header, which emits geometry
    // changes; by then this object's members are gone, so the layout
    // connections must not outlive this destructor.
    horizontalHeader()->disconnect(this);
    horizontalScrollBar()->disconnect(this);
    // The fields belong to the bar, so only the pointers are cleared here.
    m_filters.fill(nullptr);
    // A bar that has a parent is deleted by that parent.
    if (m_filterBar && !m_filterBar->parent()) delete m_filterBar;
}

std::size_t CQuarvGridCtrl::AddSummaryRow(const SummaryFields& summary, int rowData) {
    // The count before the add lets RowsAdded tell whether the row numbers gained a digit.
    const std::size_t before = m_grid.RowCount();
    const std::size_t index = m_qtModel->AddRow(m_grid.MakeSummaryRow(summary, rowData));
    RowsAdded(before);
    return index;
}

void CQuarvGridCtrl::AddSummaryRows(std::vector<SummaryRow>& rows) {
    const std::size_t before = m_grid.RowCount();
    m_qtModel->AddRows(m_grid.MakeSummaryRows(rows));
    RowsAdded(before);
}

void CQuarvGridCtrl::ApplyFilter(int column, const QString& text) {
    // The model is reset (the number of rows changes), which empties the
    // selection: it is put back on the rows that still show, as ranges of
    // neighbouring places, so a large selection costs little.
    const std::vector<std::size_t> selected = SelectedRows();
    const QModelIndex current = currentIndex();
    // The current row is kept as a Row() index, because display places change with the filter.
    const long currentRow = current.isValid() ? RowAtDisplay(current.row()) : -1;
    const int currentColumn = current.isValid() ? current.column() : 0;
    m_qtModel->SetFilter(column, FromQString(text));
    const std::vector<int> shownAt = m_qtModel->ShownPlaces();
    std::vector<int> places;
    for (std::size_t r : selected)
        if (r < shownAt.size() && shownAt[r] >= 0) places.push_back(shownAt[r]);
    std::sort(places.begin(), places.end());
    QItemSelection selection;
    for (std::size_t k = 0; k < places.size();) {
        std::size_t end = k;
        while (end + 1 < places.size() && places[end + 1] == places[end] + 1) ++end;
        selection.select(m_qtModel->index(places[k], 0), m_qtModel->index(places[end], kGridColumnCount - 1));
        k = end + 1;
    }
    // With nothing left to select, the reset's empty selection stands.
    if (!selection.isEmpty()) selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (currentRow >= 0 && static_cast<std::size_t>(currentRow) < shownAt.size() && shownAt[currentRow] >= 0) {
        const QModelIndex again = m_qtModel->index(shownAt[currentRow], currentColumn);
        // NoUpdate restores the current row without disturbing the rebuilt selection.
        selectionModel()->setCurrentIndex(again, QItemSelectionModel::NoUpdate);
        scrollTo(again);
    }
    emit filterChanged();
}

// Returns Row() indexes ordered by their display place, top to bottom, whatever order the clicks
// selected them in.
std::vector<std::size_t> CQuarvGridCtrl::SelectedRows() const {
    std::vector<std::pair<int, std::size_t>> shown;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        const long r = RowAtDisplay(index.row());
        if (r >= 0) shown.emplace_back(index.row(), static_cast<std::size_t>(r));
    }
    std::sort(shown.begin(), shown.end());
    std::vector<std::size_t> out;
    out.reserve(shown.size());
    for (const auto& s : shown) out.push_back(s.second);
    return out;
}

bool CQuarvGridCtrl::RowShown(std::size_t index) const {
    const auto& visible = m_grid.VisibleRows();
    // A linear search over the shown rows.
    return std::find(visible.begin(), visible.end(), index) != visible.end();
}

void CQuarvGridCtrl::RowsAdded(std::size_t before) {
    // A number one digit longer than any before: the column grows to fit it.
    const std::size_t rows = m_grid.RowCount();
    // With no new rows, the column stays as it is.
    if (rows == before) return;
    // For example, going from 99 to 100 rows ("99" to "100") refits the column, as does the first
    // add to an empty grid.
    if (before == 0 || std::to_string(before).size() < std::to_string(rows).size()) FitNumberColumn();
}

void CQuarvGridCtrl::ResetFilters(bool sortToo) {
    // Clearing a field reaches ApplyFilter through the field's textChanged connection.
    for (QLineEdit* edit : m_filters)
        if (edit) edit->clear();
    // Index -1 removes the sort indicator.
    if (sortToo) horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void CQuarvGridCtrl::RemoveAll() {
    m_qtModel->Clear();
    // Removing all rows shrinks the number column back to its base width.
    horizontalHeader()->resizeSection(0, NumberColumnWidth());
}

int CQuarvGridCtrl::NumberColumnWidth() const { return kGridColumns[0].width + 12; }

void CQuarvGridCtrl::FitNumberColumn() {
    // A cell of the widest number with its importance image, measured as the
    // view's own cells are.
    QStyleOptionViewItem cell;
    initViewItemOption(&cell);
    cell.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    cell.decorationSize = QSize(16, 16);
    cell.text = QString::number(static_cast<qulonglong>(m_grid.RowCount()));
    // Every digit becomes '8', so the measure does not depend on which digits the count has. For
    // example, 1234 rows gives "8888".
    cell.text.fill(QLatin1Char('8'));
    const int needed = style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), this).width() +
                       (showGrid() ? 1 : 0);  // the grid line, as the view counts it
    // The column only grows here; it never shrinks.
    if (needed > columnWidth(0)) horizontalHeader()->resizeSection(0, needed);
}

long CQuarvGridCtrl::RowAtDisplay(int displayRow) const {
    const auto& visible = m_grid.VisibleRows();
    // A display row outside the visible list gives -1.
    if (displayRow < 0 || static_cast<std::size_t>(displayRow) >= visible.size()) return -1;
    return static_cast<long>(visible[displayRow]);
}

void CQuarvGridCtrl::mousePressEvent(QMouseEvent* e) {
    QTableView::mousePressEvent(e);  // selection first
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
    QModelIndex index = indexAt(e->position().toPoint());
    long row = index.isValid() ? RowAtDisplay(index.row()) : -1;
    if (row < 0) return;  // below the last row: no message
    // The row becomes current without touching the selection the press made
    // (a Ctrl or Shift click selects several rows).
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // The message carries the Row() index, not the display row.
    platform::SendMessage(m_mainWindow,
                          e->button() == Qt::LeftButton ? platform::WM_ITEM_CLICK : platform::WM_ITEM_RCLICK,
                          static_cast<platform::WPARAM>(row), 0);
}

void CQuarvGridCtrl::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    // Subject is resized before the bar is laid out, so the fields match the final widths.
    GiveSpareWidthToSubject();
    LayoutFilterBar();
}

void CQuarvGridCtrl::GiveSpareWidthToSubject() {
    QHeaderView* h = horizontalHeader();
    int others = 0;
    for (int c = 0; c < kGridColumnCount; ++c)
        if (c != kSubjectColumn) others += h->sectionSize(c);
    // For example, with a viewport 800 px wide and the other columns taking 600, Subject gets 200,
    // but never less than half its default width. When the others already fill the viewport, the
    // table scrolls horizontally instead.
    const int spare = viewport()->width() - others;
    h->resizeSection(kSubjectColumn, std::max(kGridColumns[kSubjectColumn].width / 2, spare));
}

void CQuarvGridCtrl::LayoutFilterBar() {
    // The bar lies right above the grid, as wide as it; each field sits over
    // its column.
    QHeaderView* h = horizontalHeader();
    // The viewport's left edge inside the view lies past the row header. Adding each section's
    // viewport position, which shifts with scrolling, keeps each field over its column.
    int x0 = viewport()->geometry().left();
    for (int c = 0; c < kGridColumnCount; ++c) {
        if (!m_filters[c]) continue;
        m_filters[c]->setGeometry(x0 + h->sectionViewportPosition(c), 1, h->sectionSize(c), kFilterBarHeight - 2);
    }
}

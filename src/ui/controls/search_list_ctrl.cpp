/*
 * Holds the message search's results in a table model and shows them in a table view. Rows enter
 * only through Append, in batches, and leave only through Clear. data() turns columns 0–2 into
 * images and columns 3–6 into texts, and headerData reads kResultColumns for each column's name,
 * width and header image. The view creates its model as its own child, sizes the columns once when
 * it is built and again on every resize, and reports presses as a signal or a message.
 */
#include "ui/controls/search_list_ctrl.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>

#include "ui/icons.h"
#include "model/item_class_table.h"
#include "ui/qt_strings.h"

namespace {

// One column's header name, its starting width in pixels, and the index of its header image.
struct ResultColumn {
    const char* header;
    int width;
    int headerImage;  // -1: the header shows its name
};
// The three image columns show the exclamation point, the document and the
// paper clip of the grid's header strip.
constexpr ResultColumn kResultColumns[SearchResultsQtModel::kColumns] = {
    {"Importance", 24, 1}, {"Item Type", 24, 0}, {"Attachment", 24, 2}, {"From", 300, -1},
    {"Subject", 300, -1},  {"Date/Time", 100, -1}, {"Folder", 250, -1},
};
// The Date/Time entry of kResultColumns; resizeEvent keeps its width and shares out the rest.
constexpr int kDateColumn = 5;

}  // namespace

void SearchResultsQtModel::Append(std::vector<SearchResultRow>&& rows) {
    // An empty batch returns early: announcing it would give beginInsertRows the range
    // first..first-1.
    if (rows.empty()) return;
    const int first = static_cast<int>(m_rows.size());
    // Worked example: with 10 rows held, a batch of 3 is announced as rows 10 to 12.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

void SearchResultsQtModel::Clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int SearchResultsQtModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SearchResultsQtModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant SearchResultsQtModel::data(const QModelIndex& index, int role) const {
    // Rows past the end and invalid indexes yield an empty variant rather than reading outside
    // m_rows.
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_rows.size()) return {};
    const SearchResultRow& r = m_rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DecorationRole) {
        int image = -1;
        switch (index.column()) {
            case 0: image = r.importanceImage; break;
            // A row with a negative classImage falls back to image 1.
            case 1: image = r.classImage >= 0 ? r.classImage : 1; break;
            case 2: image = r.hasAttachments ? gridimage::kAttachment : -1; break;
            default: break;
        }
        return image >= 0 ? QVariant(icons::GridImage(image)) : QVariant();
    }
    // The tooltip repeats the cell's text, so a cut From or Subject can still be read whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case 3: return ToQString(r.from);
            case 4: return ToQString(r.subject);
            case 5: return ToQString(r.dateTime);
            case 6: return ToQString(r.folder);
            default: return {};
        }
    }
    return {};
}

QVariant SearchResultsQtModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    const ResultColumn& c = kResultColumns[section];
    switch (role) {
        // Image columns show an icon and no text, yet their tooltip and accessible text still give
        // the name.
        case Qt::DisplayRole: return c.headerImage >= 0 ? QString() : QString::fromLatin1(c.header);
        case Qt::DecorationRole: return c.headerImage >= 0 ? QVariant(icons::GridHeaderImage(c.headerImage)) : QVariant();
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole: return QString::fromLatin1(c.header);
        default: return {};
    }
}

CQuarvSearchListCtrl::CQuarvSearchListCtrl(QWidget* parent) : QTableView(parent) {
    m_model = new SearchResultsQtModel(this);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(true);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(20);
    // Thousands of rows: every row has the same height, nothing is measured.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every column starts at its width from kResultColumns; the date column is widened below.
    for (int c = 0; c < SearchResultsQtModel::kColumns; ++c)
        horizontalHeader()->resizeSection(c, kResultColumns[c].width);
    // The date and time in full ("2024-03-01 T 10:00:00"): 100 pixels cut it.
    const int dateWidth = fontMetrics().horizontalAdvance(QStringLiteral("8888-88-88 T 88:88:88")) +
                          2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 12;
    // The date column takes whichever is wider: 100 pixels or the measured width of a full date.
    horizontalHeader()->resizeSection(kDateColumn, std::max(kResultColumns[kDateColumn].width, dateWidth));
}

void CQuarvSearchListCtrl::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    QHeaderView* h = horizontalHeader();
    // Only From and Subject are resized here; Folder keeps its width and can scroll out of view.
    int fixed = h->sectionSize(kDateColumn);
    for (int c = 0; c < 3; ++c) fixed += h->sectionSize(c);
    const int rest = viewport()->width() - fixed;
    constexpr int kFromColumn = 3, kSubjectColumn = 4;
    // Worked example: a 1000-pixel viewport, a 150-pixel date and three 24-pixel image columns
    // leave rest = 778. From gets 311, clamped to 300, and Subject gets 478, which stays inside
    // its 140–600 range.
    h->resizeSection(kFromColumn, std::clamp(rest * 2 / 5, 120, kResultColumns[kFromColumn].width));
    h->resizeSection(kSubjectColumn, std::clamp(rest - h->sectionSize(kFromColumn), 140, 2 * kResultColumns[kSubjectColumn].width));
}

std::vector<int> CQuarvSearchListCtrl::SelectedRowData() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    // selectedRows() lists rows in the order they were selected; sorting by row number turns that
    // into top-to-bottom order.
    std::sort(rows.begin(), rows.end());
    std::vector<int> data;
    for (int r : rows) data.push_back(m_model->Row(static_cast<std::size_t>(r)).rowData);
    return data;
}

void CQuarvSearchListCtrl::mousePressEvent(QMouseEvent* e) {
    // The selection takes the press first, so the menu acts on what it shows.
    QTableView::mousePressEvent(e);
    // The hit is taken after the base class has handled the press, so a press below the last row
    // does nothing.
    const QModelIndex hit = indexAt(e->position().toPoint());
    if (!hit.isValid()) return;
    if (e->button() == Qt::LeftButton) emit rowClicked(hit.row());
    else if (e->button() == Qt::RightButton && m_parentTarget)
        m_parentTarget->Send(platform::WM_SEARCH_ITEM_RCLICK, 0, 0);
}

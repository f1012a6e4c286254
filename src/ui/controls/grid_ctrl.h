#pragma once
#include <QAbstractTableModel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <array>

#include "platform/window_message.h"
#include "model/message_grid_model.h"

// Shows a MessageGridModel's visible rows.
class GridQtModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridQtModel(MessageGridModel& grid, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_grid(grid) {}

    std::size_t AddRow(GridRow row);
    // A batch: the view hears of one insertion at the end and, when the grid
    // is sorted and the rows belong further up, of one layout change
    // (selection and current row follow their rows).
    void AddRows(std::vector<GridRow> rows);
    void Clear();
    void SetFilter(int column, const CString& text);
    // The visible place of each row of Row() (-1: filtered out).
    std::vector<int> ShownPlaces() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    // Runs `change` (which reorders the visible rows, not their number) so
    // that every persistent index, the view's selection and current row
    // among them, stays on its row.
    template <typename Change>
    void KeepingPersistentRows(Change&& change);

    MessageGridModel& m_grid;
};

// The message grid: six columns, sortable headers, a row header and a filter
// bar over From, Subject and Date/Time. A press on a row sends the main
// window WM_ITEM_CLICK (left) or WM_ITEM_RCLICK (right) with the row's index
// in Row(), which sorting and filtering do not change; Row(i).rowData is the
// item's node or carved index. The selection and the current (keyboard
// focus) row stay on their items through a sort and a filter; a row the
// filter hides leaves the selection.
class CQuarvGridCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CQuarvGridCtrl(QWidget* parent = nullptr);
    ~CQuarvGridCtrl() override;

    void SetMainWindowTarget(platform::MessageTarget* target) { m_mainWindow = target; }

    std::size_t AddSummaryRow(const SummaryFields& summary, int rowData);
    // A listing's batch of rows at once, numbered on as one-by-one adds are;
    // their texts are moved out of `rows`.
    void AddSummaryRows(std::vector<SummaryRow>& rows);
    // Room for a listing of this many rows (capped).
    void ReserveRows(std::size_t rows) { m_grid.ReserveRows(rows); }
    void RemoveAll();
    // Empties the filter fields, so a new listing is not shown through an
    // old filter under a caption that counts every row; with `sortToo` the
    // rows go back to their listing order as well.
    void ResetFilters(bool sortToo);
    std::size_t GetRowCount() const { return m_grid.RowCount(); }
    const GridRow& Row(std::size_t index) const { return m_grid.Row(index); }
    // The index in Row() of a displayed row.
    long RowAtDisplay(int displayRow) const;
    const MessageGridModel& Model() const { return m_grid; }
    GridQtModel* QtModel() const { return m_qtModel; }
    // The filter bar; whoever lays out the grid puts it right above it.
    QWidget* FilterBar() const { return m_filterBar; }
    QLineEdit* FilterField(int column) const { return m_filters.at(column); }

    // The Row() indexes of the selected rows, in the order shown.
    std::vector<std::size_t> SelectedRows() const;
    // Whether the row of Row() passes the filter.
    bool RowShown(std::size_t index) const;

signals:
    // A filter field changed what the grid shows.
    void filterChanged();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void LayoutFilterBar();
    // Subject takes the width the other columns leave (at least half its
    // default): the grid fills its width without a cut Subject.
    void GiveSpareWidthToSubject();
    static constexpr int kSubjectColumn = 4;
    // The running-number column: its width at start, and wide enough for the
    // longest number shown.
    int NumberColumnWidth() const;
    void FitNumberColumn();
    // After rows were added to a grid that had `before` rows.
    void RowsAdded(std::size_t before);
    // A filter field's new text: the rows it shows, with the selection and
    // the current row kept on the rows that still show.
    void ApplyFilter(int column, const QString& text);

    MessageGridModel m_grid;
    GridQtModel* m_qtModel;
    QPointer<QWidget> m_filterBar;
    std::array<QLineEdit*, kGridColumnCount> m_filters{};
    platform::MessageTarget* m_mainWindow = nullptr;
};

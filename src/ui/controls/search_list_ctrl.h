#pragma once
#include <QAbstractTableModel>
#include <QTableView>

#include <vector>

#include "platform/window_message.h"
#include "model/message_search.h"

// The rows of the search results, appended in batches.
class SearchResultsQtModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 7;
    using QAbstractTableModel::QAbstractTableModel;

    void Append(std::vector<SearchResultRow>&& rows);
    void Clear();
    std::size_t RowCount() const { return m_rows.size(); }
    const SearchResultRow& Row(std::size_t index) const { return m_rows.at(index); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<SearchResultRow> m_rows;
};

// The result list of the message search: importance, item class and
// attachment images, then "From", "Subject", "Date/Time" and "Folder". Rows
// are selected whole, several at once. A left press on a row emits
// rowClicked; a right press on a row, once the selection has taken it, sends
// the parent WM_SEARCH_ITEM_RCLICK (0, 0).
class CQuarvSearchListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CQuarvSearchListCtrl(QWidget* parent = nullptr);

    void SetParentTarget(platform::MessageTarget* target) { m_parentTarget = target; }
    void AppendRows(std::vector<SearchResultRow>&& rows) { m_model->Append(std::move(rows)); }
    void DeleteAllItems() { m_model->Clear(); }
    std::size_t GetItemCount() const { return m_model->RowCount(); }
    const SearchResultRow& Row(std::size_t index) const { return m_model->Row(index); }
    // The data of the selected rows, top to bottom.
    std::vector<int> SelectedRowData() const;
    SearchResultsQtModel* QtModel() const { return m_model; }

signals:
    void rowClicked(int row);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    // From and Subject share the width the list has, so the date shows
    // beside them without scrolling; Folder follows.
    void resizeEvent(QResizeEvent* e) override;

private:
    SearchResultsQtModel* m_model;
    platform::MessageTarget* m_parentTarget = nullptr;
};

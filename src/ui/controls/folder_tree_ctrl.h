#pragma once
#include <QAbstractItemModel>
#include <QTreeView>

#include "platform/window_message.h"
#include "model/folder_tree_model.h"

// Hit-test flags of a point in the tree, as the click messages carry them.
enum : unsigned {
    TVHT_NOWHERE = 0x1,
    TVHT_ONITEMICON = 0x2,
    TVHT_ONITEMLABEL = 0x4,
    TVHT_ONITEMINDENT = 0x8,
    TVHT_ONITEMBUTTON = 0x10,
    TVHT_ONITEMRIGHT = 0x20,
    TVHT_ONITEMSTATEICON = 0x40,
};

// Shows a FolderTreeModel to a QTreeView.
class FolderTreeQtModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderTreeQtModel(FolderTreeModel& tree, QObject* parent = nullptr)
        : QAbstractItemModel(parent), m_tree(tree) {}

    QModelIndex IndexOf(HTREEITEM item) const;
    HTREEITEM ItemOf(const QModelIndex& index) const {
        return index.isValid() ? static_cast<HTREEITEM>(index.internalPointer()) : nullptr;
    }
    // After a check change: the check images of the whole tree may move.
    void ChecksChanged();
    void BeginInsert(HTREEITEM parent, bool first = false);
    void EndInsert() { endInsertRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void ItemChanged(HTREEITEM item);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    FolderTreeModel& m_tree;
};

// The folder tree: draws the model with its three-state check boxes and bold
// labels, and tells its click target when a label is clicked. The check logic
// is FolderTreeModel's; this class forwards clicks and keys to it.
class CFolderTreeCtrl : public QTreeView {
    Q_OBJECT
public:
    explicit CFolderTreeCtrl(QWidget* parent = nullptr);

    void InitTree(int checkBoxes, int toolTips);
    void SetPropagateChecks(int on) { m_tree.SetPropagateChecks(on); }
    void SetShowImages(int on) { m_tree.SetShowImages(on); }
    void SetLocked(int on) { m_tree.SetLocked(on); }
    // WM_FOLDER_CLICK goes to the click target, WM_FOLDER_RCLICK to the main window.
    void SetClickTarget(platform::MessageTarget* target) { m_clickTarget = target; }
    void SetMainWindowTarget(platform::MessageTarget* target) { m_mainWindow = target; }

    // `first`: before the parent's other children (else after them).
    HTREEITEM InsertTreeItem(const CString& text, int image, int selectedImage, HTREEITEM parent,
                             bool first = false);
    void SetItemData(HTREEITEM item, std::uintptr_t data) { if (item) item->data = data; }
    std::uintptr_t GetItemData(HTREEITEM item) const { return item ? item->data : 0; }
    int DeleteAllTreeItems();
    FOLDERTREEDATA* GetItemRecord(HTREEITEM item) const { return m_tree.GetItemRecord(item); }
    void SetItemCheck(HTREEITEM item, int check);
    int GetItemCheck(HTREEITEM item) const { return m_tree.GetItemCheck(item); }
    int GetStateImageIndex(HTREEITEM item) const { return m_tree.GetStateImageIndex(item); }
    HTREEITEM GetFirstChecked() const { return m_tree.GetFirstChecked(); }
    HTREEITEM GetNextChecked(HTREEITEM item) const { return m_tree.GetNextChecked(item); }
    int CountCheckedItems() const { return m_tree.CountCheckedItems(); }
    CString GetTreeItemText(HTREEITEM item) const { return m_tree.GetTreeItemText(item); }
    void SetTreeItemText(HTREEITEM item, const CString& text);
    int GetItemBold(HTREEITEM item) const { return m_tree.GetItemBold(item); }
    int SetItemBold(HTREEITEM item, int bold);
    int SelectTreeItem(HTREEITEM item);
    HTREEITEM GetSelectedItem() const;
    void ExpandTreeItem(HTREEITEM item, bool expand);

    // The item under a viewport point and where on it the point lies.
    HTREEITEM HitTest(const QPoint& pos, unsigned* flags) const;
    // The label's rectangle as drawn (viewport coordinates), for tests.
    QRect LabelRect(HTREEITEM item) const;
    QRect CheckBoxRect(HTREEITEM item) const;
    QRect IconRect(HTREEITEM item) const;
    // The tooltip this point would show; empty when none.
    QString ToolTipAt(const QPoint& pos) const;

    const FolderTreeModel& Model() const { return m_tree; }
    FolderTreeQtModel* QtModel() const { return m_qtModel; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    QStyleOptionViewItem OptionFor(const QModelIndex& index) const;

    FolderTreeModel m_tree;
    FolderTreeQtModel* m_qtModel;
    platform::MessageTarget* m_clickTarget = nullptr;
    platform::MessageTarget* m_mainWindow = nullptr;
};

/*
 * Shows a FolderTreeModel's item tree in a Qt tree view and sends its clicks, double clicks and
 * space key through that model's check logic. FolderTreeQtModel keeps each HTREEITEM as the
 * internal pointer of its QModelIndex, so rows and parents are read straight from the items' own
 * links. CFolderTreeCtrl wraps each change to the tree in the Qt model's begin/end calls, or
 * follows it with change signals. Hit tests measure the check box, icon and label from the same
 * style option the delegate paints with. Mouse handlers and tooltips both rely on these hit tests,
 * and clicks are sent as platform messages to two targets.
 */
#include "ui/controls/folder_tree_ctrl.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <vector>

#include "ui/icons.h"
#include "ui/qt_strings.h"

namespace {

// Gives the view the option a delegate paints an item with.
class TreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Exposes the protected initStyleOption, so OptionFor can fill an option with the same check
    // state, icon, font and text the delegate paints; the measured rectangles then match the
    // drawing.
    void Init(QStyleOptionViewItem* option, const QModelIndex& index) const { initStyleOption(option, index); }
};

// Store text as a tooltip: escaped so that nothing in it is read as markup.
QString PlainTip(const QString& text) {
    // The white-space:pre style keeps the tip's own spaces and line breaks, which rich text would
    // otherwise collapse or wrap.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

// --- FolderTreeQtModel ------------------------------------------------------

QModelIndex FolderTreeQtModel::IndexOf(HTREEITEM item) const {
    // A null item is the invisible root, and its index is the invalid QModelIndex. The row is
    // taken from the item's indexInParent rather than searched for, so it is right only while that
    // field matches the item's place among its siblings.
    if (!item) return {};
    return createIndex(static_cast<int>(item->indexInParent), 0, item);
}

// Only column 0 exists. With an invalid parent the rows are the roots.
QModelIndex FolderTreeQtModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    HTREEITEM p = ItemOf(parent);
    const auto& children = p ? p->children : m_tree.Roots();
    // A row past the last child gives the invalid index instead of reading out of range.
    if (static_cast<std::size_t>(row) >= children.size()) return {};
    return createIndex(row, 0, children[row].get());
}

// A root's parent pointer is null, and IndexOf turns that into the invalid index, which Qt reads
// as top level.
QModelIndex FolderTreeQtModel::parent(const QModelIndex& child) const {
    HTREEITEM item = ItemOf(child);
    return item ? IndexOf(item->parent) : QModelIndex();
}

int FolderTreeQtModel::rowCount(const QModelIndex& parent) const {
    // Following Qt's rule, only column 0 items have children.
    if (parent.column() > 0) return 0;
    HTREEITEM p = ItemOf(parent);
    return static_cast<int>(p ? p->children.size() : m_tree.Roots().size());
}

QVariant FolderTreeQtModel::data(const QModelIndex& index, int role) const {
    HTREEITEM item = ItemOf(index);
    if (!item) return {};
    switch (role) {
        case Qt::DisplayRole: return ToQString(item->text);
        case Qt::FontRole: {
            // Non-bold items return no font, so the view keeps its own font for them.
            if (!item->record.bBold) return {};
            QFont f;
            f.setBold(true);
            return f;
        }
        case Qt::DecorationRole:
            // An image below 0 means the item has none.
            if (!m_tree.ShowImages() || item->image < 0) return {};
            return icons::FolderImage(item->image);
        case Qt::CheckStateRole: {
            // Separators show no check box even when check boxes are on.
            if (!m_tree.ShowCheckBoxes() || item->record.bSeparator) return {};
            // Only the low two bits of the state image index choose the check state. Any value
            // other than kChecked or kMixed reads as unchecked.
            switch (m_tree.GetStateImageIndex(item) & 3) {
                case FolderTreeModel::kChecked: return Qt::Checked;
                case FolderTreeModel::kMixed: return Qt::PartiallyChecked;
                default: return Qt::Unchecked;
            }
        }
        // UserRole hands out the drawn state image exactly as the tree gives it.
        case Qt::UserRole: return m_tree.GetDrawnStateImage(item);
        default: return {};
    }
}

Qt::ItemFlags FolderTreeQtModel::flags(const QModelIndex& index) const {
    HTREEITEM item = ItemOf(index);
    // Disabled items get no flags at all, so they can be neither selected nor made current by a
    // click.
    if (!item) return Qt::NoItemFlags;
    // Not user-checkable: the view routes check clicks through the model's
    // own logic instead of letting the delegate toggle them.
    return item->record.bEnabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void FolderTreeQtModel::ChecksChanged() {
    // A store decides how deep its folders nest, so the tree is walked with a
    // work list rather than by recursion.
    const QList<int> roles{Qt::CheckStateRole, Qt::UserRole};
    // The walk starts at the invalid index, which stands for the root.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        const int n = rowCount(parent);
        // Leaves have no rows to report.
        if (n == 0) continue;
        // There is one signal per sibling range, limited to the check and user roles. For example,
        // roots A, B and C, where B holds D and E, give two signals: rows 0–2 under the root, then
        // rows 0–1 under B.
        emit dataChanged(index(0, 0, parent), index(n - 1, 0, parent), roles);
        for (int i = 0; i < n; ++i) {
            const QModelIndex child = index(i, 0, parent);
            // Only items with children are queued, so the walk visits each parent once.
            if (!ItemOf(child)->children.empty()) pending.push_back(child);
        }
    }
}

void FolderTreeQtModel::BeginInsert(HTREEITEM parent, bool first) {
    // When `first` is set the row is 0; otherwise it is the current child count, i.e. the append
    // place. This must run before the tree inserts, or the count would already include the new
    // item. For example, a parent with 4 children and first=false gives row 4.
    int row = first ? 0 : static_cast<int>(parent ? parent->children.size() : m_tree.Roots().size());
    beginInsertRows(IndexOf(parent), row, row);
}

void FolderTreeQtModel::ItemChanged(HTREEITEM item) {
    QModelIndex i = IndexOf(item);
    // Refreshes every role of that single cell.
    emit dataChanged(i, i);
}

// --- CFolderTreeCtrl --------------------------------------------------------

CFolderTreeCtrl::CFolderTreeCtrl(QWidget* parent) : QTreeView(parent) {
    m_qtModel = new FolderTreeQtModel(m_tree, this);
    setModel(m_qtModel);
    setItemDelegate(new TreeDelegate(this));
    setHeaderHidden(true);
    // The column is sized to its longest label with no stretch and no eliding, so a long name
    // scrolls horizontally instead of being cut.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setTextElideMode(Qt::ElideNone);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
}

void CFolderTreeCtrl::InitTree(int checkBoxes, int toolTips) {
    // The reset brackets the tree's own reinit, so the view drops every index it held into the old
    // items.
    m_qtModel->BeginReset();
    m_tree.InitTree(checkBoxes, toolTips);
    m_qtModel->EndReset();
}

HTREEITEM CFolderTreeCtrl::InsertTreeItem(const CString& text, int image, int selectedImage, HTREEITEM parent,
                                          bool first) {
    // BeginInsert computes the row from the current child count, so it must come before the tree
    // inserts.
    m_qtModel->BeginInsert(parent, first);
    HTREEITEM item = m_tree.InsertTreeItem(text, image, selectedImage, parent, first);
    m_qtModel->EndInsert();
    // Each ancestor, from the parent up to a root, is refreshed in all roles. With a null parent
    // the loop does nothing.
    for (HTREEITEM a = parent; a; a = a->parent) m_qtModel->ItemChanged(a);
    return item;
}

int CFolderTreeCtrl::DeleteAllTreeItems() {
    m_qtModel->BeginReset();
    int r = m_tree.DeleteAllTreeItems();
    m_qtModel->EndReset();
    return r;
}

void CFolderTreeCtrl::SetItemCheck(HTREEITEM item, int check) {
    // One check can move other items' checks, so the whole tree's check roles are refreshed.
    m_tree.SetItemCheck(item, check);
    m_qtModel->ChecksChanged();
}

void CFolderTreeCtrl::SetTreeItemText(HTREEITEM item, const CString& text) {
    m_tree.SetTreeItemText(item, text);
    if (item) m_qtModel->ItemChanged(item);
}

int CFolderTreeCtrl::SetItemBold(HTREEITEM item, int bold) {
    int old = m_tree.SetItemBold(item, bold);
    if (item) m_qtModel->ItemChanged(item);
    return old;
}

int CFolderTreeCtrl::SelectTreeItem(HTREEITEM item) {
    FOLDERTREEDATA* r = m_tree.GetItemRecord(item);
    // Returns 0 for a null or disabled item and selects nothing; returns 1 otherwise.
    if (!r || !r->bEnabled) return 0;
    QModelIndex i = m_qtModel->IndexOf(item);
    // Setting the current index only when it differs avoids a needless currentChanged. The select
    // call then makes this item the only selected one either way.
    if (currentIndex() != i) setCurrentIndex(i);
    selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
    return 1;
}

HTREEITEM CFolderTreeCtrl::GetSelectedItem() const { return m_qtModel->ItemOf(currentIndex()); }

void CFolderTreeCtrl::ExpandTreeItem(HTREEITEM item, bool expand) {
    FOLDERTREEDATA* r = m_tree.GetItemRecord(item);
    if (!r) return;
    // The record's expand flags change only for enabled items that have children. The view is
    // still told to expand or collapse in every case.
    if (!item->children.empty() && r->bEnabled) {
        r->bExpanded = expand ? 1 : 0;
        if (expand) r->bEverExpanded = 1;
    }
    setExpanded(m_qtModel->IndexOf(item), expand);
}

QStyleOptionViewItem CFolderTreeCtrl::OptionFor(const QModelIndex& index) const {
    // The option is built the way the view paints a cell: the view's base option, the item's
    // on-screen rectangle, then the delegate's per-item fill.
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    static_cast<TreeDelegate*>(itemDelegate())->Init(&opt, index);
    return opt;
}

QRect CFolderTreeCtrl::CheckBoxRect(HTREEITEM item) const {
    QModelIndex i = m_qtModel->IndexOf(item);
    // When check boxes are off the result is an empty rectangle, so a hit test never reports the
    // state icon.
    if (!i.isValid() || !m_tree.ShowCheckBoxes()) return {};
    QStyleOptionViewItem opt = OptionFor(i);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

QRect CFolderTreeCtrl::IconRect(HTREEITEM item) const {
    QModelIndex i = m_qtModel->IndexOf(item);
    if (!i.isValid()) return {};
    QStyleOptionViewItem opt = OptionFor(i);
    // An item without an icon gets an empty rectangle.
    if (!(opt.features & QStyleOptionViewItem::HasDecoration)) return {};
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, this);
}

QRect CFolderTreeCtrl::LabelRect(HTREEITEM item) const {
    QModelIndex i = m_qtModel->IndexOf(item);
    if (!i.isValid()) return {};
    QStyleOptionViewItem opt = OptionFor(i);
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    // The label ends where its text ends, not at the row's right edge.
    int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int width = QFontMetrics(opt.font).horizontalAdvance(opt.text) + 2 * margin;
    text.setWidth(width);
    return text;
}

HTREEITEM CFolderTreeCtrl::HitTest(const QPoint& pos, unsigned* flags) const {
    QModelIndex i = indexAt(pos);
    HTREEITEM item = m_qtModel->ItemOf(i);
    // A point below the last row stays TVHT_NOWHERE with a null item.
    unsigned f = TVHT_NOWHERE;
    if (item) {
        QRect row = visualRect(i);
        // The tests run in a fixed order: check box, icon, label, then left of the row (indent),
        // and otherwise to its right.
        if (CheckBoxRect(item).contains(pos)) f = TVHT_ONITEMSTATEICON;
        else if (IconRect(item).contains(pos)) f = TVHT_ONITEMICON;
        else if (LabelRect(item).contains(pos)) f = TVHT_ONITEMLABEL;
        else if (pos.x() < row.left()) f = TVHT_ONITEMINDENT;
        else f = TVHT_ONITEMRIGHT;
    } else {
        // indexAt gives nothing in the indentation; look at the row's item.
        QModelIndex rowIndex = indexAt(QPoint(viewport()->width() - 1, pos.y()));
        // The row is found by probing at the viewport's right edge at the same height.
        if (rowIndex.isValid()) {
            item = m_qtModel->ItemOf(rowIndex);
            f = TVHT_ONITEMINDENT;
        }
    }
    if (flags) *flags = f;
    return item;
}

void CFolderTreeCtrl::mousePressEvent(QMouseEvent* e) {
    unsigned flags = 0;
    HTREEITEM hit = HitTest(e->position().toPoint(), &flags);
    if (e->button() == Qt::RightButton) {
        // A right click in an empty tree does nothing, not even the base handling.
        if (m_tree.IsEmpty()) return;
        QTreeView::mousePressEvent(e);
        if (hit) SelectTreeItem(hit);
        // The main window gets the hit flags and the item pointer, which is null on empty space.
        platform::SendMessage(m_mainWindow, platform::WM_FOLDER_RCLICK, flags,
                              reinterpret_cast<platform::LPARAM>(hit));
        return;
    }
    if (e->button() != Qt::LeftButton) {
        QTreeView::mousePressEvent(e);
        return;
    }
    // The selection is recorded before the base press moves it, so a check click can put it back.
    const HTREEITEM before = GetSelectedItem();
    QTreeView::mousePressEvent(e);  // expand buttons and selection
    // Off any item, only the base handling applies.
    if (!hit) return;
    if (flags == TVHT_ONITEMSTATEICON) {
        // The view is refreshed only when the tree reports that a check actually changed.
        if (m_tree.OnCheckBoxClick(hit)) m_qtModel->ChecksChanged();
        // A check click chooses what Save and Search take; it lists
        // nothing, so the selection stays on the folder the grid lists.
        if (before) {
            SelectTreeItem(before);
        } else {
            selectionModel()->clearSelection();
            // With no earlier selection, the current index is cleared too (NoUpdate leaves the
            // selection alone).
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        return;
    }
    // A press on the indent, icon or right of a row still selects it, but only a label press
    // notifies the click target.
    SelectTreeItem(hit);
    if (flags == TVHT_ONITEMLABEL)
        platform::SendMessage(m_clickTarget, platform::WM_FOLDER_CLICK, TVHT_ONITEMLABEL,
                              reinterpret_cast<platform::LPARAM>(hit));
}

void CFolderTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    unsigned flags = 0;
    HTREEITEM hit = HitTest(e->position().toPoint(), &flags);
    // A double click on a check box is left alone, so the base handler neither expands nor
    // collapses the item.
    if (flags == TVHT_ONITEMSTATEICON) return;  // two check clicks, not an expand
    FOLDERTREEDATA* r = m_tree.GetItemRecord(hit);
    // Disabled items ignore double clicks entirely, base handling included.
    if (r && !r->bEnabled) return;
    if (r && !hit->children.empty()) {
        // The record's flag is toggled here. The base handler then does the actual expand or
        // collapse, since the view expands on double click.
        r->bExpanded = !r->bExpanded;
        r->bEverExpanded = 1;
    }
    QTreeView::mouseDoubleClickEvent(e);
}

void CFolderTreeCtrl::keyPressEvent(QKeyEvent* e) {
    // Only an unmodified space is offered to the tree. If the tree declines it, the base handler
    // gets the key.
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier) {
        if (m_tree.OnSpaceKey(GetSelectedItem())) {
            m_qtModel->ChecksChanged();
            e->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(e);
}

QString CFolderTreeCtrl::ToolTipAt(const QPoint& pos) const {
    if (!m_tree.ShowTips()) return {};
    unsigned flags = 0;
    HTREEITEM item = HitTest(pos, &flags);
    FOLDERTREEDATA* r = m_tree.GetItemRecord(item);
    // Tips show only over the icon, the label or the check box. The hit flags are single bits, so
    // the mask tests membership.
    if (!r || !(flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON))) return {};
    // TipText gets the first pixel past the label and the viewport width; a null result means no
    // tip.
    auto tip = FolderTreeModel::TipText(*r, item->text, LabelRect(item).right() + 1, viewport()->width());
    return tip ? ToQString(*tip) : QString();
}

bool CFolderTreeCtrl::viewportEvent(QEvent* e) {
    // The tooltip event is handled fully here, and an empty tip hides any tip already showing.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        QString tip = ToolTipAt(help->pos());
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), PlainTip(tip), viewport());
        return true;
    }
    return QTreeView::viewportEvent(e);
}

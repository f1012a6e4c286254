// A scan's folder tree as text, built and saved the way the window does.
#include "tree_dump.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/busy_flag.h"
#include "item_dump.h"
#include "model/message_search.h"
#include "platform/codepage.h"
#include "scan/advanced_tree.h"
#include "scan/carved_listing.h"
#include "scan/folder_listing.h"
#include "scan/standard_tree.h"

namespace {

// Texts go out as UTF-8 on one line: tabs and line breaks become blanks.
void AppendField(std::string& out, const CString& text) {
    const std::size_t from = out.size();
    // Plain ASCII, as most texts are, goes over as it stands.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }))
        out.append(text.begin(), text.end());
    else
        out += platform::Utf16ToUtf8(text);
    for (std::size_t i = from; i < out.size(); ++i)
        if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n') out[i] = ' ';
}

void AppendItemLine(std::string& out, const SummaryFields& s) {
    out += "item\t";
    AppendField(out, s.messageClass);
    out += '\t';
    AppendField(out, s.from);
    out += '\t';
    AppendField(out, s.subject);
    out += '\t';
    AppendField(out, s.deliveryTime);
    out += '\n';
}

// The text goes out in pieces of about this size.
constexpr std::size_t kWriteAt = 1 << 16;

// The window's tree sink without a window: the folders go into a plain tree
// model (a folder first among its siblings, as the window inserts them) and
// the counts are kept beside it.
class ModelTreeSink : public FolderTreeSink {
public:
    ModelTreeSink(FolderTreeModel& tree, std::map<HTREEITEM, std::uint64_t>& counts) : m_tree(tree), m_counts(counts) {}
    HTREEITEM InsertFolder(HTREEITEM parent, const CString& label, int image, std::size_t node) override {
        HTREEITEM item = m_tree.InsertTreeItem(label, image, image, parent, parent != nullptr);
        item->data = NodeItemData(node);
        return item;
    }
    void SetFolderCount(HTREEITEM folder, std::uint64_t count) override { m_counts[folder] = count; }
    void CheckFolder(HTREEITEM folder) override { m_tree.SetItemCheck(folder, 1); }
    void Progress(std::uint64_t) override {}

private:
    FolderTreeModel& m_tree;
    std::map<HTREEITEM, std::uint64_t>& m_counts;
};

// Item lines of a listing, handed on as they fill up; with attachments the
// rows are kept until the listing ends, as loading an item must not run
// beside the threads that read the listing's summaries.
class ItemLineSink : public FolderListingSink {
public:
    ItemLineSink(std::string& out, const ScanTree::Writer& write, bool keepRows)
        : m_out(out), m_write(write), m_keepRows(keepRows) {}
    std::size_t AddSummaryRow(const SummaryFields& s, int rowData) override {
        if (m_keepRows) {
            std::string line;
            AppendItemLine(line, s);
            m_rows.emplace_back(std::move(line), rowData);
        } else {
            AppendItemLine(m_out, s);
            if (m_out.size() >= kWriteAt) {
                m_write(m_out);
                m_out.clear();
            }
        }
        return ++m_added;
    }
    void Progress(std::uint64_t) override {}

    std::vector<std::pair<std::string, int>> TakeRows() { return std::move(m_rows); }

private:
    std::string& m_out;
    const ScanTree::Writer& m_write;
    bool m_keepRows;
    std::size_t m_added = 0;
    std::vector<std::pair<std::string, int>> m_rows;
};

// The rows of the carved listing with their item lines.
class CarvedRowSink : public FolderListingSink {
public:
    std::size_t AddSummaryRow(const SummaryFields& s, int rowData) override {
        std::string line;
        AppendItemLine(line, s);
        rows.emplace_back(std::move(line), rowData);
        return rows.size();
    }
    void Progress(std::uint64_t) override {}

    std::vector<std::pair<std::string, int>> rows;
};

}  // namespace

ScanTree::ScanTree(PstClass& reader, ScanTreeKind kind, const std::string& rootLabel)
    : m_reader(reader), m_kind(kind), m_rootLabel(rootLabel) {
    // Check boxes whose branch follows them, as the window's tree has.
    m_tree.InitTree(1, 0);
    m_tree.SetPropagateChecks(1);
    const CString label = platform::Utf8ToUtf16(rootLabel);
    if (kind == ScanTreeKind::Deep) {
        CarvedRowSink sink;
        ListCarvedItems(reader, sink, nullptr);
        for (auto& [line, row] : sink.rows) m_carved.push_back({std::move(line), row});
        if (m_carved.empty()) return;
        HTREEITEM root = m_tree.InsertTreeItem(label, 0, 0, nullptr);
        m_tree.InsertTreeItem(kLostAndFoundFolder, 0, 0, root, true);
    } else {
        ModelTreeSink sink(m_tree, m_counts);
        if (kind == ScanTreeKind::Advanced)
            BuildAdvancedTree(reader, label, sink, nullptr);
        else
            BuildStandardTree(reader, label, sink, nullptr);
    }
    for (const auto& root : m_tree.Roots()) m_tree.SetItemCheck(root.get(), 1);
}

std::vector<SaveFolder> ScanTree::AllFolders() const {
    return CheckedSaveFolders(m_tree, m_reader, m_kind == ScanTreeKind::Deep);
}

namespace {

// Ends the listing it is given to at the first row, through the flag the
// listing tests: whether there is any row then costs one summary, not all.
class FirstRowSink : public FolderListingSink {
public:
    explicit FirstRowSink(BusyFlag& stop) : m_stop(stop) {}
    std::size_t AddSummaryRow(const SummaryFields&, int) override {
        m_stop.RequestStop();
        return 1;
    }
    void Progress(std::uint64_t) override {}

private:
    BusyFlag& m_stop;
};

}  // namespace

bool ScanTreeIsEmpty(PstClass& reader, ScanTreeKind kind) {
    // The Standard and Advanced trees are their folders only: built as they are.
    if (kind != ScanTreeKind::Deep) return ScanTree(reader, kind, {}).IsEmpty();
    // The Deep tree is there when the carved listing has a row.
    BusyFlag stop;
    stop.BeginOperation();
    FirstRowSink sink(stop);
    const bool empty = ListCarvedItems(reader, sink, &stop) == 0;
    stop.OperationFinished();
    return empty;
}

void ScanTree::Print(bool items, bool attachments, const Writer& write) {
    if (m_kind == ScanTreeKind::Deep)
        PrintCarved(items, attachments, write);
    else
        PrintFolders(items, attachments, write);
}

void ScanTree::PrintFolders(bool items, bool attachments, const Writer& write) {
    std::string out;
    for (HTREEITEM f = m_tree.GetFirstItem(); f; f = m_tree.NextInPreOrder(f)) {
        int depth = 0;
        for (HTREEITEM x = f->parent; x; x = x->parent) ++depth;
        out += "folder\t" + std::to_string(depth) + "\t";
        if (depth == 0)
            out += m_rootLabel;
        else
            AppendField(out, f->text);
        const auto count = m_counts.find(f);
        out += "\t" + std::to_string(count == m_counts.end() ? 0 : count->second) + "\n";
        const auto node = NodeIndexOfItemData(f->data);
        if (!items || !node) continue;
        ItemLineSink sink(out, write, attachments);
        ListFolderItems(m_reader, *node, sink, nullptr);
        for (const auto& [line, row] : sink.TakeRows()) {
            out += line;
            std::uint64_t nid = 0;
            if (const std::unique_ptr<ItemRecord> record = LoadRowItem(m_reader, false, row, &nid))
                out += AttachmentLines(m_reader, *record);
            if (out.size() >= kWriteAt) {
                write(out);
                out.clear();
            }
        }
    }
    if (!out.empty()) write(out);
}

void ScanTree::PrintCarved(bool items, bool attachments, const Writer& write) {
    if (m_carved.empty()) return;
    std::string out = "folder\t0\t" + m_rootLabel + "\t0\nfolder\t1\t";
    AppendField(out, kLostAndFoundFolder);
    out += "\t" + std::to_string(m_carved.size()) + "\n";
    if (items) {
        for (const CarvedRow& row : m_carved) {
            out += row.line;
            std::uint64_t offset = 0;
            if (attachments)
                if (const std::unique_ptr<ItemRecord> record = LoadRowItem(m_reader, true, row.rowData, &offset))
                    out += AttachmentLines(m_reader, *record);
            if (out.size() >= kWriteAt) {
                write(out);
                out.clear();
            }
        }
    }
    if (!out.empty()) write(out);
}

namespace {

std::string PrintToText(PstClass& reader, ScanTreeKind kind, const std::string& rootLabel, bool items,
                        bool attachments) {
    std::string text;
    ScanTree(reader, kind, rootLabel).Print(items, attachments, [&](std::string_view piece) { text += piece; });
    return text;
}


}  // namespace

std::string DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items, bool attachments) {
    return PrintToText(reader, ScanTreeKind::Standard, rootLabel, items, attachments);
}

void DumpFolderTree(PstClass& reader, const std::string& rootLabel, bool items, bool attachments,
                    const std::function<void(std::string_view)>& write) {
    ScanTree(reader, ScanTreeKind::Standard, rootLabel).Print(items, attachments, write);
}

std::string DumpAdvancedTree(PstClass& reader, const std::string& rootLabel, bool items) {
    return PrintToText(reader, ScanTreeKind::Advanced, rootLabel, items, false);
}

std::string DumpCarvedItems(PstClass& reader, const std::string& rootLabel, bool items) {
    return PrintToText(reader, ScanTreeKind::Deep, rootLabel, items, false);
}

std::vector<ListedItem> ListedItems(PstClass& reader) {
    std::vector<ListedItem> items;
    for (const SaveFolder& folder : ScanTree(reader, ScanTreeKind::Standard, {}).AllFolders()) {
        RowDataCollector rows;
        ListFolderItems(reader, folder.node, rows, nullptr);
        // A lost item's row lies past the nodes; its node id is kept apart.
        for (int row : rows.rows) items.push_back({reader.RowNodeId(static_cast<std::size_t>(row)).value_or(0), folder.path});
    }
    return items;
}

// Linking the flat node vector into parents, first children and siblings.
#include "platform/window_message.h"
#include "store/pst_class.h"

namespace {
constexpr std::uint64_t kNidMessageStore = 0x21;
constexpr std::uint64_t kNidDeletedItems = 0x8062;

bool IsRoot(const NodeRecord& n) { return (n.nid >> 32) == 0 && n.nid == n.nidParent; }
}  // namespace

int PstClass::LinkChildNode(std::uint64_t index) {
    if (index >= m_nodes.size()) return 1;
    NodeRecord& n = m_nodes[index];
    if (IsRoot(n) || n.iParent < 0 || static_cast<std::uint64_t>(n.iParent) >= m_nodes.size()) return 1;
    NodeRecord& p = m_nodes[static_cast<std::size_t>(n.iParent)];
    if (p.iFirstChild != -1) n.iNextSibling = p.iFirstChild;
    p.iFirstChild = static_cast<std::int64_t>(index);
    return 1;
}

const std::vector<NodeRecord>& PstClass::BuildFolderHierarchy(bool evenAfterStop) {
    using platform::SendMessage;
    SendMessage(m_hProgressWnd, platform::WM_PROGRESS_RANGE, 0, 100);
    SendMessage(m_hProgressWnd, platform::WM_PROGRESS_POS, 0, 0);
    std::uint64_t shown = 0;

    // A second run starts from unlinked nodes, so no child list is built twice.
    for (NodeRecord& n : m_nodes) n.iFirstChild = n.iNextSibling = -1;

    // A parent link that would close a loop is not made: the node goes under
    // node 0 instead. `top` maps each node to the top of its linked chain
    // (a union-find), so the test costs almost nothing per node.
    const std::size_t count = m_nodes.size();
    std::vector<std::int64_t> top(count);
    for (std::size_t i = 0; i < count; ++i) top[i] = static_cast<std::int64_t>(i);
    auto findTop = [&](std::int64_t i) {
        std::int64_t r = i;
        while (top[static_cast<std::size_t>(r)] != r) r = top[static_cast<std::size_t>(r)];
        while (top[static_cast<std::size_t>(i)] != r) {
            const std::int64_t next = top[static_cast<std::size_t>(i)];
            top[static_cast<std::size_t>(i)] = r;
            i = next;
        }
        return r;
    };

    bool storeSeen = false;
    for (std::size_t i = 0; i < count && (evenAfterStop || Running()); ++i) {
        const std::uint64_t pos = static_cast<std::uint64_t>(i) * 100 / count;
        if (pos != shown) {
            shown = pos;
            SendMessage(m_hProgressWnd, platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(pos), 0);
        }
        NodeRecord& n = m_nodes[i];
        if (n.nid == kNidMessageStore && !storeSeen) {
            storeSeen = true;
            ReadStoreRecordKey(n.nid);
        }
        if (n.nid == kNidDeletedItems) m_nDeletedItemsIndex = i;
        // Node 0 and the roots stay unlinked: no walk of children can loop
        // back to them.
        if (i == 0 || IsRoot(n)) {
            n.iParent = -1;
            continue;
        }
        if (n.iParent == -1) {
            const std::int64_t p = FindNodeIndex(n.nidParent);
            n.iParent = p >= 0 ? p : 0;
        }
        if (n.iParent < 0 || static_cast<std::size_t>(n.iParent) >= count ||
            findTop(n.iParent) == static_cast<std::int64_t>(i))
            n.iParent = 0;
        top[i] = findTop(n.iParent);
        LinkChildNode(i);
    }
    if (shown != 100) SendMessage(m_hProgressWnd, platform::WM_PROGRESS_POS, 100, 0);
    return m_nodes;
}

#include "scan/folder_listing.h"

#include <climits>
#include <vector>

#include "app/busy_flag.h"
#include "store/messaging/item_summary.h"
#include "store/pst_class.h"

SummaryFields SummaryFieldsOf(const ItemSummary& s) {
    SummaryFields f;
    f.to = s.To;
    f.from = s.From;
    f.subject = s.Subject;
    f.messageClass = s.MessageClass;
    f.importance = s.Importance;
    f.deliveryTime = s.Delivered;
    f.hasAttachments = s.HasAttachment != 0;
    return f;
}

std::size_t ListFolderItems(PstClass& reader, std::size_t folderIndex, FolderListingSink& sink,
                            const BusyFlag* busy) {
    const std::vector<NodeRecord>& nodes = reader.m_nodes;
    if (folderIndex >= nodes.size()) return 0;
    std::vector<bool> listed(nodes.size());
    std::size_t rows = 0;
    std::uint64_t processed = 0;
    std::int64_t c = nodes[folderIndex].iFirstChild;
    while (c >= 0 && static_cast<std::size_t>(c) < nodes.size() && !listed[c] && KeepsRunning(busy)) {
        listed[c] = true;
        const std::uint64_t nid = nodes[c].nid;
        const std::int64_t next = nodes[c].iNextSibling;
        const CString name = reader.GetNodeDisplayName(nid);
        const ItemSummary* s = reader.ReadItemSummary(nid);
        const bool candidate = name == u"NID_TYPE_NORMAL_MESSAGE" || s->MessageClass == u"IPM.Contact" ||
                               s->MessageClass == u"IPM.Note" || s->MessageClass == u"IPM.DistList";
        // A row's data is an int; a node beyond that range cannot be named by one.
        if (candidate && s->status == SummaryStatus::Message && !s->MessageClass.empty() && c <= INT_MAX) {
            sink.Progress(++processed);
            rows = sink.AddSummaryRow(SummaryFieldsOf(*s), static_cast<int>(c));
        }
        c = next;
    }
    return rows;
}

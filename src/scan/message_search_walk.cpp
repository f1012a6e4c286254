#include "scan/message_search_walk.h"

#include <climits>

#include "app/busy_flag.h"
#include "scan/folder_listing.h"
#include "store/messaging/item_record.h"
#include "store/messaging/item_summary.h"
#include "store/pst_class.h"

namespace {

// A summary's attachment flag tells that the message has an attachment
// table; the table may be empty. Only the record tells whether an attachment
// is there.
bool HoldsAttachments(PstClass& reader, std::size_t node) {
    std::unique_ptr<ItemRecord> record = reader.LoadMessageRecord(reader.m_ppNamedProps.get(), reader.m_nodes[node].nid);
    const bool holds = record && !record->attachments.empty();
    PstClass::FreeItemRecord(std::move(record));
    return holds;
}

}  // namespace

bool IsSearchedMessage(const ItemSummary& s) {
    return s.status == SummaryStatus::Message && !s.MessageClass.empty();
}

std::size_t SearchFolderMessages(PstClass& reader, const std::vector<SearchedFolder>& folders,
                                 const MessageSearchMatcher& matcher, MessageSearchSink& sink, const BusyFlag* busy) {
    std::uint64_t total = 0;
    for (const SearchedFolder& f : folders) total += f.items;
    std::uint64_t handled = 0;
    std::size_t found = 0;
    for (const SearchedFolder& folder : folders) {
        if (!KeepsRunning(busy)) break;
        if (folder.node >= reader.m_nodes.size()) continue;
        // A record is loaded beside the summaries only on the walking thread,
        // with no summaries read ahead on others.
        const bool confirm = matcher.AttachmentsOnly();
        reader.ForEachChildSummary(
            folder.node, IsSearchedMessage,
            [&](const ItemSummary& s, std::size_t node) {
                sink.Progress(++handled, total);
                // A row's data is an int; a node beyond that range cannot be named by one.
                if (node <= INT_MAX) {
                    SearchedItem item{SummaryFieldsOf(s), s.Created};
                    if (matcher.Matches(item) && (!confirm || HoldsAttachments(reader, node))) {
                        sink.AddResult(MakeSearchResultRow(item.fields, folder.label, static_cast<int>(node)));
                        ++found;
                    }
                }
                return KeepsRunning(busy);
            },
            confirm ? 1 : 0);
    }
    return found;
}

std::size_t SearchCarvedItems(PstClass& reader, const MessageSearchMatcher& matcher, MessageSearchSink& sink,
                              const BusyFlag* busy) {
    const std::size_t n = reader.m_carvedItems.size();
    std::size_t found = 0;
    for (std::size_t k = 0; k < n && k <= static_cast<std::size_t>(INT_MAX); ++k) {
        if (!KeepsRunning(busy)) break;
        sink.Progress(k + 1, n);
        const CarvedItemRef ref = reader.m_carvedItems[k];
        const ItemSummary* s = reader.ReadCarvedSummary(ref.fileOffset, ref.length);
        if (!s) continue;
        SearchedItem item{SummaryFieldsOf(*s), s->Created};
        if (!AcceptCarvedSummary(item.fields) || !matcher.Matches(item)) continue;
        sink.AddResult(MakeSearchResultRow(item.fields, kLostAndFoundFolder, static_cast<int>(k)));
        ++found;
    }
    return found;
}

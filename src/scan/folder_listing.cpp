#include "scan/folder_listing.h"

#include <climits>

#include "app/busy_flag.h"
#include "platform/codepage.h"
#include "store/messaging/item_summary.h"
#include "store/pst_class.h"
#include "writers/address_sources.h"

SummaryFields SummaryFieldsOf(const ItemSummary& s) {
    SummaryFields f;
    f.to = s.To;
    f.from = s.From;
    if (!s.FromHasAddress) {
        // The sources the writers take the sender's address from where the
        // store kept it in no address property.
        std::string address = OneOffSmtpAddress(s.SenderEntryId);
        if (address.empty()) address = SearchKeySmtpAddress(s.SenderSearchKey);
        if (!address.empty()) f.from += (f.from.empty() ? u"<" : u" <") + platform::Utf8ToUtf16(address) + u">";
    }
    f.subject = s.Subject;
    f.messageClass = s.MessageClass;
    f.importance = s.Importance;
    f.deliveryTime = s.Delivered;
    f.hasAttachments = s.HasAttachment != 0;
    return f;
}

std::size_t ListFolderItems(PstClass& reader, std::size_t folderIndex, FolderListingSink& sink,
                            const BusyFlag* busy) {
    if (!KeepsRunning(busy)) return 0;
    std::size_t rows = 0;
    std::uint64_t processed = 0;
    reader.ForEachListedItem(folderIndex, [&](const ItemSummary& s, std::size_t node) {
        // A row's data is an int; a node beyond that range cannot be named by one.
        if (node <= INT_MAX) {
            sink.Progress(++processed);
            rows = sink.AddSummaryRow(SummaryFieldsOf(s), static_cast<int>(node));
        }
        return KeepsRunning(busy);
    });
    return rows;
}

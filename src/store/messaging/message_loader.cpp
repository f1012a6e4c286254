// Loading a message into an item record: its property context, its
// recipient table, its attachment table and every attachment object.
//
// Every object has subnodes of its own: a message its tables and attachment
// objects, an attachment object its data or attached item. Local ids repeat
// from one object to the next (two attachments' data subnodes may both be
// 0x801F), so every lookup goes to the subnodes of the object it belongs to,
// never to a flattened list of all of them.
#include <algorithm>
#include <new>
#include <unordered_map>

#include "store/item_damage.h"
#include "store/ndb/hex_text.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"

namespace {

constexpr std::uint32_t kNidAttachmentTable = 0x671;
constexpr std::uint32_t kNidRecipientTable = 0x692;

// One object's subnodes, with an index built once: the first link of an id wins.
class ObjectSubnodes {
public:
    ObjectSubnodes(const ObjectSubnodes&) = delete;
    ObjectSubnodes& operator=(const ObjectSubnodes&) = delete;
    // `what` names what the object keeps in its subnodes, for the item's
    // damage when their block is not in the block index.
    ObjectSubnodes(PstClass& reader, std::uint64_t bidSub, const char* what) {
        if (bidSub == 0) return;
        const BlockRef ref = reader.LookupItemBlock(bidSub, what);
        if (!ref.found) return;
        reader.ReadSubnodeLevel(ref, m_list);
        m_index.reserve(m_list.size());
        for (const SubnodeLink& link : m_list) m_index.emplace(link.nid, &link);
    }
    const SubnodeList* List() const { return &m_list; }
    const SubnodeLink* Find(std::uint64_t nid) const {
        if (!store::ndb::NodeId{nid}.FitsSubnodeId()) return nullptr;
        const auto it = m_index.find(static_cast<std::uint32_t>(nid));
        return it == m_index.end() ? nullptr : it->second;
    }

private:
    SubnodeList m_list;
    std::unordered_map<std::uint32_t, const SubnodeLink*> m_index;
};

// A table of the object (recipients, attachments) in table order: the walk
// hands rows out last first.
PropertyRows ReadTable(PstClass& reader, const PstClass::NamedPropMap* namedProps, const SubnodeLink& table,
                       const char* subnodesHold) {
    const ObjectSubnodes own(reader, table.bidSub, subnodesHold);
    PropertyRows rows = reader.ReadMessageContext(namedProps, table.ref.bid, own.List());
    std::reverse(rows.begin(), rows.end());
    return rows;
}

void LoadAttachments(PstClass& reader, const PstClass::NamedPropMap* namedProps, const ObjectSubnodes& message,
                     const SubnodeLink& table, ItemRecord& record) {
    PropertyRows rows = ReadTable(reader, namedProps, table, "the subnode tree of the attachment table: its rows");
    if (rows.empty()) return;
    record.attachments.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) record.attachments.push_back(std::make_unique<AttachmentRecord>());
    record.pAttachCursor = record.attachments.front().get();
    const int mapped = reader.BuildItemRecord(rows, &record);
    rows.clear();
    if (mapped != 0) {
        record.pAttachCursor = nullptr;
        record.attachments.clear();
        return;
    }
    for (const auto& a : record.attachments) {
        const SubnodeLink* object = message.Find(a->PidTagLtpRowId);
        if (!object) continue;
        // Values held in the object's subnodes (the data, an attached item)
        // are not read here: they keep their subnode's id.
        PropertyRows own = reader.ReadMessageContext(namedProps, object->ref.bid, nullptr);
        if (own.empty()) continue;
        record.pAttachCursor = a.get();
        const int ok = reader.BuildItemRecord(own, &record);
        if (ok != 0 || a->nidAttachData == 0) continue;
        const ObjectSubnodes objectSubnodes(reader, object->bidSub,
                                            "the subnode tree of an attachment: its data or attached item");
        if (const SubnodeLink* data = objectSubnodes.Find(a->nidAttachData)) {
            a->bidAttachData = data->ref.bid;
            a->bidAttachSubnodes = data->bidSub;
        }
    }
    record.pAttachCursor = nullptr;
}

// Why the context whose heap starts at block bid gave no rows, told from the
// heap's first bytes: no heap, a heap of another kind, or a context that
// does not parse.
std::string WhyNoContext(PstClass& reader, std::uint64_t bid) {
    using store::ndb::Hex;
    constexpr std::uint8_t kHeapSignature = 0xEC;
    constexpr std::uint8_t kPropertyContext = 0xBC;
    const std::string block = "block " + Hex(bid);
    if (store::ndb::BlockId{bid}.IsInternal()) return "the property context in data tree " + Hex(bid) + " does not parse";
    std::vector<std::uint8_t> bytes;
    if (reader.ReadBlockByBid(bid, bytes) < 4) return block + " could not be read";
    if (bytes[2] != kHeapSignature)
        return block + " holds no heap: its signature is " + Hex(bytes[2]) + ", not " + Hex(kHeapSignature);
    if (bytes[3] != kPropertyContext)
        return block + " holds a heap of type " + Hex(bytes[3]) + ", not a property context";
    return "the property context in block " + Hex(bid) + " does not parse";
}

// An object whose context starts at bidData and whose subnodes start at bidSub.
// Null when it cannot be loaded; *failure then says why, unless the item's
// damage already does (a block that is not in the block index).
std::unique_ptr<ItemRecord> LoadObject(PstClass& reader, const PstClass::NamedPropMap* namedProps,
                                       std::uint64_t bidData, std::uint64_t bidSub, std::string* failure) {
    using store::ndb::Hex;
    if (bidData == 0) {
        *failure = "its entry names no data block";
        return nullptr;
    }
    const BlockRef context = reader.LookupItemBlock(bidData, "the property context of the message: all its fields");
    if (!context.found) return nullptr;
    const ObjectSubnodes subnodes(reader, bidSub,
                                  "the subnode tree of the message: attachments, recipients, large values");
    PropertyRows rows = reader.ReadMessageContext(namedProps, bidData, subnodes.List());
    if (rows.empty()) {
        *failure = WhyNoContext(reader, bidData);
        return nullptr;
    }
    auto record = std::make_unique<ItemRecord>();
    if (reader.BuildItemRecord(rows, record.get()) != 0) {
        *failure = "the properties of block " + Hex(bidData) + " could not be taken (too little memory)";
        return nullptr;
    }
    rows.clear();
    if (const SubnodeLink* recipients = subnodes.Find(kNidRecipientTable))
        reader.BuildRecipientList(
            ReadTable(reader, namedProps, *recipients, "the subnode tree of the recipient table: its rows"),
            record.get());
    if (const SubnodeLink* table = subnodes.Find(kNidAttachmentTable))
        LoadAttachments(reader, namedProps, subnodes, *table, *record);
    // As a block's fault: an attached item's loss is its carrier's too.
    if (std::string lost = reader.NamedMapDamage(*record); !lost.empty() && InternetFormKeepsNamedValues(*record))
        ItemDamage::Note(&reader, lost);
    NoteUnrecoveredValues(*record);
    return record;
}

}  // namespace

std::unique_ptr<ItemRecord> PstClass::LoadMessageRecord(const NamedPropMap* namedProps, std::uint64_t nid,
                                                        std::string* failure) {
    std::string why;
    std::unique_ptr<ItemRecord> record;
    try {
        const std::int64_t i = FindNodeIndex(nid);
        if (i < 0) {
            why = "node " + store::ndb::Hex(nid) + " is not in the node index";
        } else if (!Running()) {
            why = "the work was stopped before it was read";
        } else {
            const NodeRecord& node = m_nodes[static_cast<std::size_t>(i)];
            ItemDamage damage(this);
            NoteUnsoundNodeEntry(nid);
            NoteOlderCopy(nid);
            record = LoadObject(*this, namedProps, node.bidData, node.bidSub, &why);
            if (record) {
                record->damage = damage.Reasons();
            } else {
                // What the reads met says what was wrong: the reason given
                // first, then the blocks and pages to blame.
                std::vector<std::string> reasons;
                if (!why.empty()) reasons.push_back(why);
                MergeDamage(reasons, damage.Reasons());
                why.clear();
                for (const std::string& r : reasons) why += (why.empty() ? "" : "; ") + r;
            }
        }
    } catch (const std::bad_alloc&) {
        record.reset();
        why = "there was too little memory to read it";
    }
    if (!record && failure) *failure = why.empty() ? "the item could not be read" : why;
    return record;
}

std::unique_ptr<ItemRecord> PstClass::LoadEmbeddedMessage(const NamedPropMap* namedProps,
                                                          const AttachmentRecord& attachment) {
    if (attachment.PidTagAttachMethod != kAttachMethodEmbedded || attachment.bidAttachData == 0) return nullptr;
    try {
        ItemDamage damage(this);
        std::string why;
        std::unique_ptr<ItemRecord> record =
            LoadObject(*this, namedProps, attachment.bidAttachData, attachment.bidAttachSubnodes, &why);
        if (record) record->damage = damage.Reasons();
        return record;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<ItemRecord> PstClass::LoadMessageWithEntryId(std::uint64_t nid) {
    std::unique_ptr<ItemRecord> record = LoadMessageRecord(m_ppNamedProps.get(), nid);
    if (!record || m_storeRecordKey.pData.empty()) return record;
    // [MS-OXCDATA] Message EntryID as this store builds it: four zero flag
    // bytes, the store's record key, then the node id (its high half too, in
    // a Unicode store, when it has one).
    std::vector<std::uint8_t> id(4, 0);
    id.insert(id.end(), m_storeRecordKey.pData.begin(), m_storeRecordKey.pData.end());
    const int width = WideIds() && (nid >> 32) != 0 ? 8 : 4;
    for (int k = 0; k < width; ++k) id.push_back(static_cast<std::uint8_t>(nid >> (8 * k)));
    record->entryIdHex = HexText(id);
    return record;
}

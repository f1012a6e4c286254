#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/background_writer.h"
#include "platform/read_ahead.h"
#include "platform/rw_file.h"
#include "platform/store_file.h"
#include "platform/ustring.h"
#include "store/block_index.h"
#include "store/ndb/block_places.h"
#include "store/ndb/btree_entry.h"
#include "store/ndb/encoding.h"
#include "store/ndb/header.h"
#include "store/ndb/page.h"
#include "store/reader_state.h"
#include "store/ltp/context_walk.h"
#include "store/ltp/named_property_map.h"
#include "store/ltp/property_value.h"
#include "store/messaging/item_record.h"
#include "store/messaging/item_summary.h"
#include "store/records.h"
#include "store/recovery/chunk_reader.h"

class BusyFlag;
namespace platform {
class MessageTarget;
class Prompter;
}  // namespace platform

// The store reader: everything read from one store file. PstClass reads the
// Unicode format (512-byte pages, and 4096-byte pages with deflated blocks);
// Pst32Class, derived from it, the ANSI format. The owner holds a PstClass*
// and calls the same operations whatever the format.
//
// What the reader needs from the application it is given, not fetched: the
// busy flag (the cancel test of every long loop), the window that receives
// progress, the prompter for its one message box, and the encoding setting as
// an argument of the operations that use it.
class PstClass {
public:
    PstClass();
    virtual ~PstClass();
    PstClass(const PstClass&) = delete;
    PstClass& operator=(const PstClass&) = delete;

    // --- what the owner hands in --------------------------------------------
    // Null means "never cancelled" (tools, tests).
    void SetBusyFlag(const BusyFlag* flag) { m_pBusyFlag = flag; }
    // Null means no message box is shown.
    void SetPrompter(platform::Prompter* prompter) { m_pPrompter = prompter; }

    // --- store file ---------------------------------------------------------
    // Opens the store read-only and not shared: FALSE when it is missing,
    // unreadable or held by another reader; OpenFailure() then says which
    // (the callers log it: it is no fault of the store's contents).
    bool OpenStoreFile(CString path);
    bool OpenStoreFile(const std::string& utf8Path);
    // The same for a file the user names as a store: also FALSE (and closed)
    // when the file is too small to hold a store's header.
    bool OpenWholeStore(const std::string& utf8Path);
    const std::string& OpenFailure() const { return m_openFailure; }
    int CloseStoreFile();
    // ib + m_nBaseOffset, as stored offsets become file offsets. Callers that
    // read use the checked form below.
    std::uint64_t ToFileOffset(std::uint64_t ib) const;
    // The file offset of [ib, ib + size) when that range lies wholly inside the
    // file, computed without wrapping.
    bool StoreRange(std::uint64_t ib, std::uint64_t size, std::uint64_t& fileOffset) const;

    // --- header and B-trees -------------------------------------------------
    virtual int ReadHeader(std::uint8_t cryptSetting);
    int CheckHeader();
    virtual int LoadNodeTree();
    virtual int ReadNodePage(std::uint64_t ib);
    int ReadNodePage4K(std::uint64_t ib);
    virtual int ReadBlockPage(std::uint64_t ib);
    int ReadBlockPage4K(std::uint64_t ib);
    virtual int LoadBlockTree();
    virtual BlockRef LookupBlock(std::uint64_t bid);
    BlockEntry ReadSpilledBlockEntry(std::uint64_t n);

    // --- blocks, data trees, subnodes ---------------------------------------
    static int DecodeBlock(std::uint64_t bid, std::uint8_t* data, std::uint64_t length,
                           std::uint8_t method);
    // The inflated size from a 4096-format block's trailer; 0 when unreadable.
    std::uint16_t ReadPageTail(std::uint32_t cb, std::uint64_t fileOffset);
    // One block's data, decoded or inflated; 0 and an empty buffer when the
    // block is not indexed or cannot be read.
    std::uint64_t ReadBlockByBid(std::uint64_t bid, std::vector<std::uint8_t>& out);
    // A node's data: one block, or the whole data tree of an internal block.
    std::int64_t ReadNodeData(BlockRef ref, DataSink* sink);
    // Appends the data tree rooted at bid at `offset`; returns the end offset.
    virtual std::uint64_t ReadDataStream(std::uint64_t bid, DataSink* sink, std::uint64_t offset);
    // Appends the subnodes of the tree whose first block `ref` names. False
    // when that block is no subnode block (nothing is appended).
    virtual bool ReadSubnodeTree(const BlockRef& ref, SubnodeList& appendTo);
    static const BlockRef* FindSubnode(const SubnodeList& list, std::uint64_t nid);
    // The first subnode of id nid in the tree whose first block `ref` names,
    // as FindSubnode would find it in the whole list, read only as far as it
    // (found = 0 when none).
    BlockRef FindSubnodeInTree(const BlockRef& ref, std::uint64_t nid);
    std::uint32_t ReadSubnodeData(std::uint64_t nid, const SubnodeList& list,
                                  std::vector<std::uint8_t>& out);
    // found = 0 when the node is unknown, has no such block, or it is not indexed.
    BlockRef FindNodeDataBlock(std::uint64_t nid);
    BlockRef FindNodeSubnodeBlock(std::uint64_t nid);
    // Index in m_nodes of the node, or -1.
    std::int64_t FindNodeIndex(std::uint64_t nid) const;
    // A block that the item being read names (its context, a subnode tree,
    // a table, an attachment's data), looked up: one the block index lacks
    // is a loss of that item (ItemDamage), told with `what`, what hung on
    // it. Id 0 names no block and is no loss.
    BlockRef LookupItemBlock(std::uint64_t bid, const char* what);
    void NoteMissingBlock(std::uint64_t bid, const std::string& what);

    // --- start, type and encoding detection ---------------------------------
    // Looks for the store's true start in a shifted file; stores and returns it.
    // `encryptionSetting` is the run setting (3 selects the 4096-page search).
    virtual std::int64_t FindStoreBase(int encryptionSetting);
    // 0 ANSI, 1 Unicode, -1 undetermined.
    int DetectFileType();
    // 0..3 as the header says; 4 when isUnicode is neither 0 nor 1.
    std::uint8_t DetectCryptMethod(int isUnicode);

    // --- diagnostics --------------------------------------------------------
    // The page format the walks use now.
    virtual store::ndb::PageFormat CurrentFormat() const;
    // What was wrong, in the order found (the first ones only).
    const std::vector<std::string>& Faults() const { return m_faults; }
    // Every fault found, also those past the ones the list keeps.
    std::uint64_t FaultCount() const;
    // Number of block entries spilled so far.
    std::uint64_t SpilledBlockCount() const { return m_nBlockCount - 1; }
    // Why the spill file could not be written (the temporary folder is full,
    // a file-size limit): no fault of the store's, so it is kept apart from
    // Faults(); a scan that cannot keep its block index fails with it. Empty
    // while every write went out.
    const std::string& SpillWriteFailure() const { return m_spillWriteFailure; }

    // --- published members --------------------------------------------------
    platform::StoreFile m_storeFile;
    platform::RwFile m_spillFile;               // opened by the owner
    platform::MessageTarget* m_hProgressWnd = nullptr;
    // Writers' scratch buffer; its size is its capacity, and copies are clipped to it.
    std::span<std::uint8_t> m_pScratchBuffer;
    std::uint8_t m_bCopyRawToScratch = 0;
    std::string m_strBase64;
    std::uint8_t* m_pScratchCursor = nullptr;   // inside m_pScratchBuffer
    std::uint64_t m_nNextNodeIndex = 1;
    std::uint64_t m_nBlockCount = 1;
    std::uint64_t m_nDeletedItemsIndex = 0;
    std::int64_t m_nBaseOffset = 0;
    std::uint64_t m_nFileSize = 0;
    std::uint8_t m_b4KPages = 0;
    std::vector<CString> m_categoryLines;
    // Node id to index in m_nodes; a hash, so a node is found in O(1).
    std::unordered_map<std::uint64_t, std::uint32_t> m_nidIndexMap;
    std::vector<CarvedItemRef> m_carvedItems;
    // Reduced block id to the 1-based number of its spill entry: found in
    // O(1), walked in key order (snapshots write it so).
    BlockIndex m_blockIndexMap;
    std::map<std::uint64_t, std::uint64_t> m_wantedBlocks;
    std::vector<NodeRecord> m_nodes;
    std::array<std::uint8_t, store::ndb::kUnicodeHeaderSize> m_header{};
    std::uint8_t m_cryptMethod = 0;

    // --- ltp and messaging: heaps, contexts, named properties, folders ------
    // (src/store/ltp, src/store/messaging). `namedProps` is the reader's map
    // (m_ppNamedProps.get()) or null; `subnodes` the node's subnode list or null.
    using NamedPropMap = store::ltp::NamedPropMap;
    // Reads the block, decoded or inflated, and parses it as a context.
    virtual PropertyRows ReadPropertyBlock(const NamedPropMap* namedProps, std::uint64_t bid,
                                           const SubnodeList* subnodes);
    // Parses a context already read; the buffer is consumed.
    virtual PropertyRows ParsePropertyBuffer(const NamedPropMap* namedProps, std::vector<std::uint8_t> buffer,
                                             const SubnodeList* subnodes);
    // The same for an embedded item's buffer, which stays the caller's;
    // reports the body and HTML subnodes in `ids`.
    PropertyRows ParseEmbeddedPropertyBuffer(const NamedPropMap* namedProps, std::span<const std::uint8_t> buffer,
                                             const SubnodeList* subnodes, BodySubnodeIds* ids);
    // A table whose heap spans the blocks of a one-level data tree; `xblock`
    // is the tree's first block as stored. Unicode stores only.
    PropertyRows ParseSpanningTable(const NamedPropMap* namedProps, std::vector<std::uint8_t> xblock,
                                    const SubnodeList* subnodes);
    static int FreePropertyRows(PropertyRows& rows);
    // Fills m_storeRecordKey from node nid: 1 done (or no data block), 0 unreadable.
    int ReadStoreRecordKey(std::uint64_t nid);
    const StoreRecordKey* ParseStoreRecordKey(std::span<const std::uint8_t> buffer);
    // 1 loaded, 0 no map (the scan goes on), -1 failure (the scan is aborted).
    // Its blocks are checked as an item's are: a map that cannot be read,
    // or one read from blocks that fail their checks, is a fault that names
    // it and why (NamedMapFault).
    virtual int LoadNamedPropertyMap();
    // Why the named-property map is lost or doubtful; empty while it was
    // read sound.
    const std::string& NamedMapFault() const { return m_namedMapFault; }
    // The damage an item takes from such a map: its named values left out
    // (a lost map) or perhaps mistaken for others (a doubtful one). Empty
    // when the map is sound or the item keeps no value under a named id.
    std::string NamedMapDamage(const ItemRecord& record) const;

    // Links m_nodes in place into parents, first children and next siblings;
    // returns m_nodes (no copy: a large store has millions of nodes). Ends
    // early on a Stop unless `evenAfterStop`: the Advanced scan links what
    // its sweep found before a Stop, so that it can be shown.
    const std::vector<NodeRecord>& BuildFolderHierarchy(bool evenAfterStop = false);
    int LinkChildNode(std::uint64_t index);
    CString GetNodeDisplayName(std::uint64_t nid);
    static CString NidTypeName(std::uint64_t nid);
    static int NidType(std::uint64_t nid);
    // Always &m_summary; its status tells whether a message was read.
    ItemSummary* ReadItemSummary(std::uint64_t nid);
    // The same into `out`. It changes nothing in the reader but its faults,
    // so several threads may read summaries at once while no other operation
    // runs on the reader.
    void ReadItemSummaryInto(std::uint64_t nid, ItemSummary& out);
    // The items the listing of folder node `folderIndex` shows (IsListedItem),
    // in the order of its child chain, each node taken once: `row` gets each
    // one's summary and node index on the calling thread, and returns false
    // to end the walk. Summaries are read ahead by up to `threads` threads
    // (0: one per core). The walk also ends as soon as the busy flag drops.
    // Returns the number of rows given.
    // When the node B-tree had a fault as it was loaded, the listing also
    // gives, after the child chain, one unreadable row for every message that
    // the folder's contents table names but the node index lacks: its node
    // index there is m_nodes.size() plus its place in the lost-item list
    // (LostItemNid), so nothing disappears from the folder without a word.
    // A message it names whose node is in the index but linked under no
    // folder (its entry's parent link was damaged) is listed too, as read.
    using ListedItemRow = std::function<bool(const ItemSummary& summary, std::size_t nodeIndex)>;
    std::size_t ForEachListedItem(std::size_t folderIndex, const ListedItemRow& row, unsigned threads = 0);
    // The lost items of folder node `folderIndex` as such node indexes, read
    // from the folder's contents table by the bounded table readers, and the
    // orphaned nodes it names; empty unless the node B-tree had a fault.
    std::vector<std::size_t> LostItemsOf(std::size_t folderIndex);
    // The node id of a lost item's node index, or nothing when the index
    // names no lost item.
    std::optional<std::uint64_t> LostItemNid(std::size_t nodeIndex) const;
    // The node id a listing row's node index names: a node's, or a lost
    // item's; nothing for an index that names neither.
    std::optional<std::uint64_t> RowNodeId(std::size_t nodeIndex) const {
        return nodeIndex < m_nodes.size() ? std::optional<std::uint64_t>(m_nodes[nodeIndex].nid) : LostItemNid(nodeIndex);
    }
    bool NodeTreeFaulted() const { return m_nodeTreeFaulted; }
    // The node index is known to have lost entries: the node B-tree walk
    // refused a page (Standard; the Advanced scan's look at the tree, only a
    // leaf page, or pages past the end of a file cut short: its sweep finds
    // an inner page's leaves again), a folder's entry is lost
    // (NoteLostFolders), or a listing met a message that its folder's
    // contents table names and the index lacks (LostItemsOf). Items may then
    // be missing that no listing names, also when every listed item is saved.
    bool NodeIndexIncomplete() const;
    // A fault for each folder that a folder's hierarchy table names (or
    // other nodes still point to) but the node index lacks, with its name
    // and item count, and whether it had subfolders, where the table row
    // holds them; such a folder makes the node B-tree faulted. Run after
    // every open, whether or not a page failed its check: an entry can be
    // lost from a sound page. A folder that the page sweep found removed
    // (m_sweptRemovedFolders) is not lost, though an older list names it.
    // Then the folders taken from failing pages (NoteUnsoundFolderEntries).
    // Nothing on an intact store.
    void NoteLostFolders();
    // The name of a folder whose own properties cannot be read (its context
    // block is not in the block index or holds no context), from its row in
    // its parent's list of subfolders (its hierarchy table).
    // Without a row it is `numbered()`. Either way a fault says that its own
    // properties are lost and what it is shown as, once per folder.
    CString NameOfFolderWithoutProperties(std::uint64_t nid, const std::function<CString()>& numbered);
    // The folder's display name from its own properties: empty when it has
    // none, nothing when they cannot be read.
    std::optional<CString> ReadFolderDisplayName(std::uint64_t nid);
    // A B-tree leaf page that fails its check (type, signature, CRC) may hold
    // noise in any entry: an item whose node entry was taken from such a
    // page is damaged, the page named (a noisy node entry can point at
    // another item's sound data); so is one that reads a block whose entry
    // came from such a page and whose own trailer fails its check (a block
    // that passes it is the block asked for). These add that reason to the
    // item being read (ItemDamage); nothing when the entry came from a
    // sound page.
    void NoteUnsoundNodeEntry(std::uint64_t nid);
    void NoteUnsoundBlockEntry(std::uint64_t bid);
    // The Advanced sweep may take a node from an older entry of a stale
    // index page, when the blocks of its newest entry fail (not in the block
    // index, not at their place, their check failing). Such a copy is the
    // best there is, never the node as it is now: an item read through one
    // is damaged, with the newest entry's block, its fault, and the block of
    // the copy taken.
    void NoteOlderCopy(std::uint64_t nid);
    // A folder or the named-property map whose node entry was taken from
    // such a page may be in the wrong place or read from the wrong block: a
    // fault for each such page, naming them and the page. The map's own
    // fault (NamedMapFault) also marks the items it gives named values to.
    // Run by NoteLostFolders, after every open.
    void NoteUnsoundFolderEntries();
    // The same walk as ForEachListedItem's child chain for the items `keep`
    // takes (the message search's choice); no lost items.
    using SummaryFilter = bool (*)(const ItemSummary& summary);
    std::size_t ForEachChildSummary(std::size_t folderIndex, SummaryFilter keep, const ListedItemRow& row,
                                    unsigned threads = 0);
    virtual CString ParseFolderProperties(std::span<const std::uint8_t> buffer);
    // Fills m_summary from a message's context (the heap's first block); null
    // when it is no usable context.
    virtual ItemSummary* ParseMessageSummary(const NamedPropMap* namedProps, std::span<const std::uint8_t> buffer,
                                             const SubnodeList* subnodes);
    // Message-class compares: `value` is the stored text (UTF-16LE here,
    // 8-bit in ANSI stores); 0 equal, -1 or 1 otherwise.
    virtual int CompareNoCaseN(const char* literal, std::span<const std::uint8_t> value, int n);
    virtual int CompareNoCase(const char* literal, std::span<const std::uint8_t> value);

    std::unique_ptr<NamedPropMap> m_ppNamedProps;  // null: no map loaded
    ItemSummary m_summary;
    StoreRecordKey m_storeRecordKey;

    // --- restoring a reader from saved scan results (pst_restore.cpp) -------
    // Rebuilds the reader from what a scan found, kept elsewhere (a snapshot,
    // the Advanced page sweep): sets the members of `state` and everything
    // derived from them (node-id index, deleted-items index, hierarchy links,
    // block count, spill mirror and spill file when open, block coding, store
    // record key). The store file must be open. The named-property map is
    // read by the caller afterwards, as after a scan. Returns 1, or 0 when
    // the state cannot be used (the reason is in Faults()).
    int RestoreState(ReaderState state);
    // Writes the spill entries to the open spill file from its start: for a
    // reader restored before its spill file could be made. 1, or 0 when a
    // write fails.
    int WriteSpillFile();
    // The coding every data block read uses; set by ReadHeader, CheckHeader
    // and RestoreState, and by any other open path before blocks are read.
    store::ndb::BlockCoding m_blockCoding;
    // --- messaging: full item records (messaging/item_*, message_*) ---------
    // A message's record: its property context, recipients, attachment table
    // and every attachment object. Null when the node has no readable context;
    // `failure` (when given) then gets why: the node, block or page to blame
    // and the check it failed.
    std::unique_ptr<ItemRecord> LoadMessageRecord(const NamedPropMap* namedProps, std::uint64_t nid,
                                                  std::string* failure = nullptr);
    // The same with the message's entry id as hexadecimal text, when the
    // store's record key is known.
    std::unique_ptr<ItemRecord> LoadMessageWithEntryId(std::uint64_t nid);
    // The item attached to an attachment of method 5, loaded like a message
    // from the attachment's own subnodes. Null when there is none.
    std::unique_ptr<ItemRecord> LoadEmbeddedMessage(const NamedPropMap* namedProps, const AttachmentRecord& attachment);
    // An attachment's data: the inline bytes, or the data subnode's block or
    // data tree. Stores the count in cbPidTagAttachDataBinary, copies the bytes
    // into `out` when given and, while m_bCopyRawToScratch is set, into
    // m_pScratchBuffer. 1 done; 0 when a damaged block cut the data short
    // (what came before it is delivered and counted); -1 for a null
    // attachment, no data, or a read that gave nothing (the size unchanged);
    // kAttachmentDataTooLarge when the data goes on past `maxBytes` or past
    // what may be held in memory (`out` holds the bytes up to there).
    int LoadAttachmentData(const NamedPropMap* namedProps, AttachmentRecord* attachment,
                           std::vector<std::uint8_t>* out, std::uint64_t maxBytes = UINT64_MAX);
    static constexpr int kAttachmentDataTooLarge = 2;
    // An attachment's data handed to `consume` a block at a time, so that
    // data of any size is written out without being held. *bytes gets the
    // count handed on. 1 the whole data; 0 cut short by a damaged block; -1
    // no data (nothing handed on); -2 `consume` returned false, -3 the
    // busy flag asked to stop (the read ended there).
    int StreamAttachmentData(const AttachmentRecord& attachment,
                             const std::function<bool(std::span<const std::uint8_t>)>& consume,
                             std::uint64_t* bytes);
    // Maps property rows into the record: 0 done, -1 for a null record or a
    // failure (the record keeps what was mapped). Values of ids the record does
    // not keep are released from the rows.
    int BuildItemRecord(PropertyRows& rows, ItemRecord* record);
    // A subnode tree without the subnodes' own subnode trees: the subnodes
    // of one object (a message, an attachment), each with its bidSub.
    bool ReadSubnodeLevel(const BlockRef& ref, SubnodeList& appendTo);
    // A message's (or attachment object's, or table's) context whose heap
    // starts at block bid: one block, or the blocks of a data tree.
    PropertyRows ReadMessageContext(const NamedPropMap* namedProps, std::uint64_t bid, const SubnodeList* subnodes);
    // The rows of a recipient table into record->recipients.
    void BuildRecipientList(const PropertyRows& rows, ItemRecord* record);
    // A multi-valued binary property of one-off entry ids: one member per entry,
    // appended to `members`.
    static void ParseOneOffMembers(std::span<const std::uint8_t> value, std::u16string_view tag,
                                   std::vector<OneOffMember>& members);
    // The voting options of a PidLidVerbStream value, joined with ",".
    static std::u16string ParseVerbStream(std::span<const std::uint8_t> value);
    // The elements of a multi-valued string (count, offsets, UTF-16 elements),
    // appended to `strings`.
    static void SplitMultiString(std::span<const std::uint8_t> value, std::vector<std::u16string>& strings);
    static int FreeItemRecord(std::unique_ptr<ItemRecord> record) { return ::FreeItemRecord(std::move(record)); }

    // --- recovery: Advanced and Deep scans (store/recovery) -----------------
    // Advanced: every page of the file from the first B-tree page on is read,
    // and the entries of every node and block B-tree leaf found are taken, in
    // place of the header and the tree roots. Sets the page format and the
    // block encoding that block reads use (the header is never read). 1 done
    // (also when stopped), 0 when the sweep failed.
    virtual int ScanBTreePages(std::uint8_t cryptSetting);
    // Lists in m_wantedBlocks (by reduced id) the data and subnode blocks of
    // Deleted Items' direct children that the block index lacks. 1, or 0 on failure.
    int CollectMissingDeletedBlocks();
    // Finds the wanted blocks by their trailers at the block-aligned places of
    // the store, indexes them, and ends the block index with its sentinel.
    // 1 done, 0 on failure.
    virtual int CarveMissingBlocks();
    // Deep: every property-context heap in the file, found by its signature,
    // into m_carvedItems; returns a copy. Encodings other than 0 and 1 find none.
    std::vector<CarvedItemRef> CarveHeapBlocks(std::uint8_t cryptSetting);
    // Deep: the store's named-property map, for the carved heaps' named
    // values, read where the header and the way from each B-tree root to the
    // map's node and blocks are still sound; only those pages are read, and
    // the reader's nodes and blocks stay as they are. The store starts at
    // m_nBaseOffset, as the scan found it. 1 loaded; 0 when the map cannot be
    // read (m_ppNamedProps is then null, a fault says why, and carved items
    // leave their named values out). A header that names more bytes than the
    // file holds is a store cut short, told as the other modes tell it, and
    // the carved items cannot be all (NodeIndexIncomplete).
    int LoadCarvingNamedPropertyMap(std::uint8_t cryptSetting);
    // After the page sweep: notes whether the node B-tree that the store's
    // header names has a fault (a page of the wrong type, one that fails its
    // trailer's check, a root that cannot be read, or no readable header), in
    // which case the sweep may have missed the nodes of a destroyed page and
    // folder listings are checked against their contents tables as after a
    // Standard open. Only the tree's pages are read; the reader's nodes stay.
    // With `markEntries` (a snapshot load, whose nodes were taken from that
    // tree's pages or from the same pages by the sweep) a node whose record
    // is an entry of a leaf page that fails its check is marked as taken
    // from it (NoteUnsoundNodeEntry); the sweep marks its own.
    void NoteNodeTreeFault(std::uint8_t cryptSetting, bool markEntries = false);
    // The summary of a carved heap (m_summary), or null when it does not parse
    // or does not lie inside the file.
    ItemSummary* ReadCarvedSummary(std::uint64_t offset, std::uint64_t length);
    // The full record of a carved heap: its own properties only (no
    // recipients or attachments, which live in subnodes). Null when the
    // bytes do not parse or do not map. Where the heap's block still has its
    // trailer, a failing check of it is the record's damage.
    std::unique_ptr<ItemRecord> ReadCarvedItem(std::uint64_t offset, std::uint64_t length);
    // Why the block a carved heap was read from fails its trailer's check
    // (as a block read through the index would); empty when it passes, or
    // when no trailer after the heap names a block that starts where the
    // heap does (the trailer is gone, or the store's start is not known).
    std::string CarvedBlockFault(std::uint64_t offset, std::uint64_t length);
    // The decoded bytes of a carved heap; false when the reference is unusable.
    bool ReadCarvedBytes(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out);
    // The length of the heap whose first bytes (decoded) are `heap`: up to the
    // end of its page map. 0 when the map does not check out.
    static std::uint64_t CarvedHeapLength(store::ndb::ByteView heap);
    // Carved heaps are never longer than this; longer references are refused.
    static constexpr std::uint64_t kMaxCarvedLength = 8195;

    static constexpr std::uint64_t kSentinelKey = 999999999999ull;
    static constexpr std::uint32_t kNodeSentinelValue = 999999;

protected:
    enum class Tree { Node, Block };

    // Contexts: the walk options every parser starts from.
    store::ltp::WalkOptions ContextOptions(const NamedPropMap* namedProps, const SubnodeList* subnodes);
    // The options of a message's contexts, as the format reads them.
    virtual store::ltp::WalkOptions MessageContextOptions(const NamedPropMap* namedProps, const SubnodeList* subnodes);
    int LoadNamedPropertyMapOf(bool wideIds);
    // The blocks of a node's heap: its data block, or the data blocks of a
    // one-level data tree when the heap outgrew one block. `ref` is the
    // looked-up data block. False when unreadable.
    bool ReadHeapPages(const BlockRef& ref, std::vector<store::ltp::HeapPage>& pages);
    // One block of such a heap. A block that lies where an earlier block of
    // the same heap lies leaves its page empty.
    void ReadHeapPage(std::uint64_t bid, store::ndb::BlockPlaces& places, store::ltp::HeapPage& page);
    // The rows of the context whose heap starts at block bid; empty when
    // unreadable or no context.
    PropertyRows WalkNodeContext(std::uint64_t bid, const store::ltp::WalkOptions& options);
    // Reads the heap of a node's data block and hands it to `use` (one block
    // cut to the 16-bit offsets a context uses, or its blocks in order).
    // False when the heap cannot be read.
    bool WithNodeHeap(const BlockRef& ref, const std::function<void(const store::ltp::HeapSource&)>& use);
    // Where this format's heap ids keep their block number.
    unsigned HeapBlockShift() const;
    // The summary fields of a message's rows.
    static void FillSummary(const PropertyRows& rows, ItemSummary& out);
    // Format-specific answers of the shared walks.
    virtual bool WideIds() const { return true; }
    // The header fields as the last ReadHeader/CheckHeader parsed them.
    store::ndb::StoreHeader m_parsedHeader;

    bool Running() const;
    void AddFault(std::string text);
    // The box that says the store's B-trees are damaged; shown once per reader.
    void ShowCorruptMessage();
    // Reads exactly `size` bytes at a file offset; false on any short read.
    bool ReadStoreAt(std::uint64_t fileOffset, void* buffer, std::size_t size) const;
    // While one lives on a thread, that thread's reads of this reader's store
    // go through a small read-ahead of its own: the blocks of one item lie
    // close together, and one read brings them all.
    class ReadAheadScope {
    public:
        explicit ReadAheadScope(const PstClass& reader);
        ~ReadAheadScope();
        // Reads the blocks `first` and, when it lies close by, `second` in
        // one go (either may be not found).
        void Load(const BlockRef& first, const BlockRef& second);
        ReadAheadScope(const ReadAheadScope&) = delete;
        ReadAheadScope& operator=(const ReadAheadScope&) = delete;

    private:
        friend class PstClass;
        const PstClass& m_reader;
        platform::ReadAhead m_reads;
        ReadAheadScope* m_outer;
        static thread_local ReadAheadScope* s_current;
        // Farther apart, the bytes between them would cost more than a second read.
        static constexpr std::uint64_t kNearby = 16 * 1024;
    };
    std::int64_t HeaderOffset() const { return m_nBaseOffset > 0 ? m_nBaseOffset : 0; }

    // One B-tree walk: pages seen (cycle guard) and whether any was refused.
    struct Walk {
        std::unordered_set<std::uint64_t> visited;
        bool damaged = false;
        // A node page was read whose trailer fails its check: some of its
        // entries may be noise, and the entries it held lost.
        bool unsound = false;
        // Entries are known to be lost: a leaf page was refused, or a page
        // lies past the end of a store cut short. A refused inner page
        // alone is no such proof: a sweep finds its leaves again.
        bool entriesLost = false;
        bool cutShort = false;  // the file ends before the store does
        // The pages of a tree lie close together: they are read in runs.
        platform::ReadAhead pages;
    };
    Walk m_walk;
    // The node B-tree's walk only checks its pages and takes no entry: the
    // Advanced scan's look at the tree, whose nodes it has from the sweep.
    bool m_nodeWalkChecksOnly = false;
    // Walks a tree from its root. `maxRootCEntMax` refuses a root whose cEntMax
    // is larger (0: no test). Returns 1 when the tree was read (perhaps in
    // part), 0 when nothing of it was, -1 when the root is of the wrong type.
    // `cutShort`: the file ends before the store does, so a page past its
    // end took its entries with it.
    int WalkTree(Tree tree, std::uint64_t rootIb, unsigned maxRootCEntMax, bool cutShort = false);
    // What the node B-tree walk that returned `walked` found, into the flags below.
    void NoteNodeWalkEnd(int walked, bool cut);
    // The block tree's walk, its entries spilled in chunks; as WalkTree.
    int WalkBlockTree();
    // 0 page done (or stopped), -1 page refused.
    int VisitPage(Tree tree, const store::ndb::PageLayout& layout, std::uint64_t ib, int depth);
    // Reads the entries of a page already checked. Returns the number of
    // children refused, or -1 when the page itself is refused.
    int ReadPageEntries(Tree tree, const store::ndb::PageLayout& layout, store::ndb::ByteView page,
                        const store::ndb::PageTail& tail, std::uint64_t fileOffset, int depth,
                        std::size_t* childrenTried);
    // False when the id is there already (the first entry of an id wins).
    bool AddNode(const store::ndb::NodeLeafEntry& entry);
    bool AddBlock(const BlockEntry& entry);
    void SeedNodeZero();
    BlockRef LookupReduced(std::uint64_t bid);

    // Block bytes. A data block is decoded (512-byte pages), or inflated and
    // then decoded with the header's method (4096).
    bool ReadRawBlock(std::uint64_t ib, std::uint32_t cb, std::vector<std::uint8_t>& out);
    bool ReadDataBlock(const BlockRef& ref, std::vector<std::uint8_t>& out);
    // A block's stored bytes, read with its trailer, which is checked (id,
    // size, signature, CRC): a block that fails is still used, and the fault
    // goes to the item being read (ItemDamage). `inflated` (when given) gets
    // the 4096-page trailer's inflated size, 0 when it is not there.
    bool ReadCheckedBlock(const BlockRef& ref, std::vector<std::uint8_t>& out, std::uint16_t* inflated);
    // A data-tree or subnode block: never encoded; inflated (4096) when its
    // trailer names more bytes than are stored.
    bool ReadInternalBlock(const BlockRef& ref, std::vector<std::uint8_t>& out);
    struct Stream;
    bool AppendStream(std::uint64_t bid, int depth, int expectedLevel, Stream& stream);
    bool Emit(const std::vector<std::uint8_t>& bytes, Stream& stream);
    void CopyToScratch(const std::uint8_t* data, std::size_t size, bool fromStart);
    struct SubnodeWalk;
    bool AppendSubnodes(const BlockRef& ref, int depth, SubnodeWalk& walk, SubnodeList& list);

    // Detection: the first bytes of the file, and the page signatures in them.
    // A pattern test says whether a page signature pattern starts at `at`.
    using PatternTest = bool (*)(const std::vector<std::uint8_t>& window, std::uint64_t at);
    std::vector<std::uint8_t> ReadSearchWindow() const;
    std::uint64_t SearchLimit(std::uint64_t patternSpan) const;
    bool FindPattern(const std::vector<std::uint8_t>& window, std::uint64_t limit, PatternTest test,
                     std::uint64_t& at) const;
    // Whether the header magic lies at this file offset.
    bool MagicAt(std::int64_t offset) const;
    // The base from the pattern that an intact store has at `intactOffset`,
    // searched for in `window` (the file's first bytes); false, and the base
    // unchanged, when the pattern is nowhere.
    bool FindBaseByPattern(const std::vector<std::uint8_t>& window, std::uint64_t intactOffset, PatternTest test,
                           std::uint64_t patternSpan);

    // Recovery helpers (store/recovery).
    // The format and encodings that block reads use, for an open path that
    // reads no header: the 4 KiB flag and encoding from the setting.
    void SetSweptBlockFormat(std::uint8_t cryptSetting);
    // With 4 KiB pages the data blocks carry the encoding the header names;
    // without the header it is told from the heaps of the swept nodes.
    std::uint8_t DetectSweptDataEncoding();
    // The block with its trailer at store offset unitEnd, when the trailer
    // names a wanted id and its size and signature agree with the place.
    bool CarveBlockAt(store::ndb::ByteView trailer, std::uint64_t unitEnd, std::unordered_set<std::uint64_t>& found);
    // One leaf entry met by the sweep on the page with id pageId, sound when
    // the page's trailer checks out; `c` keeps what each entry came from and
    // the rival entries that name the same id (store/recovery/page_sweep.cpp).
    struct SweptCandidates;
    void TakeSweptNode(const store::ndb::NodeLeafEntry& e, std::uint64_t pageId, bool sound, SweptCandidates& c);
    void TakeSweptBlock(const store::ndb::BlockLeafEntry& e, std::uint64_t pageId, bool sound, SweptCandidates& c);
    // After the sweep: of rival entries, the one whose blocks are there at the
    // places named wins, then the newest page; a node that only failing pages
    // name is taken when its data block is there.
    void SettleSweptBlocks(SweptCandidates& c);
    void SettleSweptNodes(SweptCandidates& c);
    // Marks the block entries taken from failing pages, and the nodes taken
    // from them (with their pages' faults).
    void MarkSweptUnsoundEntries(SweptCandidates& c, const std::vector<std::uint64_t>& nids,
                                 const std::vector<std::uint32_t>& faults);
    // Keeps, for NoteOlderCopy, each node entry taken in place of a newer
    // one (taken, newer), with why the newer one's blocks fail.
    void NoteSweptOlderCopies(const std::vector<std::pair<store::ndb::NodeLeafEntry, store::ndb::NodeLeafEntry>>& taken);
    // 2 when block e is stored at its place as named (trailer id, size,
    // signature and CRC), 1 when only its CRC fails, 0 when it is not there.
    int SweptBlockPresence(store::recovery::ChunkReader& reader, const BlockEntry& e);
    // Carved heaps are read in file order by the Deep listing and search:
    // through a chunk buffer of the store file, made on first use.
    std::unique_ptr<store::recovery::ChunkReader> m_carvedReads;
    store::recovery::ChunkReader& CarvedReads();
    // Writes the spill entries from number `first` on, from the mirror.
    bool WriteSweptSpill(std::uint64_t first);

    // The entries taken from leaf pages that fail their check, by node id
    // and by reduced block id, each to its page's fault in m_unsoundPages.
    // Kept in memory only: the snapshot and spill formats have no room for
    // the mark, so a snapshot load finds the node B-tree's failing pages
    // again (NoteNodeTreeFault). Empty for a sound store, where the look-up
    // is a test of emptiness.
    std::vector<std::string> m_unsoundPages;
    std::unordered_map<std::uint64_t, std::uint32_t> m_unsoundNodeEntries;
    std::unordered_map<std::uint64_t, std::uint32_t> m_unsoundBlockEntries;
    // The fault of one more failing page; returns its place in m_unsoundPages.
    std::uint32_t AddUnsoundPage(std::string fault);
    // By node id, the older copies the sweep took (NoteOlderCopy): why the
    // newest entry's block fails (its text names the block), and the data
    // block of the copy taken. In memory only, as the marks above.
    struct OlderCopy {
        std::string newerFault;
        std::uint64_t olderData = 0;
    };
    std::unordered_map<std::uint64_t, OlderCopy> m_olderCopies;
    // "an older copy of it HOW, from block 0x..; its newest entry's block
    // fails: WHY" for node nid, or empty when the node is no older copy.
    std::string OlderCopyText(std::uint64_t nid, const char* how) const;
    // A check-only walk of the node B-tree (m_nodeWalkChecksOnly) keeps the
    // entries of failing leaf pages here, for the reader it checks for.
    std::vector<std::pair<store::ndb::NodeLeafEntry, std::uint32_t>> m_checkedUnsoundNodes;

    // What a hierarchy table's row says of a subfolder.
    struct HierarchyRow {
        CString name;
        std::optional<std::uint32_t> count;
        bool subfolders = false;  // PidTagSubfolders
    };
    // The row ids of folder `folderNid`'s hierarchy table in its order (its
    // subfolders' node ids) and what each row says; empty when the table
    // cannot be read. A table whose rows cannot be held still gives its ids.
    void ReadHierarchyRows(std::uint64_t folderNid, std::vector<std::uint32_t>& ids,
                           std::unordered_map<std::uint32_t, HierarchyRow>& rows);
    // How a fault names folder node `folder` as a place: "the store's root
    // folder", its name in quotes, or "folder 0x..." when it has none.
    std::string FolderPlaceText(std::uint64_t folder);
    // The folders NameOfFolderWithoutProperties has told of.
    std::unordered_set<std::uint64_t> m_foldersWithoutProperties;
    // Folders the page sweep found removed: an older page names them, and a
    // newer sound page's range holds them without naming them. An older
    // copy of a folder's list of subfolders still names them; they are not
    // lost (NoteLostFolders).
    std::unordered_set<std::uint64_t> m_sweptRemovedFolders;

    // The node B-tree had a fault when it was loaded: only then are folder
    // listings checked against their contents tables (an intact store pays
    // nothing).
    bool m_nodeTreeFaulted = false;
    bool m_nodeIndexIncomplete = false;
    // Of the last node B-tree walk: a page was refused or the file is cut
    // short (the log names why), and entries are known to be lost with a
    // page (Walk::entriesLost).
    bool m_nodePagesRefused = false;
    bool m_nodeEntriesLost = false;
    // The file ends before the end the header names: a fault, and true.
    bool NoteStoreCutShort();
    // The node ids of messages that a contents table names but the node index
    // lacks, in the order first listed; a row's place here stays the same
    // over listings. Locked: the preview reads it while a listing runs.
    std::vector<std::uint64_t> m_lostItemNids;
    std::unordered_map<std::uint64_t, std::size_t> m_lostItemSlots;
    // LostItemsOf's answer per folder node: the store does not change, and
    // the tree's counts and every listing of the folder ask again.
    std::unordered_map<std::size_t, std::vector<std::size_t>> m_lostItemsOf;
    mutable std::mutex m_lostItemLock;
private:
    const BusyFlag* m_pBusyFlag = nullptr;
    platform::Prompter* m_pPrompter = nullptr;
    bool m_corruptMessageShown = false;
    std::vector<std::string> m_faults;
    std::string m_openFailure;  // why the last OpenStoreFile failed
    std::string m_spillWriteFailure;
    // Keeps the first failed write's reason, from the spill file's last error.
    void NoteSpillWriteFailure();
    std::string m_namedMapFault;
    bool m_namedMapLost = false;  // no map at all (else one that may be wrong)
    // The map is an older copy (NoteOlderCopy): only the values of ids past
    // its end are lost.
    bool m_namedMapOlder = false;
    void NoteNamedMapFault(std::string why, bool lost, const char* whose);
    std::uint64_t m_faultCount = 0;
    mutable std::mutex m_faultLock;  // summaries are read by several threads
    // The spill file's entries, mirrored so that a lookup costs no system
    // call; entry n is m_spillEntries[n - 1] while n <= its size. A deque:
    // a million entries grow without being copied.
    std::deque<BlockEntry> m_spillEntries;
    // During the block walk, block entries reach the spill file in chunks
    // written on a thread of their own; the walk writes those still held
    // back and waits for them before it returns, so the spill file is
    // complete whenever no walk runs. False when a write failed (the entries
    // stay readable through the mirror).
    bool FlushSpillFile();
    // Entries of the mirror in the spill file or handed to its writer; the
    // rest wait for the next chunk.
    std::size_t m_nSpillWritten = 0;
    static constexpr std::size_t kSpillChunkEntries = 16384;
    // Writes the spill file's chunks while the block walk goes on; only
    // between a walk's first chunk and FlushSpillFile.
    std::unique_ptr<platform::BackgroundWriter> m_spillWriter;
    bool m_spillInChunks = false;  // set while the block walk runs
    void SpillChunks();
};

// The ANSI store format: 32-bit ids and offsets, 512-byte pages.
class Pst32Class : public PstClass {
public:
    Pst32Class();

    int ReadHeader(std::uint8_t cryptSetting) override;
    int LoadNodeTree() override;
    int ReadNodePage(std::uint64_t ib) override;
    int ReadBlockPage(std::uint64_t ib) override;
    int LoadBlockTree() override;
    BlockRef LookupBlock(std::uint64_t bid) override;
    std::int64_t FindStoreBase(int encryptionSetting) override;
    store::ndb::PageFormat CurrentFormat() const override;

    // Contexts, named properties, folders: the ANSI forms.
    int LoadNamedPropertyMap() override;
    int CompareNoCaseN(const char* literal, std::span<const std::uint8_t> value, int n) override;
    int CompareNoCase(const char* literal, std::span<const std::uint8_t> value) override;

    std::array<std::uint8_t, store::ndb::kAnsiHeaderSize> m_ansiHeader{};

protected:
    bool WideIds() const override { return false; }
    store::ltp::WalkOptions MessageContextOptions(const NamedPropMap* namedProps,
                                                  const SubnodeList* subnodes) override;
};

// The one message box of the reader.
extern const char16_t kCorruptStoreMessage[];

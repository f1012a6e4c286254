// Node types by name, for nodes that have no display name of their own.
#include "store/ndb/ids.h"
#include "store/pst_class.h"

namespace {

// Indexed by node type. Entries 0x1A to 0x1E have no defined type and get placeholder names that
// carry their value, and the last entry, 0x1F, is the LTP type.
const char16_t* const kNidTypeNames[32] = {
    u"NID_TYPE_NONE",
    u"NID_TYPE_INTERNAL",
    u"NID_TYPE_NORMAL_FOLDER",
    u"NID_TYPE_SEARCH_FOLDER",
    u"NID_TYPE_NORMAL_MESSAGE",
    u"NID_TYPE_ATTACHMENT",
    u"NID_TYPE_SEARCH_UPDATE_QUEUE",
    u"NID_TYPE_SEARCH_CRITERIA_OBJECT",
    u"NID_TYPE_ASSOC_MESSAGE",
    u"NID_TYPE_STORAGE",
    u"NID_TYPE_CONTENTS_TABLE_INDEX",
    u"NID_TYPE_RECEIVE_FOLDER_TABLE",
    u"NID_TYPE_OUTGOING_QUEUE_TABLE",
    u"NID_TYPE_HIERARCHY_TABLE",
    u"NID_TYPE_CONTENTS_TABLE",
    u"NID_TYPE_ASSOC_CONTENTS_TABLE",
    u"NID_TYPE_SEARCH_CONTENTS_TABLE",
    u"NID_TYPE_ATTACHMENT_TABLE",
    u"NID_TYPE_RECIPIENT_TABLE",
    u"NID_TYPE_SEARCH_TABLE_INDEX",
    u"NID_TYPE_CONTENTS_SMP",
    u"NID_TYPE_ASSOC_CONTENTS_SMP",
    u"NID_TYPE_CHANGE_HISTORY_TABLE",
    u"NID_TYPE_TOMBSTONE_TABLE",
    u"NID_TYPE_TOMBSTONE_DATE_TABLE",
    u"NID_TYPE_LREP_DUPS_TABLE",
    u"Unknown Type 1A",
    u"Unknown Type 1B",
    u"Unknown Type 1C",
    u"Unknown Type 1D",
    u"Unknown Type 1E",
    u"NID_TYPE_LTP",
};

}  // namespace

// The type that NodeId extracts from nid, as an int; NidTypeName uses the same value as its table
// index.
int PstClass::NidType(std::uint64_t nid) { return static_cast<int>(store::ndb::NodeId{nid}.Type()); }

// Looks up the table by that type and converts the entry to a CString, so a type without a defined
// name yields its "Unknown Type" placeholder.
CString PstClass::NidTypeName(std::uint64_t nid) { return kNidTypeNames[store::ndb::NodeId{nid}.Type()]; }

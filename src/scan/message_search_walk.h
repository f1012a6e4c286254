#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ustring.h"
#include "model/message_search.h"

class BusyFlag;
class PstClass;
struct ItemSummary;

// The message search's walks over a reader: the messages below the checked
// folders (Standard and Advanced scans), or the carved heaps (Deep scan).
// Each match goes to the sink as a result row; the window's sink hands them
// to the list in batches.

class MessageSearchSink {
public:
    virtual ~MessageSearchSink() = default;
    virtual void AddResult(const SearchResultRow& row) = 0;
    // Candidates handled so far, of `total`.
    virtual void Progress(std::uint64_t handled, std::uint64_t total) = 0;
};

// A checked folder, as taken from the dialog's tree at Find.
struct SearchedFolder {
    std::size_t node = 0;  // index in m_nodes
    CString label;         // the tree item's text, the results' "Folder"
    std::uint64_t items = 0;  // what the tree counted below it (progress only)
};

// The messages a search looks at: a message whose summary was read and names
// a class. (The summary's status decides, so a subject that reads "unknown"
// is searched like any other.)
bool IsSearchedMessage(const ItemSummary& summary);

// Walks the items directly below each folder, in order, while `busy` reads 1
// (null: never stopped). Returns the number of results.
std::size_t SearchFolderMessages(PstClass& reader, const std::vector<SearchedFolder>& folders,
                                 const MessageSearchMatcher& matcher, MessageSearchSink& sink, const BusyFlag* busy);

// Walks every carved heap in carving order; a summary that the Deep listing
// would show is matched, and a match is shown in "Lost & Found" with the
// carved index as its data.
std::size_t SearchCarvedItems(PstClass& reader, const MessageSearchMatcher& matcher, MessageSearchSink& sink,
                              const BusyFlag* busy);

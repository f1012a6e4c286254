#pragma once
#include <cstddef>

#include "scan/folder_listing.h"

class BusyFlag;
class PstClass;

// The Deep scan's listing: one summary per carved heap, in carving order; a
// summary that reads and passes AcceptCarvedSummary becomes a row whose data
// is the heap's index in m_carvedItems. Progress goes to the sink as the
// number of heaps handled, only when the shown share changes. Ends early when
// `busy` reads 0 (null: never). Returns the rows added.
std::size_t ListCarvedItems(PstClass& reader, FolderListingSink& sink, const BusyFlag* busy);

#pragma once
#include <string>
#include <vector>

struct ItemRecord;

// What a saved file of an item lacks, as its record tells before any writer
// runs: the save and the preview give these same reasons for the item.

// The reason of an item the Deep scan read from its heap alone whose file
// lacks parts that lie outside that heap; the parts follow it.
inline constexpr char kOutsideCarvedHeapReason[] = "what lies outside its carved heap could not be recovered: ";

// For an item read from its carved heap: kOutsideCarvedHeapReason and the
// parts its heap says it has and its file lacks (its attachments, by its
// flags; its recipients, by its display lists, unless each name there is
// itself an address and its file's header carries it; each body kept in a
// subnode: "its body" when it has no other, else the one lost, "its
// formatted body (RTF)" beside a plain body in the heap). Empty for an item
// read whole, and for every item read through its node.
std::string CarvedItemLoss(const ItemRecord& item);

// The reasons a save of the item gives from its record: its damage, then
// CarvedItemLoss when there is one.
std::vector<std::string> RecordDamage(const ItemRecord& item);

// Whether one of the reasons is CarvedItemLoss's: a part a Deep scan cannot reach.
bool LostOutsideCarvedHeap(const std::vector<std::string>& reasons);

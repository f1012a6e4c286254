// The full record of a heap found by the Deep scan.
#include <new>

#include "store/pst_class.h"

std::unique_ptr<ItemRecord> PstClass::ReadCarvedItem(std::uint64_t offset, std::uint64_t length) {
    try {
        std::vector<std::uint8_t> bytes;
        if (!ReadCarvedBytes(offset, length, bytes)) return nullptr;
        PropertyRows rows = ParsePropertyBuffer(m_ppNamedProps.get(), std::move(bytes), nullptr);
        if (rows.empty()) return nullptr;
        auto record = std::make_unique<ItemRecord>();
        const int mapped = BuildItemRecord(rows, record.get());
        FreePropertyRows(rows);
        if (mapped != 0) return nullptr;
        record->fromCarvedHeap = true;
        NoteUnrecoveredValues(*record);
        return record;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

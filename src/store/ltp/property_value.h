#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The values of a property or table context, as the parsers hand them out.

// One property value.
struct PropertyValue {
    // The id after named-property translation: the LID of a numeric named
    // property, -1 for a string-named one, else the id as stored.
    std::int32_t nPropId = 0;
    // The identity the store's map gives the value, as nPropId gives it (the
    // LID, or -1 with pszName): the same as nPropId but where a parser keeps
    // the stored id for the record's field (0x807F taken from the heap). The
    // item's named values go under this one.
    std::int32_t nNamedId = 0;
    // Owned value bytes, or none. A value copied from the heap carries one
    // zero byte after its cbData bytes, so a text value is always terminated.
    std::optional<std::vector<std::uint8_t>> pData;
    // The property type; for a value held in a subnode that gave no data, the
    // subnode's id instead (the attachment readers take it from there).
    std::uint32_t nPropType = 0;
    std::uint64_t cbData = 0;
    // The 8-bit name of a string-named property (nNamedId -1). It points into
    // the reader's named-property map, which owns it and outlives the rows.
    const char* pszName = nullptr;
    // The property set (16 GUID bytes in stored order) of a named property
    // (numbered or string-named) whose set the map holds, or null; like
    // pszName it points into the reader's map.
    const std::uint8_t* pNamedGuid = nullptr;

    std::span<const std::uint8_t> Bytes() const {
        if (!pData) return {};
        return {pData->data(), static_cast<std::size_t>(std::min<std::uint64_t>(cbData, pData->size()))};
    }
};

// One row: the single row of a property context, or one row of a table.
struct PropertyRow {
    std::int32_t nValues = 0;  // entries of ppValues in use; values left out are not counted
    std::int32_t nRows = 0;    // 1 for a property context, the table's row count for a table
    std::vector<PropertyValue> ppValues;
};

// The rows of one context, newest first: a table's last row comes first.
// Empty when the buffer is no usable context.
using PropertyRows = std::vector<PropertyRow>;

// The subnodes of the body and HTML body of an embedded item, 0 when absent.
struct BodySubnodeIds {
    std::uint32_t nidBody = 0;
    std::uint32_t nidHtml = 0;
};

namespace store::ltp {

// Property types ([MS-OXCDATA]) the parsers tell apart.
inline constexpr std::uint16_t kPtypInteger16 = 0x0002;
inline constexpr std::uint16_t kPtypInteger32 = 0x0003;
inline constexpr std::uint16_t kPtypFloating64 = 0x0005;
inline constexpr std::uint16_t kPtypBoolean = 0x000B;
inline constexpr std::uint16_t kPtypObject = 0x000D;
inline constexpr std::uint16_t kPtypInteger64 = 0x0014;
inline constexpr std::uint16_t kPtypString8 = 0x001E;
inline constexpr std::uint16_t kPtypString = 0x001F;
inline constexpr std::uint16_t kPtypTime = 0x0040;
inline constexpr std::uint16_t kPtypGuid = 0x0048;
inline constexpr std::uint16_t kPtypBinary = 0x0102;
inline constexpr std::uint16_t kPtypMultipleInteger32 = 0x1003;
inline constexpr std::uint16_t kPtypMultipleInteger64 = 0x1014;
inline constexpr std::uint16_t kPtypMultipleString8 = 0x101E;
inline constexpr std::uint16_t kPtypMultipleString = 0x101F;
inline constexpr std::uint16_t kPtypMultipleBinary = 0x1102;

enum class ValueKind { Inline, ByHnid, Bare };

// How a value of this type is stored. PtypMultipleString is taken by HNID
// only where the caller says so; elsewhere it is a bare value.
ValueKind KindOfType(std::uint16_t type, bool multipleStringByHnid);

}  // namespace store::ltp

// The store's record key (PidTagRecordKey of the message store object), from
// which entry ids are built. Empty until read.
struct StoreRecordKey {
    std::vector<std::uint8_t> pData;
    std::uint16_t cbData = 0;
};

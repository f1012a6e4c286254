/*
 * Tells how a context stores a value of each property type: inline in the record, by HNID, or bare
 * for every type not listed. PtypMultipleString is stored by HNID only when the caller asks.
 */
#include "store/ltp/property_value.h"

namespace store::ltp {

ValueKind KindOfType(std::uint16_t type, bool multipleStringByHnid) {
    switch (type) {
    case kPtypInteger16:
    case kPtypInteger32:
    case kPtypBoolean:
        return ValueKind::Inline;
    case kPtypFloating64:
    case kPtypObject:
    case kPtypInteger64:
    case kPtypString8:
    case kPtypString:
    case kPtypTime:
    case kPtypGuid:
    case kPtypBinary:
    case kPtypMultipleInteger32:
    case kPtypMultipleInteger64:
    case kPtypMultipleString8:
    case kPtypMultipleBinary:
        return ValueKind::ByHnid;
    case kPtypMultipleString:
        return multipleStringByHnid ? ValueKind::ByHnid : ValueKind::Bare;
    default:
        return ValueKind::Bare;
    }
}

}  // namespace store::ltp

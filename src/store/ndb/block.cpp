/*
 * Inflates one deflated data block with zlib's one-shot uncompress into a buffer sized to the
 * inflated size the block's trailer gives.
 */
#include "store/ndb/block.h"

#include <zlib.h>

namespace store::ndb {

bool InflateBlock(const std::vector<std::uint8_t>& stored, std::size_t inflatedSize,
                  std::vector<std::uint8_t>& out) {
    out.clear();
    if (inflatedSize == 0 || stored.empty()) return false;
    out.assign(inflatedSize, 0);
    uLongf produced = static_cast<uLongf>(inflatedSize);
    const int rc = uncompress(out.data(), &produced, stored.data(), static_cast<uLong>(stored.size()));
    if (rc != Z_OK) {
        out.clear();
        return false;
    }
    // A stream that inflates to fewer bytes than expected is still accepted, so out is cut to what
    // zlib actually produced.
    out.resize(produced);
    return true;
}

}  // namespace store::ndb

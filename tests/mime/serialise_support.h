#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mime/mime_part.h"

namespace mimetest {

// The whole serialised body, checked against its own size estimate.
inline std::string Serialise(const mime::MimePart& body) {
    const std::uint64_t length = body.GetLength();
    std::string out(static_cast<std::size_t>(length), '\0');
    const mime::StoreResult r = body.Store(out.data(), out.size());
    EXPECT_TRUE(r.ok());
    EXPECT_LE(r.size, length);
    out.resize(static_cast<std::size_t>(r.size));
    return out;
}

}  // namespace mimetest

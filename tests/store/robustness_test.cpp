// The reader over seeded mutations of good stores: every structure it walks
// is damaged in turn, and it must neither crash, hang nor run away with memory.
#include <gtest/gtest.h>


#include <fstream>
#include <iterator>

#include "store/mutation_support.h"
#include "store/reader_support.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ReaderRobustness, MutatedRealStores) {
    for (const char* name : {"small-unicode.ost", "contacts-unicode.pst"}) {
        SCOPED_TRACE(name);
        const std::string image = Slurp(std::string(OSTR_CORPUS_DIR) + "/" + name);
        ASSERT_FALSE(image.empty());
        mutation::Run(image, 2, 1, 1500, 0x5EED0000u ^ static_cast<unsigned>(image.size()));
    }
}

}  // namespace

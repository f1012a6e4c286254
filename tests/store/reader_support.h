#pragma once
#include <memory>
#include <string>

#include "store/pst_class.h"
#include "test_support.h"

namespace readertest {

// A reader through the Standard open sequence (header, node tree, spill file,
// block tree). Null, with the reason in `why`, when a step fails.
inline std::unique_ptr<PstClass> OpenStandard(const std::string& path, int fileType, int encoding,
                                              const testsupport::TempDir& dir, std::string* why = nullptr,
                                              bool findBase = false) {
    std::unique_ptr<PstClass> r;
    if (fileType == 1)
        r = std::make_unique<Pst32Class>();
    else
        r = std::make_unique<PstClass>();
    auto fail = [&](const char* step) {
        if (why) *why = std::string(step) + (r->Faults().empty() ? "" : ": " + r->Faults().front());
        return nullptr;
    };
    if (!r->OpenStoreFile(path)) return fail("open");
    if (findBase) r->m_nBaseOffset = r->FindStoreBase(encoding);
    if (r->ReadHeader(static_cast<std::uint8_t>(encoding)) != 1) return fail("header");
    if (r->LoadNodeTree() != 1) return fail("node tree");
    if (!r->m_spillFile.Open(dir.file("stdTmp.txt"), platform::RwFile::Mode::CreateTruncate))
        return fail("spill");
    if (r->LoadBlockTree() != 1) return fail("block tree");
    return r;
}

}  // namespace readertest

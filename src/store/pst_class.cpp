/*
 * Opens a store file, turns stored offsets into checked file offsets, and parses the header into
 * the page format and block coding that later block reads use. OpenStoreFile or OpenWholeStore
 * comes first; then ReadHeader or CheckHeader sets m_b4KPages, m_cryptMethod and m_blockCoding.
 * Reads go through ReadStoreAt, which serves them from the thread's ReadAheadScope for this reader
 * when one is active, so Load should run before the reads it prefetches. Faults are collected
 * under a lock, and their count keeps growing past the kept list.
 */
#include "store/pst_class.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/busy_flag.h"
#include "platform/codepage.h"
#include "platform/prompter.h"
#include "store/ndb/block_trailer.h"
#include "store/ndb/encoding.h"
#include "store/ndb/header.h"

using namespace store::ndb;

const char16_t kCorruptStoreMessage[] =
    u"This file is Corrupted or This file is not 64 bit version file.please run in another mode";

namespace {
// Enough to tell what went wrong without letting a ruined store fill memory.
constexpr std::size_t kMaxFaults = 64;
}  // namespace

PstClass::PstClass() {
    // Eleven fixed category lines, in this order, filled once per reader.
    m_categoryLines = {
        u"CATEGORIES:NONE",          u"CATEGORIES:IMPORTANT",         u"CATEGORIES:BUSINESS",
        u"CATEGORIES:PERSONAL",      u"CATEGORIES:VACATION",          u"CATEGORIES:MUST-ATTEND",
        u"CATEGORIES:TRAVEL-REQUIRED", u"CATEGORIES:NEEDS-PREPARATION", u"CATEGORIES:BIRTHDAY",
        u"CATEGORIES:ANNIVERSARY",   u"CATEGORIES:PHONE-CALL",
    };
}

PstClass::~PstClass() = default;

Pst32Class::Pst32Class() = default;

bool PstClass::OpenStoreFile(CString path) { return OpenStoreFile(platform::Utf16ToUtf8(path)); }

bool PstClass::OpenStoreFile(const std::string& utf8Path) {
    // Cleared first so that a successful open leaves OpenFailure() empty rather than holding an
    // earlier failure's reason.
    m_openFailure.clear();
    if (!m_storeFile.Open(utf8Path)) {
        m_openFailure = m_storeFile.OpenFailureText();
        return false;
    }
    // A cached length; StoreRange asks m_storeFile.Length() itself.
    m_nFileSize = m_storeFile.Length();
    return true;
}

bool PstClass::OpenWholeStore(const std::string& utf8Path) {
    if (!OpenStoreFile(utf8Path)) return false;
    if (m_storeFile.Length() >= kAnsiHeaderSize) return true;
    // Not even the smaller header fits: nothing in it can be a store.
    m_openFailure = "too small to be a store (" + std::to_string(m_storeFile.Length()) + " bytes)";
    // Closing and zeroing the size leaves the reader unopened, while m_openFailure keeps the
    // reason.
    m_storeFile.Close();
    m_nFileSize = 0;
    return false;
}

int PstClass::CloseStoreFile() {
    m_storeFile.Close();
    return 1;
}

std::uint64_t PstClass::ToFileOffset(std::uint64_t ib) const {
    return ib + static_cast<std::uint64_t>(m_nBaseOffset);
}

// Example: with base 0x400, ib 0x1000, size 0x200 and a 0x1400-byte file, at is 0x1400 and the
// size exceeds the 0 bytes left, so the call returns false; with size 0 it passes. With base
// -0x200, any ib below 0x200 is refused.
bool PstClass::StoreRange(std::uint64_t ib, std::uint64_t size, std::uint64_t& fileOffset) const {
    std::uint64_t at;
    if (m_nBaseOffset >= 0) {
        const auto base = static_cast<std::uint64_t>(m_nBaseOffset);
        if (ib > UINT64_MAX - base) return false;
        at = ib + base;
    } else {
        // Negated as unsigned, so even the most negative base gives its magnitude without signed
        // overflow.
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(m_nBaseOffset);
        if (ib < back) return false;
        at = ib - back;
    }
    const std::uint64_t length = m_storeFile.Length();
    // Written as a subtraction so at + size is never computed and cannot wrap; a range ending
    // exactly at the file's end is accepted.
    if (at > length || size > length - at) return false;
    fileOffset = at;
    return true;
}

thread_local PstClass::ReadAheadScope* PstClass::ReadAheadScope::s_current = nullptr;

// Scopes nest per thread: each remembers the one it hides, and its destructor restores it, so they
// must end in reverse order of creation.
PstClass::ReadAheadScope::ReadAheadScope(const PstClass& reader) : m_reader(reader), m_outer(s_current) {
    s_current = this;
}

PstClass::ReadAheadScope::~ReadAheadScope() { s_current = m_outer; }

void PstClass::ReadAheadScope::Load(const BlockRef& first, const BlockRef& second) {
    // A block's bytes on disk: its data and trailer, in whole units.
    const store::ndb::BlockTrailerLayout& trailer = store::ndb::BlockTrailerLayoutOf(m_reader.CurrentFormat());
    auto extent = [&](const BlockRef& ref, std::uint64_t& begin, std::uint64_t& end) {
        const std::uint64_t size = trailer.Footprint(ref.cb);
        // Size 0 checks only the start; the end is clipped to the file's length on the next line
        // instead of refusing a block that runs past it.
        if (!ref.found || !m_reader.StoreRange(ref.ib, 0, begin)) return false;
        end = begin + std::min(size, m_reader.m_storeFile.Length() - begin);
        return true;
    };
    std::uint64_t begin = 0, end = 0, b2 = 0, e2 = 0;
    if (!extent(first, begin, end)) return;
    // Example: first at 0x1000..0x1200 and second at 0x3000..0x3200 span 0x2200 bytes, within 16
    // KiB, so one read covers 0x1000..0x3200; otherwise only the first is loaded.
    if (extent(second, b2, e2) && std::max(end, e2) - std::min(begin, b2) <= kNearby) {
        begin = std::min(begin, b2);
        end = std::max(end, e2);
    }
    m_reads.Load(m_reader.m_storeFile, begin, static_cast<std::size_t>(end - begin));
}

bool PstClass::ReadStoreAt(std::uint64_t fileOffset, void* buffer, std::size_t size) const {
    ReadAheadScope* scope = ReadAheadScope::s_current;
    // A scope on this thread that belongs to another reader is ignored; complete(size) turns any
    // short read into false.
    if (scope && &scope->m_reader == this) return scope->m_reads.Read(m_storeFile, fileOffset, buffer, size);
    return m_storeFile.ReadAt(fileOffset, buffer, size).complete(size);
}

// Without a busy flag the reader counts as running; long loops end once IsProcessRunning returns
// 0.
bool PstClass::Running() const { return !m_pBusyFlag || m_pBusyFlag->IsProcessRunning() != 0; }

void PstClass::AddFault(std::string text) {
    const std::lock_guard<std::mutex> lock(m_faultLock);
    ++m_faultCount;
    // The count grows for every fault, so FaultCount reports those the capped list drops.
    if (m_faults.size() < kMaxFaults) m_faults.push_back(std::move(text));
}

std::uint64_t PstClass::FaultCount() const {
    const std::lock_guard<std::mutex> lock(m_faultLock);
    return m_faultCount;
}

void PstClass::ShowCorruptMessage() {
    // Once per reader, so once per scan: the node and the block B-tree may
    // both be damaged, and a second box would tell the user nothing new.
    if (m_corruptMessageShown) return;
    // Set before asking, so even with no prompter no later call shows a box.
    m_corruptMessageShown = true;
    if (m_pPrompter)
        m_pPrompter->Ask(kCorruptStoreMessage, CString(), platform::MbIcon::Information,
                         platform::MbButtons::Ok);
}

PageFormat PstClass::CurrentFormat() const {
    return m_b4KPages ? PageFormat::Unicode4K : PageFormat::Unicode512;
}

PageFormat Pst32Class::CurrentFormat() const { return PageFormat::Ansi512; }

int PstClass::DecodeBlock(std::uint64_t bid, std::uint8_t* data, std::uint64_t length,
                          std::uint8_t method) {
    return store::ndb::DecodeBlock(bid, data, length, method);
}

// --- header -----------------------------------------------------------------

int PstClass::ReadHeader(std::uint8_t cryptSetting) {
    m_header.fill(0);
    // HeaderOffset clamps a negative base to 0.
    const auto at = static_cast<std::uint64_t>(HeaderOffset());
    const auto got = m_storeFile.ReadAt(at, m_header.data(), m_header.size());
    // Only the bytes actually read are parsed; the rest of m_header stays zero from the fill.
    m_parsedHeader = ParseUnicodeHeader(ByteView(m_header.data(), got.bytes));
    if (!m_parsedHeader.MagicOk()) {
        AddFault(DescribeHeaderFault(m_parsedHeader, at));
        return 0;
    }
    m_cryptMethod = cryptSetting;
    // Version 36 or above, or the 4K-compressed setting, selects 4096-byte pages; 21 to 35 selects
    // 512; below 21 the previous value stays.
    if (m_parsedHeader.wVer >= 36 || cryptSetting == kCrypt4KCompressed)
        m_b4KPages = 1;
    else if (m_parsedHeader.wVer >= 21)
        m_b4KPages = 0;
    m_blockCoding = UnicodeBlockCoding(m_b4KPages != 0, cryptSetting, m_parsedHeader.bCryptMethod);
    return 1;
}

int PstClass::CheckHeader() {
    m_header.fill(0);
    const auto at = static_cast<std::uint64_t>(HeaderOffset());
    const auto got = m_storeFile.ReadAt(at, m_header.data(), m_header.size());
    m_parsedHeader = ParseUnicodeHeader(ByteView(m_header.data(), got.bytes));
    // The encoding byte is part of the header copy, so it now holds the store's own value.
    m_cryptMethod = m_header[513];
    // Unlike ReadHeader, the version is trusted only from a complete header, and the coding is set
    // before the magic test, even for a header that then fails it.
    if (m_parsedHeader.complete) {
        if (m_parsedHeader.wVer >= 36)
            m_b4KPages = 1;
        else if (m_parsedHeader.wVer >= 21)
            m_b4KPages = 0;
    }
    m_blockCoding = UnicodeBlockCoding(m_b4KPages != 0, m_cryptMethod, m_parsedHeader.bCryptMethod);
    if (!m_parsedHeader.MagicOk()) {
        AddFault(DescribeHeaderFault(m_parsedHeader, at));
        return 0;
    }
    return 1;
}

int Pst32Class::ReadHeader(std::uint8_t cryptSetting) {
    m_ansiHeader.fill(0);
    const auto at = static_cast<std::uint64_t>(HeaderOffset());
    const auto got = m_storeFile.ReadAt(at, m_ansiHeader.data(), m_ansiHeader.size());
    m_parsedHeader = ParseAnsiHeader(ByteView(m_ansiHeader.data(), got.bytes));
    if (!m_parsedHeader.MagicOk()) {
        AddFault(DescribeHeaderFault(m_parsedHeader, at));
        return 0;
    }
    m_cryptMethod = cryptSetting;
    // ANSI blocks never use 4096-byte pages; the coding comes from the setting alone.
    m_blockCoding = {false, cryptSetting};
    return 1;
}

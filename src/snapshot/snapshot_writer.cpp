#include "snapshot/snapshot_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "platform/output_file.h"
#include "scan/open_store.h"
#include "snapshot/snapshot_checksum.h"
#include "snapshot/snapshot_store_check.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"

namespace {

// The spill file is copied in runs of this size.
constexpr std::size_t kCopyRun = 1 << 20;

bool Fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

// Writes through to the output and keeps the checksum of what it wrote.
class Writer {
public:
    explicit Writer(platform::OutputFile& out) : m_out(out) {}
    void Bytes(const void* data, std::size_t size) {
        m_sum.Add(data, size);
        m_ok = m_ok && m_out.Write(data, size);
    }
    void Le(std::uint64_t v, std::size_t width) {
        std::uint8_t b[8];
        for (std::size_t i = 0; i < width; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        Bytes(b, width);
    }
    // A length-prefixed, NUL-terminated text.
    void Text(const std::string& text) {
        Le(text.size() + 1, 4);
        Bytes(text.c_str(), text.size() + 1);
    }
    // The checksum over everything written so far, and its mark.
    void Sum() {
        const std::uint32_t crc = m_sum.Value();
        Le(crc, 4);
        Bytes(kSnapshotSumMark, sizeof kSnapshotSumMark);
    }
    bool Ok() const { return m_ok; }

private:
    platform::OutputFile& m_out;
    SnapshotSum m_sum;
    bool m_ok = true;
};

bool WriteFailed(const platform::OutputFile& out, std::string* why) {
    return Fail(why, "cannot write " + out.Path() + ": " + out.ErrorText());
}

// The spill file's entries, as many as the reader spilled. Up to
// kIdentityBlocks data blocks spread over them go to *sampled.
constexpr std::uint64_t kIdentityBlocks = 16;
bool CopySpill(Writer& w, const PstClass& reader, std::vector<BlockEntry>* sampled, std::string* why) {
    const std::uint64_t entries = reader.SpilledBlockCount();
    const std::uint64_t length = entries * BlockEntry::kSize;
    w.Le(length, 8);
    const std::uint64_t samples = std::min(entries, kIdentityBlocks);
    std::uint64_t nextSample = 0;  // the sample whose place is looked for
    std::vector<std::uint8_t> run;
    for (std::uint64_t at = 0; at < length && w.Ok(); at += run.size()) {
        run.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyRun, length - at) / BlockEntry::kSize *
                                            BlockEntry::kSize));
        const platform::ReadResult r = reader.m_spillFile.ReadAt(at, run.data(), run.size());
        if (r.bytes != run.size())
            return Fail(why, "the spill file " + reader.m_spillFile.Path() + " holds fewer entries than the scan found");
        for (std::size_t k = 0; k < run.size() && nextSample < samples; k += BlockEntry::kSize) {
            const std::uint64_t index = (at + k) / BlockEntry::kSize;
            if (index < nextSample * entries / samples) continue;
            // The first data block at or after the sample's place: internal
            // blocks are stored unencoded and tell less.
            const BlockEntry e = BlockEntry::FromBytes(store::ndb::ByteView(run.data() + k, BlockEntry::kSize));
            if (store::ndb::BlockId{e.bid}.IsInternal() || e.cb == 0) continue;
            sampled->push_back(e);
            while (nextSample < samples && nextSample * entries / samples <= index) ++nextSample;
        }
        w.Bytes(run.data(), run.size());
    }
    return true;
}

// After the results: the regions that identify the store, the store path as
// the file system names it, and the checksum over the whole snapshot.
void WriteIdentity(Writer& w, const std::vector<StoreRegion>& regions, const std::string& storePath) {
    w.Bytes(kStoreIdentityPathMark, sizeof kStoreIdentityPathMark);
    w.Le(regions.size(), 4);
    for (const StoreRegion& r : regions) {
        w.Le(r.fileOffset, 8);
        w.Le(r.length, 4);
        w.Le(r.crc, 4);
    }
    w.Le(storePath.size(), 4);
    w.Bytes(storePath.data(), storePath.size());
    w.Sum();
}

// The store path twice: in the ANSI field of the format, which holds it
// whole when the code page has every character (else with '?' in place of
// those it lacks), and after the results exactly as the file system names
// it, which a load takes first. The exact path is the one the reader opened.
struct StorePathFields {
    std::string exact, field;
};

std::optional<StorePathFields> StorePaths(const RunSettings& s, const PstClass* reader, std::string* why) {
    StorePathFields paths;
    paths.exact = reader && !reader->m_storeFile.Path().empty() ? reader->m_storeFile.Path()
                                                                : platform::Utf16ToUtf8(s.StorePath());
    int err = 0;
    const auto field = platform::Utf16ToMultiByte(platform::CP_ACP, s.StorePath(), &err);
    if (!field) {
        Fail(why, "the store path cannot be converted to the code page " + platform::CodePageName(platform::CP_ACP) +
                      ": " + std::strerror(err));
        return std::nullopt;
    }
    paths.field = *field;
    for (const std::string* path : {&paths.exact, &paths.field}) {
        if (path->empty()) {
            Fail(why, "the store path is empty");
            return std::nullopt;
        }
        if (path->size() >= kMaxSnapshotPathBytes) {
            Fail(why, "the store path is " + std::to_string(path->size()) + " bytes long; a snapshot holds " +
                          std::to_string(kMaxSnapshotPathBytes - 1) + " at most");
            return std::nullopt;
        }
        if (path->find('\0') != std::string::npos) {
            Fail(why, "the store path holds a NUL");
            return std::nullopt;
        }
    }
    return paths;
}

bool WriteSnapshotWith(platform::OutputFile& out, const RunSettings& s, const PstClass* reader, ScanReport& report,
                       const StorePathFields& paths, std::string* why) {
    const std::string& exact = paths.exact;
    Writer w(out);
    w.Text(paths.field);
    for (int v : {s.FileType(), s.Encryption(), s.AdjustFactor(), s.RecoveryMode(), s.NonEnglish(), s.PlainTextBody()})
        w.Le(static_cast<std::uint32_t>(v), 4);
    report.LogLine(u"Writing ost file information in Snapshot file.");
    if (!reader) return w.Ok() || WriteFailed(out, why);

    w.Le(reader->m_nFileSize, 8);
    auto base = [&] {
        w.Le(static_cast<std::uint64_t>(reader->m_nBaseOffset), 8);
        w.Le(reader->m_cryptMethod, 1);
    };
    std::uint8_t record[NodeRecord::kSize];
    if (s.RecoveryMode() == 3) {
        base();
        w.Le(reader->m_carvedItems.size(), 8);
        for (const CarvedItemRef& r : reader->m_carvedItems) {
            r.ToBytes(record);
            w.Bytes(record, CarvedItemRef::kSize);
        }
        WriteIdentity(w, StoreIdentity(*reader, {}, reader->m_carvedItems), exact);
        return w.Ok() || WriteFailed(out, why);
    }
    // The spill path is written for the format's sake; loading never uses it.
    const auto spill = platform::Utf16ToMultiByte(platform::CP_ACP, platform::Utf8ToUtf16(reader->m_spillFile.Path()));
    w.Text(spill.value_or(std::string()));
    std::vector<BlockEntry> sampled;
    if (!CopySpill(w, *reader, &sampled, why)) return false;
    base();
    w.Le(reader->m_nodes.size(), 8);
    for (const NodeRecord& n : reader->m_nodes) {
        n.ToBytes(record);
        w.Bytes(record, NodeRecord::kSize);
    }
    w.Le(reader->m_blockIndexMap.size(), 8);
    for (const auto& [key, value] : reader->m_blockIndexMap) {
        w.Le(key, 8);
        w.Le(value, 8);
    }
    WriteIdentity(w, StoreIdentity(*reader, sampled, {}), exact);
    return w.Ok() || WriteFailed(out, why);
}

}  // namespace

bool WriteSnapshot(platform::OutputFile& out, const RunSettings& s, const PstClass* reader, ScanReport& report,
                   std::string* why) {
    const std::optional<StorePathFields> paths = StorePaths(s, reader, why);
    return paths && WriteSnapshotWith(out, s, reader, report, *paths, why);
}

bool SaveSnapshotFile(const std::string& path, const RunSettings& s, const PstClass* reader, ScanReport& report,
                      std::string* why) {
    const std::string store = platform::Utf16ToUtf8(s.StorePath());
    if (platform::NamesSameFile(path, store) || (reader && platform::NamesSameFile(path, reader->m_storeFile.Path())))
        return Fail(why, path + " is the store file; it is never written.");
    // The paths first: their conversion may need a descriptor of its own,
    // which the output's two would otherwise take from it under a low limit.
    const std::optional<StorePathFields> paths = StorePaths(s, reader, why);
    if (!paths) return false;
    platform::OutputFile out;
    if (!out.Create(path)) return Fail(why, "cannot create a file beside " + path + ": " + out.ErrorText());
    report.LogLine(u"Saving snapshot for OST file: " + s.StorePath());
    if (!WriteSnapshotWith(out, s, reader, report, *paths, why)) return false;
    if (!out.Commit()) return WriteFailed(out, why);
    // Said once the file is in place under its name, never before.
    report.LogLine(u"Snapshot file : " + platform::Utf8ToUtf16(path) + u" is created.");
    report.LogLine(u"Saving snapshot for selected ost file has been completed.");
    return true;
}

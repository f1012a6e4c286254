// Reads a compound file held in memory with libgsf's OLE2 reader, the
// counterpart of the writer in compound_file.cpp. The library reads its
// directory recursively and checks nothing a hostile file could abuse, so
// it gets only a file whose directory our own walk found sound, and what it
// reads must be what that walk listed.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>

#include <algorithm>

#include "platform/compound_file.h"
#include "platform/compound_directory.h"
#include "platform/gobject_ref.h"
#include "platform/gsf_library.h"

namespace platform {
namespace {

class TreeReader {
public:
    TreeReader(std::size_t budget, std::string* error) : m_budget(budget), m_error(error) {}

    // The children of the open storage `storage` into `entry`.
    bool Children(GsfInfile* storage, CompoundEntry& entry, int depth) {
        if (depth > kMaxCompoundDepth) return Fail("its storages nest too deep");
        const int count = gsf_infile_num_children(storage);
        for (int i = 0; i < count; ++i) {
            if (++m_entries > kMaxCompoundEntries) return Fail("it holds too many entries");
            const char* name = gsf_infile_name_by_index(storage, i);
            GsfInput* child = gsf_infile_child_by_index(storage, i);
            if (!name || !child) {
                if (child) g_object_unref(child);
                return Fail("an entry cannot be read");
            }
            ObjectRef hold(child);
            // A storage is an infile with children or with a class id of its
            // own; libgsf tells them apart by the directory entry's type.
            const bool isStorage = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
            CompoundEntry e = isStorage ? CompoundEntry::Storage(name) : CompoundEntry::Stream(name, {});
            if (isStorage) {
                if (GSF_IS_INFILE_MSOLE(child))
                    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), e.classId.data());
                if (!Children(GSF_INFILE(child), e, depth + 1)) return false;
            } else if (!Stream(child, e.bytes)) {
                return false;
            }
            entry.children.push_back(std::move(e));
        }
        return true;
    }

private:
    bool Stream(GsfInput* input, std::string& out) {
        const gsf_off_t size = gsf_input_size(input);
        if (size < 0 || static_cast<std::uint64_t>(size) > m_budget) return Fail("its streams hold more than the file");
        m_budget -= static_cast<std::size_t>(size);
        out.resize(static_cast<std::size_t>(size));
        constexpr std::size_t kPiece = 1u << 16;
        for (std::size_t done = 0; done < out.size(); done += kPiece) {
            const std::size_t n = std::min(kPiece, out.size() - done);
            if (!gsf_input_read(input, n, reinterpret_cast<guint8*>(out.data() + done)))
                return Fail("a stream cannot be read");
        }
        return true;
    }
    bool Fail(const char* why) {
        if (m_error) *m_error = std::string("the compound file cannot be read: ") + why;
        return false;
    }

    std::size_t m_budget;
    std::size_t m_entries = 0;
    std::string* m_error;
};

// Every entry below `root`, as ListCompoundDirectory lists them, sorted.
std::vector<CompoundDirectoryEntry> Flatten(const CompoundEntry& root) {
    std::vector<CompoundDirectoryEntry> out;
    std::vector<std::pair<const CompoundEntry*, std::string>> pending{{&root, {}}};
    while (!pending.empty()) {
        auto [entry, path] = std::move(pending.back());
        pending.pop_back();
        for (const CompoundEntry& child : entry->children) {
            std::string childPath = path.empty() ? child.name : path + "/" + child.name;
            out.push_back({childPath, child.isStorage, child.isStorage ? 0 : child.bytes.size()});
            if (child.isStorage) pending.emplace_back(&child, std::move(childPath));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::optional<CompoundEntry> ReadCompoundFile(std::string_view bytes, std::string* error) {
    std::optional<std::vector<CompoundDirectoryEntry>> listed =
        ListCompoundDirectory(bytes, kMaxCompoundDepth, kMaxCompoundEntries, error);
    if (!listed) return std::nullopt;
    std::sort(listed->begin(), listed->end());

    StartGsfLibrary();
    LibraryMessageScope messages;

    // The input reads the caller's bytes in place.
    GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                           static_cast<gsf_off_t>(bytes.size()), FALSE);
    if (!input) {
        if (error) *error = "no memory for the compound file";
        return std::nullopt;
    }
    ObjectRef holdInput(input);
    GError* why = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(input, &why);
    if (!ole) {
        if (error) *error = std::string("no compound file: ") + (why && why->message ? why->message : "unknown");
        if (why) g_error_free(why);
        return std::nullopt;
    }
    ObjectRef holdOle(ole);
    CompoundEntry root = CompoundEntry::Storage("Root Entry");
    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), root.classId.data());
    TreeReader reader(bytes.size(), error);
    if (!reader.Children(ole, root, 0)) return std::nullopt;
    if (!messages.Messages().empty()) {
        if (error) *error = "the compound file cannot be read whole: the compound file library found a fault in it";
        return std::nullopt;
    }
    if (Flatten(root) != *listed) {
        if (error) *error = "the compound file cannot be read whole: its entries read back other than its directory lists them";
        return std::nullopt;
    }
    return root;
}

}  // namespace platform

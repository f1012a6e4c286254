#pragma once
#include <cstddef>
#include <string>
#include <vector>

// What made one item's data doubtful while it was read: a block that failed
// its trailer check, a data tree that gave other than its declared size, data
// cut short. The block readers sit far below the item being loaded or
// written, and items are loaded on worker threads, so the reasons are gathered
// per thread: while an ItemDamage lives on a thread, Note() from that thread
// for the same reader lands in it. Nothing is kept or looked up until a fault
// is met, so a sound store pays nothing for it.
class ItemDamage {
public:
    // `reader` only tells scopes of different readers on one thread apart.
    // `place` goes before each reason noted while the scope lives (in it or
    // in a scope opened inside it without a place of its own): the words
    // that say which attached item the reads were for.
    explicit ItemDamage(const void* reader, std::string place = {});
    // Hands the reasons on to the scope it was opened in (an attached item's
    // damage is its carrier's too).
    ~ItemDamage();
    ItemDamage(const ItemDamage&) = delete;
    ItemDamage& operator=(const ItemDamage&) = delete;

    // The reasons so far, each once, in the order met; past kMaxReasons a
    // last one counts the rest.
    std::vector<std::string> Reasons() const;
    bool Empty() const { return m_reasons.empty(); }

    // Adds `reason` to the innermost scope of `reader` on this thread; nothing
    // when there is none (a listing reads summaries without one).
    static void Note(const void* reader, const std::string& reason);

    // Whether a scope of `reader` lives on this thread: checks whose only
    // use is an item's damage list are skipped without one (a listing's
    // summary reads, the grid rows, read many blocks and save none).
    static bool Watching(const void* reader);

    // A damaged store could name thousands of failing blocks for one item.
    static constexpr std::size_t kMaxReasons = 8;

private:
    void Add(const std::string& reason);

    const void* m_reader;
    std::string m_place;
    ItemDamage* m_outer;
    std::vector<std::string> m_reasons;
    std::size_t m_more = 0;  // distinct reasons past kMaxReasons
    static thread_local ItemDamage* s_current;
};

// Appends the reasons of `more` to `into`, each once.
void MergeDamage(std::vector<std::string>& into, const std::vector<std::string>& more);

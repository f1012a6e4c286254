/*
 * Saves the chosen folders' items on the worker thread and reports to the frame as it goes. Start
 * hands the frame, reader, service, folders and output folder to a worker task. SaveThread brings
 * the output tab forward, shows the progress bar and runs SaveFolders with a sink. The sink logs
 * each failed or damaged item and each folder's counts. SaveThread then ends the operation with a
 * summary line and box.
 */
#include "ui/item_saving_worker.h"

#include <cstdio>

#include "platform/codepage.h"
#include "store/pst_class.h"
#include "ui/frame_access.h"
#include "ui/worker_thread.h"
#include "writers/save_service.h"

namespace {

CString Count(std::size_t n) { return platform::Utf8ToUtf16(std::to_string(n)); }

CString ItemId(std::uint64_t nid) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(nid));
    return platform::Utf8ToUtf16(text);
}

// Progress goes to the frame only when the shown value changes.
class FrameSavingSink : public ItemSavingSink {
public:
    explicit FrameSavingSink(FrameAccess& frame) : m_frame(frame) {}

    void Listed(std::uint64_t total) override {
        m_total = total;
        // The frame's range becomes 0 to total, so progress positions are counts of items done.
        m_frame.Send(platform::WM_PROGRESS_RANGE, 0, static_cast<platform::LPARAM>(total));
    }
    void ItemSaved(const SaveFolder& folder, const SaveOutcome& outcome, std::uint64_t done) override {
        if (!outcome.ok())
            m_frame.LogLine(u"Failed to save item " + ItemId(outcome.nid) + u" of " + folder.label + u": " +
                            platform::Utf8ToUtf16(outcome.reason));
        else if (outcome.damaged())
            m_frame.LogLine(u"Saved damaged item " + ItemId(outcome.nid) + u" of " + folder.label + u" as " +
                            platform::Utf8ToUtf16(outcome.path) + u": " + platform::Utf8ToUtf16(outcome.DamageText()));
        // Position updates are thinned to one per thousandth, plus the last item: with 5000 items,
        // done 7 and 9 both give 1, so only the first sends, and done 5000 always sends so the bar
        // reaches its end. A zero total gives 0, so there is no division by zero.
        const std::uint64_t permille = m_total ? done * 1000 / m_total : 0;
        if (permille != m_shownPermille || done == m_total) {
            m_shownPermille = permille;
            m_frame.Send(platform::WM_PROGRESS_POS, static_cast<platform::WPARAM>(done), 0);
        }
    }
    void FolderSaved(const SaveFolder& folder, std::size_t saved, std::size_t failed) override {
        m_frame.LogLine(folder.label + u": " + Count(saved) + u" items saved, " + Count(failed) + u" failed.");
    }

private:
    FrameAccess& m_frame;
    std::uint64_t m_total = 0;
    // Starts at the largest value, which no permille equals, so the first saved item always moves
    // the bar.
    std::uint64_t m_shownPermille = ~std::uint64_t{0};
};

}  // namespace

void CItemSaving::Start(FrameAccess& frame, PstClass& reader, std::unique_ptr<SaveService> service,
                        std::vector<SaveFolder> folders, CString outputFolder) {
    FrameAccess* f = &frame;
    PstClass* r = &reader;
    // The service now lives as long as the worker task that holds it.
    std::shared_ptr<SaveService> s(std::move(service));
    m_worker.Start([f, r, s, folders = std::move(folders), outputFolder] {
        SaveThread(*f, *r, *s, folders, outputFolder);
    });
}

void CItemSaving::SaveThread(FrameAccess& frame, PstClass& reader, SaveService& service,
                             const std::vector<SaveFolder>& folders, const CString& outputFolder) {
    frame.Send(platform::WM_SELECT_OUTPUT_TAB, 0, 0);
    frame.LogLine(u"Please wait while items are saved to " + outputFolder + u"....");
    frame.ShowProgress(true);
    FrameSavingSink sink(frame);
    // The busy flag lets the save see a stop request, and totals.stopped then chooses the
    // "stopped" wording.
    const SaveTotals totals = SaveFolders(reader, service, folders, sink, &frame.Busy());
    // Damaged items count among the saved ones; the end message says how
    // many of them are, as it does for the failed, and why when a Deep
    // scan's own limits made them so (a sound store gives them too).
    const char* limits = DeepScanLimitsLine(totals);
    const char* missing = ItemsMayBeMissingLine(totals);
    // For example, 10 saved with 2 damaged and 1 failed gives "Saving completed: 10 items saved (2
    // damaged), 1 failed (the log names each with its reason)."
    frame.EndOperation(CString(totals.stopped ? u"Saving stopped: " : u"Saving completed: ") + Count(totals.saved) +
                           u" items saved" + (totals.damaged > 0 ? u" (" + Count(totals.damaged) + u" damaged)" : u"") +
                           u", " + Count(totals.failed) + u" failed" +
                           (totals.failed > 0 || totals.damaged > 0 ? u" (the log names each with its reason)." : u".") +
                           (limits ? u" " + platform::Utf8ToUtf16(limits) : CString()),
                       {},
                       // Last in the log, as on ostdump's standard error:
                       // what the scan could not list is in no count above.
                       missing ? platform::Utf8ToUtf16(missing) : CString());
}

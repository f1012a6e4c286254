#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include "platform/ustring.h"
#include "ui/file_chooser.h"
#include "model/item_preview.h"

class CMainFrame;
class CQuarvStaticViewer;
class CWorkerThread;
class PstClass;
class ReaderHost;
struct ItemRecord;

// The row click's worker: loads the item of a grid (or search) row, builds
// what the viewer shows off the UI thread, and puts it into the viewer on the
// UI thread as its last step. Also the viewer's attachment commands, which
// read the item again on the same worker.
//
// Rapid clicks: a click while a preview runs is not refused; it becomes the
// next preview, and the running one's result is dropped. Every click raises a
// generation count, and only the result of the newest click is ever shown.
class CItemPreview {
public:
    // `chooseFile`: the dialog that names the file an attachment is saved to.
    using ChooseFile = std::function<QString(CMainFrame& frame, const FileChoice& choice)>;
    CItemPreview(ReaderHost& host, CWorkerThread& worker, ChooseFile chooseFile)
        : m_host(host), m_worker(worker), m_chooseFile(std::move(chooseFile)) {}

    // Starts the preview of the row whose data is `rowData` (a node index,
    // or in Deep mode a carved index); the row's texts are the frame's
    // m_previewRowTexts. The busy flag is set. False (not started) when the
    // data names no item of the reader.
    bool StartPreview(CMainFrame& frame, int rowData);
    // A click while a preview of ours runs: that row is shown next, in place
    // of the running one. False when no preview runs (the click is refused).
    bool FollowPreview(CMainFrame& frame, int rowData);

    // The attachment `ordinal` (1 for the first) of the item shown: written
    // to a file the user chooses, or to the temporary folder and opened with
    // the desktop's handler.
    void SaveAttachment(CMainFrame& frame, int ordinal);
    void OpenAttachment(CMainFrame& frame, int ordinal);

private:
    // Where an item lives, taken on the UI thread from the row's data.
    struct Target {
        bool carved = false;
        std::uint64_t nid = 0;
        std::uint64_t offset = 0, length = 0;
    };
    struct Request {
        Target target;
        PreviewRowTexts texts;
        CString tempPath;
        std::uint64_t generation = 0;
    };
    std::optional<Target> Resolve(int rowData) const;
    static std::unique_ptr<ItemRecord> Load(PstClass& reader, const Target& target);
    void Connect(CMainFrame& frame);
    void Launch(CMainFrame& frame, const Request& request);
    void StartNext(CMainFrame& frame);
    void PreviewItemThread(CMainFrame& frame, PstClass& reader, Request request);
    void ShowPreview(CMainFrame& frame, bool loaded, const ItemPreviewContent& content,
                     const std::optional<std::string>& blankPage);
    void ExtractAttachmentThread(CMainFrame& frame, PstClass& reader, Target target, int ordinal, CString tempPath,
                                 std::string savePath);
    bool StartAttachment(CMainFrame& frame, int ordinal, const std::string& savePath);

    ReaderHost& m_host;
    CWorkerThread& m_worker;
    ChooseFile m_chooseFile;
    // The viewer whose attachment commands reach us.
    QPointer<CQuarvStaticViewer> m_connected;
    // UI thread only.
    std::uint64_t m_generation = 0;
    bool m_running = false;
    std::optional<Request> m_next;
    std::optional<Target> m_shown;
    std::vector<PreviewAttachment> m_shownAttachments;
};

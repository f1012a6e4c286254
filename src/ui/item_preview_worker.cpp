#include "ui/item_preview_worker.h"

#include <QMetaObject>
#include <QTreeWidget>
#include <QUrl>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <filesystem>
#include <system_error>

#include "app/busy_flag.h"
#include "app/temp_folder.h"
#include "platform/codepage.h"
#include "scan/reader_host.h"
#include "store/item_damage.h"
#include "store/messaging/item_record.h"
#include "store/pst_class.h"
#include "ui/controls/static_viewer.h"
#include "ui/frame_access.h"
#include "ui/qt_strings.h"
#include "ui/worker_thread.h"
#include "writers/attachment_extractor.h"
#include "writers/writer_context.h"

namespace {

const char16_t kBusyContinue[] = u"Please stop the running process to continue the process.";

// A new folder of our own inside the temporary folder, for files written
// under names taken from the store: the name cannot meet a file that is
// already there. Empty when it cannot be made.
std::string NewPrivateFolder(const CString& tempPath, const char* prefix) {
    const std::optional<std::string> temp = tempfolder::GetTempFolder(tempPath);
    if (!temp) return {};
    std::string pattern = *temp + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern + "/";
}

PreviewBrowser::CidParts ToCidParts(const std::map<std::string, PreviewCidPart>& parts) {
    PreviewBrowser::CidParts out;
    for (const auto& [id, part] : parts)
        out[id] = {QByteArray::fromStdString(part.mimeType),
                   QByteArray(reinterpret_cast<const char*>(part.bytes.data()), static_cast<qsizetype>(part.bytes.size()))};
    return out;
}

// The Save dialog's filter for an attached item saved with `extension` (its
// dot included).
QString AttachedItemFilter(const QString& extension) {
    const QString pattern = QStringLiteral(" (*") + extension + QStringLiteral(")");
    if (extension.compare(QStringLiteral(".vcf"), Qt::CaseInsensitive) == 0) return QStringLiteral("Contact") + pattern;
    if (extension.compare(QStringLiteral(".ics"), Qt::CaseInsensitive) == 0) return QStringLiteral("Calendar") + pattern;
    return QStringLiteral("Mail") + pattern;
}

}  // namespace

std::optional<CItemPreview::Target> CItemPreview::Resolve(int rowData) const {
    const PstClass* reader = m_host.Reader();
    if (!reader || rowData < 0) return std::nullopt;
    const auto i = static_cast<std::size_t>(rowData);
    Target t;
    if (m_host.ScanSettings().RecoveryMode() == 3) {
        if (i >= reader->m_carvedItems.size()) return std::nullopt;
        t.carved = true;
        t.offset = reader->m_carvedItems[i].fileOffset;
        t.length = reader->m_carvedItems[i].length;
    } else {
        // A lost item's row names its node id too: its load fails, and the
        // preview says so as for any unreadable row.
        const std::optional<std::uint64_t> nid = reader->RowNodeId(i);
        if (!nid) return std::nullopt;
        t.nid = *nid;
    }
    return t;
}

std::unique_ptr<ItemRecord> CItemPreview::Load(PstClass& reader, const Target& target) {
    // A damaged item can ask for more memory than there is: it is then an
    // item that cannot be read, not the end of the program.
    try {
        return target.carved ? reader.ReadCarvedItem(target.offset, target.length)
                             : reader.LoadMessageWithEntryId(target.nid);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return nullptr;
}

void CItemPreview::Connect(FrameAccess& frame) {
    if (m_connected == frame.Viewer()) return;
    m_connected = frame.Viewer();
    FrameAccess* f = &frame;
    QObject::connect(frame.Viewer(), &CQuarvStaticViewer::attachmentSaveRequested, frame.Window(),
                     [this, f](int ordinal) { SaveAttachment(*f, ordinal); });
    QObject::connect(frame.Viewer(), &CQuarvStaticViewer::attachmentOpenRequested, frame.Window(),
                     [this, f](int ordinal) { OpenAttachment(*f, ordinal); });
}

bool CItemPreview::StartPreview(FrameAccess& frame, int rowData) {
    const std::optional<Target> target = Resolve(rowData);
    if (!target) return false;
    Connect(frame);
    m_running = true;
    m_next.reset();
    m_shown.reset();
    m_shownAttachments.clear();
    Launch(frame, {*target, frame.PreviewTexts(), m_host.ScanSettings().TempPath(), ++m_generation});
    return true;
}

bool CItemPreview::FollowPreview(FrameAccess& frame, int rowData) {
    if (!m_running) return false;
    const std::optional<Target> target = Resolve(rowData);
    if (!target) return false;
    // The running preview's result is stale from now on.
    m_next = Request{*target, frame.PreviewTexts(), m_host.ScanSettings().TempPath(), ++m_generation};
    return true;
}

void CItemPreview::Launch(FrameAccess& frame, const Request& request) {
    PstClass* reader = m_host.Reader();
    FrameAccess* f = &frame;
    m_worker.Start([this, f, reader, request] { PreviewItemThread(*f, *reader, request); });
}

void CItemPreview::PreviewItemThread(FrameAccess& frame, PstClass& reader, Request request) {
    ItemPreviewContent content = UnreadableItemPreview(request.texts);
    std::unique_ptr<ItemRecord> item;
    {
        // What the blocks read for the preview failed is the item's damage,
        // gathered as a save of it gathers it.
        ItemDamage damage(&reader);
        item = Load(reader, request.target);
        if (item) {
            try {
                content = BuildItemPreview(reader, *item, request.texts, request.target.carved);
                // A contact's picture is left in the temporary folder; an
                // existing file of that name is never replaced.
                if (content.contactPictureOrdinal)
                    if (const auto temp = tempfolder::GetTempFolder(request.tempPath))
                        ExtractAttachment(reader, *item, content.contactPictureOrdinal, *temp + "ContactPicture.jpg");
            } catch (const std::bad_alloc&) {
                content = UnreadableItemPreview(request.texts);
                reader.FreeItemRecord(std::move(item));
            }
        }
        if (item) NoteItemDamage(content, damage.Reasons());
    }
    const std::optional<std::string> blankPage = tempfolder::CreateBlankPreviewPage(request.tempPath);
    const bool loaded = item != nullptr;
    reader.FreeItemRecord(std::move(item));

    frame.RunOnUiThread([&] {
        if (request.generation == m_generation) {
            ShowPreview(frame, loaded, content, blankPage);
            if (loaded) {
                m_shown = request.target;
                m_shownAttachments = content.attachments;
            }
        }
        if (m_next && frame.Busy().IsProcessRunning()) {
            // The next preview starts once this thread has ended.
            FrameAccess* f = &frame;
            QMetaObject::invokeMethod(frame.Window(), [this, f] { StartNext(*f); }, Qt::QueuedConnection);
            return;
        }
        m_next.reset();
        m_running = false;
        frame.OperationFinished();
    });
}

void CItemPreview::StartNext(FrameAccess& frame) {
    if (!m_next || !frame.Busy().IsProcessRunning()) {
        // Stopped meanwhile: the newer click is dropped with the rest.
        m_next.reset();
        m_running = false;
        frame.OperationFinished();
        return;
    }
    const Request request = *m_next;
    m_next.reset();
    frame.DeleteTempFolder();
    frame.Viewer()->ClearPreview();
    Launch(frame, request);
}

void CItemPreview::ShowPreview(FrameAccess& frame, bool loaded, const ItemPreviewContent& c,
                               const std::optional<std::string>& blankPage) {
    CQuarvStaticViewer* viewer = frame.Viewer();
    if (blankPage) frame.ShowPage(platform::Utf8ToUtf16(*blankPage));
    frame.Send(platform::WM_SELECT_OUTPUT_TAB, 1, 0);
    viewer->SetHeader(c.subject, c.from, c.to, c.attachLabel, c.date);
    viewer->SetNotes(c.notes);
    if (!loaded || !c.hasEnvelope) {
        // The row names the item; the note and the log say why nothing more shows.
        frame.LogLine(u"Cannot read the item \"" + c.subject + u"\": its data in the store is damaged or missing.");
        viewer->ShowBody(CQuarvStaticViewer::Body::Page);
        return;
    }

    if (!c.damage.empty())
        frame.LogLine(u"The item \"" + c.subject + u"\" is damaged: " + platform::Utf8ToUtf16(DamageText(c.damage)) +
                      u".");
    for (const PreviewAttachment& a : c.attachments) viewer->AddAttachment(a.name, static_cast<int>(a.ordinal));

    switch (c.kind) {
        case PreviewKind::MailPage:
            if (c.html && viewer->Browser()) {
                viewer->Browser()->ShowHtml(QString::fromStdString(*c.html), ToCidParts(c.cidParts));
            } else {
                // No HTML, or HTML that cannot be shown: the RTF body (or the
                // HTML it carries) and the plain body.
                if (!c.plainText.empty()) viewer->ShowText(c.plainText);
                if (c.rtf) viewer->ShowRtf(*c.rtf);
            }
            break;
        case PreviewKind::Contact:
        case PreviewKind::Appointment:
        case PreviewKind::DistList: {
            if (c.rtf && !c.rtf->isHtml) viewer->ShowRtf(*c.rtf);
            viewer->PropList()->clear();
            for (const PreviewProperty& p : c.properties) viewer->AddProperty(p.name, p.value);
            break;
        }
        case PreviewKind::None: break;
    }
    switch (c.body) {
        case PreviewBody::Page: viewer->ShowBody(CQuarvStaticViewer::Body::Page); break;
        case PreviewBody::Rich: viewer->ShowBody(CQuarvStaticViewer::Body::Rich); break;
        case PreviewBody::Text: viewer->ShowBody(CQuarvStaticViewer::Body::Text); break;
        case PreviewBody::List: viewer->ShowBody(CQuarvStaticViewer::Body::List); break;
        case PreviewBody::RichAndText: viewer->ShowBody(CQuarvStaticViewer::Body::RichAndText); break;
        case PreviewBody::RichAndList: viewer->ShowBody(CQuarvStaticViewer::Body::RichAndList); break;
    }
    if (c.kind != PreviewKind::MailPage && c.kind != PreviewKind::None) {
        QTreeWidget* list = viewer->PropList();
        if (list->topLevelItemCount() > 0) list->scrollToItem(list->topLevelItem(list->topLevelItemCount() - 1));
    }
    viewer->update();
}

// --- attachments ------------------------------------------------------------------

bool CItemPreview::StartAttachment(FrameAccess& frame, int ordinal, const std::string& savePath) {
    if (!m_shown) return false;
    PstClass* reader = m_host.Reader();
    if (!reader) return false;
    if (!frame.Busy().BeginOperation()) {
        frame.MessageBox(kBusyContinue);
        return false;
    }
    FrameAccess* f = &frame;
    const Target target = *m_shown;
    const CString tempPath = m_host.ScanSettings().TempPath();
    m_worker.Start([this, f, reader, target, ordinal, tempPath, savePath] {
        ExtractAttachmentThread(*f, *reader, target, ordinal, tempPath, savePath);
    });
    return true;
}

void CItemPreview::SaveAttachment(FrameAccess& frame, int ordinal) {
    if (frame.IsOperationActive()) {
        frame.MessageBox(kBusyContinue);
        return;
    }
    if (!m_shown || !m_chooseFile) return;
    FileChoice choice;
    choice.save = true;
    choice.filter = QStringLiteral("All Files (*)");
    for (const PreviewAttachment& a : m_shownAttachments) {
        if (static_cast<int>(a.ordinal) != ordinal) continue;
        choice.fileName = ToQString(tempfolder::MakeValidFileName(a.name));
        // An attached item is written as a file of its type's form (a mail,
        // a contact card, a calendar): its name says which, or the desktop
        // would not know what to open it with.
        if (a.embedded) {
            const QString extension = QString::fromStdString(a.itemExtension.empty() ? ".eml" : a.itemExtension);
            if (!choice.fileName.endsWith(extension, Qt::CaseInsensitive)) choice.fileName += extension;
            choice.filter = AttachedItemFilter(extension) + QStringLiteral(";;All Files (*)");
            choice.defaultSuffix = extension.mid(1);
        }
    }
    const QString path = m_chooseFile(frame, choice);
    if (path.isEmpty()) return;
    StartAttachment(frame, ordinal, path.toStdString());
}

void CItemPreview::OpenAttachment(FrameAccess& frame, int ordinal) {
    if (frame.IsOperationActive()) {
        frame.MessageBox(kBusyContinue);
        return;
    }
    StartAttachment(frame, ordinal, {});
}

void CItemPreview::ExtractAttachmentThread(FrameAccess& frame, PstClass& reader, Target target, int ordinal,
                                           CString tempPath, std::string savePath) {
    std::unique_ptr<ItemRecord> item = Load(reader, target);
    WriteResult written;
    if (!item || ordinal < 1 || static_cast<std::size_t>(ordinal) > item->attachments.size() ||
        !item->attachments[static_cast<std::size_t>(ordinal) - 1]) {
        written.reason = "the item or its attachment cannot be read";
    } else {
        // Written under a name of its own inside a new folder of the
        // temporary folder first: a name taken from the store never meets an
        // existing file.
        const std::string folder = NewPrivateFolder(tempPath, "Att");
        const AttachmentRecord& a = *item->attachments[static_cast<std::size_t>(ordinal) - 1];
        CString name = a.PidTagAttachLongFilename ? *a.PidTagAttachLongFilename
                                                  : a.PidTagAttachFilename.value_or(CString());
        if (name.empty()) name = u"attachment";
        if (folder.empty()) {
            written.reason = "the temporary folder cannot be used";
        } else if (!savePath.empty() && IsStoreFile(reader, savePath)) {
            written.reason = "the store itself cannot be replaced";
        } else {
            written = ExtractAttachment(reader, *item, static_cast<std::size_t>(ordinal),
                                        folder + platform::Utf16ToUtf8(tempfolder::MakeValidFileName(name)));
        }
    }
    reader.FreeItemRecord(std::move(item));

    // To the file the user chose (its dialog asked before replacing one).
    if (written.ok() && !savePath.empty()) {
        std::error_code ec;
        std::filesystem::rename(written.path, savePath, ec);
        if (ec) {
            ec.clear();
            std::filesystem::copy_file(written.path, savePath, std::filesystem::copy_options::overwrite_existing, ec);
            std::error_code ignored;
            std::filesystem::remove(written.path, ignored);
        }
        if (ec) {
            written.reason = ec.message();
            written.path.clear();
        } else {
            written.path = savePath;
        }
    }

    frame.RunOnUiThread([&] {
        if (written.ok() && !savePath.empty()) {
            frame.LogLine(platform::Utf8ToUtf16("Attachment saved: " + written.path));
        } else if (written.ok()) {
            if (frame.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(written.path)))) {
                frame.LogLine(platform::Utf8ToUtf16("Attachment opened: " + written.path));
            } else {
                // The copy is in the temporary folder, which the next preview
                // empties: the user is told where it is and how to keep it.
                const CString text = platform::Utf8ToUtf16(
                    "The attachment could not be opened: no program is set to open this kind of file. It is at: " +
                    written.path + " until the next item is shown; use Save As to keep it.");
                frame.LogLine(text);
                frame.MessageBox(text);
            }
        } else {
            frame.LogLine(platform::Utf8ToUtf16("Attachment not written: " + written.reason));
        }
        frame.OperationFinished();
    });
}

#pragma once
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/ustring.h"
#include "store/messaging/rtf_reader.h"
#include "ui/controls/preview_browser.h"

// The "File Viewer" tab: a header band of five texts, the attachment list
// with icons by file name, a line of notes, the web view, the RTF view, the
// text view and the Name/Value list. The item preview fills it; this class
// only shows.
//
// The RTF view, the text view and the list lie in one splitter: the RTF
// view on the left, 490 pixels wide while the area allows, the text view or
// the list on the right; the user drags the handle between them.
//
// The notes, the header band and the attachment list lie in a strip of
// their own above the body area, the notes first: what the preview cannot
// show and why is what a user must not miss. In a low viewer the body keeps
// half of the viewer's height, less what the notes need to show whole, and
// never less than a list's header and one row; the strip scrolls for the
// rest. A note wraps to the strip's width, so it is readable whole at any
// width. Each preview starts with the strip at its top.
class CQuarvStaticViewer : public QWidget {
    Q_OBJECT
public:
    // The browser is made by the caller (the program: the hardened web view).
    explicit CQuarvStaticViewer(std::unique_ptr<PreviewBrowser> browser, QWidget* parent = nullptr);

    ~CQuarvStaticViewer() override;

    void NavigateTo(const CString& url);
    void NavigateTo(const QUrl& url);
    // Shows or hides the browser, and the edit, RTF view and Name/Value list.
    void ShowPanes(int browserShow, int othersShow);
    // Empties everything but the browser: header texts, both lists, the RTF
    // and text views; hides the RTF view, the text view and the list, so the
    // browser's (blank) page is what shows; lays the children out for a
    // preview (the start page's layout ends).
    void ClearPreview();

    // Which panes a preview shows in the body area (below the header band,
    // the attachment list and the notes). What is chosen is on top there: a
    // pane that is only "visible" under another one shows the user nothing.
    enum class Body {
        Page,         // the web view
        Rich,         // the RTF view over the whole area
        Text,         // the text view over the whole area
        List,         // the Name/Value list over the whole area
        RichAndText,  // the RTF view on the left, the text view on the right
        RichAndList,  // the RTF view (the item's notes) on the left, the list on the right
    };
    void ShowBody(Body body);
    Body ShownBody() const { return m_body; }
    // The area the preview's panes share, in the viewer's coordinates.
    QRect BodyArea() const;
    // What the preview cannot show and why, one line each above the body
    // area (which moves down by their height); none: no line.
    void SetNotes(const std::vector<CString>& notes);
    QStringList Notes() const;
    // The lowest body a preview is given, whatever its notes: a list's
    // header and one row. The viewer's minimum height is that, a line of the
    // strip above it and the frame: its pane is never made lower.
    int MinBodyHeight() const;
    // The splitter that holds the RTF view, the text view and the list.
    QSplitter* Panes() const { return m_panes; }

    void SetHeader(const CString& subject, const CString& from, const CString& to,
                   const CString& attachLabel, const CString& date);
    // `ordinal`: the attachment's place in its item (1 for the first), which
    // the attachment signals below carry.
    void AddAttachment(const CString& fileName, int ordinal = 0);
    void AddProperty(const CString& name, const CString& value);
    // An RTF body: formatted in the RTF view, or, when it wraps HTML, that
    // HTML in the web view. Only fills; ShowBody picks what is on top.
    void ShowRtf(const std::string& rtf, unsigned codePage = 0);
    void ShowRtf(const RtfDocument& doc);
    void ShowText(const CString& text);

    QListWidget* AttachList() const { return m_attachList; }
    QTreeWidget* PropList() const { return m_propList; }
    QTextEdit* RichEdit() const { return m_richEdit; }
    QPlainTextEdit* Edit() const { return m_edit; }
    // The notes' box at the top of the strip, and one label per note.
    QWidget* NoteBox() const { return m_noteBox; }
    const std::vector<QLabel*>& NoteLabels() const { return m_noteLabels; }
    // The scrolling strip of the header band, the attachment list and the
    // notes.
    QScrollArea* HeaderStrip() const { return m_band; }
    PreviewBrowser* Browser() const { return m_browser.get(); }
    bool StartPageShown() const { return m_bStartPage; }
    QStringList HeaderTexts() const;
    // The header band's lines as they are drawn in a viewer `cx` wide: each
    // text as it fits its room (cut with an ellipsis where it must), its
    // font and where it lies (the viewer's coordinates, the strip unscrolled
    // and without notes). No two overlap: the date moves left of its place
    // for a long date and never runs over the sender.
    struct HeaderLine {
        QFont font;
        QRect bounds;
        QString text;
    };
    std::vector<HeaderLine> HeaderLines(int cx) const;

signals:
    // A double-click on an attachment name, or "Save As..." of its menu.
    void attachmentSaveRequested(int ordinal);
    // "Open" of an attachment name's menu.
    void attachmentOpenRequested(int ordinal);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout(int cx, int cy);
    int BodyTop() const { return m_bodyTop; }
    // The header band's texts and frame, drawn into the strip, whose content
    // is `cx` minus the viewer's frame wide.
    void PaintHeader(QPainter& p, int cx);

    CString m_strSubject, m_strFrom, m_strTo, m_strAttachLabel, m_strDate;
    QFont m_boldFont, m_normalFont, m_largeFont;
    QRect m_rectHeader;
    QListWidget* m_attachList;
    QTreeWidget* m_propList;
    std::unique_ptr<PreviewBrowser> m_browser;
    bool m_bStartPage = false;
    Body m_body = Body::Page;
    QTextEdit* m_richEdit;
    QPlainTextEdit* m_edit;
    QSplitter* m_panes;
    // The height the notes take at the top of the strip's content, for a
    // content `width` wide (0 without notes).
    int NotesHeight(int width) const;

    int m_notesHeight = 0;  // NotesHeight at the strip's present width
    QWidget* m_noteBox;
    std::vector<QLabel*> m_noteLabels;
    QScrollArea* m_band;
    QWidget* m_bandContent;
    int m_bodyTop = 0;
    // Set once the user dragged the splitter's handle: from then on the
    // splitter keeps the user's widths.
    bool m_splitDragged = false;
};

// An icon for a file name, by its extension; the file need not exist.
QIcon FileIconForName(const QString& fileName);

#include "ui/controls/static_viewer.h"

#include <QFileIconProvider>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <functional>

namespace {

// The body area begins below the header band and the attachment list.
constexpr int kBodyTop = 125;
// The viewer's frame: the header strip and the panes lie inside it.
constexpr int kFrame = 7;
// The RTF view's width when two panes show (from x = 10 to 500), while the
// pane beside it keeps at least kMinSideWidth.
constexpr int kRichWidth = 490;
constexpr int kMinSideWidth = 150;
// The notes' margin in the strip, and the room between two notes.
constexpr int kNoteMargin = 2;
constexpr int kNoteGap = 2;
// A note's own margin around its text.
constexpr int kNoteTextMargin = 2;

// The header strip's content: what it draws is the viewer's to say.
class HeaderBand : public QWidget {
public:
    explicit HeaderBand(std::function<void(QPainter&, int)> paint) : m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Drawn in the viewer's coordinates, the strip's own origin being
        // the inside corner of the viewer's frame; the caller moves it below
        // the notes.
        m_paint(p, width() + 2 * kFrame);
    }

private:
    std::function<void(QPainter&, int)> m_paint;
};

}  // namespace

#include "store/messaging/rtf_reader.h"
#include "ui/qt_strings.h"

QIcon FileIconForName(const QString& fileName) {
    static QMimeDatabase mimes;
    QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

CQuarvStaticViewer::CQuarvStaticViewer(std::unique_ptr<PreviewBrowser> browser, QWidget* parent)
    : QWidget(parent), m_browser(std::move(browser)) {
    QFont base = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_normalFont = base;
    m_normalFont.setWeight(QFont::Normal);
    m_boldFont = base;
    m_boldFont.setWeight(QFont::Bold);
    m_largeFont = base;
    m_largeFont.setPointSize(12);

    m_band = new QScrollArea(this);
    m_band->setObjectName(QStringLiteral("headerStrip"));
    m_band->setFrameShape(QFrame::NoFrame);
    m_band->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_band->setWidgetResizable(false);
    m_bandContent = new HeaderBand([this](QPainter& p, int cx) {
        p.translate(-kFrame, m_notesHeight - kFrame);
        PaintHeader(p, cx);
    });
    m_bandContent->setAutoFillBackground(true);
    m_bandContent->setBackgroundRole(QPalette::Base);
    m_band->setWidget(m_bandContent);
    m_band->hide();

    m_attachList = new QListWidget(m_bandContent);
    m_attachList->setObjectName(QStringLiteral("attachList"));
    m_attachList->setViewMode(QListView::ListMode);
    m_attachList->setFlow(QListView::LeftToRight);
    m_attachList->setWrapping(true);
    m_attachList->setIconSize(QSize(16, 16));
    m_attachList->setContextMenuPolicy(Qt::CustomContextMenu);
    auto ordinalOf = [](const QListWidgetItem* item) { return item ? item->data(Qt::UserRole).toInt() : 0; };
    connect(m_attachList, &QListWidget::itemDoubleClicked, this, [this, ordinalOf](QListWidgetItem* item) {
        if (const int ordinal = ordinalOf(item)) emit attachmentSaveRequested(ordinal);
    });
    connect(m_attachList, &QWidget::customContextMenuRequested, this, [this, ordinalOf](const QPoint& at) {
        const int ordinal = ordinalOf(m_attachList->itemAt(at));
        if (!ordinal) return;
        QMenu menu(this);
        QAction* open = menu.addAction(QStringLiteral("Open"));
        QAction* save = menu.addAction(QStringLiteral("Save As..."));
        QAction* chosen = menu.exec(m_attachList->viewport()->mapToGlobal(at));
        if (chosen == open) emit attachmentOpenRequested(ordinal);
        else if (chosen == save) emit attachmentSaveRequested(ordinal);
    });

    // The panes that share the body area, left to right: the RTF view, then
    // the text view or the list (one of them at a time).
    m_panes = new QSplitter(Qt::Horizontal, this);
    m_panes->setObjectName(QStringLiteral("panes"));
    m_panes->setChildrenCollapsible(false);

    m_richEdit = new QTextEdit(m_panes);
    m_richEdit->setObjectName(QStringLiteral("richEdit"));
    m_richEdit->setReadOnly(true);
    m_richEdit->setAcceptRichText(false);
    m_richEdit->hide();

    m_edit = new QPlainTextEdit(m_panes);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->hide();

    m_propList = new QTreeWidget(m_panes);
    m_propList->setObjectName(QStringLiteral("propList"));
    m_propList->setColumnCount(2);
    m_propList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    m_propList->setRootIsDecorated(false);
    m_propList->header()->resizeSection(0, 200);
    m_propList->header()->resizeSection(1, 200);
    m_propList->hide();

    m_panes->addWidget(m_richEdit);
    m_panes->addWidget(m_edit);
    m_panes->addWidget(m_propList);
    // A wider viewer widens the right pane; the RTF view keeps its width.
    m_panes->setStretchFactor(0, 0);
    m_panes->setStretchFactor(1, 1);
    m_panes->setStretchFactor(2, 1);
    m_panes->hide();
    connect(m_panes, &QSplitter::splitterMoved, this, [this] { m_splitDragged = true; });

    m_attachList->hide();  // shown with its first name

    m_noteBox = new QWidget(m_bandContent);
    m_noteBox->setObjectName(QStringLiteral("previewNote"));
    m_noteBox->hide();

    // Room for the body's floor and a line of notes above it, inside the frame.
    const int noteLine = fontMetrics().height() + 2 * kNoteTextMargin + 2 * kNoteMargin;
    setMinimumHeight(kFrame + noteLine + MinBodyHeight() + 10);

    if (m_browser) {
        m_browser->Widget()->setParent(this);
        m_browser->Widget()->show();
        m_browser->Navigate(StartPageUrl());
    }
    m_bStartPage = true;
    m_bodyTop = kBodyTop;
}

CQuarvStaticViewer::~CQuarvStaticViewer() {
    // The browser's widget is our child; let the unique_ptr own it alone.
    if (m_browser) m_browser->Widget()->setParent(nullptr);
}

void CQuarvStaticViewer::NavigateTo(const CString& url) {
    QString s = ToQString(url);
    NavigateTo(s.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(s) : QUrl(s));
}

void CQuarvStaticViewer::NavigateTo(const QUrl& url) {
    if (m_browser) m_browser->Navigate(url);
    update();
}

void CQuarvStaticViewer::ShowPanes(int browserShow, int othersShow) {
    if (m_browser) m_browser->Widget()->setVisible(browserShow != 0);
    m_panes->setVisible(othersShow != 0);
    m_edit->setVisible(othersShow != 0);
    m_richEdit->setVisible(othersShow != 0);
    m_propList->setVisible(othersShow != 0);
}

void CQuarvStaticViewer::ShowBody(Body body) {
    m_body = body;
    // The web view and the panes share one area: whatever is not chosen is
    // hidden rather than left under the chosen one, so the user sees exactly
    // what was chosen.
    const bool page = body == Body::Page;
    const bool rich = body == Body::Rich || body == Body::RichAndText || body == Body::RichAndList;
    const bool text = body == Body::Text || body == Body::RichAndText;
    const bool list = body == Body::List || body == Body::RichAndList;
    if (m_browser) m_browser->Widget()->setVisible(page);
    m_richEdit->setVisible(rich);
    m_edit->setVisible(text);
    m_propList->setVisible(list);
    m_panes->setVisible(!page);
    Layout(width(), height());
    if (page && m_browser) m_browser->Widget()->raise();
    if (!page) m_panes->raise();
    update();
}

QRect CQuarvStaticViewer::BodyArea() const {
    return QRect(QPoint(10, BodyTop()), QPoint(width() - 10 - 1, height() - 10 - 1));
}

void CQuarvStaticViewer::SetNotes(const std::vector<CString>& notes) {
    for (QLabel* label : m_noteLabels) delete label;
    m_noteLabels.clear();
    for (const CString& n : notes) {
        auto* label = new QLabel(m_noteBox);
        label->setTextFormat(Qt::PlainText);  // notes may quote texts of the store
        label->setText(ToQString(n));
        label->setToolTip(label->text());
        label->setAutoFillBackground(true);
        label->setBackgroundRole(QPalette::ToolTipBase);
        label->setForegroundRole(QPalette::ToolTipText);
        label->setMargin(kNoteTextMargin);
        label->setWordWrap(true);
        label->show();
        m_noteLabels.push_back(label);
    }
    m_noteBox->setVisible(!m_noteLabels.empty());
    Layout(width(), height());
    m_band->verticalScrollBar()->setValue(0);
}

QStringList CQuarvStaticViewer::Notes() const {
    QStringList out;
    for (const QLabel* label : m_noteLabels) out << label->text();
    return out;
}

int CQuarvStaticViewer::NotesHeight(int width) const {
    if (m_noteLabels.empty()) return 0;
    int h = kNoteMargin;
    for (const QLabel* label : m_noteLabels) h += label->heightForWidth(std::max(1, width - 2 * kNoteMargin)) + kNoteGap;
    return h - kNoteGap + kNoteMargin;
}

int CQuarvStaticViewer::MinBodyHeight() const {
    // The list's header and one row inside its frame; the row as high as
    // the list's style makes a row of text (what its items ask for).
    QStyleOptionViewItem row;
    row.initFrom(m_propList);
    row.font = m_propList->font();
    row.features = QStyleOptionViewItem::HasDisplay;
    row.text = QStringLiteral("Ag");
    const int rowHeight =
        std::max(m_propList->fontMetrics().height(),
                 m_propList->style()->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), m_propList).height());
    return m_propList->header()->sizeHint().height() + rowHeight + 2 * m_propList->frameWidth();
}

void CQuarvStaticViewer::ClearPreview() {
    m_bStartPage = false;
    m_strSubject.clear();
    m_strFrom.clear();
    m_strTo.clear();
    m_strAttachLabel.clear();
    m_strDate.clear();
    m_attachList->clear();
    m_propList->clear();
    // Also the RTF view: a cleared preview must not keep the last item's body.
    m_richEdit->clear();
    m_edit->clear();
    m_body = Body::Page;
    m_propList->hide();
    m_richEdit->hide();
    m_edit->hide();
    m_panes->hide();
    for (QLabel* label : m_noteLabels) delete label;
    m_noteLabels.clear();
    m_noteBox->hide();
    m_attachList->hide();
    if (m_browser) m_browser->Widget()->show();
    // The start page's full-size browser gives way to the preview's layout
    // now, not at the next resize: the first preview's header band and
    // attachment list must show.
    Layout(width(), height());
    // Each preview is read from its top: its notes and its subject.
    m_band->verticalScrollBar()->setValue(0);
    update();
}

void CQuarvStaticViewer::SetHeader(const CString& subject, const CString& from, const CString& to,
                                   const CString& attachLabel, const CString& date) {
    m_strSubject = subject;
    m_strFrom = from;
    m_strTo = to;
    m_strAttachLabel = attachLabel;
    m_strDate = date;
    m_bandContent->update();
    update();
}

QStringList CQuarvStaticViewer::HeaderTexts() const {
    return {ToQString(m_strSubject), ToQString(m_strFrom), ToQString(m_strTo), ToQString(m_strAttachLabel),
            ToQString(m_strDate)};
}

void CQuarvStaticViewer::AddAttachment(const CString& fileName, int ordinal) {
    QString name = ToQString(fileName);
    auto* item = new QListWidgetItem(FileIconForName(name), name);
    item->setData(Qt::UserRole, ordinal);
    m_attachList->addItem(item);
    // An empty list is not shown: it would be a blank box over the header.
    if (m_attachList->isHidden()) {
        m_attachList->show();
        Layout(width(), height());
    }
}

void CQuarvStaticViewer::AddProperty(const CString& name, const CString& value) {
    m_propList->addTopLevelItem(new QTreeWidgetItem({ToQString(name), ToQString(value)}));
}

void CQuarvStaticViewer::ShowRtf(const std::string& rtf, unsigned codePage) { ShowRtf(ReadRtf(rtf, codePage)); }

void CQuarvStaticViewer::ShowRtf(const RtfDocument& doc) {
    if (doc.isHtml) {
        if (m_browser) m_browser->ShowHtml(ToQString(doc.text), {});
        return;
    }
    // The reader's HTML holds only the formatting it wrote itself, every
    // text escaped: nothing in it names a resource to load.
    m_richEdit->setHtml(ToQString(doc.html));
}

void CQuarvStaticViewer::ShowText(const CString& text) { m_edit->setPlainText(ToQString(text)); }

void CQuarvStaticViewer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout(e->size().width(), e->size().height());
}

void CQuarvStaticViewer::Layout(int cx, int cy) {
    auto rect = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };
    if (m_bStartPage) {
        m_band->hide();
        m_bodyTop = kBodyTop;
        if (m_browser) m_browser->Widget()->setGeometry(rect(10, 10, cx - 10, cy - 10));
        m_panes->setGeometry(rect(10, kBodyTop, cx - 10, cy - 10));
        return;
    }
    // The strip's content in its own coordinates: the viewer's, less its
    // frame, the notes at its top and the header band below them. The notes
    // wrap to the width there is, so they are never cut.
    auto contentHeight = [&](int width) { return NotesHeight(width) + kBodyTop - kFrame; };
    const int stripWidth = std::max(1, cx - 2 * kFrame);
    int height = contentHeight(stripWidth);
    // The body keeps half of the viewer's height; notes take from that half
    // what they need to show whole, but never the body's floor: a list's
    // header and a row. The strip gets the rest and scrolls when its content
    // (a long note, the header band) is taller. The viewer is never lower
    // than the floor and a line of the strip (its minimum height).
    const int floorTop = cy - 10 - MinBodyHeight();
    const int naturalTop = kFrame + height;
    const int keptTop = std::min(cy - 10 - (cy + 1) / 2, floorTop);
    const int notesTop = m_noteLabels.empty() ? 0 : std::min(kFrame + NotesHeight(stripWidth), floorTop);
    const int top = std::max(kFrame + 1, std::min(naturalTop, std::max(keptTop, notesTop)));
    int width = stripWidth;
    if (height > top - kFrame) {
        width = std::max(1, stripWidth - m_band->verticalScrollBar()->sizeHint().width());
        height = contentHeight(width);
    }
    m_bodyTop = top;
    m_notesHeight = NotesHeight(width);
    m_band->setGeometry(rect(kFrame, kFrame, cx - kFrame, top));
    m_bandContent->resize(width, height);
    m_band->show();
    const int listRight = width - 3;
    const int bandTop = m_notesHeight - kFrame;  // the band's y = 0 in the viewer's coordinates
    m_attachList->setGeometry(
        rect(120 - kFrame, bandTop + 75, std::max(120 - kFrame + 1, listRight), bandTop + 115));
    if (!m_noteLabels.empty()) {
        m_noteBox->setGeometry(QRect(0, 0, width, m_notesHeight));
        int y = kNoteMargin;
        for (QLabel* label : m_noteLabels) {
            const int h = label->heightForWidth(std::max(1, width - 2 * kNoteMargin));
            label->setGeometry(QRect(kNoteMargin, y, std::max(1, width - 2 * kNoteMargin), h));
            y += h + kNoteGap;
        }
    }
    if (m_browser) m_browser->Widget()->setGeometry(rect(10, top, cx - 10, cy - 20));
    m_panes->setGeometry(rect(10, top, cx - 10, cy - 10));
    if (!m_splitDragged) {
        // The RTF view from x = 10 to 500, the other pane from there to the
        // right edge; in a narrow viewer the two halves.
        const int room = std::max(0, cx - 20 - m_panes->handleWidth());
        const int left = room - kRichWidth >= kMinSideWidth ? kRichWidth : room / 2;
        m_panes->setSizes({left, room - left, room - left});
    }
    m_bandContent->update();
}

void CQuarvStaticViewer::PaintHeader(QPainter& p, int cx) {
    m_rectHeader = QRect(QPoint(6, 6), QPoint(cx - 1 - 6, 115));
    p.fillRect(m_rectHeader, palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(m_rectHeader.topLeft(), m_rectHeader.topRight());
    p.drawLine(m_rectHeader.topLeft(), m_rectHeader.bottomLeft());
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(m_rectHeader.bottomLeft(), m_rectHeader.bottomRight());
    p.drawLine(m_rectHeader.topRight(), m_rectHeader.bottomRight());

    if (m_rectHeader.width() > 120) {
        p.save();
        p.setClipRect(m_rectHeader.adjusted(0, 0, -120, 0));
        p.setPen(palette().color(QPalette::Text));
        for (const HeaderLine& line : HeaderLines(cx)) {
            p.setFont(line.font);
            // drawText with a point draws plain text: nothing in it is markup.
            p.drawText(QPoint(line.bounds.left(), line.bounds.top() + QFontMetrics(line.font).ascent()), line.text);
        }
        p.restore();
    }
}

void CQuarvStaticViewer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = rect();
    p.fillRect(client, palette().color(QPalette::Base));

    // A 6-pixel frame shading from one grey-blue to another, a black line inside.
    const QColor outer(138, 146, 166), inner(106, 112, 128);
    for (int i = 0; i < 6; ++i) {
        QColor c = QColor::fromRgbF(outer.redF() + (inner.redF() - outer.redF()) * i / 5.0,
                                    outer.greenF() + (inner.greenF() - outer.greenF()) * i / 5.0,
                                    outer.blueF() + (inner.blueF() - outer.blueF()) * i / 5.0);
        p.setPen(c);
        p.setBrush(Qt::NoBrush);
        p.drawRect(client.adjusted(i, i, -i - 1, -i - 1));
    }
    p.setPen(Qt::black);
    p.drawRect(client.adjusted(6, 6, -7, -7));
}

std::vector<CQuarvStaticViewer::HeaderLine> CQuarvStaticViewer::HeaderLines(int cx) const {
    const QRect band(QPoint(6, 6), QPoint(cx - 1 - 6, 115));
    std::vector<HeaderLine> lines;
    if (band.width() <= 120) return lines;
    const QRect clip = band.adjusted(0, 0, -120, 0);
    // A line beside the date stops short of it (a long directory name as
    // the sender would run under the date), ending in an ellipsis. The date
    // keeps its place 150 pixels from the right while it fits there; a
    // longer one, or a narrow band, moves it left, never over the first
    // characters of the sender: then the date is cut instead.
    constexpr int kMinSender = 60;
    const int dateWidth = QFontMetrics(m_normalFont).horizontalAdvance(ToQString(m_strDate));
    const int dateX = std::max(9 + kMinSender + 10, clip.width() - std::max(150, dateWidth));
    // `room`: the width the line may take, else as far as the clip goes.
    auto add = [&](const QFont& font, int x, int y, const CString& text, int room = -1) {
        const QFontMetrics metrics(font);
        QString line = ToQString(text);
        line = metrics.elidedText(line, Qt::ElideRight, std::max(0, room >= 0 ? room : clip.width() - x));
        lines.push_back({font, QRect(clip.left() + x, clip.top() + y, metrics.horizontalAdvance(line), metrics.height()),
                         line});
    };
    add(m_boldFont, 9, 4, m_strSubject);
    add(m_boldFont, 9, 23, m_strFrom, dateX - 9 - 10);
    add(m_normalFont, 10, 45, m_strTo, dateX - 10 - 10);
    add(m_normalFont, 10, 72, m_strAttachLabel);
    add(m_normalFont, dateX, 30, m_strDate, clip.width() - dateX);
    return lines;
}

/*
 * Builds the ribbon: one tab page whose horizontal row holds group-box panels of tool buttons,
 * kept in front of a trailing stretch. AddPanel must come before AddButton, since a button is laid
 * into its panel's layout and recorded by command id in m_buttons, where Button looks it up.
 * CreateRibbon fills the page from a fixed table and turns each button's click into commandClicked
 * with that button's id.
 */
#include "ui/ribbon_bar.h"

#include <QGroupBox>
#include <QHBoxLayout>

#include <vector>

#include "ui/icons.h"

CRibbonBarCls::CRibbonBarCls(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("ribbon"));
    m_page = new QWidget;
    auto* row = new QHBoxLayout(m_page);
    row->setContentsMargins(4, 2, 4, 2);
    // The stretch stays last: AddPanel inserts each panel before it, so the panels pack to the
    // left.
    row->addStretch(1);
    addTab(m_page, QStringLiteral("Quarvel OST Recovery"));

    // The application button.
    m_mainButton = new QToolButton(this);
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    m_mainButton->setIcon(icons::AppIcon());
    m_mainButton->setIconSize(QSize(32, 32));
    m_mainButton->setFixedSize(42, 42);
    m_mainButton->setAutoRaise(true);
    m_mainButton->setToolTip(QStringLiteral("Quarvel OST Recovery"));
    setCornerWidget(m_mainButton, Qt::TopLeftCorner);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QWidget* CRibbonBarCls::AddPanel(const QString& title, const QIcon& icon) {
    auto* panel = new QGroupBox(title);
    // The icon is kept only as a dynamic property; the group box itself does not draw it.
    panel->setProperty("panelIcon", icon);
    panel->setAlignment(Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(4, 2, 4, 2);
    buttons->setSpacing(2);
    auto* row = static_cast<QHBoxLayout*>(m_page->layout());
    // With panels A and B added the row is A, B, stretch, so a third panel goes in at count() - 1
    // = 2, just before the stretch.
    row->insertWidget(row->count() - 1, panel);
    return panel;
}

QToolButton* CRibbonBarCls::AddButton(QWidget* panel, int id, const QString& text, int image,
                                      const QString& tooltip) {
    auto* b = new QToolButton(panel);
    b->setObjectName(QStringLiteral("command%1").arg(id));
    b->setProperty("commandId", id);
    b->setProperty("imageIndex", image);
    b->setText(text);
    b->setIcon(icons::RibbonImage(image));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(52);
    b->setToolTip(tooltip);
    panel->layout()->addWidget(b);
    // A second button with the same id replaces the first in the map, while both stay in the
    // panel.
    m_buttons[id] = b;
    return b;
}

QToolButton* CRibbonBarCls::Button(int id) const {
    auto it = m_buttons.find(id);
    // Null for an id that no AddButton call registered.
    return it == m_buttons.end() ? nullptr : it->second;
}

QStringList CRibbonBarCls::PanelTitles() const {
    QStringList titles;
    // Direct children only, in the order the panels joined the page, so the titles follow the
    // panels from left to right.
    for (auto* box : m_page->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) titles << box->title();
    return titles;
}

CRibbonBarCls* CRibbonBarCls::CreateRibbon() {
    auto* ribbon = new CRibbonBarCls;
    struct Button {
        int id;
        const char* text;
        int image;
        const char* tooltip;
    };
    struct Panel {
        const char* title;
        int icon;
        std::vector<Button> buttons;
    } panels[] = {
        {"Quarvel OST Recovery", 1,
         {{ID_START_RECOVERY, "Open", 0, "Select OST file to recover."},
          {ID_STOP_PROCESS, "Stop", 1, "Stop the process."},
          {ID_SAVE_ITEMS, "Save", 2, "Select folders to save data."},
          {ID_SEARCH_MESSAGES, "Search", 3, "Search messages."},
          {ID_EXPORT_HTML, "Export", 4, "Save list data to HTML file.."},
          {ID_SAVE_LOG, "Log", 5, "Save log file for the recovery process."}}},
        {"Recovery Snapshots", 2,
         {{ID_LOAD_SNAPSHOT, "Load", 6, "Load OST Recovery Snapshot."},
          {ID_SAVE_SNAPSHOT, "Save", 7, "Save OST Recovery Snapshot."}}},
        {"About OST Recovery", 1,
         {{ID_HELP_OST, "Help", 8, "Help for OST Recovery."}, {ID_ABOUT_OST, "About", 9, "About OST Recovery."}}},
    };
    for (const auto& p : panels) {
        QWidget* panel = ribbon->AddPanel(QString::fromUtf8(p.title), icons::PanelImage(p.icon));
        for (const auto& b : p.buttons) {
            QToolButton* button =
                ribbon->AddButton(panel, b.id, QString::fromUtf8(b.text), b.image, QString::fromUtf8(b.tooltip));
            // The id is copied so that each lambda emits its own button's command.
            const int id = b.id;
            // With the ribbon as context object, the connection ends when the ribbon is destroyed.
            connect(button, &QToolButton::clicked, ribbon, [ribbon, id] { emit ribbon->commandClicked(id); });
        }
    }
    return ribbon;
}

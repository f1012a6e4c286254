#pragma once
#include <QTabWidget>
#include <QToolButton>

#include <map>

// Command ids of the ribbon.
enum : int {
    ID_START_RECOVERY = 313,
    ID_STOP_PROCESS = 314,
    ID_SAVE_ITEMS = 315,
    ID_SEARCH_MESSAGES = 316,
    ID_SAVE_LOG = 317,
    ID_LOAD_SNAPSHOT = 318,
    ID_SAVE_SNAPSHOT = 319,
    ID_HELP_OST = 322,
    ID_ABOUT_OST = 323,
    ID_EXPORT_HTML = 343,
};

// The ribbon: one page ("category") of three groups ("panels") of tool
// buttons, each with its command id, text, images and tooltip.
class CRibbonBarCls : public QTabWidget {
    Q_OBJECT
public:
    explicit CRibbonBarCls(QWidget* parent = nullptr);
    // The program's ribbon: the category "Quarvel OST Recovery" with its
    // three panels and ten commands. A click on a button emits commandClicked.
    static CRibbonBarCls* CreateRibbon();
    // Adds a panel to the category page.
    QWidget* AddPanel(const QString& title, const QIcon& icon);
    QToolButton* AddButton(QWidget* panel, int id, const QString& text, int image, const QString& tooltip);
    QToolButton* Button(int id) const;
    const std::map<int, QToolButton*>& Buttons() const { return m_buttons; }
    QToolButton* MainButton() const { return m_mainButton; }
    QString CategoryName() const { return tabText(0); }
    QStringList PanelTitles() const;

signals:
    void commandClicked(int id);

protected:
    void contextMenuEvent(QContextMenuEvent*) override {}

private:
    QWidget* m_page;
    QToolButton* m_mainButton;
    std::map<int, QToolButton*> m_buttons;
};

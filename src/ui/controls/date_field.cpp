#include "ui/controls/date_field.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd");

}  // namespace

CDateField::CDateField(const QDate& date, QWidget* parent) : QWidget(parent), m_date(date) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("dateText"));
    // Digits only; a typed "-" steps over the mask's own.
    m_edit->setInputMask(QStringLiteral("0000-00-00;_"));
    m_edit->setAlignment(Qt::AlignRight);
    m_edit->setText(m_date.toString(kFormat));
    m_edit->setToolTip(QStringLiteral("Year-month-day, e.g. 2024-03-01"));
    layout->addWidget(m_edit, 1);

    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("dateCalendar"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setToolTip(QStringLiteral("Pick the date in a calendar"));
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_popup = new QMenu(m_button);
    m_calendar = new QCalendarWidget(m_popup);
    auto* holder = new QWidgetAction(m_popup);
    holder->setDefaultWidget(m_calendar);
    m_popup->addAction(holder);
    m_button->setMenu(m_popup);
    layout->addWidget(m_button);

    connect(m_popup, &QMenu::aboutToShow, this, [this] { m_calendar->setSelectedDate(m_date); });
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate& picked) {
        m_popup->close();
        setDate(picked);
    });
    connect(m_edit, &QLineEdit::textEdited, this, [this] { TakeText(); });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        // Left with an incomplete date: the field shows the date it holds.
        if (QDate::fromString(m_edit->text(), kFormat) != m_date) m_edit->setText(m_date.toString(kFormat));
    });
    setFocusProxy(m_edit);
}

void CDateField::setDate(const QDate& date) {
    if (!date.isValid()) return;
    m_edit->setText(date.toString(kFormat));
    if (date == m_date) return;
    m_date = date;
    emit dateChanged(m_date);
}

void CDateField::TakeText() {
    const QDate typed = QDate::fromString(m_edit->text(), kFormat);
    if (!typed.isValid() || typed == m_date) return;
    m_date = typed;
    emit dateChanged(m_date);
}

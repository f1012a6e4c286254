#include "ui/controls/date_field.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QWidgetAction>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd");

}  // namespace

QDate CDateField::ParseDate(const QString& text) {
    static const QRegularExpression kDate(QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = kDate.match(text);
    if (!m.hasMatch()) return {};
    // QDate refuses a day the month does not have (30 February, 31 April).
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

CDateField::CDateField(const QDate& date, QWidget* parent) : QWidget(parent), m_date(date) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("dateText"));
    // Digits and "-" only, so a date is typed as freely as it is written:
    // the month and the day take one digit or two. Whether the text is a
    // date is told when it is used, never by dropping what was typed.
    m_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\s*\\d{0,4}(-\\d{0,2}(-\\d{0,2})?)?\\s*")), m_edit));
    m_edit->setAlignment(Qt::AlignRight);
    m_edit->setText(m_date.toString(kFormat));
    m_edit->setToolTip(QStringLiteral("Year-month-day, e.g. 2024-03-01 or 2024-3-1"));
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
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        TakeText();
        emit textTyped();
    });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        // Left with a date: written in full ("2011-06-01"). Left with no
        // date: kept as typed, for its user to refuse.
        if (const auto typed = TypedDate()) m_edit->setText(typed->toString(kFormat));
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

std::optional<QDate> CDateField::TypedDate() const {
    const QDate typed = ParseDate(m_edit->text());
    if (!typed.isValid()) return std::nullopt;
    return typed;
}

void CDateField::SelectText() {
    m_edit->setFocus(Qt::OtherFocusReason);
    m_edit->selectAll();
}

void CDateField::TakeText() {
    const QDate typed = ParseDate(m_edit->text());
    if (!typed.isValid() || typed == m_date) return;
    m_date = typed;
    emit dateChanged(m_date);
}

#pragma once
#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QMenu;
class QToolButton;

// A date field that takes a typed date as readily as a picked one: the text
// is year-month-day in digits ("2024-03-01"), typed straight through or over
// a selection (the separators are skipped), and a button beside it drops a
// calendar down. An incomplete or impossible text changes nothing and goes
// back to the last date when the field is left.
class CDateField : public QWidget {
    Q_OBJECT
public:
    explicit CDateField(const QDate& date, QWidget* parent = nullptr);

    QDate date() const { return m_date; }
    void setDate(const QDate& date);

    QLineEdit* Edit() const { return m_edit; }
    QToolButton* CalendarButton() const { return m_button; }

signals:
    // Every new date, typed, picked or set.
    void dateChanged(const QDate& date);

private:
    void TakeText();

    QDate m_date;
    QLineEdit* m_edit;
    QToolButton* m_button;
    QMenu* m_popup;
    QCalendarWidget* m_calendar;
};

#pragma once
#include <QDate>
#include <QWidget>

#include <optional>

class QCalendarWidget;
class QLineEdit;
class QMenu;
class QToolButton;

// A date field that takes a typed date as readily as a picked one: the text
// is year-month-day in digits, the month and the day with or without their
// leading zero ("2024-03-01", "2024-3-1"), and a button beside it drops a
// calendar down. A typed text that is no date ("2024-02-30", "2024-1") is
// kept as typed, never swapped silently for another date: the field says it
// holds no date (TypedDate), and its user refuses it with a message.
class CDateField : public QWidget {
    Q_OBJECT
public:
    explicit CDateField(const QDate& date, QWidget* parent = nullptr);

    // The last date the field held (typed, picked or set).
    QDate date() const { return m_date; }
    void setDate(const QDate& date);
    // The date the text says; none when the text is no date.
    std::optional<QDate> TypedDate() const;
    // Puts the focus in the field with its text selected, for a correction.
    void SelectText();

    QLineEdit* Edit() const { return m_edit; }
    QToolButton* CalendarButton() const { return m_button; }

    // A text of year, month and day, digits and "-" ("2011-6-1"), as a date;
    // invalid when it is none (no such day, a part missing, other signs).
    static QDate ParseDate(const QString& text);

signals:
    // Every new date, typed, picked or set.
    void dateChanged(const QDate& date);
    // The user typed into the field (a date or not).
    void textTyped();

private:
    void TakeText();

    QDate m_date;
    QLineEdit* m_edit;
    QToolButton* m_button;
    QMenu* m_popup;
    QCalendarWidget* m_calendar;
};

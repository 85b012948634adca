#pragma once

#include <QDateEdit>

// A date picker: a calendar date in the short date format, with a calendar
// that drops down. Only the date is kept.
class TDateTimePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget* parent = nullptr);
};

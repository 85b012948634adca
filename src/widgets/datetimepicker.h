#pragma once

#include <QDateEdit>

// A date picker: a calendar date in the short date format, with a calendar
// that drops down. Only the date is kept. A click selects the part of the
// date clicked, as Tab does, so that typed digits replace it.
class TDateTimePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

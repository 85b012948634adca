#include "datetimepicker.h"

#include "dateformat.h"

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateEdit(parent)
{
    setDisplayFormat(db::shortDateFormat());
    setCalendarPopup(true);
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
}

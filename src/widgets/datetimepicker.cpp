#include "datetimepicker.h"

#include "dateformat.h"

#include <QLineEdit>
#include <QMouseEvent>

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateEdit(parent)
{
    setDisplayFormat(db::shortDateFormat());
    setCalendarPopup(true);
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    lineEdit()->installEventFilter(this);
}

// A click leaves the cursor inside a part, where a typed digit makes no date
// and is refused; the part clicked is selected instead, unless the mouse
// selected something itself.
bool TDateTimePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const bool handled = QDateEdit::eventFilter(watched, event);
        if (!lineEdit()->hasSelectedText())
            setSelectedSection(currentSection());
        return handled;
    }
    return QDateEdit::eventFilter(watched, event);
}

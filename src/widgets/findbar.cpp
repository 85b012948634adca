/*
 * Searches the rows of a grid for typed text and moves the grid to the match. Typing, the buttons,
 * the shortcuts and Enter all end in search, which differs only in the row it starts from and the
 * direction. It takes the current record from the grid's dataset, lets db::RowFinder look through
 * the rows in the order shown, and passes the outcome to showFound and, on a match, to the grid.
 * The "not found" label lives inside the text box, outside any layout, so placeStatus positions it
 * by hand.
 */
#include "findbar.h"

#include "dataset.h"
#include "datasource.h"
#include "dbgrid.h"
#include "rowfinder.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Shared with the filter row, which tints its unreadable inputs with the same colour.
QColor notFoundTint()
{
    return {255, 214, 214};
}

namespace {

QAction* addKey(QWidget* window, const QKeySequence& key, const char* name)
{
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    // The key works only while the focus is in this window or its children, so bars in different
    // windows can use the same keys.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window->addAction(action);
    return action;
}

} // namespace

FindBar::FindBar(TDBGrid* grid, QWidget* window)
    : QWidget(window), grid(grid), edit(new QLineEdit(this)), status(new QLabel(edit)),
      next(new QPushButton(QStringLiteral("Найти далее"), this)),
      previous(new QPushButton(QStringLiteral("Найти ранее"), this))
{
    setObjectName(QStringLiteral("FindBar"));
    edit->setObjectName(QStringLiteral("FindText"));
    edit->setAccessibleName(QStringLiteral("Найти"));
    edit->setPlaceholderText(QStringLiteral("Найти"));
    edit->installEventFilter(this);
    // Kept before any tint is applied; showFound starts from this copy each time.
    plain = edit->palette();
    status->setObjectName(QStringLiteral("FindStatus"));
    status->setText(QStringLiteral("Не найдено"));
    // Clicks on the label go through to the text box beneath it.
    status->setAttribute(Qt::WA_TransparentForMouseEvents);
    status->hide();
    next->setObjectName(QStringLiteral("FindNext"));
    previous->setObjectName(QStringLiteral("FindPrevious"));
    for (QPushButton* b : {next, previous}) {
        // In a dialog an auto-default button could be pressed by Enter.
        b->setAutoDefault(false);
        // A click on a button leaves the focus in the text box, so typing can go on.
        b->setFocusPolicy(Qt::TabFocus);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(4);
    row->addWidget(edit, 1);
    row->addWidget(next);
    row->addWidget(previous);
    hide();

    // textEdited reports the user's typing only, not text set by code.
    connect(edit, &QLineEdit::textEdited, this, [this] { search(From::Current); });
    connect(next, &QPushButton::clicked, this, &FindBar::findNext);
    connect(previous, &QPushButton::clicked, this, &FindBar::findPrevious);
    connect(addKey(window, QKeySequence::Find, "FindAction"), &QAction::triggered, this, &FindBar::open);
    connect(addKey(window, QKeySequence(Qt::Key_F3), "FindNextAction"), &QAction::triggered, this,
            &FindBar::findNext);
    connect(addKey(window, QKeySequence(Qt::SHIFT | Qt::Key_F3), "FindPreviousAction"), &QAction::triggered,
            this, &FindBar::findPrevious);
}

void FindBar::open()
{
    show();
    edit->setFocus(Qt::ShortcutFocusReason);
    edit->selectAll();
}

void FindBar::close()
{
    hide();
    grid->setFocus(Qt::OtherFocusReason);
}

// With the bar hidden or the box empty it opens the bar first. A text left from before is then
// searched at once; an empty one makes search return early.
void FindBar::findNext()
{
    if (isHidden() || edit->text().isEmpty())
        open();
    search(From::Next);
}

void FindBar::findPrevious()
{
    if (isHidden() || edit->text().isEmpty())
        open();
    search(From::Previous);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
    }
    // The label does not move with the box's right edge by itself.
    if (watched == edit && event->type() == QEvent::Resize)
        placeStatus();
    return QWidget::eventFilter(watched, event);
}

// Keys the buttons do not use come up to the bar; those typed in the text box are caught earlier,
// in eventFilter.
void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

// Typing starts at the current row itself, so a longer text stays there as long as the row still
// matches. Next and Previous start one row further on or back, or they would find the same row
// again.
void FindBar::search(From from)
{
    const db::DataSource* source = grid->dataSource();
    const db::Dataset* rows = source ? source->dataSet() : nullptr;
    const db::RowFinder finder(edit->text());
    if (finder.isEmpty() || !rows || !rows->active()) {
        // With nothing to look for or no open dataset, an earlier "not found" mark is removed and
        // the grid stays put.
        showFound(true);
        return;
    }
    // In the order the grid shows the rows, from the row shown current.
    const int count = grid->shownCount();
    // A current record that the grid does not show gives a negative row; the search then starts
    // from the top.
    const int current = std::max(grid->rowOfRecord(rows->recNo()), 0);
    const std::optional<std::span<const int>> order = grid->shownRecords();
    // The start wraps round: with 5 rows, Previous from row 0 starts at (0 + 5 - 1) % 5 = 4, and
    // Next from row 4 at 0. The checks on count avoid dividing by zero when no row is shown.
    const db::RowFinder::Match match = from == From::Previous
        ? finder.find(*rows, count ? (current + count - 1) % count : 0, db::RowFinder::Direction::Backward, order)
        : finder.find(*rows, from == From::Next && count ? (current + 1) % count : current,
                      db::RowFinder::Direction::Forward, order);
    showFound(match.row >= 0);
    // A negative row means no match; the grid then keeps its current row.
    if (match.row >= 0)
        grid->goToRow(match.row, rows->fields()[std::size_t(match.field)].get());
}

// "Не найдено" inside the box at its right end, the box tinted; the typed
// text keeps clear of it.
void FindBar::showFound(bool found)
{
    missing = !found;
    QPalette p = plain;
    if (missing)
        p.setColor(QPalette::Base, notFoundTint());
    edit->setPalette(p);
    status->setVisible(missing);
    edit->setAccessibleDescription(missing ? status->text() : QString());
    // The margin is the label's width plus the 6 pixels placeStatus leaves at the right; it goes
    // back to 0 once something is found.
    edit->setTextMargins(0, 0, missing ? status->sizeHint().width() + 6 : 0, 0);
    placeStatus();
}

void FindBar::placeStatus()
{
    const QSize size = status->sizeHint();
    // In a box 300 wide a label of 70 starts at 300 - 70 - 6 = 224, centred vertically.
    status->setGeometry(edit->width() - size.width() - 6, (edit->height() - size.height()) / 2, size.width(),
                        size.height());
}

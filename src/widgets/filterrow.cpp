/*
 * Puts a line of text inputs into a grid header, under the titles, and reports what they hold by
 * column. GridHeader makes the room: it asks for a taller size and paints its sections in the
 * upper part only. FilterRow is a child of that header and follows its section changes and resizes
 * to keep the inputs in place. Typing starts a timer, whose end sends the texts out through
 * textsChanged; a listener can answer with markUnreadable. The inputs and their marks are parallel
 * arrays indexed by the model's column, refilled together in rebuild.
 */
#include "filterrow.h"

#include "findbar.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>

namespace {

// The pause in typing after which the rows follow.
constexpr int typingPauseMs = 150;

} // namespace

GridHeader::GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("GridHeader"));
}

QSize GridHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // With titles 24 high and a filter row of 22 the header asks for 46, and paintSection draws
    // the sections in the upper 24.
    size.rheight() += extra;
    return size;
}

int GridHeader::titleHeight() const
{
    // Asks the base class, since this class's own sizeHint already includes the filter row.
    return QHeaderView::sizeHint().height();
}

void GridHeader::setRowHeight(int height)
{
    if (extra == height)
        return;
    extra = height;
    // A layout does not notice a changed size hint by itself, so it is told here.
    updateGeometry();
    viewport()->update();
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect.adjusted(0, 0, 0, -extra), logicalIndex);
}

FilterRow::FilterRow(GridHeader* header) : QWidget(header), header(header)
{
    setObjectName(QStringLiteral("FilterRow"));
    pause.setSingleShot(true);
    pause.setInterval(typingPauseMs);
    connect(&pause, &QTimer::timeout, this, &FilterRow::emitTexts);
    connect(header, &QHeaderView::sectionResized, this, &FilterRow::place);
    connect(header, &QHeaderView::sectionMoved, this, &FilterRow::place);
    connect(header, &QHeaderView::geometriesChanged, this, &FilterRow::place);
    connect(header, &QHeaderView::sectionCountChanged, this, &FilterRow::rebuild);
    header->installEventFilter(this);
    // Hidden explicitly, or the row would appear together with the header.
    hide();
}

QLineEdit* FilterRow::input(int column) const
{
    return column >= 0 && column < int(boxes.size()) ? boxes[std::size_t(column)] : nullptr;
}

bool FilterRow::anyText() const
{
    for (const QLineEdit* b : boxes)
        if (!b->text().isEmpty())
            return true;
    return false;
}

bool FilterRow::unreadable(int column) const
{
    return column >= 0 && column < int(marked.size()) && marked[std::size_t(column)];
}

// With the count and titles unchanged the inputs stay as they are, with their focus, cursor and
// marks. Otherwise they are replaced: texts are carried over by title, a text whose title is gone
// is dropped, and the marks start cleared.
void FilterRow::rebuild()
{
    const QAbstractItemModel* model = header->model();
    const int columns = model ? model->columnCount() : 0;
    // The texts typed so far, by title, so that a column that moved keeps its own.
    std::vector<std::pair<QString, QString>> typed;
    for (const QLineEdit* b : boxes)
        typed.emplace_back(b->property("title").toString(), b->text());
    bool same = int(boxes.size()) == columns;
    for (int c = 0; same && c < columns; ++c)
        same = boxes[std::size_t(c)]->property("title").toString()
            == model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    if (same)
        return place();
    for (QLineEdit* b : boxes)
        delete b;
    boxes.clear();
    marked.assign(std::size_t(columns), false);
    for (int c = 0; c < columns; ++c) {
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("FilterInput%1").arg(c));
        box->setProperty("title", title);
        box->setAccessibleName(QStringLiteral("Отбор: ") + title);
        box->setFrame(false);
        // setText does not emit textEdited, so carrying a text over starts no pause.
        for (const auto& [was, text] : typed)
            if (was == title)
                box->setText(text);
        box->installEventFilter(this);
        // Each edit restarts the timer: keys at 0, 100 and 200 ms give one textsChanged at about
        // 350 ms.
        connect(box, &QLineEdit::textEdited, &pause, qOverload<>(&QTimer::start));
        boxes.push_back(box);
    }
    if (!boxes.empty())
        plain = boxes.front()->palette();
    place();
}

void FilterRow::place()
{
    // Does nothing while the row is hidden, which is why open calls it again after show.
    if (isHidden())
        return;
    const int top = header->titleHeight();
    setGeometry(0, top, header->width(), header->height() - top);
    for (int c = 0; c < int(boxes.size()); ++c) {
        QLineEdit* box = boxes[std::size_t(c)];
        if (header->isSectionHidden(c)) {
            box->hide();
            continue;
        }
        // Positions are asked for by logical index, so an input follows its column when that is
        // dragged elsewhere.
        box->setGeometry(header->sectionViewportPosition(c), 0, header->sectionSize(c), height());
        box->show();
    }
    // The header's viewport is a sibling of this row; raising keeps the inputs above it.
    raise();
}

void FilterRow::open(int column)
{
    // Titles can change while the section count stays the same, so they are compared again at each
    // opening.
    rebuild();
    if (isHidden()) {
        const int h = boxes.empty() ? fontMetrics().height() + 8 : boxes.front()->sizeHint().height();
        header->setRowHeight(h);
        show();
        place();
    }
    // A negative column means the first input; one past the end has no input, and the focus stays
    // where it was.
    if (QLineEdit* box = input(std::max(column, 0))) {
        box->setFocus(Qt::ShortcutFocusReason);
        box->selectAll();
    }
}

// Keeps the texts and sends no textsChanged; listeners hear only closed, and only if the row was
// open.
void FilterRow::close()
{
    if (isHidden())
        return;
    hide();
    header->setRowHeight(0);
    emit closed();
}

void FilterRow::clear()
{
    pause.stop();
    for (QLineEdit* b : boxes)
        b->clear();
    // QLineEdit::clear emits no textEdited, so the empty texts are sent from here.
    emitTexts();
}

void FilterRow::emitTexts()
{
    // Enter can arrive while the pause still runs; without the stop the same texts would be sent
    // twice.
    pause.stop();
    std::vector<QString> texts;
    for (const QLineEdit* b : boxes)
        texts.push_back(b->text());
    emit textsChanged(texts);
}

// Goes over the whole row, so earlier marks do not linger: after {1}, a call with {2} restores
// input 1 and tints input 2. An empty list clears the marks, and a number without an input is
// ignored.
void FilterRow::markUnreadable(const std::vector<int>& columns)
{
    for (int c = 0; c < int(boxes.size()); ++c) {
        const bool bad = std::find(columns.begin(), columns.end(), c) != columns.end();
        marked[std::size_t(c)] = bad;
        QPalette p = plain;
        if (bad)
            p.setColor(QPalette::Base, notFoundTint());
        QLineEdit* box = boxes[std::size_t(c)];
        box->setPalette(p);
        const QString why = bad ? QStringLiteral("Не распознано") : QString();
        box->setAccessibleDescription(why);
        box->setToolTip(why);
    }
}

bool FilterRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header && event->type() == QEvent::Resize)
        place();
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            if (anyText())
                clear();
            else
                close();
            // Consumed, so the key reaches neither the input nor the widgets above it.
            return true;
        }
        // Enter applies at once, without waiting for the pause.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            emitTexts();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

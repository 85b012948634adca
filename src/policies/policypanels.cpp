/*
 * Lays out two stacked panels by a stored share of the height, and builds the panels, button bars
 * and divider that go into them. Mouse moves on the divider become an upper height, setUpperHeight
 * turns that into a new share, and setGeometry applies the share now and at each later resize.
 * Bars are built in order: makePanel gives the panel its layout, makeBar puts a row in it, buttons
 * and separators are appended, and endBar comes last.
 */
#include "policypanels.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Each half keeps its bar and a few grid rows.
constexpr int leastHalf = policyBarHeight + 60;
} // namespace

PanelSplit::PanelSplit(QWidget* parent, QWidget* upper, int upperHeight, QWidget* lower, int lowerHeight, int gap)
    : QLayout(parent), upperShare(double(upperHeight) / (upperHeight + lowerHeight)), gap(gap)
{
    setContentsMargins(0, 0, 0, 0);
    addWidget(upper);
    addWidget(lower);
    // The width hint is taken once, here, so content added to the panels later does not change it.
    designed = {std::max(upper->sizeHint().width(), lower->sizeHint().width()), upperHeight + lowerHeight + gap};
}

PanelSplit::~PanelSplit()
{
    // A layout owns its items but not the widgets they wrap; those go with their parent widget.
    qDeleteAll(items);
}

int PanelSplit::least(int index) const
{
    return std::max(leastHalf, items.value(index) ? items[index]->minimumSize().height() : 0);
}

int PanelSplit::upperFor(int total) const
{
    const int upper = int(total * upperShare + 0.5);
    // std::clamp needs its lower bound not above its upper one, so a height too small for both
    // minimums is split by share alone: with minimums of 89 and a share of 209/437, 150 pixels
    // give the upper half 72.
    if (items.size() < 2 || total < least(0) + least(1))
        return upper;
    return std::clamp(upper, least(0), total - least(1));
}

void PanelSplit::setUpperHeight(int height)
{
    // The window's own rect: the layout's is forgotten whenever it is invalidated.
    const QRect area = parentWidget() ? parentWidget()->contentsRect() : geometry();
    const int total = area.height() - gap - footHeight();
    if (total <= 0 || items.size() < 2)
        return;
    // The share is kept, not the pixels, so later resizes hold the proportion. With 437 pixels and
    // minimums of 89, a request for 400 is stored as 348/437.
    upperShare = double(std::clamp(height, least(0), std::max(least(0), total - least(1)))) / total;
    setGeometry(area);
}

QSize PanelSplit::sizeHint() const { return designed; }

QSize PanelSplit::minimumSize() const
{
    int width = 0;
    for (const QLayoutItem* item : items)
        width = std::max(width, item->minimumSize().width());
    return {width, least(0) + least(1) + gap + footHeight()};
}

int PanelSplit::footHeight() const
{
    int height = 0;
    for (qsizetype i = 2; i < items.size(); ++i)
        if (!items[i]->isEmpty())
            height += items[i]->sizeHint().height();
    return height;
}

void PanelSplit::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (items.size() < 2)
        return;
    const int total = std::max(0, rect.height() - gap - footHeight());
    const int upper = upperFor(total);
    items[0]->setGeometry(QRect(rect.left(), rect.top(), rect.width(), upper));
    // The lower half takes the remainder, so rounding never leaves a stray pixel: 437 splits into
    // 209 and 228.
    items[1]->setGeometry(QRect(rect.left(), rect.top() + upper, rect.width(), total - upper));
    // Whatever else the window puts in goes under the halves, at its own height.
    int top = rect.top() + total;
    for (qsizetype i = 2; i < items.size(); ++i) {
        if (items[i]->isEmpty())
            continue;
        const int height = items[i]->sizeHint().height();
        items[i]->setGeometry(QRect(rect.left(), top, rect.width(), height));
        top += height;
    }
}

void PanelSplit::addItem(QLayoutItem* item) { items.append(item); }
QLayoutItem* PanelSplit::itemAt(int index) const { return items.value(index); }
QLayoutItem* PanelSplit::takeAt(int index)
{
    // QLayout's callers take items until they get null, so an index out of range must return it.
    // The caller then owns the item.
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}
int PanelSplit::count() const { return int(items.size()); }

PanelDivider::PanelDivider(QWidget* parent) : QFrame(parent)
{
    setFixedHeight(5);
    setCursor(Qt::SplitVCursor);
}

void PanelDivider::setSplit(PanelSplit* panels, QWidget* upperPanel)
{
    split = panels;
    upper = upperPanel;
}

void PanelDivider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !split || !upper)
        return QFrame::mousePressEvent(event);
    // Global coordinates, because the divider itself moves during the drag and local ones would
    // shift with it.
    grabY = event->globalPosition().toPoint().y();
    upperStart = upper->height();
    dragging = true;
}

void PanelDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return QFrame::mouseMoveEvent(event);
    // Measured from the press, not from the last move, so limited moves add up to no drift:
    // grabbed at 500 with the upper half at 209, a pointer at 530 asks for 239.
    split->setUpperHeight(upperStart + event->globalPosition().toPoint().y() - grabY);
}

void PanelDivider::mouseReleaseEvent(QMouseEvent* event)
{
    dragging = false;
    QFrame::mouseReleaseEvent(event);
}

QFrame* makePanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    auto* layout = new QVBoxLayout(panel);
    // Keeps the children off the one-pixel bevel.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    return panel;
}

// A plain widget rather than a QToolBar, so that the editors can show and
// hide single buttons of it.
QWidget* makeBar(QFrame* panel, const char* name)
{
    auto* bar = new QWidget(panel);
    bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(policyBarHeight);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    panel->layout()->addWidget(bar);
    return bar;
}

QToolButton* addButton(QWidget* bar, const char* name, QSize size, ToolCommand command, const char* hint)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(size);
    setupToolButton(button, command, QString::fromUtf8(hint));
    bar->layout()->addWidget(button);
    return button;
}

QWidget* addSeparator(QWidget* bar, const char* name)
{
    auto* separator = new QFrame(bar);
    separator->setObjectName(QLatin1String(name));
    separator->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    separator->setFixedWidth(8);
    bar->layout()->addWidget(separator);
    return separator;
}

void endBar(QWidget* bar)
{
    // The cast relies on the bar coming from makeBar, which gives it a QHBoxLayout. Anything added
    // after the stretch would sit at the right edge.
    static_cast<QHBoxLayout*>(bar->layout())->addStretch();
}

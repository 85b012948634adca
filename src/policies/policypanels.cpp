/*
 * Builds the panels, button bars and separators of a window and lets a divider move height between
 * two panels. The builders append each widget to its parent's layout, so the order of calls is the
 * order on screen: makePanel, then makeBar, then the buttons, with endBar last. The divider stores
 * both heights when pressed and computes both anew from them on each move, so rounding or clamping
 * never accumulates and their sum stays the same.
 */
#include "policypanels.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

PanelDivider::PanelDivider(QWidget* parent) : QFrame(parent)
{
    setFixedHeight(5);
    setCursor(Qt::SplitVCursor);
}

void PanelDivider::setPanels(QWidget* upperPanel, QWidget* lowerPanel)
{
    upper = upperPanel;
    lower = lowerPanel;
}

void PanelDivider::mousePressEvent(QMouseEvent* event)
{
    // No drag starts until setPanels has supplied both panels, so the move handler can use them
    // without checking.
    if (event->button() != Qt::LeftButton || !upper || !lower)
        return QFrame::mousePressEvent(event);
    // Global coordinates are needed because the divider travels with the panel it resizes, and a
    // local position would shift under the pointer.
    grabY = event->globalPosition().toPoint().y();
    upperStart = upper->height();
    lowerStart = lower->height();
    dragging = true;
}

void PanelDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return QFrame::mouseMoveEvent(event);
    // Each half keeps its bar and a few grid rows.
    constexpr int least = policyBarHeight + 60;
    // The least height is 29 + 60 = 89. Starting from 209 and 228, dy is held between -120 and
    // 139, so the upper panel ranges from 89 to 348 and the sum stays 437. The clamp needs its
    // bounds in order, which holds while the two heights total at least 178.
    const int dy = std::clamp(event->globalPosition().toPoint().y() - grabY, least - upperStart,
                              lowerStart - least);
    upper->setFixedHeight(upperStart + dy);
    lower->setFixedHeight(lowerStart - dy);
}

void PanelDivider::mouseReleaseEvent(QMouseEvent* event)
{
    dragging = false;
    QFrame::mouseReleaseEvent(event);
}

QFrame* makePanel(QWidget* parent, const char* name, int height)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setFixedHeight(height);
    auto* layout = new QVBoxLayout(panel);
    // The one-pixel margin keeps the contents off the bevel, which is one pixel wide.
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
    // Relies on the layout makePanel installed; a frame made otherwise may have none.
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
    // The cast holds for bars from makeBar, which have a horizontal layout. A button added after
    // this call would land to the right of the stretch.
    static_cast<QHBoxLayout*>(bar->layout())->addStretch();
}

#pragma once

#include "toolicons.h"

#include <QFrame>
#include <QSize>

class QMouseEvent;
class QToolButton;

// The parts the policy window is built from: raised panels, rows of tool
// buttons and the divider between the two halves.

constexpr int policyBarHeight = 29;

// The divider under the policy grid: dragging it moves the border between
// the two halves, the policy half growing by what the case half gives up.
class PanelDivider : public QFrame {
public:
    explicit PanelDivider(QWidget* parent);
    void setPanels(QWidget* upperPanel, QWidget* lowerPanel);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* upper = nullptr;
    QWidget* lower = nullptr;
    int grabY = 0, upperStart = 0, lowerStart = 0;
    bool dragging = false;
};

// A panel of fixed height with a one-pixel raised bevel and a vertical layout.
QFrame* makePanel(QWidget* parent, const char* name, int height);
// A plain row of buttons at the top of a panel.
QWidget* makeBar(QFrame* panel, const char* name);
QToolButton* addButton(QWidget* bar, const char* name, QSize size, ToolCommand command, const char* hint);
QWidget* addSeparator(QWidget* bar, const char* name);
// Lets the last button of a bar keep to the left.
void endBar(QWidget* bar);

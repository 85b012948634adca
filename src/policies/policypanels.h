#pragma once

#include "toolicons.h"

#include <QFrame>
#include <QLayout>
#include <QList>
#include <QSize>

class QMouseEvent;
class QToolButton;

// The parts the policy window is built from: raised panels, rows of tool
// buttons and the divider between the two halves.

constexpr int policyBarHeight = 29;

// The two halves of the policy window, one above the other over the
// window's height less a gap at the bottom. Each takes its share of that
// height: at the designed size the designed heights, and as the window grows
// or shrinks both grids grow or shrink in the proportion the divider left
// them, each keeping its bar and a few rows. Any further widget added goes
// below the halves at its own height.
class PanelSplit : public QLayout {
public:
    PanelSplit(QWidget* parent, QWidget* upper, int upperHeight, QWidget* lower, int lowerHeight, int gap);
    ~PanelSplit() override;

    // Moves the border between the halves: the upper one `height` pixels
    // high, as near to it as leaves the lower one its least.
    void setUpperHeight(int height);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;

private:
    int least(int index) const;
    // The height of what lies below the halves.
    int footHeight() const;
    // The upper half's height over `total` pixels for both.
    int upperFor(int total) const;
    QList<QLayoutItem*> items;
    QSize designed;
    double upperShare;
    int gap;
};

// The divider under the policy grid: dragging it moves the border between
// the two halves, the policy half growing by what the case half gives up.
class PanelDivider : public QFrame {
public:
    explicit PanelDivider(QWidget* parent);
    void setSplit(PanelSplit* split, QWidget* upperPanel);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PanelSplit* split = nullptr;
    QWidget* upper = nullptr;
    int grabY = 0, upperStart = 0;
    bool dragging = false;
};

// A panel with a one-pixel raised bevel and a vertical layout.
QFrame* makePanel(QWidget* parent, const char* name);
// A plain row of buttons at the top of a panel.
QWidget* makeBar(QFrame* panel, const char* name);
QToolButton* addButton(QWidget* bar, const char* name, QSize size, ToolCommand command, const char* hint);
QWidget* addSeparator(QWidget* bar, const char* name);
// Lets the last button of a bar keep to the left.
void endBar(QWidget* bar);

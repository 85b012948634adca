#pragma once

#include <QWidget>

class FindBar;
class QToolButton;
class TDBGrid;

// The table browser: a child window with the rows of one table and the
// commands Add, Change, Delete and Close. It knows its table only by its tag.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    QSize sizeHint() const override;

    int Tag = 0;
    // Made first, so that it comes first in the Tab order, before the commands.
    TDBGrid* DBGrid1;
    QWidget* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* ToolButton3;
    QToolButton* ToolButton5;
    QToolButton* ToolButton7;
    // Below the grid, hidden until Ctrl+F; the grid gives up the room it takes.
    FindBar* FindBar1;

public slots:
    void ToolButton1Click();   // Add
    void ToolButton3Click();   // Change
    void ToolButton5Click();   // Delete
    void ToolButton7Click();   // Close
    void FormClose();

    // Once the tag is set: Add, Change and Delete follow the login's rights
    // on the table's procedures.
    void showRights();

signals:
    // The window has closed: its menu item follows.
    void closed();
    // A record editor that this window opened has closed, the datasets of
    // the open windows read anew.
    void recordEditorClosed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void becomeSizable();
    bool framed = false;
};

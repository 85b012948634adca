#pragma once

#include <QWidget>

class QToolBar;
class QToolButton;
class TDBGrid;

// The table browser: a child window with the rows of one table and the
// commands Add, Change, Delete and Close. It knows its table only by its tag.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    int Tag = 0;
    QToolBar* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* ToolButton3;
    QToolButton* ToolButton5;
    QToolButton* ToolButton7;
    TDBGrid* DBGrid1;
};

#pragma once

#include "formtexts.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class FindBar;
class QCloseEvent;
class QFrame;
class QShowEvent;
class QToolButton;
class TDBGrid;

// The policy window: the register of insurance policies above, the cases of
// the current policy below. The case list follows the current policy however
// it became current: a click, the keyboard, a reload of the policies.
class TForm8 : public QWidget {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

    // What the main menu's "Страховой случай" does; `hear` is given the new
    // window before it opens, for the opener to connect to its signals.
    static void openFromMenu(const std::function<void(TForm8&)>& hear = {});

    QSize sizeHint() const override;

    int Tag = 0;
    QFrame* Panel1;
    QWidget* ToolBar1;
    QToolButton* ToolButton1;
    QWidget* ToolButton2;
    QToolButton* ToolButton3;
    QWidget* ToolButton4;
    QToolButton* ToolButton5;
    QWidget* ToolButton6;
    QToolButton* ToolButton7;
    TDBGrid* DBGrid2;
    QFrame* Splitter1;
    QFrame* Panel2;
    QWidget* ToolBar2;
    QToolButton* ToolButton8;
    QWidget* ToolButton9;
    QToolButton* ToolButton10;
    QWidget* ToolButton11;
    QToolButton* ToolButton12;
    TDBGrid* DBGrid1;
    // Below each grid, hidden until Ctrl+F in that grid.
    FindBar* FindBar2;
    FindBar* FindBar1;

public slots:
    void FormShow();
    void FormClose();
    void DBGrid2CellClick();
    void ToolButton1Click();
    void ToolButton3Click();
    void ToolButton5Click();
    void ToolButton7Click();
    void ToolButton8Click();
    void ToolButton10Click();
    void ToolButton12Click();

    // The visibility rules, applied only at the moments that call them.
    void showPolicyButtons(bool any);
    void showCaseButtons(bool any);
    // Once the tag is set: the commands follow the login's rights on the
    // procedures of the policies and of the cases.
    void showRights();
    // A record editor closed, from whichever window, and the policies were
    // read anew: the buttons follow the policies now held.
    void recordEditorClosed();

signals:
    // The window is open, or has closed: its menu item follows.
    void opened();
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openCaseEditor(EditMode mode);
    // Reads the cases of the current policy into the lower grid.
    void loadCasesOfCurrentPolicy();
    // Reads them, and sets the case buttons, when the list is another
    // policy's; true when it had to.
    bool followCurrentPolicy();
    // The current policy moved: read its cases once it has come to rest.
    void policyMoved();
    QTimer caseFollow;
    bool shown = false;
};

#pragma once

#include "formtexts.h"
#include "refreshhold.h"
#include "unsavedinputs.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QHideEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class TDateTimePicker;
class TDBLookupComboBox;
namespace db {
class LoadedRecord;
}

// The case editor: adds an insured event to the current policy or changes
// the current case, by type and date, in the mode it is given; its caption
// names the mode. Closing it reloads the policy window's case list. It opens
// on the type, a new case dated today; Escape asks before it drops inputs
// not saved.
class TForm9 : public QDialog {
    Q_OBJECT
public:
    explicit TForm9(QWidget* parent = nullptr);
    ~TForm9() override;

    // Before it is shown; the caption follows the mode.
    void setMode(EditMode value);
    EditMode mode() const { return editMode; }

    QLabel* Label1;
    TDBLookupComboBox* DBLookupComboBox1;
    QLabel* Label2;
    TDateTimePicker* DateTimePicker1;
    QPushButton* Button1;
    QPushButton* Button2;
    // Under the fields: says when another clerk changed or deleted the case
    // being changed; hidden until then.
    QLabel* StaleLabel;

    // Every way of closing comes through here, so FormClose runs on each.
    void done(int result) override;

public slots:
    void FormShow();
    void FormClose();
    void FormHide();
    void Button1Click();
    void Button2Click();

signals:
    // Hidden after its close, the case list read anew: whether it holds a
    // case, for the policy window's change and delete case buttons.
    void caseListShown(bool anyCase);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    EditMode editMode = EditMode::Add;
    db::LoadedRecord& caseToChange();
    // Looks whether another clerk changed or deleted the case, and says so.
    void checkCase();
    // The case as change mode loaded it, or as this editor last wrote it.
    std::unique_ptr<db::LoadedRecord> loaded;
    // A save found the registry's file moved or deleted, and said so.
    bool registryGone = false;
    // The key of the case saved last, current in the list after the close.
    QString savedKey;
    // The case list and the policies stay as loaded while the editor is open.
    db::RefreshHold heldCases, heldPolicies;
    UnsavedInputs unsaved;
};

// The newest case editor.
extern QPointer<TForm9> Form9;

#pragma once

#include "formtexts.h"
#include "refreshhold.h"
#include "unsavedinputs.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class TDBLookupComboBox;
class TDateTimePicker;
struct SaveDef;
namespace db {
class LoadedRecord;
}

// The record editor: one modal form that adds or changes a record of any
// table, in the mode it is given; its caption names the mode. It is laid out
// and saves for the table whose tag EditTag held when it was made or last
// shown: the opener sets EditTag, the editor keeps its own copy. It opens on
// its first input, a new record's dates on today; Escape asks before it
// drops inputs not saved.
class TAddTable : public QDialog {
    Q_OBJECT
public:
    explicit TAddTable(QWidget* parent = nullptr);
    ~TAddTable() override;

    // What an opener does: EditTag := tag, a new editor in the mode, `hear`
    // given it to connect to its signals, shown modally; it is released when
    // it has closed.
    static void open(int tag, EditMode mode, QWidget* parent,
                     const std::function<void(TAddTable&)>& hear = {});
    // The same from a window: the editor over it, and its close after the
    // reload heard by `heard` (a slot or a signal of the window).
    template <class Window>
    static void open(int tag, EditMode mode, Window* window, void (Window::*heard)())
    {
        open(tag, mode, window->window(), [window, heard](TAddTable& editor) {
            connect(&editor, &TAddTable::closedAndReloaded, window, heard);
        });
    }

    // Before it is shown; the caption follows the mode.
    void setMode(EditMode value);
    EditMode mode() const { return editMode; }

    // The six input rows; a row has only some of the three kinds of input.
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit6;
    TDBLookupComboBox *DBLookupComboBox1, *DBLookupComboBox2, *DBLookupComboBox3,
        *DBLookupComboBox4, *DBLookupComboBox5, *DBLookupComboBox6;
    TDateTimePicker *DateTimePicker2, *DateTimePicker3, *DateTimePicker4;
    QPushButton *Button1, *Button2;
    // Under the fields: says when another clerk changed or deleted the record
    // being changed; hidden until then.
    QLabel* StaleLabel;

    // The inputs of row 1, 2, ... by kind; null where the row has none. The
    // rows past the sixth, which a table may need, have every kind.
    QLabel* label(int row) const;
    QLineEdit* edit(int row) const;
    TDBLookupComboBox* lookup(int row) const;
    TDateTimePicker* datePicker(int row) const;

public slots:
    void FormShow();
    void FormClose();
    void Button1Click();   // Записать
    void Button2Click();   // Закрыть

    void done(int result) override;
    void setVisible(bool visible) override;

signals:
    // Closed, and the datasets of the open windows read anew: the policy
    // window sets its buttons by the policies it now holds.
    void closedAndReloaded();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    EditMode editMode = EditMode::Add;
    int tag;
    struct ExtraRow {
        QLabel* label;
        QLineEdit* edit;
        TDBLookupComboBox* lookup;
        TDateTimePicker* picker;
    };
    std::vector<ExtraRow> extraRows;
    // The form's height and its buttons follow the rows the table shows.
    void fitRows(int rows);
    // The inputs of the table's rows, in row order.
    QVariantList inputValues() const;
    // The first of them, which has the focus when the editor opens.
    QWidget* firstInput() const;
    UnsavedInputs unsaved{[this] { return inputValues(); }};
    db::LoadedRecord& recordToChange(const SaveDef& save);
    int overlongLimit(const SaveDef& save) const;
    // The values that make the record the same as another, as the inputs show them.
    QString sameText(const SaveDef& save) const;
    // Looks whether another clerk changed or deleted the record, and says so.
    void checkRecord();
    // The record as change mode loaded it, or as this editor last wrote it.
    std::unique_ptr<db::LoadedRecord> loaded;
    // A save found the registry's file moved or deleted, and said so.
    bool registryGone = false;
    // The key of the record saved last, current in its list after the close.
    QString savedKey;
    // The table's rows stay as loaded while the editor is open.
    db::RefreshHold held;
};

extern TAddTable* AddTable;

#include "tform9.h"

#include "commandrights.h"
#include "currentrecord.h"
#include "dateformat.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "dberror.h"
#include "liverefresh.h"
#include "loadedrecord.h"
#include "messages.h"
#include "placement.h"
#include "reasontext.h"
#include "recordwrite.h"
#include "schema.h"
#include "tdatamodule2.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

QPointer<TForm9> Form9;

namespace {

// Where the editor opens, when the screen has room for it there.
constexpr QPoint place(895, 400);
// The cases' own table.
constexpr const char* caseTable = "StrahovoyS";

} // namespace

TForm9::TForm9(QWidget* parent)
    : QDialog(parent), unsaved([this] { return QVariantList{DBLookupComboBox1->keyValue(), DateTimePicker1->date()}; })
{
    setObjectName(QStringLiteral("Form9"));
    // Without a window manager there is no frame, so the form takes exactly
    // this place; move() also keeps QDialog from centring it over its parent.
    move(place);
    resize(282, 289);

    // Created in focus order.
    Button1 = new QPushButton(QStringLiteral("Записать"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(32, 216, 75, 25);
    Button2 = new QPushButton(QStringLiteral("Закрыть"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(152, 216, 75, 25);

    Label1 = new QLabel(QStringLiteral("Тип страхового случая"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(40, 16);
    Label1->adjustSize();
    DBLookupComboBox1 = new TDBLookupComboBox(this);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setGeometry(40, 40, 185, 21);
    DBLookupComboBox1->setListSource(&DataModule2->DSTipSS);
    DBLookupComboBox1->setKeyField(QStringLiteral("ID_TSS"));
    DBLookupComboBox1->setListField(QStringLiteral("NameTSS"));
    Label1->setBuddy(DBLookupComboBox1);

    Label2 = new QLabel(QStringLiteral("Дата страхового случая"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(40, 88);
    Label2->adjustSize();
    DateTimePicker1 = new TDateTimePicker(this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setGeometry(40, 120, 186, 21);
    DateTimePicker1->setDate(QDate(2013, 5, 20));
    Label2->setBuddy(DateTimePicker1);

    StaleLabel = new QLabel(this);
    StaleLabel->setObjectName(QStringLiteral("StaleLabel"));
    StaleLabel->setGeometry(40, 160, 186, 36);
    StaleLabel->setWordWrap(true);
    StaleLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    StaleLabel->hide();

    setTabOrder(Button1, Button2);
    setTabOrder(Button2, DBLookupComboBox1);
    setTabOrder(DBLookupComboBox1, DateTimePicker1);

    connect(Button1, &QPushButton::clicked, this, &TForm9::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm9::Button2Click);
}

TForm9::~TForm9() = default;

void TForm9::setMode(EditMode value)
{
    editMode = value;
    setWindowTitle(formtexts::caption(value));
}

void TForm9::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        fitOnScreen(this, place);
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    heldCases = db::RefreshHold(&DataModule2->VSPStrahS);
    heldPolicies = db::RefreshHold(&DataModule2->ADOStrahovka);
    const CommandControl save[] = {{Button1, caseTag, commandOf(editMode)}};
    applyRights(save);
    reportErrors([this] { FormShow(); });
    unsaved.keep();
    // The clerk chooses the type at once.
    DBLookupComboBox1->setFocus();
}

// Escape asks before it drops what was not saved.
void TForm9::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel) && !unsaved.mayClose()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm9::FormShow()
{
    // A new case happens today, read when the editor is shown.
    if (editMode != EditMode::Change) {
        DateTimePicker1->setDate(QDate::currentDate());
        return;
    }
    if (LiveRefresh* live = LiveRefresh::running())
        connect(live, &LiveRefresh::registryChanged, this, &TForm9::checkCase, Qt::UniqueConnection);
    db::Dataset& cases = DataModule2->VSPStrahS;
    DBLookupComboBox1->setKeyValue(cases.fieldByName(QStringLiteral("ID_TSS")).asInteger());
    DateTimePicker1->setDate(cases.fieldByName(QStringLiteral("DataSS")).asDateTime().date());
}

void TForm9::Button1Click()
{
    if (DBLookupComboBox1->text().isEmpty()) {
        ShowMessage(formtexts::notFilled());
        return;
    }
    const bool adding = editMode == EditMode::Add;
    TDataModule2& m = *DataModule2;
    db::StoredProc& proc = *m.storedProc(QString::fromLatin1(caseSaveProcedure));
    const WriteResult result = writeRecord({
        .procedure = proc,
        .written = formtexts::written(editMode),
        .refused = formtexts::refused(),
        .prepare = [&]() -> db::LoadedRecord* {
            QString caseKey = QStringLiteral("");
            QString policyKey = m.ADOStrahovka.fieldByName(QStringLiteral("ID_S")).asString();
            db::LoadedRecord* record = nullptr;
            if (!adding) {
                // With no case in the list the empty key would insert a case
                // while the user asked for a change.
                record = &caseToChange();
                caseKey = m.VSPStrahS.fieldByName(QStringLiteral("ID_SS")).asString();
                // A changed case stays with the policy it is listed under, even
                // when the cursor has moved on to another policy since.
                policyKey = m.VSPStrahS.paramByName(QStringLiteral("@FK_S")).value().toString();
            }
            proc.paramByName(QStringLiteral("@ID_SS")).setValue(caseKey);
            proc.paramByName(QStringLiteral("@DataSS")).setValue(db::dateToStr(DateTimePicker1->date()));
            proc.paramByName(QStringLiteral("@FK_TSS")).setValue(DBLookupComboBox1->keyValue());
            proc.paramByName(QStringLiteral("@FK_S")).setValue(policyKey);
            return record;
        },
        .addedTo = adding ? QByteArray(caseTable) : QByteArray(),
        .sameIn = &schema::table("StrahovoyS"),
        .named = [this] {
            return db::dateToStr(DateTimePicker1->date()) + QStringLiteral(", ") + DBLookupComboBox1->text();
        },
    });
    if (result.written) {
        savedKey = result.key;
        // What was written counts as saved: Escape asks only about later changes.
        unsaved.keep();
    }
    if (result.refusal == db::Reason::Moved)
        registryGone = true;
}

// The current case is the one the editor loaded: the policy window takes no
// input while the editor is open. Taken at the first save of a change.
db::LoadedRecord& TForm9::caseToChange()
{
    if (!loaded)
        loaded = std::make_unique<db::LoadedRecord>(DataModule2->VSPStrahS, caseTable, "ID_SS",
                                                    std::vector<QByteArray>{"ID_TSS", "DataSS"});
    return *loaded;
}

void TForm9::checkCase()
{
    if (!isVisible() || editMode != EditMode::Change)
        return;
    try {
        const QString text = recordStateText(caseToChange().state(DataModule2->ADOAvto.driver()));
        StaleLabel->setText(text);
        StaleLabel->setVisible(!text.isEmpty());
    } catch (const db::DbError&) {
        // Not known now; the save checks the case anyway.
    }
}

void TForm9::Button2Click() { close(); }

void TForm9::done(int result)
{
    heldCases = db::RefreshHold();
    heldPolicies = db::RefreshHold();
    try {
        FormClose();
    } catch (...) {
        // A case list that cannot be read again must not keep the modal
        // editor open for good: it closes, and the error is reported.
        QDialog::done(result);
        ShowCaughtError();
        return;
    }
    QDialog::done(result);
}

void TForm9::FormClose()
{
    // The clerk has been told why the save was refused; a reload could only
    // fail for the same reason and say it again. The list keeps its rows.
    if (registryGone)
        return;
    // The same policy's cases, read anew; @FK_S keeps its value. The case
    // saved last is current, or the one that was.
    db::StoredProc& cases = DataModule2->VSPStrahS;
    db::Dataset* const reread[] = {&cases};
    const KeptRecords kept(reread);
    cases.setActive(false);
    cases.setActive(true);
    kept.restore(&cases, savedKey);
}

void TForm9::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TForm9::FormHide()
{
    // A list that could not be read shows no case to change or delete.
    const db::StoredProc& cases = DataModule2->VSPStrahS;
    emit caseListShown(cases.active() && cases.recordCount() != 0);
}

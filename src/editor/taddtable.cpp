#include "taddtable.h"

#include "catalogue.h"
#include "commandrights.h"
#include "currentrecord.h"
#include "dataset.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "dateformat.h"
#include "dberror.h"
#include "editordefs.h"
#include "liverefresh.h"
#include "loadedrecord.h"
#include "messages.h"
#include "placement.h"
#include "readwait.h"
#include "recordwrite.h"
#include "reasontext.h"
#include "schema.h"
#include "session.h"
#include "tdatamodule2.h"

#include <QGuiApplication>
#include <algorithm>
#include <vector>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

TAddTable* AddTable = nullptr;

namespace {

constexpr int inputLeft = 8, inputWidth = 177, inputHeight = 21, rowPitch = 64;
constexpr int formHeight = 487, buttonsTop = 408, staleTop = 440;
// The pickers' stored date; shown, the editor puts today or the record's
// date into those its table uses.
const QDate initialDate(2013, 5, 15);

int labelTop(int row) { return 16 + rowPitch * (row - 1); }
int inputTop(int row) { return 40 + rowPitch * (row - 1); }

// A name without an object throws instead of giving null, so callers use the reference without a
// test. procedureNamed works the same way.
db::Dataset& datasetNamed(const char* name)
{
    db::Dataset* d = DataModule2->dataset(QString::fromLatin1(name));
    if (!d)
        throw db::DbError(QStringLiteral("no dataset %1").arg(QString::fromLatin1(name)));
    return *d;
}

db::StoredProc& procedureNamed(const char* name)
{
    db::StoredProc* p = DataModule2->storedProc(QString::fromLatin1(name));
    if (!p)
        throw db::DbError(QStringLiteral("no procedure object %1").arg(QString::fromLatin1(name)));
    return *p;
}

// A key field read in the key's own type.
QVariant keyOf(const db::Field& field)
{
    // Auto-increment keys count as integers too; a field of any other class is read as text.
    const bool integer = field.fieldClass() == db::FieldClass::Integer
        || field.fieldClass() == db::FieldClass::AutoInc;
    return integer ? QVariant(field.asInteger()) : QVariant(field.asString());
}

} // namespace

TAddTable::TAddTable(QWidget* parent) : QDialog(parent), tag(EditTag)
{
    setObjectName(QStringLiteral("AddTable"));
    resize(211, formHeight);

    QLabel** labels[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6};
    for (int row = 1; row <= 6; ++row) {
        QLabel* l = new QLabel(this);
        l->setObjectName(QStringLiteral("Label%1").arg(row));
        l->setGeometry(inputLeft, labelTop(row), inputWidth, 20);
        *labels[row - 1] = l;
    }
    auto place = [this](QWidget* w, const QString& name, int row) {
        w->setObjectName(name);
        w->setGeometry(inputLeft, inputTop(row), inputWidth, inputHeight);
    };
    QLineEdit** edits[] = {&Edit1, &Edit2, &Edit3, &Edit6};
    const int editRows[] = {1, 2, 3, 6};
    for (int i = 0; i < 4; ++i) {
        *edits[i] = new QLineEdit(this);
        place(*edits[i], QStringLiteral("Edit%1").arg(editRows[i]), editRows[i]);
    }
    TDBLookupComboBox** lookups[] = {&DBLookupComboBox1, &DBLookupComboBox2, &DBLookupComboBox3,
                                     &DBLookupComboBox4, &DBLookupComboBox5, &DBLookupComboBox6};
    for (int row = 1; row <= 6; ++row) {
        *lookups[row - 1] = new TDBLookupComboBox(this);
        place(*lookups[row - 1], QStringLiteral("DBLookupComboBox%1").arg(row), row);
    }
    // The pickers carry the numbers of the form they come from: 4 is row 2's.
    TDateTimePicker** pickers[] = {&DateTimePicker2, &DateTimePicker3, &DateTimePicker4};
    const int pickerRows[] = {4, 5, 2};
    for (int i = 0; i < 3; ++i) {
        *pickers[i] = new TDateTimePicker(this);
        place(*pickers[i], QStringLiteral("DateTimePicker%1").arg(i + 2), pickerRows[i]);
        (*pickers[i])->setDate(initialDate);
    }

    for (int row = editorRows + 1; row <= mostEditorRows(); ++row) {
        ExtraRow extra{new QLabel(this), new QLineEdit(this), new TDBLookupComboBox(this), new TDateTimePicker(this)};
        extra.label->setObjectName(QStringLiteral("Label%1").arg(row));
        extra.label->setGeometry(inputLeft, labelTop(row), inputWidth, 20);
        place(extra.edit, QStringLiteral("Edit%1").arg(row), row);
        place(extra.lookup, QStringLiteral("DBLookupComboBox%1").arg(row), row);
        place(extra.picker, QStringLiteral("DateTimePicker%1").arg(row), row);
        extra.picker->setDate(initialDate);
        extraRows.push_back(extra);
    }

    StaleLabel = new QLabel(this);
    StaleLabel->setObjectName(QStringLiteral("StaleLabel"));
    StaleLabel->setGeometry(inputLeft, staleTop, inputWidth, 36);
    StaleLabel->setWordWrap(true);
    StaleLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    StaleLabel->hide();

    Button1 = new QPushButton(QStringLiteral("Записать"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, buttonsTop, 75, 25);
    Button2 = new QPushButton(QStringLiteral("Закрыть"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(112, buttonsTop, 75, 25);
    // No button is the default: Enter in an edit box must not save.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TAddTable::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TAddTable::Button2Click);

    QWidget* const order[] = {Button1, Button2, Edit1, Edit2, Edit3, DBLookupComboBox1,
                              DBLookupComboBox2, DBLookupComboBox3, Edit6, DBLookupComboBox4,
                              DBLookupComboBox5, DBLookupComboBox6, DateTimePicker2,
                              DateTimePicker3, DateTimePicker4};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    QWidget* last = order[std::size(order) - 1];
    for (const ExtraRow& extra : extraRows)
        for (QWidget* w : {static_cast<QWidget*>(extra.edit), static_cast<QWidget*>(extra.lookup),
                           static_cast<QWidget*>(extra.picker)}) {
            setTabOrder(last, w);
            last = w;
        }
}

void TAddTable::fitRows(int rows)
{
    const int below = rowPitch * std::max(0, rows - editorRows);
    resize(width(), formHeight + below);
    Button1->move(Button1->x(), buttonsTop + below);
    Button2->move(Button2->x(), buttonsTop + below);
    StaleLabel->move(StaleLabel->x(), staleTop + below);
}

// The tag is set first because showing the form reads it. `hear` runs before exec, since
// closedAndReloaded is emitted while exec is still running and a later connection would miss it.
// The editor lives on the stack, so AddTable points to it only until this call returns.
void TAddTable::open(int tag, EditMode mode, QWidget* parent, const std::function<void(TAddTable&)>& hear)
{
    EditTag = tag;
    TAddTable editor(parent);
    AddTable = &editor;
    editor.setMode(mode);
    if (hear)
        hear(editor);
    editor.exec();
}

void TAddTable::setMode(EditMode value)
{
    editMode = value;
    setWindowTitle(formtexts::caption(value));
}

TAddTable::~TAddTable()
{
    // Cleared only while it still points here, so that destroying one editor does not drop the
    // pointer to another.
    if (AddTable == this)
        AddTable = nullptr;
}

QLabel* TAddTable::label(int row) const
{
    if (row > editorRows && row - editorRows <= int(extraRows.size()))
        return extraRows[std::size_t(row - editorRows - 1)].label;
    QLabel* const labels[] = {Label1, Label2, Label3, Label4, Label5, Label6};
    return row >= 1 && row <= 6 ? labels[row - 1] : nullptr;
}

QLineEdit* TAddTable::edit(int row) const
{
    if (row > editorRows && row - editorRows <= int(extraRows.size()))
        return extraRows[std::size_t(row - editorRows - 1)].edit;
    QLineEdit* const edits[] = {Edit1, Edit2, Edit3, nullptr, nullptr, Edit6};
    return row >= 1 && row <= 6 ? edits[row - 1] : nullptr;
}

TDBLookupComboBox* TAddTable::lookup(int row) const
{
    if (row > editorRows && row - editorRows <= int(extraRows.size()))
        return extraRows[std::size_t(row - editorRows - 1)].lookup;
    TDBLookupComboBox* const lookups[] = {DBLookupComboBox1, DBLookupComboBox2, DBLookupComboBox3,
                                          DBLookupComboBox4, DBLookupComboBox5, DBLookupComboBox6};
    return row >= 1 && row <= 6 ? lookups[row - 1] : nullptr;
}

TDateTimePicker* TAddTable::datePicker(int row) const
{
    if (row > editorRows && row - editorRows <= int(extraRows.size()))
        return extraRows[std::size_t(row - editorRows - 1)].picker;
    TDateTimePicker* const pickers[] = {nullptr, DateTimePicker4, nullptr,
                                        DateTimePicker2, DateTimePicker3, nullptr};
    return row >= 1 && row <= 6 ? pickers[row - 1] : nullptr;
}

void TAddTable::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        // From now on the editor keeps to the table it was opened for, whatever
        // another window does to EditTag meanwhile.
        tag = EditTag;
        const TagLayout* layout = tagLayout(tag);
        if (layout)
            fitRows(int(layout->rows.size()));
        // Centred on the screen, not on the window that opened it.
        if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
            fitOnScreen(this, screen->availableGeometry().center() - rect().center());
        if (layout)
            held = db::RefreshHold(&datasetNamed(layout->dataset));
        const CommandControl save[] = {{Button1, tag, commandOf(editMode)}};
        applyRights(save);
        reportErrors([this] { FormShow(); });
        unsaved.keep();
        // The clerk starts typing at once.
        if (QWidget* first = firstInput())
            first->setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(event);
}

// Shown, the dialog hands the focus to the first input as Tab would, which
// selects an edit box's whole text and shows its end: the clerk reads a
// long text from its beginning instead.
void TAddTable::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    if (auto* first = qobject_cast<QLineEdit*>(firstInput()); visible && first && focusWidget() == first)
        first->setCursorPosition(0);
}

// Enter presses the button that has the focus, and only that one; Escape
// asks before it drops what was not saved.
void TAddTable::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
            return;
        }
    if (event->matches(QKeySequence::Cancel) && !unsaved.mayClose()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QVariantList TAddTable::inputValues() const
{
    QVariantList values;
    const TagLayout* layout = tagLayout(tag);
    for (int row = 1; layout && row <= int(layout->rows.size()); ++row) {
        switch (layout->rows[std::size_t(row) - 1].input) {
        case InputKind::Edit: values << edit(row)->text(); break;
        case InputKind::Lookup: values << lookup(row)->keyValue(); break;
        case InputKind::Date: values << datePicker(row)->date(); break;
        case InputKind::None: break;
        }
    }
    return values;
}

QWidget* TAddTable::firstInput() const
{
    const TagLayout* layout = tagLayout(tag);
    for (int row = 1; layout && row <= int(layout->rows.size()); ++row) {
        switch (layout->rows[std::size_t(row) - 1].input) {
        case InputKind::Edit: return edit(row);
        case InputKind::Lookup: return lookup(row);
        case InputKind::Date: return datePicker(row);
        case InputKind::None: break;
        }
    }
    return nullptr;
}

void TAddTable::FormShow()
{
    tag = EditTag;
    const TagLayout* layout = tagLayout(tag);
    if (!layout)
        return;
    fitRows(int(layout->rows.size()));
    const int formRows = std::max(int(layout->rows.size()), editorRows + int(extraRows.size()));
    for (int row = 1; row <= formRows; ++row) {
        static const RowLayout unused;
        const RowLayout& r = row <= int(layout->rows.size()) ? layout->rows[std::size_t(row) - 1] : unused;
        const QString caption = r.caption ? QString::fromUtf8(r.caption) : QString();
        if (TDBLookupComboBox* l = lookup(row)) {
            const bool shown = r.input == InputKind::Lookup;
            l->setVisible(shown);
            if (shown) {
                l->setListSource(DataModule2->dataSource(QString::fromLatin1(r.listSource)));
                l->setKeyField(QString::fromLatin1(r.keyField));
                l->setListField(QString::fromLatin1(r.listField));
            }
        }
        label(row)->setVisible(r.caption != nullptr);
        label(row)->setText(caption);
        if (QLineEdit* e = edit(row))
            e->setVisible(r.input == InputKind::Edit);
        if (TDateTimePicker* p = datePicker(row))
            p->setVisible(r.input == InputKind::Date);
        // Screen readers name each input by its row's caption.
        QWidget* input = r.input == InputKind::Edit ? static_cast<QWidget*>(edit(row))
            : r.input == InputKind::Lookup          ? static_cast<QWidget*>(lookup(row))
            : r.input == InputKind::Date            ? static_cast<QWidget*>(datePicker(row))
                                                    : nullptr;
        if (input)
            input->setAccessibleName(caption);
        label(row)->setBuddy(input);
    }

    // A new record starts today, read when the editor is shown.
    if (editMode != EditMode::Change) {
        for (int row = 1; row <= int(layout->rows.size()); ++row)
            if (layout->rows[std::size_t(row) - 1].input == InputKind::Date)
                datePicker(row)->setDate(QDate::currentDate());
        return;
    }
    if (LiveRefresh* live = LiveRefresh::running())
        connect(live, &LiveRefresh::registryChanged, this, &TAddTable::checkRecord, Qt::UniqueConnection);
    db::Dataset& rows = datasetNamed(layout->dataset);
    for (int row = 1; row <= int(layout->rows.size()); ++row) {
        const RowLayout& r = layout->rows[std::size_t(row) - 1];
        if (!r.loadField)
            continue;
        const db::Field& field = rows.fieldByName(QString::fromLatin1(r.loadField));
        switch (r.input) {
        case InputKind::Edit:
            edit(row)->setText(field.asString());
            // A text longer than its box shows its beginning, not its end.
            edit(row)->setCursorPosition(0);
            break;
        case InputKind::Date: datePicker(row)->setDate(field.asDateTime().date()); break;
        case InputKind::Lookup: lookup(row)->setKeyValue(keyOf(field)); break;
        case InputKind::None: break;
        }
    }
}

void TAddTable::Button2Click()
{
    close();
}

// Every way of closing ends here: the button, the close box and Escape.
void TAddTable::done(int result)
{
    QDialog::done(result);
    // Released before FormClose, which reads these rows anew; the hold exists to keep them as
    // loaded.
    held = db::RefreshHold();
    // Reloaded once the editor is gone, so that a failing reload is reported
    // without keeping a modal editor that could never be closed.
    reportErrors([this] { FormClose(); });
}

void TAddTable::FormClose()
{
    // The clerk has been told why the save was refused; a reload could only
    // fail for the same reason and say it again. The windows keep their rows.
    if (registryGone)
        return;
    TDataModule2& m = *DataModule2;
    std::vector<db::Dataset*> open;
    for (const CatalogueRow& row : tableCatalogue)
        if (row.dataSource && OpenFlags[std::size_t(row.flagIndex)])
            open.push_back(m.dataSource(QString::fromLatin1(row.dataSource))->dataSet());
    // The policy window's policies last; its case list is left as it is.
    if (OpenFlags[9])
        open.push_back(&m.ADOStrahovka);
    // Read side by side: a large registry reloads in the time of its largest
    // view, and the windows keep painting meanwhile.
    const KeptRecords kept(open);
    reopenWaiting(open, formtexts::reloading());
    // The record saved last is current in its table, every other list keeps
    // the record it had.
    const TagLayout* layout = tagLayout(tag);
    kept.restore(layout ? &datasetNamed(layout->dataset) : nullptr, savedKey);
    emit closedAndReloaded();
}

void TAddTable::Button1Click()
{
    const SaveDef* save = saveDef(tag);
    if (!save)
        return;
    const bool adding = editMode == EditMode::Add;

    auto filled = [this](const InputRef& in) {
        switch (in.kind) {
        case InputKind::Edit: return !edit(in.row)->text().isEmpty();
        case InputKind::Lookup: return !lookup(in.row)->text().isEmpty();
        case InputKind::Date:
        case InputKind::None: return true;
        }
        return true;
    };
    for (const InputRef& in : save->checks) {
        if (in.kind == InputKind::None)
            break;
        if (!filled(in)) {
            ShowMessage(formtexts::notFilled());
            return;
        }
    }

    auto valueOf = [this](const InputRef& in) -> QVariant {
        switch (in.kind) {
        case InputKind::Edit: return edit(in.row)->text();
        case InputKind::Lookup: return lookup(in.row)->keyValue();
        case InputKind::Date: return db::dateToStr(datePicker(in.row)->date());
        case InputKind::None: break;
        }
        return {};
    };
    db::StoredProc& proc = procedureNamed(save->procedure);
    int limit = 0;
    const WriteResult result = writeRecord({
        .procedure = proc,
        .written = formtexts::written(editMode),
        .refused = adding ? formtexts::refusedAdd() : formtexts::refused(),
        .prepare = [&]() -> db::LoadedRecord* {
            limit = overlongLimit(*save);
            QVariant key;
            if (adding)
                key = save->integerKey ? QVariant(qint64(0)) : QVariant(QString(QLatin1String("")));
            else
                key = keyOf(datasetNamed(save->dataset).fieldByName(QString::fromLatin1(save->keyField)));
            // A change needs a record: with none the empty key would insert one.
            db::LoadedRecord* record = adding ? nullptr : &recordToChange(*save);
            proc.paramByName(QString::fromLatin1(save->keyParameter)).setValue(key);
            for (const ParamBinding& p : save->params) {
                if (!p.parameter)
                    break;
                proc.paramByName(QString::fromLatin1(p.parameter)).setValue(valueOf(p.input));
            }
            return record;
        },
        // The database's refusal rarely names the size; the field does.
        .reason = [&limit](const std::exception& e) {
            const auto* refusal = dynamic_cast<const db::DbError*>(&e);
            const bool tooLong = limit > 0 && refusal
                && (refusal->reason() == db::Reason::TooLong || refusal->reason() == db::Reason::Other);
            return tooLong ? reasonText(db::DbError(refusal->message(), db::Reason::TooLong, limit))
                           : reasonText(e);
        },
        .addedTo = adding ? QByteArray(save->table) : QByteArray(),
        .sameIn = &schema::table(save->table),
        .named = [&] { return sameText(*save); },
    });
    if (result.written) {
        savedKey = result.key;
        // What was written counts as saved: Escape asks only about later changes.
        unsaved.keep();
    }
    if (result.refusal == db::Reason::Moved)
        registryGone = true;
}

// The dataset's current row is the record the editor loaded: no other window
// takes input while it is open. Taken at the first save of a change.
db::LoadedRecord& TAddTable::recordToChange(const SaveDef& save)
{
    // Built once and then reused, so repeated saves and live checks work on the same object.
    // checkRecord may get here before the first save does.
    if (!loaded) {
        // Used without a null test, here and in overlongLimit: a tag with a SaveDef must have a
        // TagLayout too.
        const TagLayout* layout = tagLayout(save.tag);
        std::vector<QByteArray> columns;
        // Only fields that were copied into the form are compared; rows without a loadField have
        // no loaded value.
        for (const RowLayout& r : layout->rows)
            if (r.loadField)
                columns.emplace_back(r.loadField);
        loaded = std::make_unique<db::LoadedRecord>(datasetNamed(save.dataset), save.table,
                                                    save.keyField, columns);
    }
    return *loaded;
}

void TAddTable::checkRecord()
{
    const SaveDef* save = saveDef(tag);
    if (!isVisible() || !save || editMode != EditMode::Change)
        return;
    try {
        const QString text = recordStateText(recordToChange(*save).state(DataModule2->ADOAvto.driver()));
        StaleLabel->setText(text);
        StaleLabel->setVisible(!text.isEmpty());
    } catch (const db::DbError&) {
        // Not known now; the save checks the record anyway.
    }
}

QString TAddTable::sameText(const SaveDef& save) const
{
    QStringList shown;
    for (const InputRef& in : save.same) {
        switch (in.kind) {
        case InputKind::Edit: shown << edit(in.row)->text(); break;
        case InputKind::Lookup: shown << lookup(in.row)->text(); break;
        case InputKind::Date: shown << db::dateToStr(datePicker(in.row)->date()); break;
        case InputKind::None: break;
        }
    }
    return shown.join(QStringLiteral(", "));
}

// The size of the first text to be saved that is longer than its field, in
// characters as the database counts them; 0 when none is.
int TAddTable::overlongLimit(const SaveDef& save) const
{
    const TagLayout* layout = tagLayout(save.tag);
    db::Dataset& rows = datasetNamed(layout->dataset);
    for (const ParamBinding& p : save.params) {
        if (!p.parameter)
            break;
        // Rows count from 1 and the array from 0: row 3 reads rows[2]. The index is formed before
        // the kind is looked at, so each binding needs a row in 1..6.
        const char* field = layout->rows[p.input.row - 1].loadField;
        // Lookups and dates are passed over, as is an edit box with no loadField to take a size
        // from.
        if (p.input.kind != InputKind::Edit || !field)
            continue;
        const int size = rows.fieldByName(QString::fromLatin1(field)).size();
        // Counted in code points, because QString::size counts a character outside the basic plane
        // as two. With a size of 5, five letters pass and six return 5. A size of 0 or less means
        // no known limit.
        if (size > 0 && edit(p.input.row)->text().toUcs4().size() > size)
            return size;
    }
    return 0;
}

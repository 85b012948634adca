// What a clerk may type or paste, saved through the real record editor on
// each backend: stored exactly and read back unchanged, or refused with
// nothing written. And a procedure that fails after it changed a row.
#include "dataset.h"
#include "editorfixture.h"
#include "messages.h"
#include "registry.h"
#include "shownmessages.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "testregistry.h"

#include <QLineEdit>
#include <QTest>

namespace {

// A data module of its own for reading; the global one is left to the editor.
struct FreshReader {
    // The members are initialised in the order they are declared: `previous` takes the global
    // pointer, then openModule() runs, and the body puts the pointer back. With `module` declared
    // first, the pointer saved would be whatever openModule() leaves there.
    explicit FreshReader(const db::ConnectionSettings& settings)
        : previous(DataModule2), module(openModule(settings))
    {
        DataModule2 = previous;
    }
    // The reference points into `module`, so it may be used only while the reader lives.
    db::Dataset& rows(const char* dataset) { return *module->dataset(QString::fromLatin1(dataset)); }
    TDataModule2* previous;
    std::unique_ptr<TDataModule2> module;
};

// A text of `count` times `piece`.
QString times(const QString& piece, int count)
{
    // Counts pieces, not UTF-16 units: 50 emoji make a string whose size() is 100. A count of 0
    // gives an empty text.
    QString s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

// The field of the row whose key field holds `key`, read by a connection of
// its own; null when no row has the key.
QString freshRead(const db::ConnectionSettings& settings, const char* dataset, const char* keyField,
                  const QString& key, const char* field)
{
    // Each call opens a module of its own, so the value comes from the database and not from rows
    // the editor's module has loaded. Record numbers start at 0 and the first match wins. QCOMPARE
    // takes the null string of a missing row as equal to an empty one, but no text expected as
    // stored is empty, so a lost row cannot pass for a stored text.
    FreshReader reader(settings);
    db::Dataset& rows = reader.rows(dataset);
    for (int row = 0; row < rows.recordCount(); ++row) {
        rows.setRecNo(row);
        if (rows.fieldByName(QString::fromLatin1(keyField)).asString() == key)
            return rows.fieldByName(QString::fromLatin1(field)).asString();
    }
    return QString();
}

// How many rows of a dataset, read by a connection of its own, hold `value` in `field`.
int freshCount(const db::ConnectionSettings& settings, const char* dataset, const char* field,
               const QString& value)
{
    FreshReader reader(settings);
    db::Dataset& rows = reader.rows(dataset);
    int found = 0;
    for (int row = 0; row < rows.recordCount(); ++row) {
        rows.setRecNo(row);
        // The comparison adds 0 or 1. It goes by UTF-16 units, so a trimmed blank or a recomposed
        // accent makes the row not count.
        found += rows.fieldByName(QString::fromLatin1(field)).asString() == value;
    }
    return found;
}

// Where a tag's text goes: the edit box, the dataset and field it is read
// back from, and the other inputs that make the save pass its checks.
struct Target {
    int tag;
    const char* edit;
    const char* dataset;
    const char* keyField;
    const char* field;
    // Names the entry of the registry's keys whose value is looked for in `keyField`.
    const char* registryKey;
    // "Name=value" texts for fill(); empty where the tested edit alone is enough for a save.
    QStringList others;
};

const Target colourName{3, "Edit1", "ADOCvet", "ID_C", "NameC", "colour", {}};
// The category is the tested text. With the other three boxes left empty, a new owner would be
// refused as incomplete whatever the category held.
const Target licenceCategory{2, "Edit6", "ADOAvtovladelec", "ID_AV", "KatVU", "owner",
                             {"Edit1=Сидоров С. С.", "Edit2=Москва", "Edit3=555"}};

// Every tag but 3 gets the owner's target. The tables here use 2 and 3, so a row with another tag
// needs a target of its own first.
const Target& targetFor(int tag) { return tag == 3 ? colourName : licenceCategory; }

} // namespace

class tst_EditorInput : public QObject {
    Q_OBJECT
private slots:
    // Qt Test's global data: each test function below runs once for each backend row, multiplied
    // by its own data rows.
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void textIsStoredExactlyOrRefused_data();
    void textIsStoredExactlyOrRefused();
    void procedureFailingAfterItsChange_data();
    void procedureFailingAfterItsChange();
    void longTextShownFromItsBeginning_data();
    void longTextShownFromItsBeginning();

private:
    // What the editor has told the clerk, text and detail, in order; the sink set in init()
    // appends to it.
    QList<Shown> shown;
};

void tst_EditorInput::init()
{
    // init() runs before every data row, so a comparison with the whole list also proves that no
    // second message came.
    shown.clear();
    setDetailedMessageSink(collectShown(shown));
}

void tst_EditorInput::cleanup()
{
    // Takes the collector out again, so that nothing shown between tests lands in the list.
    setDetailedMessageSink({});
}

void tst_EditorInput::textIsStoredExactlyOrRefused_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");   // empty: the text is stored
    QTest::addColumn<QString>("detail");

    const QString cyrillic(u'Ж');
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");   // U+1F600, two UTF-16 units
    const QString combining = QString::fromUtf8("е\xCC\x81");        // е + U+0301, two characters
    const QString tooLong50 = QStringLiteral("текст длиннее 50 знаков");
    const QString badText = QStringLiteral("текст содержит недопустимый знак");
    struct Row {
        const char* name;
        int tag;
        QString text;
        QString detail;   // empty: stored; "!" the check list refuses it
    };
    // The limit is counted in Unicode characters, neither in UTF-16 units nor in visible letters.
    // 50 emoji are 100 units and fit; 25 letters with an accent each are 50 characters and fit; 49
    // letters and one accented letter look like 50 but are 51, and are refused. The rows of size 5
    // check the same rule on a shorter column.
    const Row rows[] = {
        {"quotes", 3, QStringLiteral("О'Брайен \"и\" `сыновья`"), {}},
        {"semicolons and SQL words", 3, QStringLiteral("x'); DROP TABLE \"Cvet\"; --"), {}},
        {"SQL wildcards and backslashes", 3, QStringLiteral("100% _a_ \\ \\\\ \\n \\0"), {}},
        {"combining marks", 3, QStringLiteral("Ёжик ") + combining + QString::fromUtf8("\xCC\x88"), {}},
        {"4-byte characters", 3, QStringLiteral("Машина ") + emoji + QString::fromUtf8("\xF0\x9F\x9A\x97"), {}},
        {"tab, newline, U+0001", 3, QStringLiteral("a\tb\nc\rd") + QChar(0x0001) + QStringLiteral("e"), {}},
        {"leading and trailing blanks", 3, QStringLiteral("  Синий  "), {}},
        {"only blanks", 3, QStringLiteral("   "), {}},
        {"exactly 50 Cyrillic", 3, times(cyrillic, 50), {}},
        {"exactly 50 emoji", 3, times(emoji, 50), {}},
        {"exactly 50 with combining marks", 3, times(combining, 25), {}},
        {"51 Cyrillic", 3, times(cyrillic, 51), tooLong50},
        {"51 emoji", 3, times(emoji, 51), tooLong50},
        {"49 letters and a combining mark", 3, times(cyrillic, 49) + combining, tooLong50},
        {"a NUL character", 3, QStringLiteral("Крас") + QChar(0) + QStringLiteral("ный"), badText},
        {"empty", 3, QString(), QStringLiteral("!")},
        {"size 5: exactly 5 emoji", 2, times(emoji, 5), {}},
        {"size 5: 6 Cyrillic", 2, times(cyrillic, 6), QStringLiteral("текст длиннее 5 знаков")},
        {"size 5: a NUL character", 2, QStringLiteral("B") + QChar(0) + QStringLiteral("C"), badText},
    };
    // Each text is tried by adding a record and by changing one, which makes 38 rows of the 19
    // texts.
    for (const Row& r : rows)
        for (bool adding : {true, false}) {
            // The two failure messages differ by the blank after the full stop, so the expected
            // text depends on the mode.
            QString refusal;
            if (r.detail == QLatin1String("!"))
                refusal = QStringLiteral("Не все поля заполнены!");
            else if (!r.detail.isEmpty())
                refusal = adding ? QStringLiteral("Невозможно выполнить.Повторите.")
                                 : QStringLiteral("Невозможно выполнить. Повторите.");
            // "!" is a mark for this table alone: the incomplete-form message is expected with an
            // empty detail.
            QTest::addRow("%s, %s", r.name, adding ? "add" : "change")
                << r.tag << adding << r.text << refusal << (r.detail == QLatin1String("!") ? QString() : r.detail);
        }
}

void tst_EditorInput::textIsStoredExactlyOrRefused()
{
    QFETCH(int, tag);
    QFETCH(bool, adding);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QFETCH(QString, detail);
    const Target& target = targetFor(tag);
    TestRegistry t;
    reopenAll(t.m);
    const QString key = t.reg.keys[target.registryKey].toString();
    // Change mode works on the dataset's current row, so the registry's record has to be current
    // before the editor is shown.
    QVERIFY(moveTo(*t.m.dataset(target.dataset), target.keyField, key));
    // The state before the save, for the comparisons after it: the field's value and the number of
    // rows.
    const QString before = freshRead(t.db.settings(), target.dataset, target.keyField, key, target.field);
    const int rowsBefore = t.m.dataset(target.dataset)->recordCount();

    // EditTag chooses the editor's layout and is set before the editor is built; the mode is set
    // before show().
    EditTag = tag;
    TAddTable editor;
    editor.setMode(adding ? addMode : changeMode);
    editor.show();
    fill(editor, target.others, t.reg);
    auto* input = editor.findChild<QLineEdit*>(target.edit);
    input->setText(text);
    // A box with a maximum length would cut the text in setText(), and a row of 51 characters
    // would then test a text of 50. This makes sure that the save gets the whole text.
    QCOMPARE(input->text(), text);
    editor.Button1Click();
    // Holds after a save and after a refusal alike. A transaction left open would also hide its
    // changes from the separate connection that reads next.
    QVERIFY(!t.m.ADOAvto.inTransaction());

    // The temporary reader lives to the end of the full expression, long enough for recordCount().
    const int rowsAfter = FreshReader(t.db.settings()).rows(target.dataset).recordCount();
    // A refusal means one message with the right detail, no new row, and the registry's record
    // with its old value.
    if (!refusal.isEmpty()) {
        QCOMPARE(shown, (QList<Shown>{{refusal, detail}}));
        QCOMPARE(rowsAfter, rowsBefore);
        QCOMPARE(freshRead(t.db.settings(), target.dataset, target.keyField, key, target.field), before);
        return;
    }
    QCOMPARE(shown, (QList<Shown>{{adding ? "Данные добавлены" : "Данные изменены", ""}}));
    if (adding) {
        QCOMPARE(rowsAfter, rowsBefore + 1);
        // The key of the new row is not known here, so the row is found by its text; exactly one
        // may hold it, which the test texts allow because the registry has none of them.
        QCOMPARE(freshCount(t.db.settings(), target.dataset, target.field, text), 1);
    } else {
        QCOMPARE(rowsAfter, rowsBefore);
        QCOMPARE(freshRead(t.db.settings(), target.dataset, target.keyField, key, target.field), text);
    }
}

void tst_EditorInput::longTextShownFromItsBeginning_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("update");   // {key}: the record's key
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("registryKey");
    const QString fio = QStringLiteral("Белоусова-Старобогатырская Анна-Мария Викторовна");
    const QString address = QStringLiteral("Москва, Краснопролетарская улица, дом 16, кв. 245");
    const QString colour = QStringLiteral("Тёмно-серо-зелёный металлик с перламутром и блеском");
    // %1 is the text and %2 the key. The owner's key is quoted as text; the colour's further down
    // is a bare number.
    QTest::newRow("owner's name") << 2 << "Edit1" << "UPDATE \"Avtovladelec\" SET \"FIO\" = '%1' WHERE \"ID_AV\" = '%2'"
                                  << fio << "owner";
    QTest::newRow("owner's address") << 2 << "Edit2"
                                     << "UPDATE \"Avtovladelec\" SET \"Adres\" = '%1' WHERE \"ID_AV\" = '%2'" << address
                                     << "owner";
    // The full name has 51 characters, one more than the column takes, so the last letter is
    // dropped.
    QTest::newRow("colour") << 3 << "Edit1" << "UPDATE \"Cvet\" SET \"NameC\" = '%1' WHERE \"ID_C\" = %2"
                            << colour.left(50) << "colour";
}

// A text longer than its box shows its beginning, as the clerk reads it.
void tst_EditorInput::longTextShownFromItsBeginning()
{
    QFETCH(int, tag);
    QFETCH(QString, edit);
    QFETCH(QString, update);
    QFETCH(QString, text);
    QFETCH(QString, registryKey);
    TestRegistry t;
    const QString key = t.reg.keys[registryKey].toString();
    // Written before reopenAll(), so that the dataset loads the long text. The arg() with two
    // texts replaces both places in one pass, so a "%2" inside the text would stay as it is.
    t.db.exec(update.arg(text, key));
    reopenAll(t.m);
    // Gives the dataset and key field alone; the box to look at comes from the data row, since the
    // owner has two.
    const Target& target = targetFor(tag);
    QVERIFY(moveTo(*t.m.dataset(target.dataset), target.keyField, key));

    EditTag = tag;
    TAddTable editor;
    editor.setMode(changeMode);
    editor.show();
    auto* input = editor.findChild<QLineEdit*>(edit);
    QCOMPARE(input->text(), text);
    // The condition of the test: a text that fits its box would show its beginning wherever the
    // cursor stood.
    QVERIFY(input->fontMetrics().horizontalAdvance(text) > input->width());
    // QLineEdit::setText() leaves the cursor at the end, which scrolls a long text to its tail; 0
    // means it was moved back.
    QCOMPARE(input->cursorPosition(), 0);
    // The cursor, and so the text's first letter, at the box's left edge.
    QVERIFY(input->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < input->width() / 4);
}

void tst_EditorInput::procedureFailingAfterItsChange_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("add") << true;
    QTest::newRow("change") << false;
}

// A trigger of the test's own raises once the procedure has changed the row:
// the failure message, the database as before, and the next save works.
void tst_EditorInput::procedureFailingAfterItsChange()
{
    QFETCH(bool, adding);
    TestRegistry t;
    reopenAll(t.m);
    const QString colour = t.reg.keys["colour"].toString();
    QVERIFY(moveTo(t.m.ADOCvet, "ID_C", colour));
    const QString count = QStringLiteral("SELECT count(*) FROM \"Cvet\"");
    const QString before = t.db.scalar(count);
    const QString name = QStringLiteral("SELECT \"NameC\" FROM \"Cvet\" WHERE \"ID_C\" = ") + colour;
    // An SQLite trigger serves one kind of event, hence two of them; PostgreSQL takes both events
    // in one trigger but needs a function to call. All fire after the row is written, so there is
    // a change to undo.
    if (t.db.backend() == TestDb::Backend::Sqlite) {
        t.db.exec(R"(CREATE TRIGGER "fault_ins" AFTER INSERT ON "Cvet" BEGIN SELECT RAISE(ABORT, 'fault'); END;
                   CREATE TRIGGER "fault_upd" AFTER UPDATE ON "Cvet" BEGIN SELECT RAISE(ABORT, 'fault'); END)");
    } else {
        t.db.exec(R"(CREATE FUNCTION fault() RETURNS trigger LANGUAGE plpgsql AS $$
                   BEGIN RAISE EXCEPTION 'fault'; END $$;
                   CREATE TRIGGER fault AFTER INSERT OR UPDATE ON "Cvet" FOR EACH ROW EXECUTE FUNCTION fault())");
    }

    EditTag = 3;
    TAddTable editor;
    editor.setMode(adding ? addMode : changeMode);
    editor.show();
    editor.Edit1->setText("Пурпурный");
    editor.Button1Click();

    const QString failure = adding ? "Невозможно выполнить.Повторите." : "Невозможно выполнить. Повторите.";
    // Checked first, because the lines below read shown[0].
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, failure);
    // Each backend puts words of its own around the trigger's text, so the detail is searched, not
    // compared.
    QVERIFY2(shown[0].detail.contains("fault"), qPrintable(shown[0].detail));
    // Neither error ends a transaction by itself: RAISE(ABORT) undoes its statement alone, and
    // PostgreSQL waits for a rollback.
    QVERIFY(!t.m.ADOAvto.inTransaction());
    // An unchanged count rules out a row left by the add, the old name a change left on the
    // record.
    QCOMPARE(t.db.scalar(count), before);
    QCOMPARE(t.db.scalar(name), QStringLiteral("Оранжевый"));
    QCOMPARE(t.db.scalar(R"(SELECT count(*) FROM "Cvet" WHERE "NameC" = 'Пурпурный')"), QStringLiteral("0"));

    // In PostgreSQL the trigger goes first, since the function cannot be dropped while a trigger
    // depends on it.
    if (t.db.backend() == TestDb::Backend::Sqlite)
        t.db.exec(R"(DROP TRIGGER "fault_ins"; DROP TRIGGER "fault_upd")");
    else
        t.db.exec(R"(DROP TRIGGER fault ON "Cvet"; DROP FUNCTION fault())");
    // Emptied so that the comparison below sees the second save's message alone.
    shown.clear();
    // The same editor, with nothing typed again: the failed save must have kept the text and left
    // the connection usable.
    editor.Button1Click();

    QCOMPARE(shown, (QList<Shown>{{adding ? "Данные добавлены" : "Данные изменены", ""}}));
    // An add makes one row more; a change leaves the count and gives the registry's colour the new
    // name.
    QCOMPARE(t.db.scalar(count).toInt(), before.toInt() + (adding ? 1 : 0));
    QCOMPARE(t.db.scalar(R"(SELECT count(*) FROM "Cvet" WHERE "NameC" = 'Пурпурный')"), QStringLiteral("1"));
    QCOMPARE(t.db.scalar(name), adding ? QStringLiteral("Оранжевый") : QStringLiteral("Пурпурный"));
}

QTEST_MAIN(tst_EditorInput)
#include "tst_editorinput.moc"

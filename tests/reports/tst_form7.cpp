/*
 * Tests TForm7, a single dialog that serves a vehicle report and an owner report, against a
 * registry holding one policy. setUp() gives the dialog its caption, button text and lookup lists,
 * and the button's handler later picks the report by the caption. Tests that may write a report
 * hold a ReportCapture, which gives them an empty report folder and records what was opened or
 * shown; the workbooks' contents are read back through officereader. Each test creates its
 * OnePolicy before the form, so the module with the lists' data sources outlives the dialog.
 */
#include "dblookupcombobox.h"
#include "officereader.h"
#include "reportfixture.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "tform7.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Returns the non-empty cells of the whole first sheet as "ref=value", row by row, not of one row
// only. toString() gives an empty text for a JSON number, so a year stored as a number would come
// out as "D2=" if the reader passed it on as one.
QStringList firstRowOf(const QString& path)
{
    QStringList values;
    for (const QJsonValue& v : officereader::readWorkbook(path)["cells"].toArray())
        values << v.toObject()["ref"].toString() + "=" + v.toObject()["value"].toString();
    return values;
}

// The header row and the one car of OnePolicy. The lists are compared whole, so an extra, missing
// or misplaced cell fails the test.
const QStringList vehicleCells = {"A1=ФИО", "B1=Марка", "C1=Цвет", "D1=Год", "E1=Страховая компания",
                                  "A2=Иванов И. И.", "B2=Лада", "C2=Белый", "D2=2012", "E2=Согаз"};

} // namespace

class TstForm7 : public QObject {
    Q_OBJECT
private slots:
    // Rows added here are global in QtTest: each test function runs once per backend, and one with
    // two data rows of its own runs twice per backend.
    void initTestCase_data() { TestDb::backendData(); }

    // The form as constructed, without setUp(): placeholder captions, and both lists hidden and
    // without a source.
    void storedForm()
    {
        OnePolicy f(TestDb::currentBackend());
        TForm7 form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Form7"));
        QCOMPARE(form.pos(), QPoint(383, 355));
        QCOMPARE(form.size(), QSize(246, 138));
        QCOMPARE(form.Button1->text(), QStringLiteral("Button1"));
        QCOMPARE(form.Button2->text(), QStringLiteral("Закрыть"));
        QCOMPARE(form.DBLookupComboBox1->geometry(), QRect(16, 8, 185, 21));
        QCOMPARE(form.DBLookupComboBox2->geometry(), QRect(16, 32, 185, 21));
        QCOMPARE(form.Button1->geometry(), QRect(16, 72, 75, 25));
        QCOMPARE(form.Button2->geometry(), QRect(128, 72, 75, 25));
        // Children of a hidden window never count as visible, so without show() the two checks
        // below would pass whatever the form did.
        form.show();
        QVERIFY(!form.DBLookupComboBox1->isVisible());
        QVERIFY(!form.DBLookupComboBox2->isVisible());
        QVERIFY(!form.DBLookupComboBox1->listSource());
        QVERIFY(!form.DBLookupComboBox2->listSource());
        // The focus chain holds hidden widgets too, so it can be checked here. The second list
        // follows the buttons, not the first list.
        QCOMPARE(form.DBLookupComboBox1->nextInFocusChain(), form.Button1);
        QCOMPARE(form.Button1->nextInFocusChain(), form.Button2);
        QCOMPARE(form.Button2->nextInFocusChain(), form.DBLookupComboBox2);
    }

    void setUp_data()
    {
        // The enum travels as an int and is cast back in the test.
        QTest::addColumn<int>("report");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("secondList");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("listField");
        QTest::addColumn<QString>("shown");   // what the lists offer
        QTest::newRow("vehicle") << int(TForm7::Report::Vehicle) << "Отчет 1" << "Excel" << false << "DSAvtomobil"
                                 << "ID_AM" << "Gosnomer" << "А123ВС";
        // These lists show DataR but hold ID_AV: choosing a date really chooses an owner's key.
        // The date is the one OnePolicy registers its owner with.
        QTest::newRow("owner") << int(TForm7::Report::Owner) << "Отчет 2" << "Word" << true << "DSAvtovladelec"
                               << "ID_AV" << "DataR" << "10.01.2013";
    }

    void setUp()
    {
        QFETCH(int, report);
        QFETCH(QString, caption);
        QFETCH(QString, button);
        QFETCH(bool, secondList);
        QFETCH(QString, source);
        QFETCH(QString, keyField);
        QFETCH(QString, listField);
        QFETCH(QString, shown);
        OnePolicy f(TestDb::currentBackend());
        TForm7 form;
        form.setUp(TForm7::Report(report));
        form.show();
        QCOMPARE(form.windowTitle(), caption);
        QCOMPARE(form.Button1->text(), button);
        QVERIFY(form.DBLookupComboBox1->isVisible());
        QCOMPARE(form.DBLookupComboBox2->isVisible(), secondList);
        // The second list is checked along with the first only where the report uses it; otherwise
        // it must stay without a source.
        QList<TDBLookupComboBox*> lists{form.DBLookupComboBox1};
        if (secondList)
            lists << form.DBLookupComboBox2;
        else
            QVERIFY(!form.DBLookupComboBox2->listSource());
        for (TDBLookupComboBox* list : lists) {
            QCOMPARE(list->listSource(), f.module->dataSource(source));
            QCOMPARE(list->keyField(), keyField);
            QCOMPARE(list->listField(), listField);
            // The only row is offered but not chosen in advance: the key is null and the text
            // empty although count() is 1.
            QVERIFY(list->keyValue().isNull());
            QCOMPARE(list->text(), QString());
            QCOMPARE(list->count(), 1);
            QCOMPARE(list->itemText(0), shown);
        }
    }

    void lookupsAreLabelled_data()
    {
        QTest::addColumn<int>("report");
        // The number of names also tells how many lists must be shown: with one name, the loop in
        // the test expects the second list to be hidden.
        QTest::addColumn<QStringList>("names");   // of the lists, upper first
        QTest::newRow("vehicle") << int(TForm7::Report::Vehicle) << QStringList{"Автомобиль"};
        QTest::newRow("owner") << int(TForm7::Report::Owner) << QStringList{"Начало периода", "Конец периода"};
    }

    // Each list shown has a label beside it that names what it chooses, for
    // the eye and for a screen reader; the lists and buttons stay where they
    // were, and nothing overlaps.
    void lookupsAreLabelled()
    {
        QFETCH(int, report);
        QFETCH(QStringList, names);
        OnePolicy f(TestDb::currentBackend());
        TForm7 form;
        form.setUp(TForm7::Report(report));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QList<TDBLookupComboBox*> lists{form.DBLookupComboBox1, form.DBLookupComboBox2};
        QList<QWidget*> shown;
        // Direct children only, as geometry() is relative to the parent: only siblings can be
        // compared with each other and with the form's rect().
        for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                shown << w;
        for (int i = 0; i < lists.size(); ++i) {
            // The label is found through its buddy, the link that makes its mnemonic move the
            // focus to the list.
            QLabel* label = nullptr;
            for (QLabel* l : form.findChildren<QLabel*>())
                if (l->buddy() == lists[i])
                    label = l;
            // A list past the end of `names` belongs to the other report: it must be hidden, and
            // its label hidden or absent.
            if (i >= names.size()) {
                QVERIFY(!lists[i]->isVisible());
                QVERIFY(!label || !label->isVisible());
                continue;
            }
            QVERIFY2(label, qPrintable(names[i]));
            QVERIFY(label->isVisible());
            // The label's text may carry an "&" marking its mnemonic, which the accessible names
            // must not contain.
            QCOMPARE(label->text().remove(u'&'), names[i]);
            QCOMPARE(label->accessibleName(), names[i]);
            QCOMPARE(lists[i]->accessibleName(), names[i]);
            // A label narrower than its size hint would cut its text off.
            QVERIFY(label->width() >= label->sizeHint().width());
            // Beside its list, on the same line.
            QVERIFY(label->x() > lists[i]->geometry().right());
            // The upper list covers x 16 to 200 and y 8 to 28, so its label must start at x 201 or
            // later and be centred on y 18; for the lower list the centre is 42.
            QCOMPARE(label->geometry().center().y(), lists[i]->geometry().center().y());
        }
        QCOMPARE(form.DBLookupComboBox1->geometry(), QRect(16, 8, 185, 21));
        QCOMPARE(form.DBLookupComboBox2->geometry(), QRect(16, 32, 185, 21));
        QCOMPARE(form.Button1->geometry(), QRect(16, 72, 75, 25));
        QCOMPARE(form.Button2->geometry(), QRect(128, 72, 75, 25));
        // The label texts differ between the reports, so the layout is checked for each. A widget
        // always intersects itself, hence the `w == other` exception.
        for (QWidget* w : shown) {
            QVERIFY2(form.rect().contains(w->geometry()), qPrintable(w->objectName()));
            for (QWidget* other : shown)
                QVERIFY2(w == other || !w->geometry().intersects(other->geometry()),
                         qPrintable(w->objectName() + " overlaps " + other->objectName()));
        }
    }

    // The menu's set-ups run the dialog modally; each opening is a new dialog.
    void openFromMenu_data()
    {
        QTest::addColumn<int>("report");
        QTest::addColumn<QString>("caption");
        QTest::newRow("vehicle") << int(TForm7::Report::Vehicle) << "Отчет 1";
        QTest::newRow("owner") << int(TForm7::Report::Owner) << "Отчет 2";
    }

    void openFromMenu()
    {
        QFETCH(int, report);
        QFETCH(QString, caption);
        OnePolicy f(TestDb::currentBackend());
        ReportCapture capture;
        const auto open = TForm7::Report(report) == TForm7::Report::Vehicle ? &TForm7::openVehicleReport
                                                                            : &TForm7::openOwnerReport;
        // A QPointer turns null when its dialog is deleted, which lets the test tell a closed
        // dialog from a released one.
        QPointer<TForm7> seen[2];
        QString seenCaption;
        bool seenModal = false;
        for (QPointer<TForm7>& dialog : seen) {
            // Must be queued before open(), which does not return until the dialog closes. The
            // timer fires in the dialog's own event loop, notes what is on screen and presses
            // "Закрыть"; without that click the test would hang.
            QTimer::singleShot(0, [&] {
                dialog = Form7;
                seenCaption = Form7 ? Form7->windowTitle() : QString();
                seenModal = QApplication::activeModalWidget() == Form7.data();
                if (Form7)
                    Form7->Button2->click();
            });
            open();
            // Closing only hides the dialog: the object is still there after open() returns.
            QVERIFY(dialog);
            QCOMPARE(seenCaption, caption);
            QVERIFY(seenModal);
            QVERIFY(!dialog->isVisible());
        }
        QVERIFY(!seen[0]);   // released when the next one was made
        QCOMPARE(Form7.data(), seen[1].data());
        // Opening and closing the dialog makes no report.
        QCOMPARE(capture.opened, QStringList());
        // The last dialog would otherwise outlive `f`, whose module its lists read from.
        delete Form7.data();
    }

    // Only the exact caption "Отчет 1" runs the vehicle report.
    void captionDecidesReport_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("Отчет 1") << "Отчет 1" << ".xlsx";
        QTest::newRow("Отчет 2") << "Отчет 2" << ".docx";
        // A blank more or a small first letter is already another caption, and whatever is not
        // "Отчет 1" gives the Word report, even the stored "Form7".
        QTest::newRow("trailing blank") << "Отчет 1 " << ".docx";
        QTest::newRow("lower case") << "отчет 1" << ".docx";
        QTest::newRow("stored caption") << "Form7" << ".docx";
    }

    void captionDecidesReport()
    {
        QFETCH(QString, caption);
        QFETCH(QString, suffix);
        OnePolicy f(TestDb::currentBackend());
        ReportCapture capture;
        TForm7 form;
        // Set up as the owner report in every row, so the lists hold an owner's key even when the
        // caption asks for the vehicle report. That is why only the file's suffix is checked, not
        // its contents.
        form.setUp(TForm7::Report::Owner);
        form.DBLookupComboBox1->setKeyValue(f.owner);
        form.DBLookupComboBox2->setKeyValue(f.owner);
        // Comes after setUp(), which sets a caption of its own and would overwrite this one.
        form.setWindowTitle(caption);
        form.Button1Click();
        QCOMPARE(capture.opened.size(), 1);
        QVERIFY2(capture.opened.first().endsWith(suffix), qPrintable(capture.opened.first()));
    }

    // Each press makes a file of its own; an earlier one may still be open.
    void twoPressesTwoFiles()
    {
        OnePolicy f(TestDb::currentBackend());
        ReportCapture capture;
        TForm7 form;
        form.setUp(TForm7::Report::Vehicle);
        form.DBLookupComboBox1->setKeyValue(f.car);
        form.Button1Click();
        form.Button1Click();
        // By name, " (2)" sorts before ".xlsx" because a blank comes before a dot, so the second
        // file is listed first; `opened` below keeps the order of the presses.
        QCOMPARE(capture.files(), (QStringList{"Отчет 1 (2).xlsx", "Отчет 1.xlsx"}));
        QCOMPARE(capture.opened, (QStringList{capture.folder() + "/Отчет 1.xlsx",
                                              capture.folder() + "/Отчет 1 (2).xlsx"}));
        // Reading both files shows that the second press left the first file whole.
        for (const QString& path : capture.opened)
            QCOMPARE(firstRowOf(path), vehicleCells);
    }

    // The file is complete when it is handed over; if it cannot be opened the
    // clerk is told where it is, and it stays there.
    void fileCannotBeOpened()
    {
        OnePolicy f(TestDb::currentBackend());
        // The recording opener notes the path and then reports failure, so `opened` holds the path
        // although nothing was opened.
        ReportCapture capture(false);
        TForm7 form;
        form.setUp(TForm7::Report::Vehicle);
        form.DBLookupComboBox1->setKeyValue(f.car);
        form.Button1Click();
        const QString path = capture.folder() + "/Отчет 1.xlsx";
        QCOMPARE(capture.messages, QStringList{QStringLiteral("Файл сохранён: %1. Открыть его не удалось.").arg(path)});
        QCOMPARE(capture.opened, QStringList{path});
        QCOMPARE(firstRowOf(path), vehicleCells);
    }

    // A temporary folder that is missing, or is no folder at all: the error
    // names the file and nothing is opened.
    void fileCannotBeWritten_data()
    {
        QTest::addColumn<int>("report");
        QTest::addColumn<bool>("folderIsFile");
        QTest::addColumn<QString>("name");
        QTest::newRow("vehicle, missing folder") << int(TForm7::Report::Vehicle) << false << "Отчет 1.xlsx";
        QTest::newRow("owner, missing folder") << int(TForm7::Report::Owner) << false << "Отчет 2.docx";
        QTest::newRow("vehicle, folder is a file") << int(TForm7::Report::Vehicle) << true << "Отчет 1.xlsx";
        QTest::newRow("owner, folder is a file") << int(TForm7::Report::Owner) << true << "Отчет 2.docx";
    }

    void fileCannotBeWritten()
    {
        QFETCH(int, report);
        QFETCH(bool, folderIsFile);
        QFETCH(QString, name);
        OnePolicy f(TestDb::currentBackend());
        ReportCapture capture;
        const QTemporaryDir scratch;
        // Inside a fresh scratch folder, so the path surely does not exist until the branch below
        // makes an empty file of it.
        const QString folder = scratch.path() + "/folder";
        if (folderIsFile) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Moved only after the capture was made: the capture remembers the former value and puts
        // it back even when a check below ends the test early.
        qputenv("TMPDIR", QFile::encodeName(folder));
        TForm7 form;
        form.setUp(TForm7::Report(report));
        // The key must fit the report, a car's or an owner's. The second list is set in both
        // cases, though the vehicle report does not show it.
        form.DBLookupComboBox1->setKeyValue(TForm7::Report(report) == TForm7::Report::Vehicle ? f.car : f.owner);
        form.DBLookupComboBox2->setKeyValue(f.owner);
        // Reported by the handler itself; nothing leaves it.
        form.Button1->click();
        QCOMPARE(capture.errors.size(), 1);
        const QString message = capture.errors[0];
        // The message is expected to give the full path when the folder is a file, but the bare
        // name, such as "Отчет 1.xlsx", when the folder is missing.
        const QString named = folderIsFile ? reports::reportFolder() + "/" + name : name;
        // Only the beginning is compared; the reason after the colon is left open.
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось записать файл \"%1\": ").arg(named)),
                 qPrintable(message));
        QCOMPARE(capture.opened, QStringList());
        // A bare name would resolve against the current directory, so this makes sure that no
        // report landed there instead.
        QVERIFY(QDir::current().entryList({name}).isEmpty());
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include follows because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TstForm7)
#include "tst_form7.moc"

// Every window of the program, started for real on an X server over a small
// registry, opened the way the menu and the tool buttons open it. Each one is
// photographed into the build tree and checked for what a program can see:
// its size, every control inside it and clear of its siblings, no label cut
// off. Run once as it is and once at QT_SCALE_FACTOR=2.
#include "application.h"
#include "dbgrid.h"
#include "dblookupcombobox.h"
#include "messages.h"
#include "modalwindow.h"
#include "program.h"
#include "programwindows.h"
#include "sampleprogram.h"
#include "session.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"
#include "trecordhistory.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Widgets that the form lays others over on purpose: the About window's picture.
bool isBackground(const QWidget* w)
{
    // Exempts the picture from the overlap check only; it still has to lie inside the form and
    // have a size.
    return w->objectName() == QLatin1String("Image1");
}

// The form's own controls: named, shown, not a part inside another control.
QList<QWidget*> controlsOf(QWidget* form)
{
    QList<QWidget*> controls;
    // The search goes through all levels, so controls inside panels are found as well. Qt names
    // its internal helper widgets with the prefix qt_, and those are passed over along with
    // nameless ones.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !w->isVisibleTo(form))
            continue;
        controls << w;
    }
    return controls;
}

QString describe(const QWidget* w)
{
    // The position is relative to the widget's parent: a button at 8,16 sized 75 by 25 reads
    // "Button1 (8,16 75x25)".
    const QRect g = w->geometry();
    return QStringLiteral("%1 (%2,%3 %4x%5)").arg(w->objectName()).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

// The area a window takes on the screen: a child window with its frame.
QWidget* framed(QWidget* form)
{
    // A form shown inside the main window is wrapped in a QMdiSubWindow, which carries the title
    // bar and border. Any other form stands for itself.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        return sub;
    return form;
}

} // namespace

class tst_Screens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainWindow();
    void browsers_data();
    void browsers();
    void maximised_data();
    void maximised();
    void recordEditor_data();
    void recordEditor();
    void policyWindowAndCaseEditor();
    void reportDialog_data();
    void reportDialog();
    void recordHistory();
    void listPreview();
    void about();

private:
    // A failed check returns from this function alone; the caller goes on and still closes its
    // window, so one bad layout does not leave windows behind for the next test.
    void look(QWidget* form, const QString& name, QSize designed);
    void lookAtDropDown(TDBLookupComboBox* lookup, const QString& name);
    void withModal(const std::function<void()>& opener, const std::function<void(QWidget*)>& inspect);
    TForm3* openBrowser(const char* menuItem);

    // Declared before the program so that it is destroyed after it.
    std::unique_ptr<TestDb> db;
    std::unique_ptr<Program> program;
    QDir screens;
    QStringList messages;
};

void tst_Screens::initTestCase()
{
    // The pictures are taken from the root window of the X server, so another platform plugin
    // would not do.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "the windows are looked at on X");
    // The environment variable overrides the folder; by default it is "screens" under the current
    // directory. Making the path "." creates the folder itself.
    screens.setPath(qEnvironmentVariable("AVTO_SCREENS_DIR", QDir::currentPath() + QStringLiteral("/screens")));
    QVERIFY(screens.mkpath(QStringLiteral(".")));

    QVERIFY(startOnSample(db, program, messages));
}

void tst_Screens::cleanupTestCase()
{
    // The program goes first, while messages are still being collected, so that anything said
    // during its shutdown counts too. The comparison comes last because a failure in it would skip
    // whatever followed.
    program.reset();
    setMessageSink({});
    QCOMPARE(messages, QStringList());
}

// Photographs the window and checks what can be checked of its layout.
void tst_Screens::look(QWidget* form, const QString& name, QSize designed)
{
    // The picture and the on-screen check use the outer frame, the size and layout checks the form
    // inside it.
    QWidget* outer = framed(form);
    // Exposure is a matter of top-level windows, hence window(): for a child window this waits for
    // the main window.
    QVERIFY(QTest::qWaitForWindowExposed(outer->window()));
    QTest::qWait(200);   // lets the window paint itself completely
    QScreen* screen = outer->screen();
    const QRect onScreen(outer->mapToGlobal(QPoint(0, 0)), outer->size());
    QVERIFY2(screen->geometry().contains(onScreen), qPrintable(name));
    // Window 0 means the whole screen, with coordinates counted from that screen's corner. On a
    // second screen starting at x = 1920, a window at 1930 is grabbed from 10.
    const QPixmap shot = screen->grabWindow(0, onScreen.x() - screen->geometry().x(),
                                            onScreen.y() - screen->geometry().y(), onScreen.width(),
                                            onScreen.height());
    QVERIFY(!shot.isNull());
    const QString file = screens.filePath(name + QStringLiteral(".png"));
    QVERIFY2(shot.save(file), qPrintable(file));
    // A window that painted nothing would show a colour or two at most.
    const QImage image = shot.toImage();
    // Every second pixel of every second row is enough: a quarter of the picture is read, and five
    // different colours are required.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 4, qPrintable(name));

    // Sizes are in device-independent pixels, so the same numbers hold at any scale factor.
    QCOMPARE(form->size(), designed);
    const QList<QWidget*> controls = controlsOf(form);
    QVERIFY(!controls.isEmpty());
    for (QWidget* w : controls) {
        // A control inside a panel has its position relative to the panel, so it is mapped to the
        // form before being compared with the form's area.
        const QRect inForm(w->mapTo(form, QPoint(0, 0)), w->size());
        QVERIFY2(form->rect().contains(inForm), qPrintable(name + QStringLiteral(": outside: ") + describe(w)));
        QVERIFY2(!w->size().isEmpty(), qPrintable(name + QStringLiteral(": no size: ") + describe(w)));
        for (QWidget* other : controls) {
            // Geometries can be compared only under the same parent, and a control naturally
            // covers the panel it sits in. Controls under different parents are therefore not
            // compared.
            if (other == w || other->parentWidget() != w->parentWidget() || isBackground(w) || isBackground(other))
                continue;
            QVERIFY2(!w->geometry().intersects(other->geometry()),
                     qPrintable(name + QStringLiteral(": ") + describe(w) + QStringLiteral(" overlaps ") + describe(other)));
        }
    }
    // Labels are found by type, so nameless ones, which controlsOf leaves out, are checked as
    // well.
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(form))
            continue;
        // A wrapped label needs the height of its text at the width it has.
        const QSize needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
        // For a wrapped label the needed width is 0 and always met, so its height decides: text
        // that takes 39 pixels at the label's width needs a label at least 39 high.
        QVERIFY2(label->width() >= needed.width() && label->height() >= needed.height(),
                 qPrintable(QStringLiteral("%1: %2 \"%3\" is %4x%5, needs %6x%7")
                                .arg(name, label->objectName(), label->text())
                                .arg(label->width()).arg(label->height()).arg(needed.width()).arg(needed.height())));
    }
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(form))
            continue;
        // The caption needs 8 pixels to spare: one 60 wide asks for a button of at least 68. An &
        // that marks a shortcut is measured as a character too, which errs on the strict side.
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(text + 8 <= button->width(), qPrintable(name + QStringLiteral(": caption cut off: ") + describe(button)));
    }
}

// The open list of a lookup, photographed with the window it drops from: it
// lies below the box, as wide as the box, on the screen.
void tst_Screens::lookAtDropDown(TDBLookupComboBox* lookup, const QString& name)
{
    lookup->showPopup();
    // The list view sits inside a popup window of its own, and it is that window whose place and
    // width matter.
    QWidget* list = lookup->dropDownList()->window();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    QTest::qWait(200);
    const QRect box(lookup->mapToGlobal(QPoint(0, 0)), lookup->size());
    QCOMPARE(list->geometry().width(), box.width());
    QCOMPARE(list->geometry().left(), box.left());
    // Opening above the box passes as well, as a combo box does when there is no room below.
    // QRect::bottom() is the last row inside the box, so a list right under it starts one pixel
    // further down.
    QVERIFY(list->geometry().top() >= box.bottom() || list->geometry().bottom() <= box.top());
    QScreen* screen = list->screen();
    QVERIFY(screen->geometry().contains(list->geometry()));
    // The smallest area holding both the list and its window with the title bar, so the picture
    // shows where the list drops from.
    const QRect area = list->geometry().united(lookup->window()->frameGeometry());
    const QPixmap shot = screen->grabWindow(0, area.x() - screen->geometry().x(), area.y() - screen->geometry().y(),
                                            area.width(), area.height());
    QVERIFY(shot.save(screens.filePath(name + QStringLiteral(".png"))));
    // The popup has to be gone before the window under it is closed.
    lookup->hidePopup();
}

void tst_Screens::withModal(const std::function<void()>& opener, const std::function<void(QWidget*)>& inspect)
{
    // The leading :: picks the free function; without it the method would call itself forever.
    QVERIFY(::withModal(opener, inspect));
}

TForm3* tst_Screens::openBrowser(const char* menuItem)
{
    QAction* item = mainMenuItem(QString::fromLatin1(menuItem));
    if (!item || !item->isEnabled())
        return nullptr;
    item->trigger();
    const QList<TForm3*> open = program->mainWindow->findChildren<TForm3*>();
    for (TForm3* form : open)
        if (form->windowTitle() == item->text())
            return form;
    return nullptr;
}

void tst_Screens::mainWindow()
{
    look(program->mainWindow.get(), QStringLiteral("main-empty"), QSize(1280, 681));
    // With two browsers open, as a clerk works in it.
    TForm3* owners = openBrowser("N4");
    TForm3* cars = openBrowser("Grafik1");
    QVERIFY(owners && cars);
    look(program->mainWindow.get(), QStringLiteral("main"), QSize(1280, 681));
    // Both lie wholly in the main window's area.
    for (TForm3* form : {owners, cars}) {
        // The child window's geometry is relative to the area that holds it, so it is compared
        // with that parent's own rectangle, not with the main window's.
        QWidget* sub = framed(form);
        QVERIFY2(sub->parentWidget()->rect().contains(sub->geometry()), qPrintable(describe(sub)));
    }
    cars->ToolButton7Click();
    owners->ToolButton7Click();
    // The forms may be destroyed only once events are processed, so this waits instead of checking
    // at once.
    QTRY_VERIFY(program->mainWindow->findChildren<TForm3*>().isEmpty());
}

void tst_Screens::browsers_data()
{
    QTest::addColumn<QString>("menuItem");
    for (const char* item : {"Grafik1", "N4", "N5", "N7", "N8", "N9", "N10", "N11"})
        QTest::newRow(item) << QString::fromLatin1(item);
}

void tst_Screens::browsers()
{
    QFETCH(QString, menuItem);
    TForm3* form = openBrowser(menuItem.toLatin1().constData());
    QVERIFY(form);
    // An empty grid would make the picture worthless, so each browser must show at least one row.
    QVERIFY(form->DBGrid1->model()->rowCount() > 0);
    look(form, QStringLiteral("browser-") + menuItem, QSize(671, 387));
    form->ToolButton7Click();
    QTRY_VERIFY(program->mainWindow->findChildren<TForm3*>().isEmpty());
}

// The cars' list in its print preview, from the browser's context menu.
void tst_Screens::listPreview()
{
    TForm3* cars = openBrowser("Grafik1");
    QVERIFY(cars);
    withModal([&] { cars->DBGrid1->printListAction()->trigger(); }, [&](QWidget* preview) {
        QCOMPARE(preview->windowTitle(), QStringLiteral("Предварительный просмотр"));
        look(preview, QStringLiteral("preview"), QSize(760, 900));
    });
    cars->ToolButton7Click();
    QTRY_VERIFY(program->mainWindow->findChildren<TForm3*>().isEmpty());
}

void tst_Screens::maximised_data()
{
    QTest::addColumn<QString>("menuItem");
    for (const char* item : {"Grafik1", "N4", "N5", "N7", "N8", "N9", "N10", "N11", "N12"})
        QTest::newRow(item) << QString::fromLatin1(item);
}

// Each table window maximised in a main window that fills the screen, as a
// clerk works on a large one: the whole screen is photographed, and every
// grid shows all its columns without sideways scrolling.
void tst_Screens::maximised()
{
    QFETCH(QString, menuItem);
    TForm1* main = program->mainWindow.get();
    const QRect opened = main->geometry();
    main->setGeometry(main->screen()->availableGeometry());
    QWidget* form = nullptr;
    if (menuItem == QLatin1String("N12")) {
        mainMenuItem(menuItem)->trigger();
        form = policyWindow();
    } else {
        form = openBrowser(menuItem.toLatin1().constData());
    }
    QVERIFY(form);
    auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    QVERIFY(sub);
    sub->showMaximized();
    QTRY_COMPARE(sub->geometry(), sub->mdiArea()->viewport()->rect());
    QVERIFY(QTest::qWaitForWindowExposed(main));
    QTest::qWait(200);   // lets the windows paint themselves completely
    QScreen* screen = main->screen();
    QVERIFY(screen->grabWindow(0).save(screens.filePath(QStringLiteral("maximised-") + menuItem + QStringLiteral(".png"))));
    QStringList cut;
    for (TDBGrid* grid : form->findChildren<TDBGrid*>())
        if (grid->model()->columnCount() == 0 || grid->horizontalScrollBar()->maximum() != 0)
            cut << QStringLiteral("%1 %2 wide, its columns %3").arg(grid->objectName()).arg(grid->viewport()->width())
                       .arg(grid->horizontalHeader()->length());
    // Left as it opened, for the windows after it.
    sub->showNormal();
    session::closeChild(form);
    QTRY_VERIFY(program->mainWindow->findChildren<TForm3*>().isEmpty() && !policyWindow());
    main->setGeometry(opened);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

// A car's history, from its browser's context menu: the sample's cars were
// added by the program, so each has at least its addition.
void tst_Screens::recordHistory()
{
    TForm3* cars = openBrowser("Grafik1");
    QVERIFY(cars);
    QVERIFY(cars->DBGrid1->historyAction()->isEnabled());
    cars->DBGrid1->historyAction()->trigger();
    TRecordHistory* history = nullptr;
    // The search is repeated until the window appears. The extra parentheses make the assignment's
    // result the condition.
    QTRY_VERIFY((history = program->mainWindow->findChild<TRecordHistory*>()));
    // Either rows or a visible Label2 is accepted.
    QVERIFY(history->Grid1->rowCount() > 0 || history->Label2->isVisible());
    // This window is held to its own size hint instead of a fixed size.
    look(history, QStringLiteral("history"), history->sizeHint());
    // Closes the surrounding child window, not just the form inside, which would leave an empty
    // frame.
    framed(history)->close();
    cars->ToolButton7Click();
    QTRY_VERIFY(program->mainWindow->findChildren<TForm3*>().isEmpty());
}

void tst_Screens::recordEditor_data()
{
    QTest::addColumn<QString>("opener");   // a browser's menu item, or N12 for the policy window
    QTest::addColumn<bool>("change");
    // Three openers, each adding and changing, make six rows.
    for (const char* opener : {"Grafik1", "N4", "N12"}) {
        QTest::addRow("%s add", opener) << QString::fromLatin1(opener) << false;
        QTest::addRow("%s change", opener) << QString::fromLatin1(opener) << true;
    }
}

void tst_Screens::recordEditor()
{
    QFETCH(QString, opener);
    QFETCH(bool, change);
    std::function<void()> open;
    std::function<void()> close;
    if (opener == QLatin1String("N12")) {
        mainMenuItem(opener)->trigger();
        TForm8* policies = policyWindow();
        QVERIFY(policies);
        open = [policies, change] { change ? policies->ToolButton3Click() : policies->ToolButton1Click(); };
        close = [policies] { policies->ToolButton7Click(); };
    } else {
        TForm3* form = openBrowser(opener.toLatin1().constData());
        QVERIFY(form);
        open = [form, change] { change ? form->ToolButton3Click() : form->ToolButton1Click(); };
        close = [form] { form->ToolButton7Click(); };
    }
    const QString name = QStringLiteral("editor-%1-%2").arg(opener, change ? QStringLiteral("change") : QStringLiteral("add"));
    withModal(open, [&](QWidget* editor) {
        QCOMPARE(editor->windowTitle(), change ? QStringLiteral("Изменение данных") : QStringLiteral("Добавление данных"));
        look(editor, name, QSize(211, 487));
        if (auto* lookup = editor->findChild<TDBLookupComboBox*>(QStringLiteral("DBLookupComboBox6"));
            lookup && lookup->isVisible())
            lookAtDropDown(lookup, name + QStringLiteral("-list"));
    });
    close();
    QTRY_VERIFY(!OpenFlags[0] && !OpenFlags[1] && !OpenFlags[9]);
}

void tst_Screens::policyWindowAndCaseEditor()
{
    mainMenuItem(QStringLiteral("N12"))->trigger();
    TForm8* policies = policyWindow();
    QVERIFY(policies);
    QVERIFY(policies->DBGrid2->model()->rowCount() > 1);
    QVERIFY(policies->DBGrid1->model()->rowCount() > 1);
    look(policies, QStringLiteral("policies"), QSize(510, 443));
    withModal([policies] { policies->ToolButton8Click(); },
              [this](QWidget* editor) { look(editor, QStringLiteral("case-editor-add"), QSize(282, 289)); });
    withModal([policies] { policies->ToolButton10Click(); },
              [this](QWidget* editor) { look(editor, QStringLiteral("case-editor-change"), QSize(282, 289)); });
    policies->ToolButton7Click();
    QTRY_VERIFY(!OpenFlags[9]);
}

void tst_Screens::reportDialog_data()
{
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("designed");   // as wide as the labels beside the lists ask
    QTest::newRow("first") << "N15" << "Отчет 1" << QSize(300, 138);
    QTest::newRow("second") << "N16" << "Отчет 2" << QSize(330, 138);
}

void tst_Screens::reportDialog()
{
    QFETCH(QString, menuItem);
    QFETCH(QString, caption);
    QFETCH(QSize, designed);
    withModal([&] { mainMenuItem(menuItem)->trigger(); }, [&](QWidget* dialog) {
        QCOMPARE(dialog->windowTitle(), caption);
        look(dialog, QStringLiteral("report-") + menuItem, designed);
    });
}

void tst_Screens::about()
{
    withModal([] { mainMenuItem(QStringLiteral("N13"))->trigger(); }, [this](QWidget* about) {
        QCOMPARE(about->windowTitle(), QStringLiteral("О программе"));
        look(about, QStringLiteral("about"), QSize(382, 359));
    });
}

// Written out instead of using QTEST_MAIN because the windows need the program's own Application
// and its translations, installed before any window is made. The test object is declared after the
// application, so it is destroyed first, along with any windows it still holds.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.installTranslations();
    tst_Screens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screens.moc"

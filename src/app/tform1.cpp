#include "tform1.h"

#include "catalogue.h"
#include "commandrights.h"
#include "databasechoice.h"
#include "dataset.h"
#include "dberror.h"
#include "dbgrid.h"
#include "layoutfile.h"
#include "listexport.h"
#include "listprint.h"
#include "liverefresh.h"
#include "loadlist.h"
#include "menubarkeys.h"
#include "messages.h"
#include "placement.h"
#include "readwait.h"
#include "reasontext.h"
#include "registrynote.h"
#include "session.h"
#include "tdatamodule2.h"
#include "tform3.h"
#include "tform6.h"
#include "tform7.h"
#include "tform8.h"
#include "trecordhistory.h"
#include "windowlayout.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <utility>
#include <vector>

TForm1* Form1 = nullptr;
TForm6* Form6 = nullptr;

namespace {

// The window's outer size, centred on the screen at start.
constexpr QSize designedSize(1280, 681);

// The name its place is remembered by.
const QString placeName = QStringLiteral("Form1");

// The remembered layout lives beside the configuration, in a file of its own.
QString layoutFilePath()
{
    return QFileInfo(configurationFile()).dir().filePath(QStringLiteral("layout.conf"));
}

// The menu tree: each item's component name, the submenu it belongs to (none
// for the menu bar), its caption and its handler (none for a submenu).
struct MenuItemDef {
    const char* name;
    const char* parent;
    const char* caption;
    void (TForm1::*handler)();
};

const MenuItemDef menuItems[] = {
    {"N1", nullptr, "Файл", nullptr},
    {"N2", "N1", "Закрыть", &TForm1::N2Click},
    // Its items are the browsers of the table catalogue.
    {"N3", nullptr, "Таблицы", nullptr},
    {"N12", nullptr, "Страховой случай", &TForm1::N12Click},
    {"N14", nullptr, "Отчеты", nullptr},
    {"N15", "N14", "Первый", &TForm1::N15Click},
    {"N16", "N14", "Второй", &TForm1::N16Click},
    {"N13", nullptr, "О программе", &TForm1::N13Click},
};

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), area(new QMdiArea(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setCentralWidget(area);
    area->setObjectName(QStringLiteral("MDIClient"));
    // Each child window keeps the state it was given: maximising one does not
    // maximise the next one that comes forward.
    area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    buildMenu();
    // Every grid of the windows made here saves and prints its list through
    // the reports, and opens the history of its current record.
    TDBGrid::setListSaver([](TDBGrid& grid) { reports::saveGridList(grid); });
    TDBGrid::setListPrinter([](TDBGrid& grid) { reports::printGridList(grid); });
    TDBGrid::setHistoryOpener([](TDBGrid& grid) { TRecordHistory::open(grid); });
    TDBGrid::setListLoader([](TDBGrid& grid) { reportErrors([&grid] { loading::loadIntoGrid(grid); }); });
    resize(designedSize);
    move(centred());
    openWindowLayout(layoutFilePath());
    session::setMainWindow(this);
    if (!Form1)
        Form1 = this;
    FormCreate();
}

// The place that centres the window's designed size on its screen.
QPoint TForm1::centred() const
{
    const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    return on ? on->availableGeometry().center() - QPoint(designedSize.width() / 2, designedSize.height() / 2) : QPoint();
}

TForm1::~TForm1()
{
    // Reads still running are cancelled, and end before the datasets they
    // would fill go away.
    loading.reset();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    for (const MenuItemDef& item : menuItems) {
        const QString caption = QString::fromUtf8(item.caption);
        QMenu* parentMenu = nullptr;
        if (item.parent)
            if (QAction* p = findChild<QAction*>(QString::fromLatin1(item.parent)))
                parentMenu = p->menu();
        QAction* action;
        if (!item.handler) {
            QMenu* sub = parentMenu ? parentMenu->addMenu(caption) : bar->addMenu(caption);
            action = sub->menuAction();
        } else {
            action = parentMenu ? parentMenu->addAction(caption) : bar->addAction(caption);
            connect(action, &QAction::triggered, this, item.handler);
        }
        action->setObjectName(QString::fromLatin1(item.name));
        action->setParent(this);
        if (std::strcmp(item.name, "N3") == 0)
            for (const CatalogueRow& row : tableCatalogue) {
                if (!row.dataSource)
                    continue;
                QAction* table = action->menu()->addAction(QString::fromUtf8(row.caption));
                table->setObjectName(QString::fromLatin1(row.menuItem));
                table->setParent(this);
                connect(table, &QAction::triggered, this, [this, tag = row.tag] { openTableBrowser(tag); });
            }
    }
    // F10 opens the menu bar at its first menu, as on other desktops; the
    // arrows then walk it. The captions carry no accelerators of their own.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("MenuKey"));
    connect(f10, &QShortcut::activated, new MenuBarKeys(bar), &MenuBarKeys::open);
    // Ctrl+F4, and Ctrl+W as on this desktop, close the active child window
    // as its close box does.
    auto* close = new QShortcut(this);
    close->setObjectName(QStringLiteral("CloseChildKey"));
    close->setKeys({QKeySequence(Qt::CTRL | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(close, &QShortcut::activated, this, &session::closeActiveChild);
}

void TForm1::FormCreate()
{
    OpenFlags.fill(false);
}

void TForm1::showEvent(QShowEvent* event)
{
    if (!shown && !restoreWindowPlace(this, placeName))
        fitOnScreen(this, centred());
    QMainWindow::showEvent(event);
    if (!shown) {
        shown = true;
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        rememberWindowPlace(this, placeName);
        windowLayout().save();
    }
}

void TForm1::FormShow()
{
    readDatasets();
}

void TForm1::readDatasets()
{
    if (std::exchange(readsBegun, true))
        return;
    TDataModule2& m = *DataModule2;
    connect(&m, &TDataModule2::registryLocksLost, this, &TForm1::showLocksLost);
    showRegistry();
    // Read side by side in the background and opened in this order: the window
    // answers at once, and a large registry is read in the time of its
    // largest view rather than of all of them.
    std::vector<db::Dataset*> datasets;
    for (db::TableDataset* d : m.tableDatasets())
        datasets.push_back(d);
    datasets.push_back(&m.VSPStrahS);
    // Each read that ends is looked at at once; the timer only counts rows.
    QPointer<TForm1> self(this);
    loading = std::make_shared<db::ReadTogether>(datasets, false, [self] {
        QMetaObject::invokeMethod(self, &TForm1::pollDatasets, Qt::QueuedConnection);
    });
    loadClock.start();
    loadTimer = new QTimer(this);
    loadTimer->setInterval(100);
    connect(loadTimer, &QTimer::timeout, this, &TForm1::pollDatasets);
    loadTimer->start();
}

void TForm1::pollDatasets()
{
    if (!loading)
        return;
    try {
        if (loading->adoptReady()) {
            endReading();
            opened = true;
            emit datasetsOpened();
            return;
        }
    } catch (const db::DbError& e) {
        endReading();
        const ErrorReport report = errorReport(e);
        emit datasetsFailed(report.text, report.detail);
        return;
    }
    showReading();
}

// The status line shows only while the datasets are read and only once that
// lasts, so a small registry's window never changes its layout.
void TForm1::showReading()
{
    if (!rowsLabel) {
        if (loadClock.elapsed() < 250)
            return;
        rowsLabel = new QLabel(this);
        rowsLabel->setObjectName(QStringLiteral("ReadingLabel"));
        loadBar = new QProgressBar(this);
        loadBar->setObjectName(QStringLiteral("ReadingBar"));
        loadBar->setRange(0, 0);
        loadBar->setMaximumWidth(200);
        loadBar->setMaximumHeight(14);
        statusBar()->addWidget(rowsLabel);
        statusBar()->addWidget(loadBar);
        statusBar()->setSizeGripEnabled(false);
        statusBar()->show();
    }
    rowsLabel->setText(QStringLiteral("Чтение данных. ") + rowsReadText(loading->rowsRead()));
}

void TForm1::showNotice(const QString& text)
{
    setStatusNote(StatusNote::Install, text);
}

void TForm1::endReading()
{
    loading.reset();
    if (loadTimer) {
        loadTimer->stop();
        loadTimer->deleteLater();
        loadTimer = nullptr;
    }
    if (rowsLabel) {
        statusBar()->removeWidget(rowsLabel);
        statusBar()->removeWidget(loadBar);
        rowsLabel->deleteLater();
        loadBar->deleteLater();
        rowsLabel = nullptr;
        loadBar = nullptr;
        showStatusLine();
    }
}

// So that two programs on two registries can be told apart, and a clerk
// knows what the login may do there before trying.
void TForm1::showRegistry()
{
    if (registryLabel || !DataModule2)
        return;
    const QString text = registryNote(DataModule2->place);
    registryLabel = new QLabel(text, this);
    registryLabel->setObjectName(QStringLiteral("RegistryNote"));
    registryLabel->setAccessibleName(text);
    registryLabel->setToolTip(text);
    // A long path is cut rather than widening the window; clear of the edge.
    registryLabel->setMinimumWidth(1);
    registryLabel->setContentsMargins(4, 0, 6, 0);
    statusBar()->addPermanentWidget(registryLabel);
    statusBar()->setSizeGripEnabled(false);
    showStatusLine();
}

void TForm1::showStatusLine()
{
    statusBar()->setVisible(registryLabel || rowsLabel || (noteLabel && !noteLabel->text().isEmpty()));
}

// Said before the clerk saves, and taken back once the locks are held again.
void TForm1::showLocksLost(bool lost)
{
    setStatusNote(StatusNote::LocksLost,
                  lost ? QStringLiteral("Блокировки файла реестра потеряны: следующее сохранение будет отклонено, "
                                        "и программа заново откроет реестр.")
                       : QString());
}

void TForm1::follow(LiveRefresh* live)
{
    if (following)
        disconnect(following, nullptr, this, nullptr);
    following = live;
    if (live)
        connect(live, &LiveRefresh::followingChanged, this, &TForm1::showFollowing);
    showFollowing();
}

void TForm1::showFollowing()
{
    const db::DbError* problem = following ? following->problem() : nullptr;
    setStatusNote(StatusNote::NotFollowed,
                  problem ? QStringLiteral("Списки не обновляются: ") + reasonText(*problem) : QString());
}

// The status line shows while it has a note or the reading to show.
void TForm1::setStatusNote(StatusNote which, const QString& text)
{
    notes[std::size_t(which)] = text;
    QStringList shown;
    for (const QString& note : notes)
        if (!note.isEmpty())
            shown << note;
    if (!noteLabel) {
        if (shown.isEmpty())
            return;
        noteLabel = new QLabel(this);
        noteLabel->setObjectName(QStringLiteral("StatusNote"));
        noteLabel->setWordWrap(true);
        statusBar()->insertWidget(0, noteLabel, 1);
        statusBar()->setSizeGripEnabled(false);
    }
    noteLabel->setText(shown.join(QLatin1Char('\n')));
    noteLabel->setVisible(!shown.isEmpty());
    showStatusLine();
}

bool TForm1::waitForDatasets()
{
    if (!loading)
        return opened;
    const std::shared_ptr<db::ReadTogether> reads = loading;
    try {
        if (!waitForReads(*reads, QStringLiteral("Чтение данных"), true))
            return false;
    } catch (const db::DbError&) {
        // Reported once, where the reads are followed.
    }
    pollDatasets();
    return opened;
}

void TForm1::N2Click() { close(); }

void TForm1::openTableBrowser(int tag)
{
    const CatalogueRow* row = catalogueRow(tag);
    if (!row || !row->dataSource || OpenFlags[std::size_t(row->flagIndex)])
        return;
    if (!waitForDatasets())
        return;
    auto* form = new TForm3();
    QMdiSubWindow* sub = session::showAsChild(form);
    db::DataSource* source = DataModule2->dataSource(QString::fromLatin1(row->dataSource));
    form->DBGrid1->setDataSource(source);
    if (row->buttonsFollowEof) {
        const bool empty = source->dataSet()->eof();
        setCommandEnabled(form->ToolButton5, !empty);
        setCommandEnabled(form->ToolButton3, !empty);
    }
    form->Tag = row->tag;
    form->showRights();
    OpenFlags[std::size_t(row->flagIndex)] = true;
    form->setWindowTitle(QString::fromUtf8(row->caption));
    keepGridLayout(form->DBGrid1, form->windowTitle());
    if (sub)
        keepChildWindowSize(sub, form->windowTitle());
    if (QAction* item = menuItem(row->menuItem)) {
        item->setEnabled(false);
        connect(form, &TForm3::closed, item, [item] { item->setEnabled(true); });
    }
    connect(form, &TForm3::recordEditorClosed, this, &TForm1::recordEditorClosed);
}

QAction* TForm1::menuItem(const char* name) const
{
    return findChild<QAction*>(QString::fromLatin1(name));
}

void TForm1::recordEditorClosed()
{
    if (policies)
        policies->recordEditorClosed();
}

void TForm1::Grafik1Click() { openTableBrowser(1); }
void TForm1::N4Click() { openTableBrowser(2); }
void TForm1::N5Click() { openTableBrowser(3); }
void TForm1::N7Click() { openTableBrowser(5); }
void TForm1::N8Click() { openTableBrowser(6); }
void TForm1::N9Click() { openTableBrowser(7); }
void TForm1::N10Click() { openTableBrowser(8); }
void TForm1::N11Click() { openTableBrowser(9); }

void TForm1::N12Click()
{
    if (!waitForDatasets())
        return;
    TForm8::openFromMenu([this](TForm8& window) {
        policies = &window;
        QAction* item = menuItem("N12");
        connect(&window, &TForm8::opened, item, [item] { item->setEnabled(false); });
        connect(&window, &TForm8::closed, item, [item] { item->setEnabled(true); });
    });
}

void TForm1::N15Click()
{
    if (waitForDatasets())
        TForm7::openVehicleReport();
}

void TForm1::N16Click()
{
    if (waitForDatasets())
        TForm7::openOwnerReport();
}

void TForm1::N13Click()
{
    // A new window each time; the closed one is only hidden, as the program keeps it.
    Form6 = new TForm6(this);
    Form6->setWindowTitle(QStringLiteral("О программе"));
    Form6->exec();
}

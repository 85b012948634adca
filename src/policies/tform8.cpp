#include "tform8.h"

#include "catalogue.h"
#include "commandrights.h"
#include "dbgrid.h"
#include "gridcount.h"
#include "findbar.h"
#include "messages.h"
#include "placement.h"
#include "policypanels.h"
#include "readwait.h"
#include "recordwrite.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "tform9.h"
#include "windowlayout.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolButton>

namespace {

constexpr int policyTag = 10;
// A held arrow key moves the policy every 30 ms or so: the cases are read
// once it stops rather than at every step.
constexpr int followDelay = 60;

QString currentPolicyKey()
{
    return DataModule2->ADOStrahovka.fieldByName(QStringLiteral("ID_S")).asString();
}

QString listedPolicyKey()
{
    return DataModule2->VSPStrahS.paramByName(QStringLiteral("@FK_S")).value().toString();
}

// Read on a reader connection while the windows keep painting.
void reopen(db::Dataset& dataset)
{
    db::Dataset* const one[] = {&dataset};
    reopenWaiting(one, formtexts::reloading());
}

} // namespace

TForm8::TForm8(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Form8"));
    Panel1 = makePanel(this, "Panel1");
    ToolBar1 = makeBar(Panel1, "ToolBar1");
    const QSize upperButton(23, 22), lowerButton(22, 22);
    ToolButton1 = addButton(ToolBar1, "ToolButton1", upperButton, ToolCommand::Add, "Добавить");
    ToolButton2 = addSeparator(ToolBar1, "ToolButton2");
    ToolButton3 = addButton(ToolBar1, "ToolButton3", upperButton, ToolCommand::Change, "Изменить");
    ToolButton4 = addSeparator(ToolBar1, "ToolButton4");
    ToolButton5 = addButton(ToolBar1, "ToolButton5", upperButton, ToolCommand::Delete, "Удалить");
    ToolButton6 = addSeparator(ToolBar1, "ToolButton6");
    ToolButton7 = addButton(ToolBar1, "ToolButton7", upperButton, ToolCommand::Close, "Закрыть");
    endBar(ToolBar1);

    DBGrid2 = new TDBGrid(Panel1);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setRowSelect(true);
    Panel1->layout()->addWidget(DBGrid2);
    FindBar2 = new FindBar(DBGrid2, Panel1);
    Panel1->layout()->addWidget(FindBar2);
    Panel1->layout()->addWidget(new GridCount(DBGrid2, Panel1));
    auto* divider = new PanelDivider(Panel1);
    divider->setObjectName(QStringLiteral("Splitter1"));
    Splitter1 = divider;
    Panel1->layout()->addWidget(Splitter1);

    Panel2 = makePanel(this, "Panel2");
    ToolBar2 = makeBar(Panel2, "ToolBar2");
    ToolButton8 = addButton(ToolBar2, "ToolButton8", lowerButton, ToolCommand::Add, "Добавить случай");
    ToolButton9 = addSeparator(ToolBar2, "ToolButton9");
    ToolButton10 = addButton(ToolBar2, "ToolButton10", lowerButton, ToolCommand::Change, "Изменить случай");
    ToolButton11 = addSeparator(ToolBar2, "ToolButton11");
    ToolButton12 = addButton(ToolBar2, "ToolButton12", lowerButton, ToolCommand::Delete, "Удалить случай");
    endBar(ToolBar2);

    DBGrid1 = new TDBGrid(Panel2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setRowSelect(true);
    Panel2->layout()->addWidget(DBGrid1);
    FindBar1 = new FindBar(DBGrid1, Panel2);
    Panel2->layout()->addWidget(FindBar1);
    Panel2->layout()->addWidget(new GridCount(DBGrid1, Panel2));
    DBGrid2->setKeyCommands(ToolButton1, ToolButton3);
    DBGrid1->setKeyCommands(ToolButton8, ToolButton10);
    // Designed for 209 and 228 pixels with 6 left empty below; both grow with the window.
    divider->setSplit(new PanelSplit(this, Panel1, 209, Panel2, 228, 6), Panel1);

    connect(DBGrid2, &TDBGrid::cellClick, this, &TForm8::DBGrid2CellClick);
    connect(ToolButton1, &QToolButton::clicked, this, &TForm8::ToolButton1Click);
    connect(ToolButton3, &QToolButton::clicked, this, &TForm8::ToolButton3Click);
    connect(ToolButton5, &QToolButton::clicked, this, &TForm8::ToolButton5Click);
    connect(ToolButton7, &QToolButton::clicked, this, &TForm8::ToolButton7Click);
    connect(ToolButton8, &QToolButton::clicked, this, &TForm8::ToolButton8Click);
    connect(ToolButton10, &QToolButton::clicked, this, &TForm8::ToolButton10Click);
    connect(ToolButton12, &QToolButton::clicked, this, &TForm8::ToolButton12Click);

    caseFollow.setSingleShot(true);
    caseFollow.setInterval(followDelay);
    connect(&caseFollow, &QTimer::timeout, this, [this] {
        // Still read in the background: its opening moves the current policy
        // again, and waiting for it here would stop the window.
        if (DataModule2->ADOStrahovka.beingRead())
            return;
        reportErrors([this] { followCurrentPolicy(); });
    });
    db::Dataset& policies = DataModule2->ADOStrahovka;
    connect(&policies, &db::Dataset::currentChanged, this, &TForm8::policyMoved);
    connect(&policies, &db::Dataset::rowsChanged, this, &TForm8::policyMoved);
}

TForm8::~TForm8() = default;

QSize TForm8::sizeHint() const { return {510, 443}; }

void TForm8::openFromMenu(const std::function<void(TForm8&)>& hear)
{
    const CatalogueRow* row = catalogueRow(policyTag);
    if (!row || OpenFlags[std::size_t(row->flagIndex)])
        return;
    auto* form = new TForm8();
    Form8 = form;
    if (hear)
        hear(*form);
    // Showing runs FormShow: the first policy is current and its cases are read.
    if (QMdiSubWindow* sub = session::showAsChild(form)) {
        giveSizingFrame(sub);
        fitIntoArea(sub);
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    } else {
        form->raise();
    }
    TDataModule2& m = *DataModule2;
    form->DBGrid1->setDataSource(&m.DSStrahS);
    form->showCaseButtons(m.VSPStrahS.recordCount() != 0);
    form->Tag = row->tag;
    form->showRights();
    OpenFlags[std::size_t(row->flagIndex)] = true;
    form->setWindowTitle(QString::fromUtf8(row->caption));
    form->DBGrid2->setDataSource(&m.DSStrahovka);
    form->showPolicyButtons(m.ADOStrahovka.recordCount() != 0);
    keepGridLayout(form->DBGrid2, form->windowTitle());
    keepGridLayout(form->DBGrid1, form->windowTitle());
    if (QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        keepChildWindowSize(sub, form->windowTitle());
    // In the policies, so that Enter and Insert work at once.
    form->DBGrid2->setFocus(Qt::OtherFocusReason);
    emit form->opened();
}

void TForm8::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown) {
        shown = true;
        reportErrors([this] { FormShow(); });
    }
}

void TForm8::FormShow()
{
    DataModule2->ADOStrahovka.first();
    loadCasesOfCurrentPolicy();
}

void TForm8::loadCasesOfCurrentPolicy()
{
    caseFollow.stop();
    TDataModule2& m = *DataModule2;
    m.VSPStrahS.setActive(false);
    m.VSPStrahS.paramByName(QStringLiteral("@FK_S")).setValue(currentPolicyKey());
    m.VSPStrahS.setActive(true);
}

void TForm8::policyMoved()
{
    // Before the first showing the list is read for the first policy anyway.
    if (shown)
        caseFollow.start();
}

bool TForm8::followCurrentPolicy()
{
    caseFollow.stop();
    const db::Dataset& policies = DataModule2->ADOStrahovka;
    // Closed for a reopen: its opening moves the current policy again.
    if (!policies.active())
        return false;
    const db::StoredProc& cases = DataModule2->VSPStrahS;
    if (cases.active() && listedPolicyKey() == currentPolicyKey())
        return false;
    loadCasesOfCurrentPolicy();
    showCaseButtons(cases.recordCount() != 0);
    return true;
}

void TForm8::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TForm8::FormClose()
{
    const CatalogueRow* row = catalogueRow(policyTag);
    OpenFlags[std::size_t(row->flagIndex)] = false;
    emit closed();
}

// Within the visibility rules: a button they hide stays hidden, one they show
// is disabled when the login may not run its command.
void TForm8::showRights()
{
    const CommandControl controls[] = {
        {ToolButton1, Tag, Command::Add},     {ToolButton3, Tag, Command::Change},
        {ToolButton5, Tag, Command::Delete},  {ToolButton8, caseTag, Command::Add},
        {ToolButton10, caseTag, Command::Change}, {ToolButton12, caseTag, Command::Delete},
    };
    applyRights(controls);
    // Policies load from a spreadsheet as a browser's lists do; the cases,
    // which belong to one policy each, do not.
    DBGrid2->setLoadRule([this] { return mayLoad(Tag); });
}

void TForm8::showPolicyButtons(bool any)
{
    for (QToolButton* b : {ToolButton5, ToolButton3, ToolButton8})
        b->setVisible(any);
}

void TForm8::showCaseButtons(bool any)
{
    for (QToolButton* b : {ToolButton10, ToolButton12})
        b->setVisible(any);
}

void TForm8::recordEditorClosed()
{
    showPolicyButtons(DataModule2->ADOStrahovka.recordCount() > 0);
}

void TForm8::DBGrid2CellClick()
{
    reportErrors([this] {
        loadCasesOfCurrentPolicy();
        showCaseButtons(DataModule2->VSPStrahS.recordCount() != 0);
    });
}

void TForm8::ToolButton1Click() { TAddTable::open(Tag, EditMode::Add, this, &TForm8::recordEditorClosed); }
// The commands on a policy or a case act on the current row of their list,
// and a filter that shows none leaves none.
void TForm8::ToolButton3Click()
{
    if (!DBGrid2->hidesEveryRow())
        TAddTable::open(Tag, EditMode::Change, this, &TForm8::recordEditorClosed);
}

void TForm8::ToolButton5Click()
{
    if (DBGrid2->hidesEveryRow())
        return;
    reportErrors([this] {
        deleteCurrentRecord(*deleteDef(policyTag), [this] {
            TDataModule2& m = *DataModule2;
            // The cases of the policy now current, the deleted one's neighbour.
            loadCasesOfCurrentPolicy();
            showPolicyButtons(m.ADOStrahovka.recordCount() != 0);
            showCaseButtons(m.VSPStrahS.recordCount() != 0);
        }, DBGrid2->shownOrder());
    });
}

void TForm8::ToolButton7Click() { session::closeChild(this); }

void TForm8::openCaseEditor(EditMode mode)
{
    TForm9 editor(window());
    Form9 = &editor;
    editor.setMode(mode);
    connect(&editor, &TForm9::caseListShown, this, &TForm8::showCaseButtons);
    editor.exec();
}

// A new case goes to the current policy: its list is shown first, so that
// the clerk sees where the case went.
void TForm8::ToolButton8Click()
{
    if (DBGrid2->hidesEveryRow())
        return;
    if (reportErrors([this] { followCurrentPolicy(); }))
        openCaseEditor(EditMode::Add);
}

// A change or a delete acts on the case selected in the list shown. A list
// that was still another policy's is replaced and nothing else is done: the
// clerk chooses again among the cases now shown.
void TForm8::ToolButton10Click()
{
    if (DBGrid1->hidesEveryRow() || DBGrid2->hidesEveryRow())
        return;
    bool followed = false;
    if (reportErrors([&] { followed = followCurrentPolicy(); }) && !followed)
        openCaseEditor(EditMode::Change);
}

void TForm8::ToolButton12Click()
{
    if (DBGrid1->hidesEveryRow() || DBGrid2->hidesEveryRow())
        return;
    reportErrors([this] {
        if (followCurrentPolicy())
            return;
        deleteCurrentRecord(
            *deleteDef(caseTag), [this] { showCaseButtons(DataModule2->VSPStrahS.recordCount() != 0); },
            DBGrid1->shownOrder());
    });
}

/*
 * Builds a table browser as a tool bar above a grid, with a find bar and a row counter below it.
 * The constructor lays out the widgets without knowing the table; the rights, the record editor,
 * deletion and closing all look it up through Tag when they run. The opener therefore sets Tag
 * before calling showRights or letting a command run. Closing runs through closeEvent into
 * FormClose, which clears the table's open flag and then signals the change.
 */
#include "tform3.h"

#include "catalogue.h"
#include "commandrights.h"
#include "dbgrid.h"
#include "findbar.h"
#include "gridcount.h"
#include "messages.h"
#include "placement.h"
#include "recordwrite.h"
#include "session.h"
#include "taddtable.h"
#include "toolicons.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The bar's height has to hold its top margin and a button: 2 + 45 = 47, within 50.
constexpr int clientWidth = 671, clientHeight = 387, toolBarHeight = 50, buttonSize = 45,
              separatorWidth = 8;

} // namespace

// Members are initialised in the header's order, so ToolBar1 must stay declared before the buttons
// that take it as their parent.
TForm3::TForm3(QWidget* parent)
    : QWidget(parent), DBGrid1(new TDBGrid(this)), ToolBar1(new QWidget(this)),
      ToolButton1(new QToolButton(ToolBar1)), ToolButton3(new QToolButton(ToolBar1)),
      ToolButton5(new QToolButton(ToolBar1)), ToolButton7(new QToolButton(ToolBar1))
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Form3"));
    // Where it starts; the clerk may make it larger, and the grid grows with it.
    resize(clientWidth, clientHeight);

    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(toolBarHeight);
    auto* bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(0, 2, 0, 0);
    bar->setSpacing(0);
    struct ButtonDef {
        QToolButton* button;
        const char* name;
        ToolCommand command;
        const char* hint;
        void (TForm3::*handler)();
    };
    const ButtonDef buttons[] = {
        {ToolButton1, "ToolButton1", ToolCommand::Add, "Добавить", &TForm3::ToolButton1Click},
        {ToolButton3, "ToolButton3", ToolCommand::Change, "Изменить", &TForm3::ToolButton3Click},
        {ToolButton5, "ToolButton5", ToolCommand::Delete, "Удалить", &TForm3::ToolButton5Click},
        {ToolButton7, "ToolButton7", ToolCommand::Close, "Закрыть", &TForm3::ToolButton7Click},
    };
    // Separators take the even numbers between the buttons: ToolButton2 stands before ToolButton3,
    // then 4 before 5 and 6 before 7.
    int separator = 2;
    for (const ButtonDef& b : buttons) {
        if (b.button != ToolButton1) {
            auto* gap = new QFrame(ToolBar1);
            gap->setObjectName(QStringLiteral("ToolButton%1").arg(separator));
            gap->setFrameShape(QFrame::VLine);
            gap->setFrameShadow(QFrame::Sunken);
            gap->setFixedSize(separatorWidth, buttonSize);
            bar->addWidget(gap, 0, Qt::AlignTop);
            separator += 2;
        }
        b.button->setObjectName(QString::fromLatin1(b.name));
        setupToolButton(b.button, b.command, QString::fromUtf8(b.hint));
        b.button->setFixedSize(buttonSize, buttonSize);
        b.button->setIconSize(QSize(32, 32));
        // Reached by Tab but not by a click, so a mouse click on a command leaves the keyboard
        // focus where it was.
        b.button->setFocusPolicy(Qt::TabFocus);
        bar->addWidget(b.button, 0, Qt::AlignTop);
        connect(b.button, &QToolButton::clicked, this, b.handler);
    }
    // Takes up the spare width, so the buttons stay together at the left when the window grows.
    bar->addStretch();

    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(DBGrid1);
    FindBar1 = new FindBar(DBGrid1, this);
    layout->addWidget(FindBar1);
    layout->addWidget(new GridCount(DBGrid1, this));
    DBGrid1->setKeyCommands(ToolButton1, ToolButton3);
    // Focus given to the window goes to the grid.
    setFocusProxy(DBGrid1);
}

TForm3::~TForm3() = default;

// Replaces the size Qt would work out from the layout with the starting size.
QSize TForm3::sizeHint() const { return {clientWidth, clientHeight}; }

bool TForm3::event(QEvent* e)
{
    // The grid is named by the window's caption, which the opener sets.
    if (e->type() == QEvent::WindowTitleChange)
        DBGrid1->setAccessibleName(windowTitle());
    else if (e->type() == QEvent::Show)
        becomeSizable();
    return QWidget::event(e);
}

// The child window's frame lets the clerk size and maximise it.
void TForm3::becomeSizable()
{
    // The constructor is too early for this, as the frame becomes the parent later. Without a
    // frame nothing is marked, and the next Show tries again.
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (framed || !frame)
        return;
    // Set before the call, so that a Show event arriving during it returns at the check above.
    framed = true;
    giveSizingFrame(frame);
}

void TForm3::ToolButton1Click() { TAddTable::open(Tag, EditMode::Add, this, &TForm3::recordEditorClosed); }
// Change and Delete act on the current row, and a filter that shows none leaves none.
void TForm3::ToolButton3Click()
{
    if (!DBGrid1->hidesEveryRow())
        TAddTable::open(Tag, EditMode::Change, this, &TForm3::recordEditorClosed);
}

void TForm3::ToolButton5Click()
{
    if (DBGrid1->hidesEveryRow())
        return;
    // Only the browsers' tables: the policy window deletes its own.
    const CatalogueRow* row = catalogueRow(Tag);
    // A null definition, like a table without a data source, makes the command do nothing.
    const DeleteDef* d = row && row->dataSource ? deleteDef(Tag) : nullptr;
    if (d)
        reportErrors([this, d] { deleteCurrentRecord(*d, {}, DBGrid1->shownOrder()); });
}

void TForm3::showRights()
{
    // Close is not listed, so it stays outside the rights.
    const CommandControl controls[] = {
        {ToolButton1, Tag, Command::Add},
        {ToolButton3, Tag, Command::Change},
        {ToolButton5, Tag, Command::Delete},
    };
    applyRights(controls);
    // A load adds records: the add's right, and a registry open for writing.
    DBGrid1->setLoadRule([this] { return mayLoad(Tag); });
}

void TForm3::ToolButton7Click()
{
    session::closeChild(this);
}

void TForm3::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TForm3::FormClose()
{
    // Qt looks at this attribute after the close event has been handled, so setting it here still
    // gets the window deleted. It comes before the early return so that it also holds for tables
    // without a data source.
    setAttribute(Qt::WA_DeleteOnClose);
    const CatalogueRow* row = catalogueRow(Tag);
    // Only the browsers' tables: the policy window has its own close handler.
    if (!row || !row->dataSource)
        return;
    // Cleared before the signal, so that whoever handles it already finds the table marked as
    // closed.
    OpenFlags[std::size_t(row->flagIndex)] = false;
    emit closed();
}

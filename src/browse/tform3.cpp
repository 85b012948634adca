#include "tform3.h"

#include "dbgrid.h"

#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TForm3::TForm3(QWidget* parent)
    : QWidget(parent), ToolBar1(new QToolBar(this)), ToolButton1(new QToolButton(this)),
      ToolButton3(new QToolButton(this)), ToolButton5(new QToolButton(this)),
      ToolButton7(new QToolButton(this)), DBGrid1(new TDBGrid(this))
{
    setObjectName(QStringLiteral("Form3"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar1);
    layout->addWidget(DBGrid1);
}

TForm3::~TForm3() = default;

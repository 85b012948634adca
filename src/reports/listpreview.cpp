#include "listpreview.h"

#include "busywait.h"
#include "filedialogs.h"
#include "listprint.h"
#include "placement.h"

#include <QAction>
#include <QActionGroup>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace reports {

// The pages, each a sheet with its margins, painted only where in view.
class ListPreview::PageStrip : public QWidget {
public:
    PageStrip(ListPages& pages, QPrinter& printer) : pages(pages), printer(printer)
    {
        // Qt no longer clears the background before a paint event, so paintEvent has to cover the
        // whole exposed rectangle itself, which its dark fill does.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Sheets as large as a whole one fits in `view`, the scroll area's
    // viewport, upright or across.
    void fitPage(QSize view)
    {
        const QRectF paper = printer.pageLayout().fullRectPixels(printer.resolution());
        scale = std::max(0.02, std::min(double(view.width() - 2 * gap) / paper.width(),
                                        double(view.height() - 2 * gap) / paper.height()));
        sheet = QSize(int(paper.width() * scale), int(paper.height() * scale));
        setFixedSize(view.width(), gap + pages.pageCount() * (sheet.height() + gap));
        update();
    }

    // Where a page's sheet lies on the strip.
    QRect sheetAt(int page) const
    {
        return {QPoint((width() - sheet.width()) / 2, gap + page * (sheet.height() + gap)), sheet};
    }

    int painted = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), palette().color(QPalette::Dark));
        const int step = sheet.height() + gap;
        const int first = std::max(0, (event->rect().top() - gap) / std::max(1, step));
        const int last = std::min(pages.pageCount() - 1, event->rect().bottom() / std::max(1, step));
        const int dpi = printer.resolution();
        const QRect paint = printer.pageLayout().paintRectPixels(dpi);
        for (int page = first; page <= last; ++page) {
            const QRect at = sheetAt(page);
            p.fillRect(at, Qt::white);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.translate(at.topLeft());
            p.scale(scale, scale);
            p.translate(paint.topLeft());
            pages.paintPage(p, page);
            p.restore();
            ++painted;
        }
    }

private:
    static constexpr int gap = 12;
    ListPages& pages;
    QPrinter& printer;
    double scale = 1;
    QSize sheet;
};

ListPreview::ListPreview(ListPages& pages, QPrinter& printer, QWidget* parent)
    : QDialog(parent), pages(pages), printer(printer), strip(new PageStrip(pages, printer)),
      scroll(new QScrollArea(this)), count(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    auto* bar = new QToolBar(this);
    QAction* print = bar->addAction(QStringLiteral("Печать…"), this, &ListPreview::printPages);
    print->setObjectName(QStringLiteral("PrintAction"));
    print->setShortcut(QKeySequence::Print);
    bar->addSeparator();
    auto* turns = new QActionGroup(this);
    QAction* upright = bar->addAction(QStringLiteral("Книжная"));
    QAction* across = bar->addAction(QStringLiteral("Альбомная"));
    upright->setObjectName(QStringLiteral("PortraitAction"));
    across->setObjectName(QStringLiteral("LandscapeAction"));
    for (QAction* a : {upright, across}) {
        a->setCheckable(true);
        turns->addAction(a);
    }
    (printer.pageLayout().orientation() == QPageLayout::Landscape ? across : upright)->setChecked(true);
    connect(across, &QAction::toggled, this, &ListPreview::setOrientation);
    bar->addSeparator();
    count->setObjectName(QStringLiteral("PageCount"));
    bar->addWidget(count);

    scroll->setWidget(strip);
    scroll->setAlignment(Qt::AlignHCenter);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so that fitting a page never takes it away or brings it
    // and changes the width fitted to.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->verticalScrollBar()->setSingleStep(40);
    // The pages fit the view it has once shown, and again whenever it changes.
    scroll->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll);
    resize(760, 900);
    layOut();
}

bool ListPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll->viewport() && event->type() == QEvent::Resize)
        strip->fitPage(scroll->viewport()->size());
    return QDialog::eventFilter(watched, event);
}

// Centred on the screen, and made smaller where the screen is.
void ListPreview::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
            fitOnScreen(this, screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}


ListPreview::~ListPreview() = default;

int ListPreview::pageCount() const { return pages.pageCount(); }
int ListPreview::paintedPages() const { return strip->painted; }

void ListPreview::layOut()
{
    pages.layOut(printer);
    count->setText(QStringLiteral("  Страниц: %1").arg(QLocale().toString(pages.pageCount())));
    strip->fitPage(scroll->viewport()->size());
}

void ListPreview::setOrientation(bool across)
{
    printer.setPageOrientation(across ? QPageLayout::Landscape : QPageLayout::Portrait);
    layOut();
}

// The system's print dialog chooses the printer (or a PDF file) and the
// pages; only those are painted.
void ListPreview::printPages()
{
    QPrintDialog dialog(&printer, this);
    // Its file name completer lists the home folder, where the registry may be.
    guardFileDialogs(dialog);
    dialog.setMinMax(1, pages.pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    bool printed = false;
    {
        BusyWait wait(QStringLiteral("Печать списка…"));
        QElapsedTimer sinceLook;
        sinceLook.start();
        // A page is painted in a millisecond or two: the windows are let
        // paint every few tens of them, not after each.
        printed = pages.print(printer, [&](int done, int total) {
            if (sinceLook.elapsed() < 30)
                return true;
            sinceLook.restart();
            return wait.poll(done, total);
        });
    }
    // The dialog may have chosen another paper; a stopped print leaves the
    // preview open.
    layOut();
    if (printed)
        accept();
}

} // namespace reports

/*
 * Carries window places, sizes, column widths and sort orders from one run to the next through the
 * shared windowLayout(). Grids and child windows each get a keeper object, which applies the
 * stored values while it is built and only then begins to listen, so that restoring is not taken
 * for a change by the user. Keepers put changes into the layout at once and leave the writing to
 * saveWindowLayoutSoon, except when a child window closes. Top-level windows have no keeper: their
 * owner calls restoreWindowPlace and rememberWindowPlace. Values are found again by window, grid
 * and caption names, so these must stay the same between runs.
 */
#include "windowlayout.h"

#include "layoutfile.h"
#include "placement.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QWindow>

namespace {

// A stored width above this counts as absent, and the column keeps the width it has.
constexpr int widestColumn = 10000;
const QString keeperName = QStringLiteral("GridLayoutKeeper");
// Far beyond any desktop, yet kept clear of overflow.
constexpr int farthest = 1000000;

// Follows one grid's header; a child of the grid, gone with it.
class GridKeeper : public QObject {
public:
    // The grid needs its object name, model and columns by now: the name is copied into the keys,
    // and restore goes through the sections that exist.
    GridKeeper(QTableView* grid, const QString& window)
        : QObject(grid), grid(grid), prefix{window, grid->objectName()}
    {
        setObjectName(keeperName);
        restore();
        QHeaderView* header = grid->horizontalHeader();
        connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            // Hiding a section reports size 0; skipping it keeps the width the column had before.
            if (size > 0)
                windowLayout().setNumber(key(QStringLiteral("width"), caption(section)), size);
            saveWindowLayoutSoon();
        });
        // Looked at once the change is complete: whoever sorts may show the
        // indicator only after it has moved.
        connect(header, &QHeaderView::sortIndicatorChanged, this, &GridKeeper::rememberSort,
                Qt::QueuedConnection);
    }

private:
    QString key(const QString& what, const QString& caption = QString()) const
    {
        // A null caption leaves the last part out, for values of the whole grid such as its sort;
        // an empty but non-null one still counts as a part.
        return caption.isNull() ? LayoutFile::key({QStringLiteral("grid"), prefix[0], prefix[1], what})
                                : LayoutFile::key({QStringLiteral("grid"), prefix[0], prefix[1], what, caption});
    }

    QString caption(int section) const
    {
        return grid->model() ? grid->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString()
                             : QString();
    }

    // Columns are known by caption, not by number, so a stored sort still finds its column after
    // the order changes. Of equal captions the first wins; -1 means none.
    int sectionOf(const QString& title) const
    {
        const QHeaderView* header = grid->horizontalHeader();
        for (int s = 0; s < header->count(); ++s)
            if (caption(s) == title)
                return s;
        return -1;
    }

    void restore()
    {
        QHeaderView* header = grid->horizontalHeader();
        const LayoutFile& layout = windowLayout();
        // With a minimum section size of 30, a stored 20 is passed over rather than raised to 30.
        for (int s = 0; s < header->count(); ++s)
            if (auto width = layout.number(key(QStringLiteral("width"), caption(s)),
                                           std::max(1, header->minimumSectionSize()), widestColumn))
                header->resizeSection(s, *width);
        const int section = sectionOf(layout.text(key(QStringLiteral("sort"))));
        const QString order = layout.text(key(QStringLiteral("order")));
        // Both halves of the sort must be readable; otherwise the header's indicator is left as it
        // is.
        if (section < 0 || (order != QLatin1String("asc") && order != QLatin1String("desc")))
            return;
        header->setSortIndicatorShown(true);
        header->setSortIndicator(section, order == QLatin1String("asc") ? Qt::AscendingOrder : Qt::DescendingOrder);
    }

    void rememberSort()
    {
        if (!grid)
            return;
        const QHeaderView* header = grid->horizontalHeader();
        const int section = header->sortIndicatorSection();
        LayoutFile& layout = windowLayout();
        if (header->isSortIndicatorShown() && section >= 0 && section < header->count()) {
            layout.set(key(QStringLiteral("sort")), caption(section));
            layout.set(key(QStringLiteral("order")),
                       header->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("asc")
                                                                           : QStringLiteral("desc"));
        } else {
            // Both keys go together, so the next run does not bring back a sort that was switched
            // off.
            layout.remove(key(QStringLiteral("sort")));
            layout.remove(key(QStringLiteral("order")));
        }
        saveWindowLayoutSoon();
    }

    QPointer<QTableView> grid;
    QString prefix[2];
};

QString placeKey(const QString& name, const char* what)
{
    return LayoutFile::key({QStringLiteral("window"), name, QString::fromLatin1(what)});
}

const QString sizeKeeperName = QStringLiteral("ChildSizeKeeper");

// Follows one child window's size and state; a child of the window, gone
// with it. The size is the form's, as the forms are designed by it; only
// the clerk's own changes are followed, not the opening's fitting into a
// smaller area, so a size made on a large screen survives a run on a small one.
class ChildSizeKeeper : public QObject {
public:
    // The child must already hold its form: a form set later would have no filter on it, and its
    // resizes would go unnoticed.
    ChildSizeKeeper(QMdiSubWindow* child, const QString& name) : QObject(child), child(child), name(name)
    {
        setObjectName(sizeKeeperName);
        restore();
        child->installEventFilter(this);
        if (child->widget())
            child->widget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
            // While maximised the form fills the area: its normal size stays as it was.
            if (watched == child->widget() && !(child->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
                rememberSize();
            break;
        case QEvent::WindowStateChange:
            if (watched == child)
                rememberState();
            break;
        case QEvent::Close:
            // Written at once instead of waiting for the delayed save. The filter runs before the
            // window handles the event, so this happens even if the close is then refused.
            if (watched == child)
                windowLayout().save();
            break;
        default:
            break;
        }
        // Events are only watched; false lets each go on to its receiver.
        return false;
    }

private:
    void restore()
    {
        const LayoutFile& layout = windowLayout();
        const auto width = layout.number(placeKey(name, "width"), 1, farthest);
        const auto height = layout.number(placeKey(name, "height"), 1, farthest);
        if (QWidget* form = child->widget(); form && width && height) {
            // Never below what the clerk could have made it by its border.
            const QSize size = QSize(*width, *height).expandedTo(form->minimumSizeHint());
            // The stored size is the form's, so the frame around it is added: a child of 420x340
            // around a form of 400x300, with 600x500 stored, becomes 620x540.
            child->resize(size + (child->size() - form->size()));
            fitIntoArea(child);
        }
        // Maximised last, so that the size set above is the one the window returns to.
        if (layout.number(placeKey(name, "maximized"), 0, 1).value_or(0) == 1)
            child->showMaximized();
    }

    void rememberSize()
    {
        const QSize size = child->widget()->size();
        LayoutFile& layout = windowLayout();
        layout.setNumber(placeKey(name, "width"), size.width());
        layout.setNumber(placeKey(name, "height"), size.height());
        saveWindowLayoutSoon();
    }

    void rememberState()
    {
        windowLayout().setNumber(placeKey(name, "maximized"), child->isMaximized() ? 1 : 0);
        saveWindowLayoutSoon();
    }

    QMdiSubWindow* child;
    QString name;
};

} // namespace

void keepGridLayout(QTableView* grid, const QString& window)
{
    // An earlier keeper goes first, so a second call does not leave two following the same header.
    // Deleting null does nothing, and the grid owns the new one.
    delete grid->findChild<QObject*>(keeperName, Qt::FindDirectChildrenOnly);
    new GridKeeper(grid, window);
}

// Returns false with the window untouched when any of the four numbers is absent or out of range,
// so the caller can place it otherwise. Left and top may be negative, as on a screen left of the
// main one.
bool restoreWindowPlace(QWidget* window, const QString& name)
{
    const LayoutFile& layout = windowLayout();
    const auto left = layout.number(placeKey(name, "left"), -farthest, farthest);
    const auto top = layout.number(placeKey(name, "top"), -farthest, farthest);
    const auto width = layout.number(placeKey(name, "width"), 100, farthest);
    const auto height = layout.number(placeKey(name, "height"), 100, farthest);
    if (!left || !top || !width || !height)
        return false;
    const QRect place(*left, *top, *width, *height);
    window->resize(place.size());
    // Null when the centre lies on no screen, as after a monitor is unplugged: left 2000 and width
    // 800 put it at 2399, beyond a lone screen 1920 wide. The window's own screen then serves.
    const QScreen* on = QGuiApplication::screenAt(place.center());
    fitOnScreen(window, place.topLeft(), on ? on : window->screen());
    if (layout.number(placeKey(name, "maximized"), 0, 1).value_or(0) == 1)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}

void rememberWindowPlace(const QWidget* window, const QString& name)
{
    LayoutFile& layout = windowLayout();
    const bool maximized = window->isMaximized();
    // A maximised window's geometry is that of the screen; the normal one is kept, so that it can
    // be restored to its former size.
    const QRect normal = maximized ? window->normalGeometry() : window->geometry();
    layout.setNumber(placeKey(name, "maximized"), maximized ? 1 : 0);
    if (normal.isValid()) {
        // The frame's top left, as the window is placed by it.
        const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
        // A client area at 108 with a frame 8 wide is stored as 100. The width and height below
        // leave the frame out, as resize expects.
        layout.setNumber(placeKey(name, "left"), normal.left() - frame.left());
        layout.setNumber(placeKey(name, "top"), normal.top() - frame.top());
        layout.setNumber(placeKey(name, "width"), normal.width());
        layout.setNumber(placeKey(name, "height"), normal.height());
    }
    layout.save();
}

void keepChildWindowSize(QMdiSubWindow* child, const QString& name)
{
    // Replaces an earlier keeper, as keepGridLayout does; the search stops at direct children, so
    // keepers deeper inside are not touched.
    delete child->findChild<QObject*>(sizeKeeperName, Qt::FindDirectChildrenOnly);
    new ChildSizeKeeper(child, name);
}

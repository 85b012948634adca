/*
 * Carries column widths, sort order and window places between the widgets and the shared layout
 * store. For a grid, a keeper object first applies what is stored, then listens to the header,
 * writes changes into the store and requests a save. For a window, one function applies the stored
 * place and another records it under the same keys and saves directly.
 */
#include "windowlayout.h"

#include "layoutfile.h"
#include "placement.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QWindow>

namespace {

constexpr int widestColumn = 10000;
const QString keeperName = QStringLiteral("GridLayoutKeeper");
// Far beyond any desktop, yet kept clear of overflow.
constexpr int farthest = 1000000;

// Follows one grid's header; a child of the grid, gone with it.
class GridKeeper : public QObject {
public:
    GridKeeper(QTableView* grid, const QString& window)
        : QObject(grid), grid(grid), prefix{window, grid->objectName()}
    {
        // The name lets keepGridLayout find this keeper and replace it.
        setObjectName(keeperName);
        // Restoring comes before the connections, so that the keeper does not record its own
        // resizing and sorting as changes by the user.
        restore();
        QHeaderView* header = grid->horizontalHeader();
        connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            // Hiding a column reports size 0; storing that would lose the width it should come
            // back with.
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
        // With the default null caption the key ends at `what`, as for the sort; a column title
        // adds one more part.
        return caption.isNull() ? LayoutFile::key({QStringLiteral("grid"), prefix[0], prefix[1], what})
                                : LayoutFile::key({QStringLiteral("grid"), prefix[0], prefix[1], what, caption});
    }

    QString caption(int section) const
    {
        return grid->model() ? grid->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString()
                             : QString();
    }

    int sectionOf(const QString& title) const
    {
        // Matching by title lets a stored sort follow its column when columns are added or
        // reordered. Of equal titles the first wins; -1 means none matches.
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
        for (int s = 0; s < header->count(); ++s)
            if (auto width = layout.number(key(QStringLiteral("width"), caption(s)),
                                           std::max(1, header->minimumSectionSize()), widestColumn))
                header->resizeSection(s, *width);
        const int section = sectionOf(layout.text(key(QStringLiteral("sort"))));
        const QString order = layout.text(key(QStringLiteral("order")));
        // Column and direction are used only together; if either is unusable the header's
        // indicator stays as it was.
        if (section < 0 || (order != QLatin1String("asc") && order != QLatin1String("desc")))
            return;
        header->setSortIndicatorShown(true);
        header->setSortIndicator(section, order == QLatin1String("asc") ? Qt::AscendingOrder : Qt::DescendingOrder);
    }

    void rememberSort()
    {
        if (!grid)
            return;
        // The call comes through the event queue, so the state is read from the header now, not
        // taken from the signal's arguments. Several quick changes thus all record the final sort.
        const QHeaderView* header = grid->horizontalHeader();
        const int section = header->sortIndicatorSection();
        LayoutFile& layout = windowLayout();
        if (header->isSortIndicatorShown() && section >= 0 && section < header->count()) {
            layout.set(key(QStringLiteral("sort")), caption(section));
            layout.set(key(QStringLiteral("order")),
                       header->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("asc")
                                                                           : QStringLiteral("desc"));
        } else {
            // Without an indicator the stored sort goes too, or the next run would bring back a
            // sort that was switched off.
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

} // namespace

void keepGridLayout(QTableView* grid, const QString& window)
{
    // Two keepers on one header would both write its changes, so an earlier one goes first. On the
    // first call there is none, and deleting null does nothing.
    delete grid->findChild<QObject*>(keeperName, Qt::FindDirectChildrenOnly);
    // The grid owns the keeper as its parent, so no pointer is kept here.
    new GridKeeper(grid, window);
}

bool restoreWindowPlace(QWidget* window, const QString& name)
{
    const LayoutFile& layout = windowLayout();
    const auto left = layout.number(placeKey(name, "left"), -farthest, farthest);
    const auto top = layout.number(placeKey(name, "top"), -farthest, farthest);
    const auto width = layout.number(placeKey(name, "width"), 100, farthest);
    const auto height = layout.number(placeKey(name, "height"), 100, farthest);
    // A place is used only whole: with one of the four numbers lacking, the window is left
    // untouched.
    if (!left || !top || !width || !height)
        return false;
    const QRect place(*left, *top, *width, *height);
    // The size must be set first, because fitOnScreen computes the outer rectangle from the
    // window's current size.
    window->resize(place.size());
    // The middle of the place decides the screen, so a window lying across two goes to the one
    // holding its centre.
    const QScreen* on = QGuiApplication::screenAt(place.center());
    fitOnScreen(window, place.topLeft(), on ? on : window->screen());
    // Maximising comes last, so the normal place set above is what the window returns to
    // afterwards.
    if (layout.number(placeKey(name, "maximized"), 0, 1).value_or(0) == 1)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}

void rememberWindowPlace(const QWidget* window, const QString& name)
{
    LayoutFile& layout = windowLayout();
    const bool maximized = window->isMaximized();
    const QRect normal = maximized ? window->normalGeometry() : window->geometry();
    layout.setNumber(placeKey(name, "maximized"), maximized ? 1 : 0);
    // An invalid normal rectangle leaves the place stored earlier as it is; only the maximised
    // flag is updated.
    if (normal.isValid()) {
        // The frame's top left, as the window is placed by it.
        const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
        // geometry() leaves the frame out while move() counts it in. With an 8 pixel frame and
        // contents at 108, 100 is stored; storing 108 would shift the window by 8 at every run.
        // Width and height stay without the frame, as resize() takes them.
        layout.setNumber(placeKey(name, "left"), normal.left() - frame.left());
        layout.setNumber(placeKey(name, "top"), normal.top() - frame.top());
        layout.setNumber(placeKey(name, "width"), normal.width());
        layout.setNumber(placeKey(name, "height"), normal.height());
    }
    layout.save();
}

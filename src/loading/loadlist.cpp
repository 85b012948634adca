#include "loadlist.h"

#include "busywait.h"
#include "currentrecord.h"
#include "dataset.h"
#include "datasource.h"
#include "dbgrid.h"
#include "dblookupcombobox.h"
#include "filedialogs.h"
#include "formtexts.h"
#include "loadwrite.h"
#include "messages.h"
#include "readwait.h"
#include "reasontext.h"
#include "schema.h"
#include "sheetcheck.h"
#include "sheetreader.h"
#include "sqlitefileuse.h"
#include "tdatamodule2.h"
#include "tloadlist.h"
#include "viewreader.h"

#include <QFileDialog>

namespace loading {

namespace {

SheetOpener& opener()
{
    static SheetOpener installed;
    return installed;
}

// The table of a window's list: a browser's, or the policy window's policies.
const schema::TableDef* tableShownIn(const db::Dataset& rows)
{
    const schema::TableDef* t = tableOf(rows);
    return t && t->window.tag > 0 && t->view ? t : nullptr;
}

// The records of each referenced table by the names its list shows, read
// from the lists in memory, once.
QHash<QString, NamedKeys> referencesOf(const schema::TableDef& table)
{
    QHash<QString, NamedKeys> references;
    for (const LoadColumn& c : loadColumns(table)) {
        if (!c.referenced || references.contains(QString::fromLatin1(c.referenced->name)))
            continue;
        db::Dataset* list = DataModule2->dataset(QString::fromLatin1(schema::names(*c.referenced).dataset));
        if (!list)
            throw db::DbError(QStringLiteral("no list of %1").arg(QString::fromLatin1(c.referenced->name)));
        if (!list->active())
            list->open();
        const db::Field& name = list->fieldByName(QString::fromLatin1(c.referenced->sortedBy));
        const db::Field& key = list->fieldByName(QString::fromLatin1(schema::key(*c.referenced).name));
        const bool integer = schema::integerKey(*c.referenced);
        // Entries that share a name are also known as the lookups show them,
        // "Лада — Гранта", so that a sheet can say which one it means.
        const db::Field* apart = c.referenced->toldApartBy
            ? list->findField(QString::fromLatin1(c.referenced->toldApartBy)) : nullptr;
        NamedKeys& named = references[QString::fromLatin1(c.referenced->name)];
        const int count = list->recordCount();
        named.byName.reserve(apart ? 2 * count : count);
        for (int r = 0; r < count; ++r) {
            if (name.isNullAt(r))
                continue;
            const QVariant k = integer ? QVariant(key.integerAt(r)) : QVariant(key.stringAt(r));
            const QString text = name.stringAt(r).trimmed();
            auto countAs = [&named, &k](const QString& as) {
                NamedKeys::Entry& e = named.byName[as];
                if (e.count++ == 0)
                    e.key = k;
            };
            countAs(text);
            if (const QString addition = apart ? apart->stringAt(r).trimmed() : QString(); !addition.isEmpty())
                countAs(TDBLookupComboBox::entryText(text, addition));
        }
    }
    return references;
}

// Whether `path` names the registry's file, its -wal or its -shm: reading one
// as a sheet would open and close it, which drops the program's locks on it.
// Told by stat() alone.
bool registryFile(const QString& path)
{
    const QString registry = DataModule2->place.where.file;
    const std::optional<db::FileId> chosen = db::fileAt(path);
    if (registry.isEmpty() || !chosen)
        return false;
    for (const QString& own : {registry, registry + QStringLiteral("-wal"), registry + QStringLiteral("-shm")})
        if (db::fileAt(own) == chosen)
            return true;
    return false;
}

} // namespace

void setSheetOpener(SheetOpener o) { opener() = std::move(o); }

std::unique_ptr<sheets::SheetReader> chooseSheet(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Загрузить из Excel"), QString(), sheets::sheetFileFilter());
    dialog.setObjectName(QStringLiteral("LoadListFile"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // By names only: the folder may hold the registry's own files.
    guardFileDialogs(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return nullptr;
    const QString path = dialog.selectedFiles().front();
    if (registryFile(path))
        throw sheets::SheetError(QStringLiteral("это файл реестра, а не список"));
    return sheets::openSheet(path);
}

QString loadedText(qint64 count) { return QStringLiteral("Загружено записей: %1").arg(count); }

void loadIntoGrid(TDBGrid& grid)
{
    db::DataSource* source = grid.dataSource();
    db::Dataset* rows = source ? source->dataSet() : nullptr;
    const schema::TableDef* table = rows ? tableShownIn(*rows) : nullptr;
    if (!table)
        return;
    QWidget* window = grid.window();
    std::unique_ptr<sheets::SheetReader> reader;
    SheetCheck check;
    try {
        reader = opener() ? opener()(window) : chooseSheet(window);
        if (!reader)
            return;
        const QHash<QString, NamedKeys> references = referencesOf(*table);
        db::ViewReader registry(DataModule2->ADOAvto.driver());
        const std::vector<db::ColumnSpec> held = heldColumns(*table);
        const db::HeldValues there
            = held.empty() ? db::HeldValues() : db::readHeldValues(registry, QByteArray(table->view), held);
        BusyWait wait(QStringLiteral("Проверка списка…"));
        check = checkSheet({*table, references, there}, *reader, [&wait](int) { return wait.poll(); });
        if (wait.cancelled())
            return;
    } catch (const sheets::SheetError& e) {
        ShowMessage(QStringLiteral("Файл не прочитан: %1").arg(e.text()));
        return;
    } catch (const db::DbError& e) {
        ShowMessage(QStringLiteral("Список не проверен."), withServerText(reasonText(e), e));
        return;
    }

    {
        TLoadList shown(check, window);
        if (shown.exec() != QDialog::Accepted || check.accepted.empty())
            return;
    }

    WriteOutcome outcome;
    try {
        BusyWait wait(QStringLiteral("Загрузка списка…"));
        outcome = writeRows(*table, check.accepted,
                            [&wait](qint64 done, qint64 total) { return wait.poll(done, total); });
    } catch (const RowRefused& e) {
        const QString where = e.sheetRow() > 0 ? QStringLiteral("Ничего не загружено: строка %1 не записана.")
                                                     .arg(e.sheetRow())
                                               : QStringLiteral("Ничего не загружено.");
        ShowMessage(where + ' ' + e.why());
        return;
    }
    if (!outcome.written)
        return;
    db::Dataset* const reread[] = {rows};
    reopenWaiting(reread, formtexts::reloading());
    if (!outcome.firstKey.isEmpty())
        makeCurrent(*rows, outcome.firstKey);
    ShowMessage(loadedText(qint64(check.accepted.size())));
}

} // namespace loading

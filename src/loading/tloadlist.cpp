#include "tloadlist.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The refused rows as two columns, read from the check as they are shown:
// a sheet of a hundred thousand refused rows makes no item per cell.
class RefusedModel : public QAbstractTableModel {
public:
    RefusedModel(const std::vector<loading::RefusedRow>& rows, QObject* parent)
        : QAbstractTableModel(parent), rows(rows) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        const loading::RefusedRow& r = rows[std::size_t(index.row())];
        return index.column() == 0 ? QVariant(r.sheetRow) : QVariant(r.reason);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("Строка") : QStringLiteral("Причина");
    }

private:
    std::vector<loading::RefusedRow> rows;
};

} // namespace

TLoadList::TLoadList(const loading::SheetCheck& check, QWidget* parent)
    : QDialog(parent), CountLabel(new QLabel(this)), RefusedList(new QTableView(this)),
      LoadButton(new QPushButton(this)), CancelButton(new QPushButton(QStringLiteral("Отмена"), this))
{
    setObjectName(QStringLiteral("LoadList"));
    setWindowTitle(QStringLiteral("Загрузка списка"));
    setModal(true);
    resize(640, 420);
    const qint64 accepted = qint64(check.accepted.size());
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    if (check.titlesRefused)
        CountLabel->setText(QStringLiteral("Заголовки листа не подходят к списку: строки не проверены."));
    else
        CountLabel->setText(QStringLiteral("Можно загрузить: %1. Не загружаются строки: %2.")
                                .arg(accepted)
                                .arg(check.refused.size()));
    RefusedList->setObjectName(QStringLiteral("RefusedList"));
    RefusedList->setModel(new RefusedModel(check.refused, RefusedList));
    RefusedList->verticalHeader()->hide();
    RefusedList->horizontalHeader()->setStretchLastSection(true);
    RefusedList->setSelectionBehavior(QAbstractItemView::SelectRows);
    RefusedList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LoadButton->setObjectName(QStringLiteral("LoadButton"));
    LoadButton->setText(QStringLiteral("Загрузить ") + loading::recordsText(accepted));
    LoadButton->setEnabled(accepted > 0);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Enter must not write: Отмена is the default.
    LoadButton->setAutoDefault(false);
    CancelButton->setDefault(true);
    connect(LoadButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CountLabel);
    layout->addWidget(RefusedList);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(LoadButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
}

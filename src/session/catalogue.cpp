#include "catalogue.h"

namespace {
const CatalogueRow rows[] = {
    {1, "Grafik1", "Автомобиль", "DSAvtomobil", 0, true},
    {2, "N4", "Автовладелец", "DSAvtovladelec", 1, false},
    {3, "N5", "Цвет", "DSCvet", 2, true},
    {5, "N7", "Марка", "DSMarka", 4, false},
    {6, "N8", "Модель", "DSModel", 5, false},
    {7, "N9", "Страховая компания", "DSStrahovayaK", 6, false},
    {8, "N10", "Тип страхового случая", "DSTipSS", 7, false},
    {9, "N11", "Тип кузова", "DSTipK", 8, false},
    {10, "N12", "Страховой случай", nullptr, 9, false},
};
} // namespace

const std::span<const CatalogueRow> tableCatalogue = rows;

const CatalogueRow* catalogueRow(int tag)
{
    for (const CatalogueRow& row : rows)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

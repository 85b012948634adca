#pragma once

#include <QString>

namespace db {
class Dataset;
}
struct PolicyFixture;
class TForm3;

// Four cars besides the registry's А123ВС (2012, 15.05.2013, Лада,
// Оранжевый, Иванов И. И.); the cars list in the order of their
// registration numbers:
//   В456ОР 2008 15.05.2013 BMW  Чёрный    Петров П. П.
//   Е789КХ 1999 03.02.2014 Лада Зеленый   Королёв К. К.
//   К321МН 2015 15.05.2013 BMW  Оранжевый Петров П. П.
//   М654ТТ 2001 15.05.2013 Лада Зеленый   Иванов И. И.
void addCars(PolicyFixture& f);
// The dataset's row of a car.
int rowOf(db::Dataset& cars, const QString& gosnomer);
// The car browser, opened as its menu item does.
TForm3* openCars(PolicyFixture& f);

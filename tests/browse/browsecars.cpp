/*
 * Adds four cars beside the registry's own, finds a car's dataset row by its registration number,
 * and opens the car browser. The tests call these in a fixed order: the fixture is started,
 * addCars writes through the stored procedures with keys the registry left in the fixture, the
 * main window is shown, and openCars then clicks its menu handler. rowOf answers in the dataset's
 * order, which is a grid's row only while that grid is unsorted.
 */
#include "browsecars.h"

#include "dataset.h"
#include "policyfixture.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

void addCars(PolicyFixture& f)
{
    TDataModule2& m = *f.m;
    callProc(m, "SPInsEdit_Marka", {{"@ID_M", 0}, {"@NameM", "BMW"}, {"@FK_MOD", f.reg.keys["model"]}});
    // The key of the new make is looked up by its name, since the cars below refer to it by key.
    const qint64 bmw = f.t->scalar("SELECT \"ID_M\" FROM \"Marka\" WHERE \"NameM\" = 'BMW'").toLongLong();
    const qint64 lada = f.reg.keys["make"].toLongLong();
    auto colour = [&](const char* name) {
        callProc(m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", QString::fromUtf8(name)}});
        return f.t->scalar(QStringLiteral("SELECT \"ID_C\" FROM \"Cvet\" WHERE \"NameC\" = '%1'")
                               .arg(QString::fromUtf8(name)))
            .toLongLong();
    };
    // Чёрный is written with ё and Зеленый with е; the find tests search for зелёный and must
    // still reach the е spelling.
    const qint64 black = colour("Чёрный"), green = colour("Зеленый"), orange = f.reg.keys["colour"].toLongLong();
    auto owner = [&](const char* fio) {
        callProc(m, "SPInsEdit_Avtovladelec", {{"@ID_AV", ""}, {"@FIO", QString::fromUtf8(fio)}, {"@Adres", "Тверь"},
                                               {"@Telefon", "1"}, {"@DataR", "01.01.2013"},
                                               {"@DataVU", "01.01.2010"}, {"@KatVU", "B"}});
        return f.t->scalar(QStringLiteral("SELECT \"ID_AV\" FROM \"Avtovladelec\" WHERE \"FIO\" = '%1'")
                               .arg(QString::fromUtf8(fio)));
    };
    const QString petrov = owner("Петров П. П."), korolev = owner("Королёв К. К."),
                  ivanov = f.reg.keys["owner"].toString();
    struct Car {
        const char* gosnomer;
        const char* year;
        const char* registered;
        qint64 make, colour;
        QString owner;
    };
    // Values repeat: with the registry's car, four of the five share 15.05.2013, and makes,
    // colours and owners recur. So a sort meets ties and a find has a next and a previous hit.
    const Car cars[] = {
        {"В456ОР", "2008", "15.05.2013", bmw, black, petrov},
        {"Е789КХ", "1999", "03.02.2014", lada, green, korolev},
        {"К321МН", "2015", "15.05.2013", bmw, orange, petrov},
        {"М654ТТ", "2001", "15.05.2013", lada, green, ivanov},
    };
    for (const Car& c : cars)
        callProc(m, "SPInsEdit_Avtomobil", {{"@ID_AM", ""}, {"@God", c.year}, {"@DataAM", c.registered},
                                            {"@Gosnomer", c.gosnomer}, {"@FK_M", c.make}, {"@FK_C", c.colour},
                                            {"@FK_AV", c.owner}});
}

int rowOf(db::Dataset& cars, const QString& gosnomer)
{
    // The whole text must match. Rows count from 0, as recNo() does, and -1 means no such car.
    for (int row = 0; row < cars.recordCount(); ++row)
        if (cars.fieldByName("Gosnomer").stringAt(row) == gosnomer)
            return row;
    return -1;
}

TForm3* openCars(PolicyFixture& f)
{
    f.main->Grafik1Click();
    // Reads the active subwindow straight after the click that opened it; a window activated in
    // between would be taken instead, or give null from the cast.
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    // Without an active window QApplication::focusWidget() can be null, and the tests both compare
    // it and send keys to it.
    QApplication::setActiveWindow(f.main.get());
    return form;
}


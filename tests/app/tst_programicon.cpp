// The program's windows carry the application icon, at every size the
// desktop's icon theme gets.
#include "application.h"
#include "program.h"
#include "tform1.h"

#include <QIcon>
#include <QTemporaryDir>
#include <QTest>

class tst_ProgramIcon : public QObject {
    Q_OBJECT
private slots:
    void mainWindowCarriesIcon();
};

void tst_ProgramIcon::mainWindowCarriesIcon()
{
    QTemporaryDir dir;
    Program program;
    QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program,
                          db::ConnectionSettings::sqlite(dir.filePath("Avto.sqlite"))),
             std::nullopt);
    const QIcon icon = program.mainWindow->windowIcon();
    QVERIFY(!icon.isNull());
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
        // Drawn, not an empty picture: the middle is opaque.
        const QImage picture = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(picture.size(), QSize(size, size));
        QCOMPARE(qAlpha(picture.pixel(size / 2, size / 2)), 255);
    }
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    tst_ProgramIcon test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_programicon.moc"

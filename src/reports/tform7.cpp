#include "tform7.h"

#include "dblookupcombobox.h"
#include "messages.h"
#include "ownerreport.h"
#include "placement.h"
#include "reportfile.h"
#include "session.h"
#include "tdatamodule2.h"
#include "vehiclereport.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QShowEvent>

QPointer<TForm7> Form7;

namespace {

struct ReportSetup {
    TForm7::Report report;
    const char* caption;
    const char* button;
    bool secondList;   // the owner report's end of the period
    const char* listSource;
    const char* keyField;
    const char* listField;
    // What each list chooses, said beside it; the dialog grows wide enough
    // for them, its controls where they are.
    const char* firstLabel;
    const char* secondLabel;
    int width;
};

const ReportSetup setups[] = {
    {TForm7::Report::Vehicle, "Отчет 1", "Excel", false, "DSAvtomobil", "ID_AM", "Gosnomer", "&Автомобиль", nullptr,
     300},
    {TForm7::Report::Owner, "Отчет 2", "Word", true, "DSAvtovladelec", "ID_AV", "DataR", "&Начало периода",
     "&Конец периода", 330},
};

// Where the labels start: right of the lists.
constexpr int labelLeft = 209;

const char vehicleCaption[] = "Отчет 1";
// The dialog's stored place on the screen, kept when the screen has room.
constexpr QPoint place(383, 355);

// A label names its list for the eye, for the screen reader and, by its
// underlined letter, for Alt.
void name(QLabel* label, TDBLookupComboBox* list, const char* text)
{
    const QString shown = QString::fromUtf8(text);
    QString plain = shown;
    plain.remove(QLatin1Char('&'));
    label->setText(shown);
    label->setAccessibleName(plain);
    list->setAccessibleName(plain);
    label->setGeometry(labelLeft, list->y(), label->sizeHint().width(), list->height());
    label->setVisible(true);
}

void bind(TDBLookupComboBox* list, const ReportSetup& setup)
{
    list->setListSource(DataModule2->dataSource(QString::fromLatin1(setup.listSource)));
    list->setKeyField(QString::fromLatin1(setup.keyField));
    list->setListField(QString::fromLatin1(setup.listField));
}

} // namespace

TForm7::TForm7(QWidget* parent)
    : QDialog(parent)
    , DBLookupComboBox1(new TDBLookupComboBox(this))
    , Button1(new QPushButton(QStringLiteral("Button1"), this))
    , Button2(new QPushButton(QStringLiteral("Закрыть"), this))
{
    // Made after the buttons, so that the lower list comes last in the tab order.
    DBLookupComboBox2 = new TDBLookupComboBox(this);

    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Form7"));
    // move() keeps QDialog from centring itself over the main window.
    move(place);
    resize(246, 138);

    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setGeometry(16, 8, 185, 21);
    DBLookupComboBox1->hide();
    DBLookupComboBox2->setObjectName(QStringLiteral("DBLookupComboBox2"));
    DBLookupComboBox2->setGeometry(16, 32, 185, 21);
    DBLookupComboBox2->hide();
    // Given their texts, and shown, with the lists they name. Made after the
    // lists and buttons, so that they stay out of the tab order between them.
    Label1 = new QLabel(this);
    Label2 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setBuddy(DBLookupComboBox1);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->hide();
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setBuddy(DBLookupComboBox2);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label2->hide();

    // Neither button is the default: Enter in a list must not run a report.
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 72, 75, 25);
    Button1->setAutoDefault(false);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(128, 72, 75, 25);
    Button2->setAutoDefault(false);

    setTabOrder(DBLookupComboBox1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, DBLookupComboBox2);

    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm7::Button2Click);
}

void TForm7::setUp(Report report)
{
    for (const ReportSetup& setup : setups) {
        if (setup.report != report)
            continue;
        DBLookupComboBox1->setVisible(true);
        DBLookupComboBox2->setVisible(setup.secondList);
        setWindowTitle(QString::fromUtf8(setup.caption));
        Button1->setText(QString::fromUtf8(setup.button));
        bind(DBLookupComboBox1, setup);
        name(Label1, DBLookupComboBox1, setup.firstLabel);
        if (setup.secondList) {
            bind(DBLookupComboBox2, setup);
            name(Label2, DBLookupComboBox2, setup.secondLabel);
        }
        Label2->setVisible(setup.secondList);
        resize(setup.width, height());
    }
}

void TForm7::open(Report report)
{
    // The previous dialog is closed and only hidden; nothing refers to it any more.
    delete Form7.data();
    Form7 = new TForm7(session::mainWindow());
    Form7->setUp(report);
    Form7->exec();
}

void TForm7::openVehicleReport() { open(Report::Vehicle); }
void TForm7::openOwnerReport() { open(Report::Owner); }

void TForm7::Button1Click()
{
    reportErrors([this] {
        TDataModule2& module = *DataModule2;
        // Every caption but the vehicle report's runs the owner report.
        const QString path = windowTitle() == QString::fromUtf8(vehicleCaption)
            ? reports::writeVehicleReport(module, DBLookupComboBox1->keyValue())
            : reports::writeOwnerReport(module, DBLookupComboBox1->text(), DBLookupComboBox2->text());
        reports::openReportFile(path);
    });
}

void TForm7::Button2Click()
{
    close();
}

void TForm7::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        fitOnScreen(this, place);
    QDialog::showEvent(event);
}

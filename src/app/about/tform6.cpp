#include "tform6.h"

#include "jpegimage.h"
#include "placement.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>

// Outside any namespace: Q_INIT_RESOURCE declares the rcc function at the
// scope it is used in. Needed because the picture lives in a static library,
// whose resource object the linker would otherwise drop.
static void registerAboutResources()
{
    Q_INIT_RESOURCE(about);
}

namespace {

// The window's stored place on the screen, kept when the screen has room.
constexpr QPoint place(444, 279);

QImage loadPicture()
{
    registerAboutResources();
    QFile file(QStringLiteral(":/about/about.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    return decodeJpeg(file.readAll());
}

} // namespace

TForm6::TForm6(QWidget* parent)
    : QDialog(parent)
    , m_picture(loadPicture())
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Form6"));
    // Without a window manager there is no frame, so the window takes exactly
    // this place; move() also keeps QDialog from centring it over the parent.
    move(place);
    resize(382, 359);

    // Created first so that everything after it is stacked above it.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setScaledContents(false);
    Image1->setPixmap(QPixmap::fromImage(m_picture));
    Image1->setGeometry(rect());

    // Labels paint no background of their own, so the picture shows through.
    Label1 = new QLabel(QStringLiteral("О программе"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 9);
    Label1->adjustSize();

    Label2 = new QLabel(QStringLiteral("Разработчики: команда avto"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(16, 32);
    Label2->adjustSize();

    // Under the credits, on the picture's plain corner.
    Label3 = new QLabel(QStringLiteral("Версия ") + version(), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(16, 55);
    Label3->adjustSize();

    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAccessibleName(QStringLiteral("Ok"));
    Button1->setGeometry(120, 288, 129, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
}

QString TForm6::version()
{
    return QStringLiteral(AVTO_VERSION);
}

int TForm6::openModal(QWidget* parent)
{
    TForm6 form(parent);
    form.setWindowTitle(QStringLiteral("О программе"));
    return form.exec();
}

void TForm6::Button1Click()
{
    // The same path as the close box: QDialog turns it into reject().
    close();
}

void TForm6::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        fitOnScreen(this, place);
    QDialog::showEvent(event);
}

void TForm6::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The picture area always covers the whole window; the picture itself
    // stays at its own size in the corner.
    if (Image1)
        Image1->setGeometry(rect());
}

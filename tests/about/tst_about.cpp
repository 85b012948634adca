/*
 * Checks the about window and the JPEG decoder behind its picture, against the real form and
 * libjpeg. The decoding tests use both the shipped picture, read from the resource that
 * constructing a TForm6 registers, and a gray ramp encoded here, so the expected pixels are known
 * exactly. The layout tests show the form, wait until it is exposed and find its children by
 * object name. The modal tests queue a zero timer before the blocking call, so that the click
 * arrives from inside the dialog's own event loop.
 */
#include "jpegimage.h"
#include "tform6.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// A grayscale JPEG written with libjpeg, since the picture we ship is in colour.
QByteArray encodeGray(const QImage& gray)
{
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it. The standard one exits the process on a fatal error, so no failure return needs
    // handling here.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer and size 0 makes libjpeg allocate the memory itself. Pointer and
    // size are final only after jpeg_finish_compress, and the caller has to free the buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(gray.width());
    cinfo.image_height = static_cast<JDIMENSION>(gray.height());
    // Component count and colour space come before jpeg_set_defaults, which derives the file's own
    // colour space from them.
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself. Rows are fetched one by one because
    // QImage may pad each line; the const_cast only satisfies JSAMPROW's type, as libjpeg reads
    // these rows without writing them.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uchar*>(gray.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // QByteArray takes a deep copy, so the buffer can be freed afterwards.
    QByteArray data(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return data;
}

// Gives the raw JPEG bytes, or an empty array when the resource cannot be opened; the caller's
// size check catches that.
QByteArray shippedPicture()
{
    TForm6 form; // registers the resource
    QFile file(QStringLiteral(":/about/about.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

class TstAbout : public QObject
{
    Q_OBJECT

private slots:
    void shippedPictureDecodes();
    void grayscaleComesOutGray();
    void damagedJpegGivesNullImage_data();
    void damagedJpegGivesNullImage();
    void windowLayout();
    void versionUnderTheCredits();
    void pictureDrawnAtOwnSizeFromCorner();
    void okEndsModalRun();
    void eachOpeningIsANewWindow();
};

void TstAbout::shippedPictureDecodes()
{
    const TForm6 form;
    const QImage picture = form.picture();
    QCOMPARE(picture.size(), QSize(358, 358));

    // The extremes start reversed so that the first pixel sets both. A uniformly filled picture
    // ends with a difference of 0 and fails.
    int darkest = 255, lightest = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int gray = qGray(picture.pixel(x, y));
            darkest = qMin(darkest, gray);
            lightest = qMax(lightest, gray);
        }
    QVERIFY2(lightest - darkest > 64, "the picture is nearly flat");

    // Black label text has to stay readable over the top-left corner.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
            QVERIFY(qGray(picture.pixel(x, y)) > 160);
}

// Column x holds x * 4, from 0 to 252 across the 64 columns, so every value fits a byte. The
// compression is lossy, hence the margin of 6: column 10 expects 40 and accepts 34 to 46.
void TstAbout::grayscaleComesOutGray()
{
    QImage source(64, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.scanLine(y)[x] = static_cast<uchar>(x * 4);

    const QImage decoded = decodeJpeg(encodeGray(source));
    QCOMPARE(decoded.size(), source.size());
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x) {
            const QRgb pixel = decoded.pixel(x, y);
            QCOMPARE(qGreen(pixel), qRed(pixel));
            QCOMPARE(qBlue(pixel), qRed(pixel));
            QVERIFY2(qAbs(qRed(pixel) - x * 4) <= 6,
                     qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(qRed(pixel))));
        }
}

void TstAbout::damagedJpegGivesNullImage_data()
{
    const QByteArray good = shippedPicture();
    // The rows below rely on this length: byte 1 has to exist, and 300 bytes have to be a real
    // cut.
    QVERIFY(good.size() > 1000);

    // The copy shares its data until it is written to, so changing byte 1 leaves `good` whole for
    // the last two rows.
    QByteArray badMarker = good;
    badMarker[1] = '\x00'; // no start-of-image marker

    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a jpeg") << QByteArray("GIF89a, certainly not a JPEG at all");
    QTest::newRow("bad first marker") << badMarker;
    QTest::newRow("headers only") << good.left(300);
    QTest::newRow("cut in half") << good.left(good.size() / 2);
}

// libjpeg by itself only warns when image data ends early and fills in the rest, so the "cut in
// half" row requires decodeJpeg to treat that as a failure.
void TstAbout::damagedJpegGivesNullImage()
{
    QFETCH(QByteArray, data);
    QVERIFY(decodeJpeg(data).isNull());
}

void TstAbout::windowLayout()
{
    TForm6 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Form6"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // pos() is where the frame goes; the offscreen platform fakes a thin
    // frame, a bare X server has none and puts the window itself there.
    QCOMPARE(form.pos(), QPoint(444, 279));
    QCOMPARE(form.size(), QSize(382, 359));

    auto* image = form.findChild<QLabel*>(QStringLiteral("Image1"));
    auto* label1 = form.findChild<QLabel*>(QStringLiteral("Label1"));
    auto* label2 = form.findChild<QLabel*>(QStringLiteral("Label2"));
    auto* button = form.findChild<QPushButton*>(QStringLiteral("Button1"));
    QVERIFY(image && label1 && label2 && button);

    QCOMPARE(image->geometry(), form.rect());
    QCOMPARE(label1->pos(), QPoint(16, 9));
    QCOMPARE(label1->text(), QStringLiteral("О программе"));
    QCOMPARE(label2->pos(), QPoint(16, 32));
    QVERIFY(label2->text().startsWith(QStringLiteral("Разработчики")));
    QCOMPARE(button->geometry(), QRect(120, 288, 129, 25));
    QCOMPARE(button->text(), QStringLiteral("Ok"));
    QCOMPARE(button->accessibleName(), QStringLiteral("Ok"));

    // Labels and button sit above the picture, not hidden behind it.
    QCOMPARE(form.childAt(label1->geometry().center()), label1);
    QCOMPARE(form.childAt(label2->geometry().center()), label2);
    QCOMPARE(form.childAt(button->geometry().center()), button);
    // A point clear of the button, which covers x 120 to 248 and y 288 to 312, and of the labels
    // has to reach the picture.
    QCOMPARE(form.childAt(300, 150), image);
}

// The program's version, the project's own (which the Debian package carries
// too), under the credits and clear of them, readable on the picture.
void TstAbout::versionUnderTheCredits()
{
    TForm6 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* label2 = form.findChild<QLabel*>(QStringLiteral("Label2"));
    auto* version = form.findChild<QLabel*>(QStringLiteral("Label3"));
    QVERIFY(label2 && version);
    // The macro has to expand to a quoted string, since it is joined to the literal before it at
    // compile time.
    QCOMPARE(version->text(), QStringLiteral("Версия " AVTO_PROJECT_VERSION));
    QVERIFY(version->isVisible());
    QCOMPARE(version->x(), label2->x());
    // bottom() is the last row inside the credits, so the version may start on the very next one.
    QVERIFY(version->y() > label2->geometry().bottom());
    QVERIFY(version->size().width() >= version->sizeHint().width());
    QCOMPARE(form.childAt(version->geometry().center()), version);
    const QImage picture = form.picture();
    // Window coordinates serve as picture coordinates here because the picture is drawn unscaled
    // from the form's top-left corner.
    for (int y = version->y(); y <= version->geometry().bottom(); ++y)
        for (int x = version->x(); x <= version->geometry().right(); ++x)
            QVERIFY(qGray(picture.pixel(x, y)) > 160);
}

void TstAbout::pictureDrawnAtOwnSizeFromCorner()
{
    TForm6 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* image = form.findChild<QLabel*>(QStringLiteral("Image1"));
    QVERIFY(image);

    // The label is larger than the picture, 382 by 359 against 358 by 358, so only the picture's
    // part is compared. Both go to one format because QImages of different formats can compare
    // unequal.
    const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = form.picture().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.copy(expected.rect()), expected);
}

void TstAbout::okEndsModalRun()
{
    TForm6 form;
    bool clicked = false;
    // Queued before exec(), which blocks until the dialog ends.
    QTimer::singleShot(0, &form, [&] {
        auto* button = form.findChild<QPushButton*>(QStringLiteral("Button1"));
        if (button && form.isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            clicked = true;
        }
        if (form.isVisible())
            form.done(42); // the click failed; end the run so the test reports it
    });
    const int result = form.exec();
    QVERIFY(clicked);
    // Ok ends the run as Rejected, not Accepted. A click without effect leaves 42 here, although
    // `clicked` is true.
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!form.isVisible());
}

void TstAbout::eachOpeningIsANewWindow()
{
    // A QPointer turns null when its window is destroyed, which is how the test sees that the
    // window is gone.
    QList<QPointer<QWidget>> opened;
    QStringList titles;
    // openModal creates the form itself, so the callback reaches it as the active modal widget. A
    // window not found is also appended as null, which the later null checks would accept; the
    // list of titles shows that one was found each time.
    auto closeWhenShown = [&] {
        QWidget* window = QApplication::activeModalWidget();
        opened << window;
        if (!window)
            return;
        titles << window->windowTitle();
        if (auto* button = window->findChild<QPushButton*>(QStringLiteral("Button1")))
            QTest::mouseClick(button, Qt::LeftButton);
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->done(42); // the click failed; end the run so the test reports it
    };

    QTimer::singleShot(0, this, closeWhenShown);
    QCOMPARE(TForm6::openModal(nullptr), int(QDialog::Rejected));
    QCOMPARE(opened.size(), 1);
    QVERIFY(!opened[0]); // gone, so the next opening cannot be the same window

    // A single shot fires once, so the second opening needs its own.
    QTimer::singleShot(0, this, closeWhenShown);
    QCOMPARE(TForm6::openModal(nullptr), int(QDialog::Rejected));
    QCOMPARE(opened.size(), 2);
    QVERIFY(!opened[1]);
    // The title differs from the "Form6" of a directly constructed form, as windowLayout checks
    // it.
    QCOMPARE(titles, QStringList({QStringLiteral("О программе"), QStringLiteral("О программе")}));
}

QTEST_MAIN(TstAbout)
#include "tst_about.moc"

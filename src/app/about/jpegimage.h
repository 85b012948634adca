#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a baseline or progressive JPEG held in memory, through libjpeg
// itself so the program does not depend on Qt's image plug-ins being
// installed. Colour and grayscale files come back as Format_RGB888.
// A damaged or truncated file, or a CMYK one, gives a null QImage.
QImage decodeJpeg(const QByteArray& data);

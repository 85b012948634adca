#include "tform8.h"

TForm8::TForm8(QWidget* parent) : QWidget(parent) {}

void TForm8::openFromMenu() {}

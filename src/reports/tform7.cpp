#include "tform7.h"

TForm7::TForm7(QWidget* parent) : QDialog(parent) {}

void TForm7::openVehicleReport() {}
void TForm7::openOwnerReport() {}

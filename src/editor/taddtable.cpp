#include "taddtable.h"

TAddTable* AddTable = nullptr;

TAddTable::TAddTable(QWidget* parent) : QDialog(parent) {}

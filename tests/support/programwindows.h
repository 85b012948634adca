#pragma once

#include <QString>

class QAction;
class TForm8;

// The program's windows as a test or the benchmark reaches them, through
// what the program itself keeps: the windows tell each other by signals and
// never look each other up.

// An item of the main window's menu by its component name ("Grafik1", "N12");
// null when there is no main window or no such item.
QAction* mainMenuItem(const QString& name);
// The open policy window, or null.
TForm8* policyWindow();

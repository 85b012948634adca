#pragma once

#include <QWidget>

// The policy window: the register of insurance policies above, the cases of
// the chosen policy below.
class TForm8 : public QWidget {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);

    // What the main menu's "Страховой случай" does.
    static void openFromMenu();
};

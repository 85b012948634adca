#pragma once

#include <QDialog>

// The report dialog, set up for one of the two reports.
class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    // What the main menu's "Первый" and "Второй" do.
    static void openVehicleReport();
    static void openOwnerReport();
};

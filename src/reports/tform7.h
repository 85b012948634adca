#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QShowEvent;
class TDBLookupComboBox;

// The report dialog, set up for one of the two reports: the vehicle report
// into a new workbook or the owner registration report into a new document.
// Its caption names the report and decides which one the report button runs.
class TForm7 : public QDialog {
    Q_OBJECT
public:
    enum class Report { Vehicle, Owner };

    explicit TForm7(QWidget* parent = nullptr);

    // What the main menu's "Первый" and "Второй" do: a new dialog, set up
    // and shown modally.
    static void openVehicleReport();
    static void openOwnerReport();

    // The opener's settings: caption, button and the lists' bindings.
    void setUp(Report report);

    TDBLookupComboBox* DBLookupComboBox1;
    TDBLookupComboBox* DBLookupComboBox2;
    QPushButton* Button1;
    QPushButton* Button2;
    // What each list chooses.
    QLabel* Label1;
    QLabel* Label2;

public slots:
    // Writes the report the caption names and opens it; what fails is shown
    // as the error report.
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static void open(Report report);
};

// The newest report dialog.
extern QPointer<TForm7> Form7;

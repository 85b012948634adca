#pragma once

#include <QMainWindow>

class QMdiArea;
class TForm6;

// The main window: a multiple-document frame whose menu opens one child
// window per table, the policy window, the report dialog and the About window.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QMdiArea* mdiArea() const { return area; }

public slots:
    void N2Click();
    void Grafik1Click();
    void N4Click();
    void N5Click();
    void N7Click();
    void N8Click();
    void N9Click();
    void N10Click();
    void N11Click();
    void N12Click();
    void N15Click();
    void N16Click();
    void N13Click();

    // Opens the datasets, once, when the window is first shown.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void buildMenu();
    void openTableBrowser(int tag);
    QMdiArea* area;
    bool shown = false;
};

// The main window, the first one created.
extern TForm1* Form1;
// The newest About window.
extern TForm6* Form6;

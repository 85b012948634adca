#pragma once

#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;
class QShowEvent;

// The About window: our picture with the program's name and its credits
// laid over it. The opener gives it its caption.
class TForm6 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm6(QWidget* parent = nullptr);

    // What Help > About does: a new window every time, titled
    // "О программе", run modally and destroyed once closed.
    static int openModal(QWidget* parent);

    // The picture as decoded from the copy built into the program.
    QImage picture() const { return m_picture; }
    // The program's version, as the build names it.
    static QString version();

public slots:
    void Button1Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QImage m_picture;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;
};

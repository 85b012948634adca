#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QPrinter;
class QScrollArea;
namespace reports {
class ListPages;

// The print preview of a list: its pages one below the other, each as large
// as a whole one fits the view, of which only those in view are painted, so
// that the first page of a list of thousands shows at once, whole. Its commands turn the page upright or across and print
// through the system's print dialog (a printer or a PDF file).
class ListPreview : public QDialog {
    Q_OBJECT
public:
    ListPreview(ListPages& pages, QPrinter& printer, QWidget* parent = nullptr);
    ~ListPreview() override;

    int pageCount() const;
    // Pages painted on screen so far.
    int paintedPages() const;

public slots:
    void printPages();
    void setOrientation(bool across);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layOut();
    ListPages& pages;
    QPrinter& printer;
    class PageStrip;
    PageStrip* strip;
    QScrollArea* scroll;
    QLabel* count;
};

} // namespace reports

#pragma once

#include <QPalette>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TDBGrid;

// How a text box shows that what it holds found or meant nothing: its tint.
QColor notFoundTint();

// A bar that finds a record of a grid by any text it shows. Hidden until the
// Find key (Ctrl+F) is pressed in the window it belongs to; typing moves to
// the first row from the current one on that holds the text, Enter or F3 to
// the next, Shift+Enter or Shift+F3 to the previous, wrapping at the ends.
// Escape hides it and gives the focus back to the grid. The found row becomes
// the grid's current row, and so the dataset's.
class FindBar : public QWidget {
    Q_OBJECT
public:
    // The keys are installed on `window`, which also lays the bar out.
    FindBar(TDBGrid* grid, QWidget* window);

    QLineEdit* textBox() const { return edit; }
    QPushButton* nextButton() const { return next; }
    QPushButton* previousButton() const { return previous; }
    // Whether the last search found nothing ("Не найдено" shown).
    bool notFound() const { return missing; }

public slots:
    void open();
    void close();
    void findNext();
    void findPrevious();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape on the bar's buttons closes it as well.
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class From { Current, Next, Previous };
    void search(From from);
    void showFound(bool found);
    void placeStatus();
    TDBGrid* grid;
    QLineEdit* edit;
    QLabel* status;
    QPushButton* next;
    QPushButton* previous;
    QPalette plain;
    bool missing = false;
};

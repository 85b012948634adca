#pragma once

#include <QHeaderView>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <vector>

class QLineEdit;
class FilterRow;

// A grid's column titles with room below them for its filter row while that
// is shown: the titles keep their height, the row lies under them.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setRowHeight(int height);
    int titleHeight() const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int extra = 0;
};

// A row of inputs under a grid's column titles, one per column, each named
// "Отбор: <title>", as wide as its column and moving with it. What is typed
// narrows the grid's rows after a short pause (see DatasetModel's filters);
// an input that cannot be read is tinted as find tints "Не найдено" and
// filters nothing. Escape clears the row, and in an empty row hides it; the
// inputs keep their texts while the grid lives.
class FilterRow : public QWidget {
    Q_OBJECT
public:
    explicit FilterRow(GridHeader* header);

    // The inputs by the model's column.
    const std::vector<QLineEdit*>& inputs() const { return boxes; }
    QLineEdit* input(int column) const;
    bool anyText() const;
    // Whether an input's text could not be read.
    bool unreadable(int column) const;

    // Shows the row and puts the cursor into the column's input.
    void open(int column);
    void close();
    // Empties every input; the filters follow at once.
    void clear();
    // Makes one input per column of the header's model, keeping the texts of
    // the titles still there.
    void rebuild();
    // Lays the inputs under their columns.
    void place();

signals:
    // The texts by column, once typing has paused (or at once after clear).
    void textsChanged(const std::vector<QString>& texts);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // Marks the inputs of these columns as unreadable, and only them.
    void markUnreadable(const std::vector<int>& columns);

private:
    void emitTexts();
    GridHeader* header;
    std::vector<QLineEdit*> boxes;
    std::vector<bool> marked;
    QTimer pause;
    QPalette plain;
};

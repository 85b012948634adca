#pragma once

#include <QComboBox>
#include <QPointer>
#include <QVariant>

namespace db {
class DataSource;
class Field;
} // namespace db
class DatasetModel;
class QListView;

// A drop-down list of the rows of its list dataset, each shown by the list
// field. Its value is the key field of the chosen row, typed as that field
// (integer or text); its text is the list field of the row with that key, and
// empty when no row has it. Choosing an entry moves the list dataset's
// current row; setting the value does not.
//
// Where the list field names another field that tells its rows apart
// (db::Field::toldApartBy), each entry, and so the shown text, carries that
// field's text after its own: "Лада — Веста". Typed search finds entries by
// that text, as the box shows them.
//
// The list reads the dataset's snapshot through a model with uniform item
// sizes, and the drop-down keeps the box's own width, so a list of a hundred
// thousand rows opens as fast as one of ten. The drop-down is the box's own
// list view, shown by the box itself: assistive technology finds it as the
// box's list, with its entries where they are drawn.
class TDBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDBLookupComboBox(QWidget* parent = nullptr);

    void setListSource(db::DataSource* source);
    db::DataSource* listSource() const;
    void setKeyField(const QString& name);
    QString keyField() const { return key; }
    void setListField(const QString& name);
    QString listField() const { return list; }

    QVariant keyValue() const { return value; }
    void setKeyValue(const QVariant& newValue);
    // The shown text: the list field of the row whose key is the value.
    QString text() const { return currentText(); }

    // An entry's text: the name, then what tells it apart.
    static QString entryText(const QString& name, const QString& toldApartBy);

    void showPopup() override;
    // The drop-down list.
    QListView* dropDownList() const { return entries; }

signals:
    void keyValueChanged(const QVariant& value);

private:
    db::Field* fieldNamed(const QString& name) const;
    void showValue();
    void choose(int row);
    void announceHighlighted();
    DatasetModel* listModel;
    QListView* entries;
    QString key, list;
    QVariant value;
};

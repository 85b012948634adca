#pragma once

#include <QComboBox>
#include <QPointer>
#include <QVariant>

namespace db {
class DataSource;
class Field;
} // namespace db
class DatasetModel;
class QFrame;
class QListView;

// A drop-down list of the rows of its list dataset, each shown by the list
// field. Its value is the key field of the chosen row, typed as that field
// (integer or text); its text is the list field of the row with that key, and
// empty when no row has it. Choosing an entry moves the list dataset's
// current row; setting the value does not.
//
// The list reads the dataset's snapshot through a model with uniform item
// sizes, and the drop-down keeps the box's own width, so a list of a hundred
// thousand rows opens as fast as one of ten.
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

    void showPopup() override;
    void hidePopup() override;
    // The drop-down list; null until it was first opened.
    QListView* dropDownList() const { return popupList; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void keyValueChanged(const QVariant& value);

private:
    db::Field* fieldNamed(const QString& name) const;
    void showValue();
    void choose(int row);
    void pick(const QModelIndex& index);
    void buildPopup();
    DatasetModel* listModel;
    QString key, list;
    QVariant value;
    QFrame* popup = nullptr;
    QListView* popupList = nullptr;
};

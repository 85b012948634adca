#pragma once

#include <QVariantList>
#include <functional>

// Whether an editor's inputs hold what the clerk has not saved: they are
// compared with what they held when the editor was shown, or when a save of
// the editor's last committed. Escape asks before such inputs are dropped;
// the close button and "Закрыть" do not.
class UnsavedInputs {
public:
    // `values` reads the editor's inputs, in a fixed order.
    explicit UnsavedInputs(std::function<QVariantList()> values) : read(std::move(values)) {}

    // What the inputs hold now counts as saved.
    void keep() { kept = read(); }
    bool changed() const { return read() != kept; }
    // Escape: true when the editor may close, since nothing is unsaved or
    // the clerk answered "Да" to "Закрыть без сохранения?".
    bool mayClose() const;

private:
    std::function<QVariantList()> read;
    QVariantList kept;
};

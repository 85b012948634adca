#pragma once

#include <QString>

// The fixed texts that the windows' commands show, in one place. Each is
// shown exactly as written here, punctuation included.

// The mode an editor is opened in. Its caption is derived from it, never
// compared to tell the mode.
enum class EditMode { Add, Change };

namespace formtexts {

inline QString caption(EditMode mode)
{
    return mode == EditMode::Add ? QStringLiteral("Добавление данных") : QStringLiteral("Изменение данных");
}

inline QString written(EditMode mode)
{
    return mode == EditMode::Add ? QStringLiteral("Данные добавлены") : QStringLiteral("Данные изменены");
}

inline QString deleted() { return QStringLiteral("Данные удалены"); }
// Asked before a delete, the record named as its grid shows it.
inline QString deleteQuestion(const QString& record)
{
    return QStringLiteral("Удалить запись «%1»?").arg(record);
}
inline QString notFilled() { return QStringLiteral("Не все поля заполнены!"); }
inline QString reloading() { return QStringLiteral("Обновление данных"); }
// Another record holds what makes two records the same; `named`: the
// record's values as the editor shows them.
inline QString alreadyThere(const QString& named)
{
    return QStringLiteral("Запись «%1» уже есть в реестре. Всё равно записать?").arg(named);
}

// A refused write: the same words, each command with its own punctuation.
// The three differ on purpose; do not make them one.
// The record editor in add mode: no blank after the first full stop.
inline QString refusedAdd() { return QStringLiteral("Невозможно выполнить.Повторите."); }
// The record editor in change mode, the case editor and the case delete.
inline QString refused() { return QStringLiteral("Невозможно выполнить. Повторите."); }
// The deletes of the browsers and of a policy: no full stop at the end.
inline QString refusedDelete() { return QStringLiteral("Невозможно выполнить. Повторите"); }

} // namespace formtexts

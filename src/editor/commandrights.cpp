/*
 * Ties buttons to the login's right to run the stored procedure behind their command. A command
 * and table tag lead to a declared component, that to the procedure's name, and the name to the
 * rights held by the data module. The outcome is kept in a small child object on each button,
 * beside the window's own rule, so that either can change without losing the other.
 */
#include "commandrights.h"

#include "editordefs.h"
#include "recordwrite.h"
#include "tdatamodule2.h"

#include <QAbstractButton>

namespace {

// What a control keeps beside its enabled state: the window's rule, the
// right, and the tooltip it had before the right was shown.
class ControlRight : public QObject {
public:
    // The control's state and tooltip are read before a right is applied to it. As its child, this
    // object is deleted with the control.
    explicit ControlRight(QAbstractButton* control)
        : QObject(control), rule(control->isEnabled()), hint(control->toolTip())
    {
        setObjectName(QStringLiteral("ControlRight"));
    }

    void apply()
    {
        auto* control = static_cast<QAbstractButton*>(parent());
        control->setEnabled(rule && allowed);
        control->setToolTip(allowed ? hint : refusal);
        control->setAccessibleDescription(allowed ? QString() : refusal);
    }

    bool rule;
    bool allowed = true;
    QString hint, refusal;
};

ControlRight* rightOf(QAbstractButton* control)
{
    // The object's name is what finds it again, so it must match the one set in the constructor.
    return control->findChild<ControlRight*>(QStringLiteral("ControlRight"), Qt::FindDirectChildrenOnly);
}

} // namespace

QString commandProcedure(int tag, Command command)
{
    const char* component = nullptr;
    if (command == Command::Delete) {
        if (const DeleteDef* d = deleteDef(tag))
            component = d->procedure;
    } else if (tag == caseTag) {
        component = caseSaveProcedure;
    } else if (const SaveDef* s = saveDef(tag)) {
        // Adding and changing share one save procedure, so a right to it covers both.
        component = s->procedure;
    }
    const db::StoredProc* proc = component && DataModule2 ? DataModule2->storedProc(QString::fromLatin1(component)) : nullptr;
    return proc ? QString::fromLatin1(proc->baseName()) : QString();
}

bool mayRun(int tag, Command command)
{
    const QString procedure = commandProcedure(tag, command);
    // The name is empty when there is no data module, so the test on it must come first.
    return procedure.isEmpty() || DataModule2->rights.mayRun(procedure);
}

bool mayLoad(int tag)
{
    return mayRun(tag, Command::Add) && !DataModule2->ADOAvto.readOnly();
}

QString noRightText(Command command)
{
    switch (command) {
    case Command::Add: return QStringLiteral("Нет прав на добавление");
    case Command::Change: return QStringLiteral("Нет прав на изменение");
    case Command::Delete: return QStringLiteral("Нет прав на удаление");
    }
    return {};
}

void applyRights(std::span<const CommandControl> controls)
{
    for (const CommandControl& c : controls) {
        ControlRight* right = rightOf(c.control);
        // Made once per control: applying rights again must not take a state or tooltip set by a
        // missing right for the window's own.
        if (!right)
            right = new ControlRight(c.control);
        right->allowed = mayRun(c.tag, c.command);
        right->refusal = noRightText(c.command);
        right->apply();
    }
}

void setCommandEnabled(QAbstractButton* control, bool enabled)
{
    ControlRight* right = rightOf(control);
    // A control that was never given rights has only the window's rule to follow.
    if (!right)
        return control->setEnabled(enabled);
    right->rule = enabled;
    right->apply();
}

#pragma once

#include "formtexts.h"

#include <QString>
#include <span>

class QAbstractButton;

// The login's rights on the windows' commands. The server said at start which
// write procedures the login may run (TDataModule2::rights); a control whose
// command runs one it may not is disabled, not hidden, and its tooltip says
// why. The server still decides every call.

enum class Command { Add, Change, Delete };

inline Command commandOf(EditMode mode) { return mode == EditMode::Add ? Command::Add : Command::Change; }

// A control of a window and the command of a table that it runs. Each window
// keeps a table of these and gives it to applyRights.
struct CommandControl {
    QAbstractButton* control;
    int tag;   // the table tag; caseTag for the policy window's cases
    Command command;
};

// The procedure a command of a table runs, as the database names it
// ("InsEdit_Cvet", "Del_Cvet"); empty when the table has no such command.
QString commandProcedure(int tag, Command command);
// Whether the login may run it; a command without a procedure is allowed.
bool mayRun(int tag, Command command);
// Whether a sheet may be loaded into the table: the login may add to it and
// the registry is not open for reading only.
bool mayLoad(int tag);
// What a control's tooltip says when the login may not run its command.
QString noRightText(Command command);

// Each control becomes enabled only while both its window's own rule and the
// right allow it; while the right is missing its tooltip says so instead of
// naming the command. The window's rule is the control's state when first
// given the rights, and later what setCommandEnabled says.
void applyRights(std::span<const CommandControl> controls);
// The window's own rule for a control (nothing to change in an empty list),
// kept with the right.
void setCommandEnabled(QAbstractButton* control, bool enabled);

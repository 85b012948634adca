#pragma once

class QAbstractFileIconProvider;
class QWidget;

// Qt's file models guess the type of each file of the folder they show from
// its content when its name does not tell (the registry, its -wal and -shm),
// and so open and close it: closing any descriptor of the registry's files
// drops every lock the process holds on them, and another program may then
// remove the journal the program still writes into. Every file dialog and
// every print dialog (its file name completer, its "…" file dialog) goes by
// the names only.
//
// From now on every QFileDialog of the application gets the provider while
// it is built (Qt's own too, such as the print dialog's "…"), and every
// dialog the file models in it when it shows. System dialogs are not used:
// they run inside the program and guess types as they like. The program's
// start calls it; guardFileDialogs does too.
void watchFileDialogs();

// Gives `dialog` and the file models in it the provider that goes by names
// (a QFileDialog also its options: Qt's own dialog, no custom folder icons),
// and watches the file dialogs from then on. Called right after the dialog
// is made, before it shows.
void guardFileDialogs(QWidget& dialog);

// The provider: an icon and a type by the file name alone.
QAbstractFileIconProvider* nameOnlyIconProvider();

/*
 * Opens a data module for a test and restores the shared globals when it closes. open saves the
 * globals, then makes the module; reset destroys it and writes the saved values back. A list of
 * the open fixtures makes nesting strict: the last opened must be the first to close, and only an
 * outermost one starts from cleared globals.
 */
#include "testmodule.h"

#include "session.h"
#include "tdatamodule2.h"
#include "testdb.h"

#include <QWidget>
#include <QtGlobal>
#include <vector>

namespace {

// The open ones, innermost last.
std::vector<const TestModule*>& openModules()
{
    static std::vector<const TestModule*> list;
    return list;
}

} // namespace

TestModule::TestModule(const TestDb& db, Datasets datasets) { open(db, datasets); }

TestModule::TestModule(const db::ConnectionSettings& settings, Datasets datasets) { open(settings, datasets); }

TestModule::~TestModule() { reset(); }

void TestModule::open(const TestDb& db, Datasets datasets) { open(db.settings(), datasets); }

void TestModule::open(const db::ConnectionSettings& settings, Datasets datasets)
{
    reset();
    if (openModules().empty()) {
        // Left by a module made without a TestModule, most likely freed since.
        if (DataModule2)
            qFatal("DataModule2 is still set by an earlier test: its data module was not put back");
        OpenFlags.fill(false);
        EditTag = 0;
        Form8 = nullptr;
    }
    foundModule = DataModule2;
    foundFlags = OpenFlags;
    foundEditTag = EditTag;
    foundForm8 = Form8;
    try {
        // openModule sets DataModule2 before steps that can throw, hence the catch below.
        module = openModule(settings, datasets == Datasets::Open);
    } catch (...) {
        DataModule2 = foundModule;
        throw;
    }
    openModules().push_back(this);
}

void TestModule::reset()
{
    if (!module)
        return;
    // An enclosing one gone first would put back a module already gone.
    if (openModules().back() != this)
        qFatal("A TestModule went while one opened after it is still open");
    openModules().pop_back();
    // Destroyed before the globals are restored, so nothing it changes in them on its way out
    // remains.
    module.reset();
    DataModule2 = foundModule;
    OpenFlags = foundFlags;
    EditTag = foundEditTag;
    Form8 = foundForm8;
}

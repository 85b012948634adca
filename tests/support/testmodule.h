#pragma once

#include <QPointer>
#include <array>
#include <memory>

class QWidget;
class TDataModule2;
class TestDb;
namespace db {
struct ConnectionSettings;
}

enum class Datasets { Open, Closed };

// A test's data module on its registry, installed as the global DataModule2
// as the program's start installs it: the datasets open as the main window's
// first showing leaves them, or closed for a test that opens them itself.
// Held like a std::unique_ptr to the module; one made empty is opened later,
// in init() or by the test.
//
// The first one open starts the state every window shares clear (OpenFlags,
// EditTag, Form8); one opened inside it, for a second clerk or a fresh read,
// keeps what the test set. When the module goes (reset or destruction), every
// global is put back as it was found: DataModule2 null again, or the module
// of the enclosing one, so that code reaching for it after its test stops at
// a null pointer instead of reading freed memory. The windows over the module
// must go before it.
class TestModule {
public:
    TestModule() = default;
    explicit TestModule(const TestDb& db, Datasets datasets = Datasets::Open);
    explicit TestModule(const db::ConnectionSettings& settings, Datasets datasets = Datasets::Open);
    ~TestModule();
    TestModule(const TestModule&) = delete;
    TestModule& operator=(const TestModule&) = delete;

    // One already open goes first.
    void open(const TestDb& db, Datasets datasets = Datasets::Open);
    void open(const db::ConnectionSettings& settings, Datasets datasets = Datasets::Open);
    void reset();

    TDataModule2* get() const { return module.get(); }
    TDataModule2* operator->() const { return module.get(); }
    TDataModule2& operator*() const { return *module; }

private:
    std::unique_ptr<TDataModule2> module;
    // What the globals held when it opened.
    TDataModule2* foundModule = nullptr;
    std::array<bool, 10> foundFlags{};
    int foundEditTag = 0;
    QPointer<QWidget> foundForm8;
};

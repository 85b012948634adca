#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>

class LiveRefresh;
class QAction;
class QLabel;
class QMdiArea;
class QProgressBar;
class QTimer;
class TForm6;
class TForm8;
namespace db {
class ReadTogether;
}

// The main window: a multiple-document frame whose menu opens one child
// window per table, the policy window, the report dialog and the About window.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QMdiArea* mdiArea() const { return area; }

public slots:
    void N2Click();
    void Grafik1Click();
    void N4Click();
    void N5Click();
    void N7Click();
    void N8Click();
    void N9Click();
    void N10Click();
    void N11Click();
    void N12Click();
    void N15Click();
    void N16Click();
    void N13Click();

    // Opens the datasets, once, when the window is first shown. They are
    // read in the background and open in order while the window answers.
    void FormShow();
    // Begins those reads now, before the window is shown, so that their
    // connecting overlaps the showing; once only, whoever asks first.
    void readDatasets();

    // Waits, with progress, until the datasets that the first showing reads
    // are open; false when the user cancelled or a read failed. Every
    // command that needs a dataset asks this first.
    bool waitForDatasets();
    // True while the datasets of the first showing are still being read.
    bool readingDatasets() const { return loading != nullptr; }
    // A note of the start's that stays in the status line.
    void showNotice(const QString& text);
    // The status line says while the lists cannot be followed, and why.
    void follow(LiveRefresh* live);

signals:
    // Every dataset of the first showing is open.
    void datasetsOpened();
    // One of them could not be read: what failed, and the error's own text.
    void datasetsFailed(const QString& text, const QString& detail);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPoint centred() const;
    void FormCreate();
    void buildMenu();
    void openTableBrowser(int tag);
    // An item of this window's own menu by its component name.
    QAction* menuItem(const char* name) const;
    // A record editor closed: the policy window, when open, sets its buttons.
    void recordEditorClosed();
    QPointer<TForm8> policies;
    void pollDatasets();
    void showReading();
    void endReading();
    // What the data module says of the registry's locks, in the status line.
    void showLocksLost(bool lost);
    void showFollowing();
    // What the status line says beside the reading, one line per kind of
    // note; an empty text takes that note back.
    enum class StatusNote { Install, LocksLost, NotFollowed, Count };
    void setStatusNote(StatusNote which, const QString& text);
    // The registry's part of the status line, there for good once the data
    // module is connected.
    void showRegistry();
    // The status line shows while it has something to say.
    void showStatusLine();
    QMdiArea* area;
    bool shown = false;
    bool opened = false;
    bool readsBegun = false;
    std::shared_ptr<db::ReadTogether> loading;
    QTimer* loadTimer = nullptr;
    QElapsedTimer loadClock;
    QLabel* rowsLabel = nullptr;
    QProgressBar* loadBar = nullptr;
    QPointer<LiveRefresh> following;
    std::array<QString, std::size_t(StatusNote::Count)> notes;
    QLabel* noteLabel = nullptr;
    QLabel* registryLabel = nullptr;
};

// The main window, the first one created.
extern TForm1* Form1;
// The newest About window.
extern TForm6* Form6;

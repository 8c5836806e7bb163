// Drives an installed copy of the program from inside its own process, as an operator would:
// loaded into it as a Qt input plugin (QT_QPA_GENERIC_PLUGINS=ktrexportdriver), it opens the test
// window, sets the workbook in "Excel Options", opens a report with "Open Report", presses "Send
// to Excel", reads the workbook back through the installed spreadsheet module, and closes the
// program. It is built without sanitizers, since the installed program has none, and links
// nothing of the program.
//
// Environment: KTR_DRIVER_REPORT (the .rpt to open), KTR_DRIVER_WORKBOOK (the workbook),
// KTR_DRIVER_RESULT (written at the end: "ok" or "fail: <why>", then the cells read back,
// one "row,column: text" a line).

#include "export/CalcOffice.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <dlfcn.h>
#include <functional>
#include <memory>

namespace {

constexpr int kStepMs = 100;
constexpr qint64 kGiveUpMs = 300'000; // the office may take long to start on a busy machine

// The widget of that name and type, a shown one first (a hidden one may be kept for later).
template <typename T> T* findWidget(const char* name) {
    T* hidden = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name))
            if (auto* t = qobject_cast<T*>(w)) {
                if (t->isVisible())
                    return t;
                hidden = hidden ? hidden : t;
            }
    return hidden;
}

class Driver : public QObject {
public:
    Driver() {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, &Driver::poll);
        timer_.start(kStepMs);
        // Each step waits for its condition, then acts; the actions that open a modal window
        // are queued, so the window's event loop runs this timer on.
        steps_ = {
            {"office on the pipe", [this] { return officeReady(); }, [this] { makeWorkbook(); }},
            {"main window", [] { return findWidget<QMainWindow>("MainWindow") != nullptr; },
             [this] { trigger("Start1"); }},
            {"test window", [] { return visible("TestWindow"); },
             [] { queueClick("TestWindow", "Button12"); }},
            {"options dialog", [] { return visible("Form7"); },
             [this] {
                 auto* dialog = findWidget<QDialog>("Form7");
                 dialog->findChild<QLineEdit*>("Edit1")->setText("1");
                 dialog->findChild<QLineEdit*>("Edit2")->setText("1");
                 dialog->findChild<QLineEdit*>("Edit3")->setText(env("KTR_DRIVER_WORKBOOK"));
                 queueClick("Form7", "Button2");
             }},
            {"options closed", [] { return !visible("Form7"); }, [] { queueClick("TestWindow", "Button7"); }},
            {"report file dialog",
             [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
             [this] {
                 // Typed into the name field, as an operator would. QFileDialog::selectFile()
                 // leaves that field alone once it has the keyboard focus, and whether the
                 // dialog is active yet is a matter of timing: the dialog then stayed open.
                 auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                 auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                 if (!name) {
                     finish(QStringLiteral("fail: the file dialog has no name field"));
                     return;
                 }
                 name->setText(env("KTR_DRIVER_REPORT"));
                 QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
             }},
            {"report opened",
             [] { return QApplication::activeModalWidget() == findWidget<QWidget>("TestWindow"); },
             [] { queueClick("TestWindow", "Button13"); }},
            {"export started",
             [this] { return findWidget<QWidget>("ExportProgress") != nullptr || !problems_.isEmpty(); },
             [] {}},
            {"export ended", [] { return findWidget<QWidget>("ExportProgress") == nullptr; },
             [this] {
                 if (problems_.isEmpty())
                     readBack();
                 queueClick("TestWindow", "Button4");
             }},
            {"test window closed", [] { return !visible("TestWindow"); },
             [] { QMetaObject::invokeMethod(findWidget<QMainWindow>("MainWindow"), &QWidget::close,
                                            Qt::QueuedConnection); }},
        };
    }

private:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    static QString env(const char* name) { return qEnvironmentVariable(name); }
    static bool visible(const char* name) {
        QWidget* w = findWidget<QWidget>(name);
        return w && w->isVisible();
    }
    // Clicks the button `name` of the window `window` once the event loop runs again.
    static void queueClick(const char* window, const char* name) {
        QWidget* w = findWidget<QWidget>(window);
        if (auto* b = w ? w->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr)
            QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
    }
    void trigger(const char* actionName) {
        auto* window = findWidget<QMainWindow>("MainWindow");
        if (auto* action = window->findChild<QAction*>(QLatin1String(actionName)))
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
        else
            finish(QStringLiteral("fail: no menu item ") + QLatin1String(actionName));
    }

    // The window that holds the input, for the message of a run that gave up.
    static QString describeModal() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return QStringLiteral("no modal window");
        QString text = QStringLiteral("modal window %1 \"%2\" (%3)")
                           .arg(QLatin1String(w->metaObject()->className()), w->objectName(),
                                w->windowTitle());
        if (auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            text += QStringLiteral(", name field \"%1\"").arg(name->text());
        return text;
    }

    void poll() {
        if (done_)
            return;
        // Any message box is a failure of the run: note it, close it, go on to the end.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            problems_ << QStringLiteral("message box: ") + box->text();
            box->done(0);
            return;
        }
        if (clock_.elapsed() > kGiveUpMs) {
            finish(QStringLiteral("fail: gave up waiting for the ") +
                   QLatin1String(steps_[next_].what) + QStringLiteral("; ") + describeModal() +
                   QStringLiteral("; ") + problems_.join(QStringLiteral("; ")));
            return;
        }
        if (next_ >= steps_.size()) {
            if (cells_.isEmpty())
                problems_ << QStringLiteral("nothing read back");
            return;
        }
        Step& step = steps_[next_];
        if (!step.ready())
            return;
        ++next_;
        qInfo("export driver: %s", step.what);
        step.act();
        if (next_ == steps_.size())
            finish(problems_.isEmpty() ? QStringLiteral("ok")
                                       : QStringLiteral("fail: ") + problems_.join("; "));
    }

    // A connection of the driver's own through the installed spreadsheet module, to the headless
    // office that the test started on the program's pipe (KTR_DRIVER_PIPE).
    bool officeReady() {
        if (!office_) {
            const QString module = QCoreApplication::applicationDirPath() + "/libktrcalc.so";
            void* handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
            auto create = handle ? reinterpret_cast<ktr::CreateCalcOfficeFn>(
                                       dlsym(handle, ktr::kCreateCalcOfficeSymbol))
                                 : nullptr;
            if (!create) {
                finish(QStringLiteral("fail: installed module not loaded: ") +
                       QString::fromLocal8Bit(handle ? "no entry point" : dlerror()));
                return false;
            }
            office_.reset(create(nullptr));
        }
        try {
            return office_->connect(env("KTR_DRIVER_PIPE").toStdString());
        } catch (const std::exception&) {
            return false;
        }
    }

    void makeWorkbook() {
        try {
            office_->createWorkbook(workbookUrl().toStdString(), "calc8");
        } catch (const std::exception& e) {
            finish(QStringLiteral("fail: making the workbook: ") + QString::fromLocal8Bit(e.what()));
        }
    }

    static QString workbookUrl() {
        return QUrl::fromLocalFile(env("KTR_DRIVER_WORKBOOK")).toString();
    }

    // Reads back what the program wrote into the open workbook.
    void readBack() {
        try {
            ktr::CalcOffice* office = office_.get();
            office->openWorkbook(workbookUrl().toStdString());
            for (int row = 1; row <= 12; ++row)
                for (int column = 1; column <= 6; ++column) {
                    const std::string text = office->cellText(row, column);
                    if (!text.empty())
                        cells_ << QStringLiteral("%1,%2: %3").arg(row).arg(column).arg(
                                      QString::fromStdString(text));
                }
        } catch (const std::exception& e) {
            problems_ << QStringLiteral("reading back: ") + QString::fromLocal8Bit(e.what());
        }
    }

    void finish(const QString& outcome) {
        done_ = true;
        QFile file(env("KTR_DRIVER_RESULT"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            file.write(outcome.toUtf8() + "\n");
            for (const QString& c : cells_)
                file.write(c.toUtf8() + "\n");
        }
        if (outcome != QLatin1String("ok"))
            if (auto* window = findWidget<QMainWindow>("MainWindow"))
                QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    }

    QTimer timer_;
    QElapsedTimer clock_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool done_ = false;
    QStringList problems_;
    QStringList cells_;
    std::unique_ptr<ktr::CalcOffice> office_;
};

} // namespace

class ExportDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ExportDriver.json")
public:
    QObject* create(const QString& key, const QString&) override {
        return key == QLatin1String("ktrexportdriver") ? new Driver : nullptr;
    }
};

#include "ExportDriver.moc"

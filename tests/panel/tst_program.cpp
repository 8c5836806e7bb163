// The program's start as a whole: the splash through a slow start, the main window's title and
// place, and a second copy started in the same folder.

#include "support/RecordingErrorSink.h"
#include "support/TestHome.h"

#include "panel/Program.h"
#include "panel/SingleCopyLock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace ktr;

namespace {

SplashWindow* findSplash() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* splash = qobject_cast<SplashWindow*>(w))
            return splash;
    return nullptr;
}

// A start-up error box that the operator leaves open for a while: it runs an event loop, as a
// modal box does, until a timer closes it.
class SlowErrorBox : public RecordingErrorSink {
public:
    explicit SlowErrorBox(int holdMs) : holdMs_(holdMs) {}
    void showError(const QString& message) override {
        RecordingErrorSink::showError(message);
        QEventLoop loop;
        QTimer::singleShot(holdMs_, &loop, &QEventLoop::quit);
        loop.exec();
        SplashWindow* splash = findSplash();
        splashShownAfterBox = splash && splash->isVisible();
    }
    bool splashShownAfterBox = false;

private:
    int holdMs_;
};

class Answer : public YesNoQuestion {
public:
    explicit Answer(bool yes) : yes_(yes) {}
    bool ask(const QString& title, const QString& text) override {
        asked << title + QLatin1Char('|') + text;
        return yes_;
    }
    QStringList asked;

private:
    bool yes_;
};

Program::Options optionsFor(const TestHome& home, ErrorSink* errors, YesNoQuestion* questions) {
    Program::Options options;
    options.errors = errors;
    options.questions = questions;
    options.deviceFolder = home.devDir();
    return options;
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void errorBoxHeldPastTheSplashTime();
    void splashStaysItsTimeAndCannotBeClosed();
    void closingDuringTheSplashEndsTheProgram();
    void titleIsTheCaptionAndWindowIsCentred();
    void secondCopyInTheFolderIsWarned_data();
    void secondCopyInTheFolderIsWarned();
};

void TestProgram::errorBoxHeldPastTheSplashTime() {
    TestHome home;
    // A settings file that cannot be read: a folder in its place.
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("KTRCON.cfg")));
    SlowErrorBox box(SplashWindow::kHoldMs + 500);
    Answer answer(true);
    Program program(optionsFor(home, &box, &answer));
    QVERIFY(program.started());
    QCOMPARE(box.messages.size(), 1);
    QVERIFY(box.messages.first().startsWith(QStringLiteral("Cannot read file '")));
    // The splash outlived the box, and it goes once the main window is up.
    QVERIFY(box.splashShownAfterBox);
    QVERIFY(program.window().isVisible());
    QTRY_VERIFY(!program.splash()->isVisible());
    QVERIFY(program.splash()->hiddenAfterMs() >= SplashWindow::kHoldMs);
}

void TestProgram::splashStaysItsTimeAndCannotBeClosed() {
    TestHome home;
    RecordingErrorSink errors;
    Answer answer(true);
    Program program(optionsFor(home, &errors, &answer));
    QPointer<SplashWindow> splash = program.splash();
    QVERIFY(splash && splash->isVisible());
    QTest::keyClick(splash, Qt::Key_Escape);
    splash->close();
    QVERIFY(splash->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 10000);
    QVERIFY2(splash->hiddenAfterMs() >= SplashWindow::kHoldMs,
             qPrintable(QString::number(splash->hiddenAfterMs())));
    QVERIFY(errors.messages.isEmpty());
}

void TestProgram::closingDuringTheSplashEndsTheProgram() {
    TestHome home;
    RecordingErrorSink errors;
    Answer answer(true);
    auto program = std::make_unique<Program>(optionsFor(home, &errors, &answer));
    // Wired as the program's entry point wires it.
    QObject::connect(&program->window(), &MainWindow::closed, qApp, &QApplication::quit,
                     Qt::QueuedConnection);
    QVERIFY(program->splash()->isVisible());
    QTimer::singleShot(100, &program->window(), &QWidget::close);
    // Leaves the event loop with 7 if the quit did not end it in time.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    giveUp.start(SplashWindow::kHoldMs / 2);
    QElapsedTimer clock;
    clock.start();
    const int status = QApplication::exec();
    QCOMPARE(status, 0);
    QVERIFY(clock.elapsed() < SplashWindow::kHoldMs);
    QVERIFY(!program->splash()->isVisible());
    // Ending the program releases the single-copy lock: a new copy starts without a question.
    program.reset();
    SingleCopyLock next(home.path());
    QVERIFY(next.acquire());
}

void TestProgram::titleIsTheCaptionAndWindowIsCentred() {
    TestHome home;
    RecordingErrorSink errors;
    Answer answer(true);
    Program program(optionsFor(home, &errors, &answer));
    MainWindow& window = program.window();
    QCOMPARE(window.windowTitle(), QStringLiteral("KTR-Control"));
    // The toolkit appends a display name of the application to every caption; none is set.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
    const QRect screen = window.screen()->availableGeometry();
    QVERIFY(window.width() >= MainWindow::kNominalSize.width());
    QVERIFY(window.width() >= window.minimumSizeHint().width());
    QVERIFY2(qAbs(window.geometry().center().x() - screen.center().x()) <= 1,
             qPrintable(QStringLiteral("%1 vs %2")
                            .arg(window.geometry().center().x())
                            .arg(screen.center().x())));
}

void TestProgram::secondCopyInTheFolderIsWarned_data() {
    QTest::addColumn<bool>("quit");
    QTest::newRow("operator quits") << true;
    QTest::newRow("operator goes on") << false;
}

void TestProgram::secondCopyInTheFolderIsWarned() {
    QFETCH(bool, quit);
    TestHome home;
    SingleCopyLock first(home.path());
    QVERIFY(first.acquire());
    RecordingErrorSink errors;
    Answer answer(quit);
    Program second(optionsFor(home, &errors, &answer));
    QCOMPARE(answer.asked.size(), 1);
    const QString text = answer.asked.first();
    QVERIFY2(text.contains(QStringLiteral("\"KTRCON.cfg\"")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("holds the serial port")));
    QVERIFY(text.contains(QString::number(QCoreApplication::applicationPid())));
    QCOMPARE(second.started(), !quit);
    QCOMPARE(second.splash() != nullptr, !quit);
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"

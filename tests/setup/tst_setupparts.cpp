// The pieces of the setup program on their own: the Exec line of the desktop entry and the
// manuals.
#include "ScriptedQuestions.h"
#include "SetupHome.h"

#include "setup/ManualOpener.h"
#include "setup/MenuEntries.h"

#include <QProcess>
#include <QTest>

using ktrsetup::ManualOpener;

class TestSetupParts : public QObject {
    Q_OBJECT

private slots:
    void execArgumentQuotesThePath_data();
    void execArgumentQuotesThePath();
    void manuals_data();
    void manuals();
};

// The rows cover a space, the three characters a shell still treats specially inside double
// quotes, a backslash and a percent sign. For example, "/h/a\b" must come back as "/h/a\\b" inside
// quotes, and "/h/100%/k" must come back with the percent doubled as "%%".
void TestSetupParts::execArgumentQuotesThePath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");

    QTest::newRow("space") << QStringLiteral("/h/Zelbor Electronic/ktrcon")
                           << QStringLiteral("\"/h/Zelbor Electronic/ktrcon\"");
    QTest::newRow("shell characters")
        << QStringLiteral("/h/a\"b`c$d/ktrcon") << QStringLiteral("\"/h/a\\\"b\\`c\\$d/ktrcon\"");
    QTest::newRow("backslash") << QStringLiteral("/h/a\\b") << QStringLiteral("\"/h/a\\\\b\"");
    QTest::newRow("percent") << QStringLiteral("/h/100%/k") << QStringLiteral("\"/h/100%%/k\"");
}

void TestSetupParts::execArgumentQuotesThePath() {
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(ktrsetup::menu::execArgument(path), exec);

    // The whole entry with such a path stays valid.
    SetupHome home;
    QFile f(home.path(QStringLiteral("KTR-Control.desktop")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Only the program path changes from row to row; the folder "/h" and the empty third argument
    // stay the same, so a failed validation points at how that path is written.
    f.write(ktrsetup::menu::desktopEntry(path, QStringLiteral("/h"), QString()));
    f.close();
    // A validator that cannot be started makes waitForFinished return false, so the test fails
    // there instead of passing silently. Standard output and standard error are joined so that the
    // failure message shows everything the tool printed.
    QProcess p;
    p.start(QStringLiteral("desktop-file-validate"), {f.fileName()});
    QVERIFY(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
    QVERIFY2(p.exitCode() == 0 && !out.contains("error:"), out.constData());
}

// An empty fileOnMedium puts no manual on the medium. A "%1" in a warning stands for the medium
// folder and is filled in by the test, because that folder differs on every run.
void TestSetupParts::manuals_data() {
    QTest::addColumn<QString>("fileOnMedium"); // empty: no manual
    QTest::addColumn<bool>("viewerStarts");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("warning");

    QTest::newRow("opened") << QStringLiteral("doc/KTRGUI.PDF") << true << true << QString();
    // The file is stored in lower case while the opener is asked for the guide manual by its usual
    // name. The opener must still find it, and the viewer must get the name exactly as it is
    // stored.
    QTest::newRow("name in other case")
        << QStringLiteral("doc/ktrgui.pdf") << true << true << QString();
    QTest::newRow("missing") << QString() << true << false
                             << QStringLiteral("The manual \"%1/doc/KTRGUI.PDF\" was not found.");
    QTest::newRow("no viewer") << QStringLiteral("doc/KTRGUI.PDF") << false << false
                               << QStringLiteral("No program to show \"KTRGUI.PDF\" could be "
                                                 "started.\n\nInstall a PDF viewer, then try "
                                                 "again.");
}

void TestSetupParts::manuals() {
    QFETCH(QString, fileOnMedium);
    QFETCH(bool, viewerStarts);
    QFETCH(bool, opened);
    QFETCH(QString, warning);

    SetupHome home;
    if (!fileOnMedium.isEmpty())
        home.addToMedium(fileOnMedium, "%PDF");
    RecordingMessages messages;
    QList<QUrl> urls;
    // The lambda takes the place of launching a viewer. It records each URL it is handed and
    // reports success or failure as the row says, so no real program is started.
    ManualOpener opener(home.medium(), messages, [&](const QUrl& url) {
        urls.append(url);
        return viewerStarts;
    });
    QCOMPARE(opener.open(QLatin1String(ktrsetup::kGuideManual)), opened);
    if (fileOnMedium.isEmpty())
        QVERIFY(urls.isEmpty());
    else
        QCOMPARE(urls,
                 QList<QUrl>{QUrl::fromLocalFile(home.medium() + QLatin1Char('/') + fileOnMedium)});
    QCOMPARE(messages.warnings,
             warning.isEmpty() ? QStringList() : QStringList{warning.arg(home.medium())});
    QVERIFY(messages.informations.isEmpty());
}

QTEST_GUILESS_MAIN(TestSetupParts)
#include "tst_setupparts.moc"

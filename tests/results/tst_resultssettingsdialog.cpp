// The "Results database" dialog: a setting is checked as the recorder reads it before it is
// saved; a password or a text that cannot be read is refused with the reason and nothing is
// written; an accepted one is in results.ini and read back the same.

#include "support/TestHome.h"

#include "results/ResultsSettings.h"
#include "results/window/ResultsSettingsDialog.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

using namespace ktr;

class ResultsSettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void settingCheckedAndSaved_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("saved"); // empty with `error`: nothing saved
        QTest::addColumn<QString>("error"); // part of the message shown, empty for none
        QTest::newRow("default file") << "" << true << "" << "";
        QTest::newRow("blanks only") << "   " << true << "" << "";
        QTest::newRow("sqlite path") << " /data/line 3.sqlite " << true << "/data/line 3.sqlite" << "";
        QTest::newRow("recording off") << "/data/r.sqlite" << false << "/data/r.sqlite" << "";
        QTest::newRow("uri") << "postgresql://ktr@db1/results" << true
                             << "postgresql://ktr@db1/results" << "";
        QTest::newRow("key=value") << "host=db1 dbname='line 3'" << true
                                   << "host=db1 dbname='line 3'" << "";
        QTest::newRow("service") << "service=line3" << true << "service=line3" << "";
        QTest::newRow("uri with password") << "postgresql://ktr:secret@db1/results" << true << ""
                                           << "password file";
        QTest::newRow("key=value with password") << "host=db1 password=secret" << true << ""
                                                 << "password file";
        QTest::newRow("unclosed quote") << "host='db1" << true << "" << "closing quote";
    }
    void settingCheckedAndSaved() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        QFETCH(QString, saved);
        QFETCH(QString, error);
        TestHome home;
        ResultsSettings before;
        before.database = QStringLiteral("/before.sqlite");
        before.save();
        QStringList shown;
        ResultsSettingsDialog dialog(ResultsSettings::load(),
                                     [&](const QString& m) { shown << m; });
        auto* field = dialog.findChild<QLineEdit*>("ResultsDatabase");
        QCOMPARE(field->text(), QStringLiteral("/before.sqlite"));
        field->setText(typed);
        dialog.findChild<QCheckBox*>("ResultsEnabled")->setChecked(enabled);
        dialog.accept();
        const ResultsSettings after = ResultsSettings::load();
        if (!error.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.first().contains(error), qPrintable(shown.first()));
            QVERIFY(!shown.first().contains("secret"));
            QCOMPARE(after.database, QStringLiteral("/before.sqlite"));
            QVERIFY(after.enabled);
            return;
        }
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join('\n')));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(after.database, saved);
        QCOMPARE(after.enabled, enabled);
        QCOMPARE(dialog.settings().database, saved);
        QFile file(ResultsSettings::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("secret"));
    }
};

QTEST_MAIN(ResultsSettingsDialogTest)
#include "tst_resultssettingsdialog.moc"

/*
 * Runs a SourceModel behind a PtyServer and drives it from the other end of the pseudo-terminal,
 * either with the raw PtyClient or with QSerialPort. The server exposes the terminal through a
 * comN link in a port map folder. Bytes the client writes are split into lines. Each line is
 * emitted as commandReceived and handed to the source, whose replies come back on the same
 * terminal. A QSignalSpy on that signal counts lines separately from the replies, and each test
 * builds its own TestHome, so links and folders do not carry over.
 */
#include "PtyClient.h"
#include "support/TestHome.h"

#include "sim/PortMapFolder.h"
#include "sim/PtyServer.h"
#include "sim/SourceModel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using ktr::sim::PtyServer;
using ktr::sim::SourceModel;

namespace {
// Upper bound for the QTRY waits and for the long-line write loop; passing runs finish far sooner.
constexpr int kWaitMs = 3000;
// Identity reply of a source built with default settings, with the CR LF line end the replies
// carry.
const QByteArray kIdn("Zelbor Electronic GmbH,KTR-1600-PS,100234,V2.00\r\n");

// A source served on COM2 of a private port map folder, and a client on that port.
struct Bench {
    // Members are built in declaration order, so the source exists before the server is
    // constructed from it; the client, declared last, is destroyed first and closes its end before
    // the server goes.
    TestHome home;
    SourceModel source;
    PtyServer server{source};
    std::unique_ptr<PtyClient> client;

    // Serves the source as the link com2 in the folder, then opens the client on that link; false
    // if either step fails, so tests check it before touching client.
    bool start() {
        if (!server.start(home.portMapDir(), 2))
            return false;
        client = std::make_unique<PtyClient>(home.portMapDir() + "/com2");
        return client->isOpen();
    }
};
} // namespace

class TestPtyServer : public QObject {
    Q_OBJECT
private slots:
    void answersLines_data();
    void answersLines();
    void linkReplacesStaleOneAndGoesAway();
    void clientMayReconnect();
    void lateReply();
    void burstSendsTwoRepliesInOneWrite();
    void silentAndNoise();
    void writeRawAndLongLine();
    void unplugHangsUpClient();
    void serialPortClient();
};

void TestPtyServer::answersLines_data() {
    // sent is written in one go, expected is the whole reply text, and commands is the number of
    // lines the server must report.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("commands");
    QTest::newRow("one query") << QByteArray("*idn?\n") << kIdn << 1;
    QTest::newRow("CR LF") << QByteArray("outp:stat?\r\n") << QByteArray("0\r\n") << 1;
    // OUTP,1 sets the output and answers nothing, so only the mixed-case query's 1 comes back, yet
    // both lines are counted.
    QTest::newRow("two in one write")
        << QByteArray("OUTP,1\nouTP:stat?\n") << QByteArray("1\r\n") << 2;
    // An empty line still counts as a command but produces no reply.
    QTest::newRow("bare line feed") << QByteArray("\n") << QByteArray() << 1;
}

void TestPtyServer::answersLines() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    QFETCH(int, commands);
    Bench b;
    QVERIFY(b.start());
    QSignalSpy spy(&b.server, &PtyServer::commandReceived);
    QVERIFY(b.client->write(sent));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), commands, kWaitMs);
    // collect returns every byte read so far, so the retries see a growing buffer until it equals
    // the full reply.
    QTRY_COMPARE_WITH_TIMEOUT(b.client->collect(), expected, kWaitMs);
    QCOMPARE(b.source.received().size(), size_t(commands));
    // A CR before the LF is not kept in the recorded text; for the bare line feed the text is
    // empty, which passes as well.
    QVERIFY(!b.source.received().back().text.endsWith('\r'));
}

void TestPtyServer::linkReplacesStaleOneAndGoesAway() {
    TestHome home;
    QVERIFY(QDir(home.portMapDir()).removeRecursively());
    QCOMPARE(ktr::sim::portMapFolder(), home.portMapDir()); // made again when missing
    QVERIFY(QFileInfo(home.portMapDir()).isDir());
    const QString link = home.portMapDir() + "/com7";
    // The link points at a file that does not exist; start must replace it rather than fail
    // because the name is taken.
    QVERIFY(QFile::link(home.file("gone"), link)); // left behind by an earlier run
    SourceModel source;
    {
        PtyServer server(source);
        QVERIFY(server.start(home.portMapDir(), 7));
        QCOMPARE(server.linkPath(), link);
        QCOMPARE(QFileInfo(link).symLinkTarget(), server.slavePath());
        QVERIFY(server.slavePath().startsWith("/dev/pts/"));
    }
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestPtyServer::clientMayReconnect() {
    Bench b;
    QVERIFY(b.start());
    b.client->close(); // no client for a moment: the port must stay usable
    QTest::qWait(20);
    PtyClient again(b.home.portMapDir() + "/com2");
    QVERIFY(again.isOpen());
    QVERIFY(again.write("*idn?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(again.collect(), kIdn, kWaitMs);
}

void TestPtyServer::lateReply() {
    Bench b;
    QVERIFY(b.start());
    // Replies are held for 150 ms; the check below allows 10 ms of slack for timer rounding.
    b.source.setReplyDelayMs(150);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(b.client->write("*idn?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(b.client->collect(), kIdn, kWaitMs);
    QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));
}

void TestPtyServer::burstSendsTwoRepliesInOneWrite() {
    Bench b;
    QVERIFY(b.start());
    // In burst mode the source holds a reply back and sends it together with the next one.
    b.source.setBurst(true);
    QSignalSpy spy(&b.server, &PtyServer::commandReceived);
    QVERIFY(b.client->write("*opt?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, kWaitMs);
    QCOMPARE(b.client->events() & POLLIN, 0); // the first reply is held back
    QVERIFY(b.client->write("outp:stat?\n"));
    QTRY_VERIFY_WITH_TIMEOUT(b.client->events() & POLLIN, kWaitMs);
    // The held *opt? reply is an empty options line, two bytes, plus 0 and CR LF, three bytes:
    // five bytes in a single read.
    QCOMPARE(b.client->readOnce(), qsizetype(5)); // both lines in one read
    QCOMPARE(b.client->collect(), QByteArray("\r\n0\r\n"));
}

void TestPtyServer::silentAndNoise() {
    Bench b;
    QVERIFY(b.start());
    QSignalSpy spy(&b.server, &PtyServer::commandReceived);
    // A silent source still receives and counts the line but sends nothing back.
    b.source.setSilent(true);
    QVERIFY(b.client->write("*idn?\n"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, kWaitMs);
    QCOMPARE(b.client->events() & POLLIN, 0);
    b.source.setSilent(false);
    b.source.setNoise(true);
    QVERIFY(b.client->write("outp:stat?\n"));
    // With noise on, extra bytes come before the real answer, so only its ending is checked, and
    // the total must exceed the three bytes of 0 and CR LF.
    QTRY_VERIFY_WITH_TIMEOUT(b.client->collect().endsWith("0\r\n"), kWaitMs);
    QVERIFY(b.client->collect().size() > 3);
}

void TestPtyServer::writeRawAndLongLine() {
    Bench b;
    QVERIFY(b.start());
    // writeRaw sends bytes as they are, without a command or an added line end, so the two calls
    // arrive back to back.
    b.server.writeRaw("23");
    b.server.writeRaw("0.0\r\n1\r");
    QTRY_COMPARE_WITH_TIMEOUT(b.client->collect(), QByteArray("230.0\r\n1\r"), kWaitMs);

    // a run without a line end longer than the server takes is handled as one line
    QSignalSpy spy(&b.server, &PtyServer::commandReceived);
    // kMaxLine bytes without any line end: the server must report them as one command of exactly
    // that length.
    const QByteArray junk(PtyServer::kMaxLine, 'x');
    qsizetype sent = 0;
    QElapsedTimer clock;
    clock.start();
    // Writes in 1024-byte pieces because writeSome may take less than asked and returns the amount
    // taken; the loop gives up after kWaitMs.
    while (sent < junk.size() && clock.elapsed() < kWaitMs) {
        sent += b.client->writeSome(junk.mid(sent, 1024));
        QCoreApplication::processEvents(); // lets the server read
    }
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, kWaitMs);
    QCOMPARE(spy.at(0).at(0).toByteArray().size(), PtyServer::kMaxLine);
}

void TestPtyServer::unplugHangsUpClient() {
    Bench b;
    QVERIFY(b.start());
    const QString link = b.server.linkPath();
    b.server.unplug();
    QVERIFY(!b.server.isRunning());
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(b.client->events() & POLLHUP);
    const qsizetype n = b.client->readOnce();
    // A read from a terminal whose other side is gone returns 0 or fails with EIO; either counts
    // as hung up.
    QVERIFY(n == 0 || (n < 0 && b.client->lastErrno() == EIO));
    b.server.writeRaw("ignored"); // no crash after unplugging
}

// The same through Qt's serial port, the way the program talks to the source.
void TestPtyServer::serialPortClient() {
    Bench b;
    QVERIFY(b.start());
    // Drops the raw client so QSerialPort is the only one holding the terminal.
    b.client.reset();
    QSerialPort port(b.home.portMapDir() + "/com2");
    port.setBaudRate(19200);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    // Discards anything already buffered so only the reply is read.
    port.clear();
    port.write("*idn?\n");
    QByteArray got;
    // The reply may arrive in pieces, so bytes are accumulated until the CR LF that ends it.
    QTRY_VERIFY_WITH_TIMEOUT((got += port.readAll()).endsWith("\r\n"), kWaitMs);
    QCOMPARE(got, kIdn);

    QSignalSpy errors(&port, &QSerialPort::errorOccurred);
    // After unplugging, the serial port must report an error instead of waiting on silently.
    b.server.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), kWaitMs);
    port.close();
}

QTEST_GUILESS_MAIN(TestPtyServer)
#include "tst_ptyserver.moc"

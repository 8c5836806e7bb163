// The Telnet framing of serial device servers: data and protocol apart, byte 255 both ways,
// sequences split between reads.
#include "link/TelnetCodec.h"

#include <QTest>

using ktr::TelnetCodec;
using Event = TelnetCodec::Event;
using Kind = Event::Kind;

// Registering the vector type lets QTest::addColumn and QFETCH carry whole event lists from the
// data function to the test.
Q_DECLARE_METATYPE(std::vector<Event>)

namespace {

// Builds raw bytes from ints, so rows can hold 0 and 255, which string literals handle badly;
// char(v) keeps the low 8 bits, so 255 becomes 0xff.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Renders events as kind number/option/payload hex for failure messages; for example, an option-44
// event with an empty payload prints as "<kind>/44/".
QString describe(const std::vector<Event>& events) {
    QStringList parts;
    for (const Event& e : events)
        parts.append(QStringLiteral("%1/%2/%3")
                         .arg(int(e.kind))
                         .arg(e.option)
                         .arg(QString::fromLatin1(e.payload.toHex())));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestTelnetCodec : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void escapeDoublesEvery255_data();
    void escapeDoublesEvery255();
    void subnegotiationIsFramed();
};

void TestTelnetCodec::decode_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::vector<Event>>("events");

    // These are the standard Telnet command byte values; COM is the option number used throughout
    // the rows.
    constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
    constexpr int NOP = 241, COM = 44;

    QTest::newRow("plain reply") << QByteArray("230.0000\r\n") << QByteArray("230.0000\r\n")
                                 << std::vector<Event>{};
    QTest::newRow("reply holding byte 255")
        << QByteArray("A") + bytes({IAC, IAC}) + QByteArray("B\r\n")
        << QByteArray("A") + bytes({255}) + QByteArray("B\r\n") << std::vector<Event>{};
    // Doubled 255s pair up left to right without overlap, so four bytes give two data bytes and no
    // event.
    QTest::newRow("two 255 in a row") << bytes({IAC, IAC, IAC, IAC}) << bytes({255, 255})
                                      << std::vector<Event>{};
    // Each three-byte negotiation leaves the data stream, becomes one event carrying its option,
    // and keeps its order relative to the others.
    QTest::newRow("negotiation between data")
        << QByteArray("ab") + bytes({IAC, DO, COM, IAC, WILL, 0, IAC, WONT, 1, IAC, DONT, 3}) +
               QByteArray("cd")
        << QByteArray("abcd")
        << std::vector<Event>{{Kind::Do, 44, {}}, {Kind::Will, 0, {}}, {Kind::Wont, 1, {}},
                              {Kind::Dont, 3, {}}};
    // A command other than negotiation or subnegotiation is dropped and yields no event.
    QTest::newRow("other command is no data") << QByteArray("x") + bytes({IAC, NOP}) + "y"
                                              << QByteArray("xy") << std::vector<Event>{};
    // The payload is every byte after the option up to IAC SE, and data that follows the frame
    // still reaches the data output.
    QTest::newRow("baud rate acknowledged")
        << bytes({IAC, SB, COM, 101, 0, 0, 0x4b, 0, IAC, SE}) + "ok"
        << QByteArray("ok")
        << std::vector<Event>{{Kind::Subnegotiation, 44, bytes({101, 0, 0, 0x4b, 0})}};
    // A doubled 255 inside a subnegotiation becomes a single 255 in the payload rather than ending
    // the frame.
    QTest::newRow("255 inside a subnegotiation")
        << bytes({IAC, SB, COM, 101, 0, IAC, IAC, 0, 1, IAC, SE})
        << QByteArray()
        << std::vector<Event>{{Kind::Subnegotiation, 44, bytes({101, 0, 255, 0, 1})}};
    QTest::newRow("line state notice, then data")
        << bytes({IAC, SB, COM, 106, 0x60, IAC, SE}) + "1\r\n" << QByteArray("1\r\n")
        << std::vector<Event>{{Kind::Subnegotiation, 44, bytes({106, 0x60})}};
}

// Every way of cutting the input into two reads gives the same data and the same events.
void TestTelnetCodec::decode() {
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, data);
    QFETCH(std::vector<Event>, events);

    // The cut runs from 0 to size inclusive, so an empty first read and an empty second read are
    // both tried; a fresh codec for each cut keeps state from leaking between cuts.
    for (qsizetype cut = 0; cut <= in.size(); ++cut) {
        TelnetCodec codec;
        QByteArray gotData;
        std::vector<Event> gotEvents;
        // Both calls append to the same outputs, so decode must add to them rather than replace
        // them.
        codec.decode(in.left(cut), gotData, gotEvents);
        codec.decode(in.mid(cut), gotData, gotEvents);
        QVERIFY2(gotData == data, qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(
                                      QString::fromLatin1(gotData.toHex()))));
        QVERIFY2(gotEvents == events,
                 qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(describe(gotEvents))));
    }
    // Byte by byte as well.
    TelnetCodec codec;
    QByteArray gotData;
    std::vector<Event> gotEvents;
    // One byte per call splits the input at every point at once, so the codec must carry partial
    // sequences across calls.
    for (const char c : in)
        codec.decode(QByteArray(1, c), gotData, gotEvents);
    QCOMPARE(gotData, data);
    QVERIFY(gotEvents == events);
}

void TestTelnetCodec::escapeDoublesEvery255_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("no 255") << QByteArray("SOUR:VOLTAC,230\n") << QByteArray("SOUR:VOLTAC,230\n");
    QTest::newRow("one 255") << bytes({'a', 255, 'b'}) << bytes({'a', 255, 255, 'b'});
    QTest::newRow("only 255") << bytes({255, 255}) << bytes({255, 255, 255, 255});
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTelnetCodec::escapeDoublesEvery255() {
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    QCOMPARE(TelnetCodec::escape(data), wire);
    // And back again.
    TelnetCodec codec;
    QByteArray back;
    std::vector<Event> events;
    // Decoding the escaped form must return the original bytes with no events, which proves escape
    // and decode are inverses.
    codec.decode(wire, back, events);
    QCOMPARE(back, data);
    QVERIFY(events.empty());
}

void TestTelnetCodec::subnegotiationIsFramed() {
    // The payload's 0xff is doubled inside the frame, while the framing IAC SB and IAC SE bytes
    // are not.
    QCOMPARE(TelnetCodec::subnegotiation(44, bytes({1, 0, 0, 0xff, 0})),
             bytes({255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240}));
    QCOMPARE(TelnetCodec::command(TelnetCodec::kWill, 44), bytes({255, 251, 44}));
}

// Runs the tests under a QCoreApplication, since no widgets are needed.
QTEST_GUILESS_MAIN(TestTelnetCodec)
#include "tst_telnetcodec.moc"

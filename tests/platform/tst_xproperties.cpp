/*
 * Checks how XConnection decodes raw window properties, without an X server: makeProperty() builds
 * a property from a format and bytes, and the tests compare the decoded result with the row's
 * columns. One test covers the two names in WM_CLASS, the other lists of 32-bit values. The rows
 * concentrate on missing, empty, cut-off and wrongly typed data.
 */
#include "platform/freedesktop/x11/XConnection.h"

#include <QTest>

namespace {

XConnection::Property makeProperty(int format, const QByteArray &data)
{
    XConnection::Property p;
    // X reports a property that does not exist with type None and format 0, so format 0 stands for
    // a missing one here.
    p.type = format ? XCB_ATOM_STRING : XCB_ATOM_NONE;
    p.format = format;
    p.data = data;
    return p;
}

// Lays the values out as 4 bytes each in this machine's byte order, the form in which Xlib-free
// xcb clients receive 32-bit data.
QByteArray longs(std::initializer_list<quint32> values)
{
    QByteArray data;
    for (quint32 v : values)
        data.append(reinterpret_cast<const char *>(&v), sizeof v);
    return data;
}

} // namespace

// Window properties are what other clients wrote: decoded without reading past their data.
class XPropertiesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wmClass_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("instance");
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QByteArray>("program");
        // The explicit length keeps the embedded nuls; without it QByteArray would stop at the
        // first one and hold just "yad".
        QTest::newRow("instance and class")
            << 8 << QByteArray("yad\0Yad\0", 8) << true << QByteArray("yad") << QByteArray("Yad") << QByteArray("Yad");
        QTest::newRow("empty class: the instance names it")
            << 8 << QByteArray("nm-applet\0\0", 11) << true << QByteArray("nm-applet") << QByteArray()
            << QByteArray("nm-applet");
        QTest::newRow("no terminating nul")
            << 8 << QByteArray("solo") << true << QByteArray("solo") << QByteArray() << QByteArray("solo");
        // An empty property still exists, so names are returned, though blank; only the format
        // separates this row from the missing one.
        QTest::newRow("empty") << 8 << QByteArray() << true << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("32-bit data is no WM_CLASS")
            << 32 << longs({1, 2}) << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("missing property") << 0 << QByteArray() << false << QByteArray() << QByteArray() << QByteArray();
    }
    void wmClass()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, data);
        QFETCH(bool, present);
        const auto names = XConnection::wmClass(makeProperty(format, data));
        QCOMPARE(names.has_value(), present);
        // Without names there is nothing to dereference below.
        if (!present)
            return;
        QTEST(names->instance, "instance");
        QTEST(names->className, "className");
        QTEST(names->program(), "program");
    }

    void values_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<quint32>>("values");
        QTest::newRow("cardinals") << 32 << longs({7, 0xffffffffu}) << QList<quint32>{7, 0xffffffffu};
        // Six bytes: the first four give 5, and the remaining two are too few for another value.
        QTest::newRow("a trailing partial value is dropped")
            << 32 << longs({5}) + QByteArray("\1\2", 2) << QList<quint32>{5};
        // Four bytes would fill one value, so it is the format and not the length that must rule
        // this out.
        QTest::newRow("8-bit text") << 8 << QByteArray("abcd") << QList<quint32>();
        QTest::newRow("missing") << 0 << QByteArray() << QList<quint32>();
    }
    void values()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, data);
        QFETCH(QList<quint32>, values);
        const XConnection::Property p = makeProperty(format, data);
        QCOMPARE(p.values(), values);
        // With no values first() has to be absent and not 0, which is a valid cardinal.
        QCOMPARE(p.first(), values.isEmpty() ? std::nullopt : std::optional<quint32>(values.first()));
    }
};

QTEST_GUILESS_MAIN(XPropertiesTest)
#include "tst_xproperties.moc"

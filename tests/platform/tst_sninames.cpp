// The watcher's registrations come from any program on the bus: a name or
// path that is not valid D-Bus is refused before anything is sent to it.
#include "SniHost.h"

#include <QTest>

// Feeds SniHost::parseRegistration() one entry per row and checks its verdict and, for accepted
// entries, the service and path it splits off.
class SniNamesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registration_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("expectedService");
        QTest::addColumn<QString>("expectedPath");
        const QString item = QStringLiteral("/StatusNotifierItem");
        // An entry without a slash is all service, and the path falls back to the standard item
        // path.
        QTest::newRow("unique name") << ":1.42" << true << ":1.42" << item;
        QTest::newRow("unique, element starting with a digit") << ":1.2.x-y_z" << true << ":1.2.x-y_z" << item;
        // The first slash ends the service and already belongs to the path.
        QTest::newRow("well-known with path")
            << "org.kde.StatusNotifierItem-12-1/org/ayatana/x_1" << true << "org.kde.StatusNotifierItem-12-1"
            << "/org/ayatana/x_1";
        // The root path is the one path that may end in a slash; compare "a.b/x/" below.
        QTest::newRow("root path") << "a.b/" << true << "a.b"
                                   << "/";
        QTest::newRow("one element") << "org" << false << QString() << QString();
        // Only unique names, those starting with a colon, may have elements that start with a
        // digit.
        QTest::newRow("element starting with a digit") << "org.1kde" << false << QString() << QString();
        QTest::newRow("empty element") << "org..kde" << false << QString() << QString();
        QTest::newRow("trailing dot") << "org.kde." << false << QString() << QString();
        QTest::newRow("unique without elements") << ":" << false << QString() << QString();
        QTest::newRow("unique, one element") << ":1" << false << QString() << QString();
        QTest::newRow("bad character") << "org.k$de" << false << QString() << QString();
        // A Unicode letter test would let this one through, so the check has to be limited to
        // ASCII.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("org.k\u00e9de") << false << QString() << QString();
        // D-Bus allows 255 bytes for a bus name; 2 + 254 makes 256, one too many.
        QTest::newRow("too long") << QStringLiteral("a.") + QString(254, QLatin1Char('b')) << false << QString()
                                  << QString();
        QTest::newRow("empty path element") << "a.b//x" << false << QString() << QString();
        QTest::newRow("trailing slash") << "a.b/x/" << false << QString() << QString();
        // Dashes are valid in a bus name but not in an object path, so the two parts need
        // different character rules.
        QTest::newRow("dash in path") << "a.b/x-y" << false << QString() << QString();
        QTest::newRow("dot in path") << "a.b/x/../y" << false << QString() << QString();
    }
    void registration()
    {
        QFETCH(QString, entry);
        QFETCH(bool, valid);
        QString service, path;
        QCOMPARE(SniHost::parseRegistration(entry, &service, &path), valid);
        // For a refused entry the outputs are not compared, so those rows leave the expected
        // columns empty.
        if (valid) {
            QFETCH(QString, expectedService);
            QFETCH(QString, expectedPath);
            QCOMPARE(service, expectedService);
            QCOMPARE(path, expectedPath);
        }
    }
};

QTEST_GUILESS_MAIN(SniNamesTest)
#include "tst_sninames.moc"

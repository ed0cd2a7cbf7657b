// An item's IconName becomes an icon only as a plain name, from the theme or
// from the item's own IconThemePath: nothing a peer sends picks a file elsewhere.

#include "platform/freedesktop/qt/ThemeImages.h"
#include "platform/freedesktop/sni/SniIcons.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

class TestSniIcons : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        ThemeImages::ensureIconTheme();
        QVERIFY(m_dir.isValid());
        // An item's own icon folder with one icon in it.
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(m_dir.filePath(QStringLiteral("own-icon.png"))));
        QVERIFY(QFile::exists(QStringLiteral("/usr/share/icons/hicolor/scalable/apps/xpad.svg")));
    }

    void themeIcon_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("themePath"); // the item's own folder as IconThemePath
        QTest::addColumn<bool>("found");
        QTest::newRow("in the theme") << "xpad" << false << true;
        QTest::newRow("in the item's folder") << "own-icon" << true << true;
        QTest::newRow("not in the theme, no folder") << "own-icon" << false << false;
        QTest::newRow("a path up") << "../own-icon" << true << false;
        QTest::newRow("an absolute path") << "/usr/share/icons/hicolor/scalable/apps/xpad.svg" << false << false;
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("a format string") << "%s%n" << true << false;
    }

    void themeIcon()
    {
        QFETCH(QString, name);
        QFETCH(bool, themePath);
        QFETCH(bool, found);
        const QIcon icon = SniIcons::themeIcon(name, themePath ? m_dir.path() : QString());
        QCOMPARE(!icon.isNull() && !icon.pixmap(16).isNull(), found);
    }

    // A relative IconThemePath is no folder of the item's.
    void relativeThemePath()
    {
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QVERIFY(SniIcons::themeIcon(QStringLiteral("own-icon"), QStringLiteral(".")).isNull());
    }
};

QTEST_MAIN(TestSniIcons)
#include "tst_sniicons.moc"

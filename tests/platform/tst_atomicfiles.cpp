/*
 * Checks that AtomicFiles::writeAtomically() leaves exactly the given text at a path, or fails
 * without a trace. init() gives each data row a fresh temporary folder, so entries() can compare
 * the whole folder's listing and catch stray temporary files. The tests plant an older file, a
 * link or a directory at the target, write, and then look at the disk.
 */
#include "platform/freedesktop/xdg/AtomicFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one; otherwise the rows that write an
    // empty text would pass with no file there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class AtomicFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void contentIsExact_data();
    void contentIsExact();
    void plantedLinkIsReplacedNotFollowed_data();
    void plantedLinkIsReplacedNotFollowed();
    void failures_data();
    void failures();

private:
    QStringList entries() const
    {
        // Hidden shows dot files and System shows dangling links, so a leftover of either kind
        // still changes the listing.
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void AtomicFilesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void AtomicFilesTest::contentIsExact_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("previous");

    QTest::newRow("no final newline added") << QStringLiteral("a\nb") << QByteArray();
    QTest::newRow("a final newline kept") << QStringLiteral("a\n") << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("UTF-8") << QStringLiteral("Wi\u2011Fi | pos=1,2 \u2603") << QByteArray();
    // Five bytes over 4096: writing in place without truncating would leave 4091 bytes of x
    // behind.
    QTest::newRow("longer file replaced whole") << QStringLiteral("short") << QByteArray(4096, 'x');
    QTest::newRow("empty replaces a file") << QString() << QByteArray("old text");
}

void AtomicFilesTest::contentIsExact()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, previous);

    const QString path = m_dir->filePath(QStringLiteral("lumarch-items.txt"));
    if (!previous.isEmpty())
        writeFile(path, previous);
    // With this mask a plain create with mode 0644 gives 0600, so the 0644 expected below must not
    // depend on the caller's umask. The mask belongs to the process and is restored before any
    // check can return early.
    const mode_t savedMask = ::umask(077);
    const bool ok = AtomicFiles().writeAtomically(path, text);
    ::umask(savedMask);

    QVERIFY(ok);
    QCOMPARE(readAll(path), text.toUtf8());
    struct stat st;
    // lstat() looks at the path itself, so a link to a regular file would not pass.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0644));
    QCOMPARE(entries(), QStringList{QStringLiteral("lumarch-items.txt")});
}

void AtomicFilesTest::plantedLinkIsReplacedNotFollowed_data()
{
    QTest::addColumn<bool>("victimExists");
    QTest::newRow("link to an existing file") << true;
    QTest::newRow("dangling link") << false;
}

void AtomicFilesTest::plantedLinkIsReplacedNotFollowed()
{
    QFETCH(bool, victimExists);

    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    if (victimExists)
        writeFile(victim, "precious");
    const QString path = m_dir->filePath(QStringLiteral("lumarch-windows.txt"));
    QVERIFY(QFile::link(victim, path));

    QVERIFY(AtomicFiles().writeAtomically(path, QStringLiteral("Panel layer=24 frame=0,0 1920x24")));

    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(readAll(path), QByteArray("Panel layer=24 frame=0,0 1920x24"));
    // Following a dangling link would create the victim, so it must still be absent in that row.
    QCOMPARE(QFileInfo::exists(victim), victimExists);
    if (victimExists)
        QCOMPARE(readAll(victim), QByteArray("precious"));
}

void AtomicFilesTest::failures_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("makeDirectory");

    QTest::newRow("missing directory") << QStringLiteral("absent/lumarch-items.txt") << false;
    QTest::newRow("target is a directory") << QStringLiteral("lumarch-items.txt") << true;
    QTest::newRow("path ends in a slash") << QStringLiteral("lumarch-items.txt/") << false;
}

void AtomicFilesTest::failures()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, makeDirectory);

    if (makeDirectory)
        QVERIFY(QDir(m_dir->path()).mkdir(relativePath));
    // Taken after mkdir, so the planted directory belongs to the expected listing.
    const QStringList before = entries();

    QVERIFY(!AtomicFiles().writeAtomically(m_dir->filePath(relativePath), QStringLiteral("text")));
    // No temporary file is left behind.
    QCOMPARE(entries(), before);
}

QTEST_GUILESS_MAIN(AtomicFilesTest)
#include "tst_atomicfiles.moc"

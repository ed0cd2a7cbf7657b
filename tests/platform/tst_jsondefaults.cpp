/*
 * Tests a settings store kept in one JSON file: values keep their types, foreign content survives
 * a write, and a file that cannot be read is set aside instead of lost. Most tests put bytes at
 * path(), use a JsonDefaults on it, and then check the file itself or open a second JsonDefaults
 * to stand for the next run. The store loads on first use, not on construction, so the order of
 * creating, using and checking matters.
 */
#include "platform/freedesktop/xdg/JsonDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using platform::DefaultsValue;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // init() makes only the temporary folder, so the lumarch folder inside it has to be created
    // before the file can be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class JsonDefaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void pathFollowsXdgConfigHome();
    void valuesKeepTheirTypesAcrossRuns_data();
    void valuesKeepTheirTypesAcrossRuns();
    void storedTextIsNoBoolean();
    void unknownKeysAndValuesAreKept();
    void unreadableFileIsMovedAsideAndReported_data();
    void unreadableFileIsMovedAsideAndReported();
    void emptyFileHoldsNothing();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->filePath(QStringLiteral("lumarch/defaults.json")); }
};

void JsonDefaultsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void JsonDefaultsTest::pathFollowsXdgConfigHome()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
    const QString expected = m_dir->path() + QStringLiteral("/lumarch/defaults.json");
    // The variable was changed just above, inside the running process, so a value remembered from
    // program start would give the wrong path.
    const QString actual = JsonDefaults::defaultPath();
    qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(actual, expected);
}

void JsonDefaultsTest::valuesKeepTheirTypesAcrossRuns_data()
{
    QTest::addColumn<DefaultsValue>("value");
    // The JSON type expected in the file, checked apart from what the store reads back.
    QTest::addColumn<QJsonValue>("stored");

    QTest::newRow("true") << DefaultsValue(true) << QJsonValue(true);
    QTest::newRow("false") << DefaultsValue(false) << QJsonValue(false);
    // A whole number must come back as a double, and not as a boolean or a text.
    QTest::newRow("a whole double") << DefaultsValue(100.0) << QJsonValue(100.0);
    QTest::newRow("a fraction") << DefaultsValue(-412.25) << QJsonValue(-412.25);
    QTest::newRow("a text") << DefaultsValue(QStringLiteral("Wi\u2011Fi \"quoted\"\n"))
                            << QJsonValue(QStringLiteral("Wi\u2011Fi \"quoted\"\n"));
    // An empty text is a value that was set; it must not come back as a missing key.
    QTest::newRow("an empty text") << DefaultsValue(QString()) << QJsonValue(QString());
}

void JsonDefaultsTest::valuesKeepTheirTypesAcrossRuns()
{
    QFETCH(DefaultsValue, value);
    QFETCH(QJsonValue, stored);

    {
        // No file or lumarch folder exists yet, so the first write has to create both. The inner
        // scope ends this store before the next one opens the file, leaving the disk as the only
        // link between them.
        JsonDefaults first(path());
        first.setValue(QStringLiteral("key"), value);
        QCOMPARE(first.object(QStringLiteral("key")), std::optional<DefaultsValue>(value));
    }
    JsonDefaults next(path());
    QCOMPARE(next.object(QStringLiteral("key")), std::optional<DefaultsValue>(value));
    // A key that was never set gives an empty optional, not a default value.
    QCOMPARE(next.object(QStringLiteral("other")), std::optional<DefaultsValue>());
    // Reading the raw JSON catches a wrong type in the file that writing and reading back through
    // the store could hide.
    QCOMPARE(QJsonDocument::fromJson(readAll(path())).object().value(QStringLiteral("key")), stored);
}

void JsonDefaultsTest::storedTextIsNoBoolean()
{
    writeFile(path(), R"({"hideMenuBarItems": "false", "didRequestAccessibility": "true", "n": 1})");
    JsonDefaults defaults(path());
    QCOMPARE(
        defaults.object(QStringLiteral("hideMenuBarItems")), std::optional<DefaultsValue>(QStringLiteral("false")));
    // Neither the text "true" nor the number 1 turns into a boolean; boolForKey() gives false for
    // any stored value here that is not a JSON true.
    QVERIFY(!defaults.boolForKey(QStringLiteral("didRequestAccessibility")));
    QVERIFY(!defaults.boolForKey(QStringLiteral("n")));
}

void JsonDefaultsTest::unknownKeysAndValuesAreKept()
{
    writeFile(path(), R"({"list": [1, "two", null], "nested": {"a": {"b": false}}, "nothing": null, "keep": 7})");
    JsonDefaults defaults(path());
    // A list and a null have no matching DefaultsValue, so they read as not set, yet the write
    // below must not drop them.
    QCOMPARE(defaults.object(QStringLiteral("list")), std::optional<DefaultsValue>());
    QCOMPARE(defaults.object(QStringLiteral("nothing")), std::optional<DefaultsValue>());
    defaults.setBool(QStringLiteral("didRequestAccessibility"), true);

    const QJsonObject after = QJsonDocument::fromJson(readAll(path())).object();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(after.value(QStringLiteral("list")), (QJsonValue(QJsonArray{1, QStringLiteral("two"), QJsonValue()})));
    QCOMPARE(after.value(QStringLiteral("nested")).toObject().value(QStringLiteral("a")).toObject(),
        (QJsonObject{{QStringLiteral("b"), false}}));
    QVERIFY(after.contains(QStringLiteral("nothing")));
    QCOMPARE(after.value(QStringLiteral("keep")), QJsonValue(7));
    QCOMPARE(after.value(QStringLiteral("didRequestAccessibility")), QJsonValue(true));
    // Four keys from the file plus the one just set; nothing lost and nothing added.
    QCOMPARE(after.size(), 5);
}

void JsonDefaultsTest::unreadableFileIsMovedAsideAndReported_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("cut short") << QByteArray(R"({"hideMenuBarItems": tr)");
    QTest::newRow("not JSON") << QByteArray("hideMenuBarItems=false\n");
    // This row and the next are valid JSON, but the top level must be an object to hold keys, so
    // they count as unreadable too.
    QTest::newRow("an array") << QByteArray(R"([{"hideMenuBarItems": false}])");
    QTest::newRow("a bare text") << QByteArray(R"("hideMenuBarItems")");
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string at once.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
}

void JsonDefaultsTest::unreadableFileIsMovedAsideAndReported()
{
    QFETCH(QByteArray, contents);
    writeFile(path(), contents);

    QStringList reports;
    JsonDefaults defaults(path(), [&reports](const QString &line) { reports.append(line); });
    // Nothing is read or moved until the defaults are used.
    QVERIFY(reports.isEmpty());
    // This first read loads the file, which triggers the move and the report; the value itself is
    // simply not set.
    QCOMPARE(defaults.object(QStringLiteral("hideMenuBarItems")), std::optional<DefaultsValue>());

    // The end of the name is chosen by the store, so the file is found by pattern.
    const QStringList aside
        = QDir(QFileInfo(path()).absolutePath()).entryList({QStringLiteral("defaults.json.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    const QString asidePath = QFileInfo(path()).absolutePath() + QLatin1Char('/') + aside.first();
    QCOMPARE(readAll(asidePath), contents);
    QCOMPARE(reports.size(), 1);
    // The report must name both the old and the new place, so that a user can find the settings
    // again.
    QVERIFY2(reports.first().contains(path()) && reports.first().contains(asidePath), qPrintable(reports.first()));

    defaults.setBool(QStringLiteral("hideMenuBarItems"), false);
    QCOMPARE(readAll(asidePath), contents);
    // The new file starts from nothing: only the key just set is in it, with nothing salvaged from
    // the old contents.
    QCOMPARE(
        QJsonDocument::fromJson(readAll(path())).object(), (QJsonObject{{QStringLiteral("hideMenuBarItems"), false}}));
    // Writing after the move gives no second report.
    QCOMPARE(reports.size(), 1);

    // A second unreadable file later gets a name of its own.
    writeFile(path(), contents);
    JsonDefaults again(path(), [&reports](const QString &line) { reports.append(line); });
    // Called only to make the store load; the result does not matter.
    again.object(QStringLiteral("x"));
    QCOMPARE(QDir(QFileInfo(path()).absolutePath())
                 .entryList({QStringLiteral("defaults.json.unreadable-*")}, QDir::Files)
                 .size(),
        2);
    // The first copy is still intact, so the second move did not overwrite it.
    QCOMPARE(readAll(asidePath), contents);
}

void JsonDefaultsTest::emptyFileHoldsNothing()
{
    // Blank contents hold no settings that could be lost, so they count as an empty store and not
    // as an unreadable file.
    writeFile(path(), "  \n");
    QStringList reports;
    JsonDefaults defaults(path(), [&reports](const QString &line) { reports.append(line); });
    defaults.setDouble(QStringLiteral("NSStatusItem Preferred Position Lumarch"), 100.0);
    QVERIFY(reports.isEmpty());
    // A new store reads the value from disk, which shows that the write replaced the blank file.
    QCOMPARE(JsonDefaults(path()).object(QStringLiteral("NSStatusItem Preferred Position Lumarch")),
        std::optional<DefaultsValue>(100.0));
}

QTEST_GUILESS_MAIN(JsonDefaultsTest)
#include "tst_jsondefaults.moc"

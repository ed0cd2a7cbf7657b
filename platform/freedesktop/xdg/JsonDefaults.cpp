/*
 * Keeps settings in one JSON object that is read from disk at the first get or set and written
 * back whole after a set. Both accessors go through load() first, so a write cannot drop stored
 * keys that were not read yet. When the file cannot be opened, or is malformed and cannot be moved
 * aside, m_writable goes false and later changes stay in memory.
 */
#include "JsonDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>

QString JsonDefaults::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/lumarch/defaults.json");
}

void JsonDefaults::reportToStandardError(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

JsonDefaults::JsonDefaults(QString path, Reporter report)
    : m_path(std::move(path))
    , m_report(std::move(report))
{ }

std::optional<platform::DefaultsValue> JsonDefaults::object(const QString &key)
{
    load();
    const QJsonValue value = m_values.value(key);
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    default:
        // Absent, null, arrays and objects: nothing this program stores.
        return std::nullopt;
    }
}

void JsonDefaults::setValue(const QString &key, const platform::DefaultsValue &value)
{
    load();
    if (const auto *b = std::get_if<bool>(&value))
        m_values.insert(key, *b);
    else if (const auto *d = std::get_if<double>(&value))
        m_values.insert(key, *d);
    else
        m_values.insert(key, std::get<QString>(value));
    save();
}

void JsonDefaults::load()
{
    if (m_loaded)
        return;
    // Set before reading, so a failed attempt is not repeated and its report comes once per
    // object.
    m_loaded = true;

    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_writable = false;
        m_report(QStringLiteral("lumarch: cannot read %1 (%2); settings are kept for this run only")
                     .arg(m_path, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // A blank file counts as no settings; parsing it would fail and move it aside.
    if (bytes.trimmed().isEmpty())
        return;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        moveAside(error.errorString());
    else if (!document.isObject())
        moveAside(QStringLiteral("not a JSON object"));
    else
        m_values = document.object();
}

void JsonDefaults::moveAside(const QString &why)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = m_path + QStringLiteral(".unreadable-") + stamp;
    // exists() follows links and is false for a dangling one, hence the isSymLink() test. A second
    // file set aside within the same second gets the suffix -2, a third -3.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = m_path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);

    // Success frees m_path, so the next save() creates a new file there while the old content
    // stays under the other name.
    if (QFile::rename(m_path, aside)) {
        m_report(QStringLiteral("lumarch: %1 could not be read (%2); moved it to %3 and started from defaults")
                     .arg(m_path, why, aside));
    } else {
        m_writable = false;
        m_report(QStringLiteral("lumarch: %1 could not be read (%2) nor moved aside; it is left untouched and "
                                "settings are kept for this run only")
                     .arg(m_path, why));
    }
}

void JsonDefaults::save()
{
    if (!m_writable)
        return;
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_report(QStringLiteral("lumarch: cannot write %1 (%2)").arg(m_path, file.errorString()));
        return;
    }
    // The bytes go to a temporary file that commit() renames over the target, so a failure midway
    // leaves the previous settings intact. An error during write() also makes commit() return
    // false, so one check covers both.
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    if (!file.commit())
        m_report(QStringLiteral("lumarch: cannot write %1 (%2)").arg(m_path, file.errorString()));
}

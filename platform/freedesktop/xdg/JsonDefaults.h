#pragma once

#include "platform/Defaults.h"

#include <QJsonObject>
#include <functional>

// The user's defaults as one JSON object in a file, each value kept as its
// JSON type (boolean, number, string). Keys and values this program does not
// know are kept as they are. The file is read on first use and replaced
// atomically on every change. A file that is not a JSON object is moved aside,
// never overwritten.
class JsonDefaults : public platform::Defaults {
public:
    using Reporter = std::function<void(const QString &line)>;

    // $XDG_CONFIG_HOME/lumarch/defaults.json
    static QString defaultPath();
    // Writes the line to standard error.
    static void reportToStandardError(const QString &line);

    explicit JsonDefaults(QString path = defaultPath(), Reporter report = reportToStandardError);

    std::optional<platform::DefaultsValue> object(const QString &key) override;
    void setValue(const QString &key, const platform::DefaultsValue &value) override;

    QString path() const { return m_path; }

private:
    void load();
    void moveAside(const QString &why);
    void save();

    QString m_path;
    Reporter m_report;
    QJsonObject m_values;
    bool m_loaded = false;
    // False once the file could be neither read nor moved aside: the values
    // then live in memory only, so what is on disk is never lost.
    bool m_writable = true;
};

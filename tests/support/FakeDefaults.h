/*
 * Keeps settings in memory: object() reads values, while setValue() updates them and logs the
 * write, so a test can seed values directly without leaving a trace in writes.
 */
#pragma once

#include "platform/Defaults.h"

#include <QHash>
#include <QList>
#include <utility>

class FakeDefaults : public platform::Defaults {
public:
    QHash<QString, platform::DefaultsValue> values;
    // Every write, in order.
    QList<std::pair<QString, platform::DefaultsValue>> writes;

    std::optional<platform::DefaultsValue> object(const QString &key) override
    {
        const auto it = values.constFind(key);
        if (it == values.constEnd())
            return std::nullopt;
        return it.value();
    }
    void setValue(const QString &key, const platform::DefaultsValue &value) override
    {
        values.insert(key, value);
        // Logged even if the value is unchanged.
        writes.append({key, value});
    }
};

#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace platform {

using DefaultsValue = std::variant<bool, double, QString>;

// The user's defaults: typed values under text keys, kept across runs.
class Defaults {
public:
    virtual ~Defaults() = default;
    virtual std::optional<DefaultsValue> object(const QString &key) = 0;
    virtual void setValue(const QString &key, const DefaultsValue &value) = 0;

    void setBool(const QString &key, bool value) { setValue(key, value); }
    void setDouble(const QString &key, double value) { setValue(key, value); }
    // Absent, or stored as anything but a boolean, reads as false.
    bool boolForKey(const QString &key)
    {
        const auto v = object(key);
        return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
    }
};

} // namespace platform

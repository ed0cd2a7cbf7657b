#pragma once

#include "platform/Image.h"

#include <QObject>
#include <QString>
#include <optional>

// One running application as the popover shows it: a snapshot made by a refresh.
struct RunningApp {
    Q_GADGET
    Q_PROPERTY(qint32 id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString bundleID READ bundleIDText)
    Q_PROPERTY(bool isHidden MEMBER isHidden)
    Q_PROPERTY(bool isActive MEMBER isActive)

public:
    qint32 id = 0; // the process identifier; the record's identity
    QString name;
    std::optional<QString> bundleID;
    platform::Image icon;
    bool isHidden = false;
    bool isActive = false;

    QString bundleIDText() const { return bundleID.value_or(QString()); }

    // The icon and the bundle identifier take no part in equality.
    friend bool operator==(const RunningApp &a, const RunningApp &b)
    {
        return a.id == b.id && a.name == b.name && a.isHidden == b.isHidden && a.isActive == b.isActive;
    }
};
Q_DECLARE_METATYPE(RunningApp)

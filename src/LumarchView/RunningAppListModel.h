#pragma once

#include "AppListModel/RunningApp.h"
#include "RecordListModel.h"

class PlatformImageProvider;

// Running-application snapshots for a row Repeater, keyed by process id.
class RunningAppListModel : public RecordListModel<RunningApp> {
public:
    explicit RunningAppListModel(PlatformImageProvider *images, QObject *parent = nullptr);

    void setApps(const QList<RunningApp> &apps) { setRecords(apps); }
    const QList<RunningApp> &apps() const { return records(); }
};

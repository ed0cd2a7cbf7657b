#pragma once

// The small services: launch at login, the system log, this process, files and this program.

#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/LoginService.h"
#include "platform/Process.h"
#include "platform/SystemLog.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>

class FakeLoginService : public platform::LoginService {
public:
    platform::LoginStatus currentStatus = platform::LoginStatus::NotRegistered;
    bool registerResult = true; // a successful register makes the status Enabled
    bool unregisterResult = true; // a successful unregister makes it NotRegistered
    QStringList calls; // "status", "register", "unregister"

    platform::LoginStatus status() override
    {
        calls.append(QStringLiteral("status"));
        return currentStatus;
    }
    bool registerApp() override
    {
        calls.append(QStringLiteral("register"));
        if (registerResult)
            currentStatus = platform::LoginStatus::Enabled;
        return registerResult;
    }
    bool unregisterApp() override
    {
        calls.append(QStringLiteral("unregister"));
        if (unregisterResult)
            currentStatus = platform::LoginStatus::NotRegistered;
        return unregisterResult;
    }
};

class FakeSystemLog : public platform::SystemLog {
public:
    QStringList lines;
    void log(const QString &line) override { lines.append(line); }
};

class FakeProcess : public platform::Process {
public:
    qint32 pid = 4242;
    QStringList args{QStringLiteral("/usr/bin/lumarch")};
    std::optional<QString> bundleId;
    QString standardOutput;
    // Set by exit(); the process goes on, as callers return right after it.
    std::optional<int> exitStatus;
    int exitCount = 0;
    int releases = 0;

    qint32 processIdentifier() override { return pid; }
    QStringList arguments() override { return args; }
    std::optional<QString> bundleIdentifier() override { return bundleId; }
    void writeStandardOutput(const QString &text) override { standardOutput += text; }
    void exit(int status) override
    {
        ++exitCount;
        exitStatus = status;
    }
    void releaseFreedMemory() override { ++releases; }
};

class FakeFiles : public platform::Files {
public:
    QHash<QString, QString> files;
    bool failWrites = false;
    QStringList writtenPaths; // every attempt, also the failed ones

    bool writeAtomically(const QString &path, const QString &text) override
    {
        writtenPaths.append(path);
        if (failWrites)
            return false;
        files.insert(path, text);
        return true;
    }
};

// This program as the desktop sees it.
class FakeProgram : public platform::Application {
public:
    int activateCount = 0;
    int terminateCount = 0;
    std::function<void()> terminationHandler;

    void activateIgnoringOtherApps() override { ++activateCount; }
    void terminate() override
    {
        ++terminateCount;
        if (terminationHandler)
            terminationHandler();
    }
    void setTerminationHandler(std::function<void()> handler) override { terminationHandler = std::move(handler); }
};

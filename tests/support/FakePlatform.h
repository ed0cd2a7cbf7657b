#pragma once

#include "FakeAccessibility.h"
#include "FakeDefaults.h"
#include "FakeImages.h"
#include "FakeMainQueue.h"
#include "FakeServices.h"
#include "FakeStatusBar.h"
#include "FakeWindowServer.h"
#include "FakeWorkspace.h"

#include "platform/Platform.h"

// One fake per platform interface, installed as the current platform for the
// fake's lifetime. The destructor drops every shared model, so the next test
// starts from fresh instances, then uninstalls.
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform &) = delete;
    FakePlatform &operator=(const FakePlatform &) = delete;

    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    FakeDefaults defaults;
    FakeImages images;
    FakeWindowServer windows;
    FakeStatusBar statusBar;
    FakeLoginService login;
    FakeSystemLog log;
    FakeProcess process;
    FakeMainQueue mainQueue;
    FakeFiles files;
    FakeProgram application;

    platform::Platform &platform() { return m_platform; }

private:
    platform::Platform m_platform;
};

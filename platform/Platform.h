#pragma once

#include "Accessibility.h"
#include "Application.h"
#include "Defaults.h"
#include "Files.h"
#include "Image.h"
#include "LoginService.h"
#include "MainQueue.h"
#include "Process.h"
#include "StatusBar.h"
#include "SystemLog.h"
#include "WindowServer.h"
#include "Workspace.h"

namespace platform {

// Everything the logic needs of the desktop. The program installs one at
// start; tests install the fake one.
struct Platform {
    Workspace &workspace;
    Accessibility &accessibility;
    Defaults &defaults;
    Images &images;
    WindowServer &windows;
    StatusBar &statusBar;
    LoginService &login;
    SystemLog &log;
    Process &process;
    MainQueue &mainQueue;
    Files &files;
    Application &application;
};

void install(Platform *platform);
Platform &current();

} // namespace platform

/*
 * Installs a platform built from the fakes, and on destruction drops the shared models before
 * taking it away.
 */
#include "FakePlatform.h"

#include "AppListModel/AppListModel.h"
#include "MenuBarItems/MenuBarHider.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "Overlay/MenuBarCover.h"

FakePlatform::FakePlatform()
    : m_platform{workspace, accessibility, defaults, images, windows, statusBar, login, log, process, mainQueue, files,
        application}
{
    platform::install(&m_platform);
}

FakePlatform::~FakePlatform()
{
    // The platform stays installed during these resets, so a model that calls it while being
    // destroyed still reaches the fakes.
    AppListModel::resetSharedForTesting();
    MenuBarItemManager::resetSharedForTesting();
    MenuBarHider::resetSharedForTesting();
    MenuBarCover::resetSharedForTesting();
    platform::install(nullptr);
}

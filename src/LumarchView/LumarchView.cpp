/*
 * Loads the popover's QML with a new backend as its initial property, then hangs both the backend
 * and the engine on the root item's lifetime.
 */
#include "LumarchView.h"

#include "LumarchViewBackend.h"
#include "MenuBarItemListModel.h"
#include "PlatformImageProvider.h"
#include "RunningAppListModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace LumarchView {

QObject *createRootView(AppListModel &apps, MenuBarItemManager &manager, MenuBarHider &hider)
{
    auto *engine = new QQmlEngine;
    auto *images = new PlatformImageProvider;
    engine->addImageProvider(PlatformImageProvider::providerId, images); // the engine owns it

    auto *backend = new LumarchViewBackend(apps, manager, hider, images);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Lumarch/LumarchView.qml")));
    QObject *object = component.createWithInitialProperties({{QStringLiteral("backend"), QVariant::fromValue(backend)}});
    auto *root = qobject_cast<QQuickItem *>(object);
    // Also taken when the QML loaded but its root is no QQuickItem, hence the delete of `object`.
    // The backend has no parent yet and must be deleted by hand.
    if (!root) {
        qWarning("%s", qPrintable(component.errorString()));
        delete object;
        delete backend;
        delete engine;
        return nullptr;
    }
    backend->setParent(root);
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    // Deferred, so the engine and the image provider it owns outlast the root's destructor, which
    // also destroys the backend that points to the provider.
    QObject::connect(root, &QObject::destroyed, engine, &QObject::deleteLater);
    backend->watchAppearance(root);
    return root;
}

} // namespace LumarchView

#include "TrayPresence.h"

#include "DesktopNotice.h"
#include "XConnection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <cstdio>

namespace {
const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
}

const QString TrayPresence::absentMessage = QStringLiteral(
    "Lumarch cannot show its icon: this desktop has no system tray (no panel owns _NET_SYSTEM_TRAY_S0 and no "
    "StatusNotifierWatcher runs). Add a notification area or system tray to your panel; the icon appears as soon "
    "as there is one.");

TrayPresence::TrayPresence(XConnection *x, QObject *parent)
    : QObject(parent)
    , m_x(x)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_watcher = new QDBusServiceWatcher(watcherName, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                m_sniWatcher = !owner.isEmpty();
                check();
            });
        // Asked once without waiting; the watcher tells every change after.
        QDBusPendingCallWatcher *asked = new QDBusPendingCallWatcher(
            bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), watcherName), this);
        connect(asked, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            const QDBusPendingReply<bool> reply = *call;
            if (!reply.isError())
                m_sniWatcher = m_sniWatcher || reply.value();
            call->deleteLater();
            check();
        });
    }
    if (m_x) {
        // A new tray manager announces itself with a MANAGER message to the root,
        // sent to the clients that select the root's structure events.
        connect(m_x, &XConnection::eventReceived, this, &TrayPresence::onEvent);
        m_x->selectInput(m_x->root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        // Start-up's first batch: read in place.
        m_trayOwner = m_x->selectionOwner("_NET_SYSTEM_TRAY_S" + QByteArray::number(m_x->screenNumber())).has_value();
        // Should the batch have run out of time for it, the answer comes this way.
        if (!m_trayOwner)
            askOwner();
    }
    m_present = isPresent();
    QTimer::singleShot(graceMs, this, [this] {
        m_graceOver = true;
        check();
    });
}

void TrayPresence::askOwner()
{
    m_x->selectionOwnedLater(
        "_NET_SYSTEM_TRAY_S" + QByteArray::number(m_x->screenNumber()), this, [this](std::optional<bool> owned) {
            // Unanswered: the owner stays as last heard.
            if (owned)
                m_trayOwner = *owned;
            check();
        });
}

void TrayPresence::onEvent(const xcb_generic_event_t *event)
{
    const int type = event->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
        auto *e = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (e->window == m_x->root() && e->type == m_x->atom("MANAGER"))
            askOwner();
    } else if (type == XCB_DESTROY_NOTIFY && m_trayOwner) {
        // The tray's selection window going away is how a tray that quits shows.
        askOwner();
    }
}

void TrayPresence::check()
{
    const bool present = isPresent();
    if (present != m_present) {
        m_present = present;
        Q_EMIT presenceChanged(present);
    }
    // Kept outside the change test, so an absence first seen during the grace is still told
    // afterwards.
    if (!present && m_graceOver && !m_told)
        tell();
}

void TrayPresence::tell()
{
    m_told = true;
    std::fprintf(stderr, "lumarch: %s\n", absentMessage.toLocal8Bit().constData());
    std::fflush(stderr);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Sent without waiting for an answer: with no notification service it only fails.
    bus.call(DesktopNotice::notifyCall(QStringLiteral("Lumarch cannot show its icon"), absentMessage), QDBus::NoBlock);
}

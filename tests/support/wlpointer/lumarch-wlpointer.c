/* Gives a headless wlroots seat a pointer: creates one virtual pointer
 * (zwlr_virtual_pointer_manager_v1) and holds it until SIGTERM or until the
 * compositor goes away. sway's headless backend has no input device at all;
 * with this one present, `swaymsg seat - cursor set X Y` and `cursor press`
 * move and click in the layout's own coordinates.
 *
 *   lumarch-wlpointer [--ready FILE]
 *
 * --ready FILE: created once the compositor has the device (after a round
 * trip), so the session script can wait on it. Exit status 0 on SIGTERM or
 * SIGINT, 1 when the compositor lacks the protocol or the connection fails or ends.
 */
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <wayland-client.h>

static struct wl_seat *seat;
static struct zwlr_virtual_pointer_manager_v1 *manager;

static void global_added(
    void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (!seat && strcmp(interface, wl_seat_interface.name) == 0)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (!manager && strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_removed(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

int main(int argc, char **argv)
{
    const char *ready = NULL;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
            ready = argv[++i];
        } else {
            fprintf(stderr, "usage: lumarch-wlpointer [--ready FILE]\n");
            return 2;
        }
    }

    /* Blocked before anything else, so a SIGTERM that comes early still ends us cleanly. */
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, NULL);
    const int sigfd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (sigfd < 0) {
        perror("lumarch-wlpointer: signalfd");
        return 1;
    }

    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "lumarch-wlpointer: cannot connect to the Wayland display (WAYLAND_DISPLAY=%s)\n",
            getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "lumarch-wlpointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "lumarch-wlpointer: the compositor refused the virtual pointer\n");
        return 1;
    }
    if (ready) {
        /* O_EXCL | O_NOFOLLOW: a file or link planted at that path is never followed. */
        const int fd = open(ready, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            fprintf(stderr, "lumarch-wlpointer: cannot create %s: %s\n", ready, strerror(errno));
            return 1;
        }
        close(fd);
    }

    int status = 0;
    struct pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {sigfd, POLLIN, 0}};
    for (;;) {
        wl_display_flush(display);
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        if ((fds[0].revents & (POLLERR | POLLHUP)) || ((fds[0].revents & POLLIN) && wl_display_dispatch(display) < 0)) {
            fprintf(stderr, "lumarch-wlpointer: the compositor closed the connection\n");
            status = 1;
            break;
        }
    }
    if (status == 0) {
        zwlr_virtual_pointer_v1_destroy(pointer);
        zwlr_virtual_pointer_manager_v1_destroy(manager);
        wl_display_roundtrip(display);
    }
    wl_display_disconnect(display);
    return status;
}

// A tiny X client for the benchmarks: maps one managed window named by its
// argument, with its pid and class, and waits until it is killed. Nothing of
// Qt or Lumarch: some 300 of them run at once.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}
} // namespace

int main(int argc, char **argv)
{
    const char *name = argc > 1 ? argv[1] : "one-window";
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "one-window: cannot open the display\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 64, 32, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(strlen(name)), name);
    // WM_CLASS is "instance\0class\0".
    char wmClass[256];
    const int n = std::snprintf(wmClass, sizeof wmClass, "%s%cOneWindow", name, '\0');
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(n + 1), wmClass);
    xcb_map_window(c, w);
    xcb_flush(c);
    std::printf("mapped %u\n", unsigned(w));
    std::fflush(stdout);
    while (xcb_generic_event_t *e = xcb_wait_for_event(c))
        free(e);
    xcb_disconnect(c);
    return 0;
}

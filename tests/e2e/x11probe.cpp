// What a window manager and a user do to a window, for the end-to-end tests, which run without a
// window manager:
//   x11probe close WINDOW             the close box: sends WM_DELETE_WINDOW to WINDOW
//   x11probe uncover WINDOW X Y W H   covers the rectangle (window coordinates) with another window,
//                                     takes it away again and prints the milliseconds until the
//                                     rectangle shows on the screen what it showed before
//   x11probe esc WINDOW TEXT          presses and releases Esc in WINDOW (an event sent to it, as
//                                     xdotool --window does), waits until the window's caption
//                                     (_NET_WM_NAME) reads TEXT and prints the milliseconds from the
//                                     press to that change; fails after 30 s
// WINDOW is a decimal or 0x-prefixed window id (xdotool's). Exit code 0 on success, 1 on a failure
// (a message on stderr), 2 on a usage error.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int fail(const char *what)
{
    std::fprintf(stderr, "x11probe: %s\n", what);
    return 1;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

int closeWindow(xcb_connection_t *c, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(c, "WM_PROTOCOLS");
    message.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie), &std::free);
        error)
        return fail("the window does not exist");
    return 0;
}

// The screen's pixels in a rectangle of root coordinates.
std::vector<uint8_t> screenPixels(xcb_connection_t *c, xcb_window_t root, int x, int y, int w, int h)
{
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, nullptr),
                                                                       &std::free);
    if (!reply)
        return {};
    const uint8_t *data = xcb_get_image_data(reply.get());
    return std::vector<uint8_t>(data, data + xcb_get_image_data_length(reply.get()));
}

int uncover(xcb_connection_t *c, xcb_screen_t *screen, xcb_window_t window, int x, int y, int w, int h)
{
    const xcb_translate_coordinates_cookie_t where =
        xcb_translate_coordinates(c, window, screen->root, int16_t(x), int16_t(y));
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
        xcb_translate_coordinates_reply(c, where, nullptr), &std::free);
    if (!place)
        return fail("the window does not exist");
    const int rx = place->dst_x;
    const int ry = place->dst_y;
    const std::vector<uint8_t> before = screenPixels(c, screen->root, rx, ry, w, h);
    if (before.empty())
        return fail("cannot read the screen");

    // A plain window of a colour the program never shows, above everything, outside any manager.
    const xcb_window_t cover = xcb_generate_id(c);
    const uint32_t values[] = {0xff00ffu, 1u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, int16_t(rx), int16_t(ry), uint16_t(w), uint16_t(h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, cover);
    xcb_flush(c);
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (screenPixels(c, screen->root, rx, ry, w, h) == before) {
        if (Clock::now() > deadline)
            return fail("the cover never showed");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    xcb_destroy_window(c, cover);
    xcb_flush(c);
    const auto uncovered = Clock::now();
    deadline = uncovered + std::chrono::seconds(30);
    while (screenPixels(c, screen->root, rx, ry, w, h) != before) {
        if (Clock::now() > deadline)
            return fail("the window did not repaint the uncovered rectangle within 30 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - uncovered).count();
    std::printf("%.1f\n", ms);
    return 0;
}

std::string caption(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t utf8)
{
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, name, utf8, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
    if (!reply)
        return {};
    const auto *text = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return std::string(text, std::size_t(xcb_get_property_value_length(reply.get())));
}

// The key code that gives the key symbol, or 0.
xcb_keycode_t keycode(xcb_connection_t *c, uint32_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const xcb_get_keyboard_mapping_cookie_t cookie = xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count));
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(c, cookie, nullptr), &std::free);
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perCode = reply->keysyms_per_keycode;
    for (int i = 0; i < count * perCode; ++i)
        if (syms[i] == keysym)
            return xcb_keycode_t(setup->min_keycode + i / perCode);
    return 0;
}

int pressEscape(xcb_connection_t *c, xcb_screen_t *screen, xcb_window_t window, const std::string &wanted)
{
    const xcb_keycode_t escape = keycode(c, 0xff1b); // XK_Escape
    if (escape == 0)
        return fail("no key gives Escape");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t name = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");

    using Clock = std::chrono::steady_clock;
    const auto pressed = Clock::now();
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t key{};
        key.response_type = type;
        key.detail = escape;
        key.time = XCB_CURRENT_TIME;
        key.root = screen->root;
        key.event = window;
        key.same_screen = 1;
        xcb_send_event(c, 1, window, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char *>(&key));
    }
    xcb_flush(c);
    const auto deadline = pressed + std::chrono::seconds(30);
    while (caption(c, window, name, utf8) != wanted) {
        // Wait for the next property change (or look again every 5 ms: a change may have come
        // between the reading and the wait).
        xcb_generic_event_t *event = nullptr;
        while (!(event = xcb_poll_for_event(c))) {
            if (Clock::now() > deadline)
                return fail("the caption did not come within 30 s");
            if (xcb_connection_has_error(c))
                return fail("the display connection broke");
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        std::free(event);
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "close" && argc == 3) || (command == "uncover" && argc == 7) ||
          (command == "esc" && argc == 4))) {
        std::fprintf(stderr, "usage: x11probe close WINDOW | uncover WINDOW X Y W H | esc WINDOW TEXT\n");
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[2], nullptr, 0));
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c))
        return fail("cannot open the display");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    int code = 0;
    if (command == "close")
        code = closeWindow(c, window);
    else if (command == "esc")
        code = pressEscape(c, screens.data, window, argv[3]);
    else
        code = uncover(c, screens.data, window, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                       std::atoi(argv[6]));
    xcb_flush(c);
    xcb_disconnect(c);
    return code;
}

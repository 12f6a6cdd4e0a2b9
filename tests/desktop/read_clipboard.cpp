// read_clipboard: prints the text on the CLIPBOARD selection (UTF8_STRING),
// as a program pasting it would get it (ICCCM 2.4); status 1 when nobody
// owns the clipboard or no text arrives within ten seconds. Text large
// enough for an INCR transfer is not read.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "read_clipboard: cannot open the display\n");
    return 1;
  }
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom into = XInternAtom(display, "READ_CLIPBOARD", False);
  if (XGetSelectionOwner(display, clipboard) == None) {
    std::fprintf(stderr, "read_clipboard: nobody owns the clipboard\n");
    return 1;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display, clipboard, utf8, into, window, CurrentTime);
  XFlush(display);
  for (int waited_ms = 0; waited_ms < 10000;) {
    if (XPending(display) == 0) {
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      poll(&connection, 1, 100);
      waited_ms += 100;
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionNotify) continue;
    if (event.xselection.property == None) break;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* text = nullptr;
    XGetWindowProperty(display, window, into, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &left, &text);
    const bool read = text != nullptr && type == utf8 && format == 8;
    if (read) std::fwrite(text, 1, count, stdout);
    if (text != nullptr) XFree(text);
    XCloseDisplay(display);
    return read ? 0 : 1;
  }
  std::fprintf(stderr, "read_clipboard: no text arrived\n");
  XCloseDisplay(display);
  return 1;
}

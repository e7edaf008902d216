/* The terminal helper library that the launcher unpacks for the build tool's JVMs: one entry
 * point per terminal call. Built without sanitizers so that any process can load it. */
#include <sys/ioctl.h>
#include <unistd.h>

__attribute__((visibility("default"))) int vorn_jlinenative_window_size(int fd, int* columns, int* rows) {
  struct winsize ws;
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return -1;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return 0;
}

__attribute__((visibility("default"))) int vorn_jlinenative_isatty(int fd) { return isatty(fd); }

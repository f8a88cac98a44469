// The children of an X11 window, bottom to top (the server's stacking order), for tests that
// check what lies above what on a real display.
//
//   const std::vector<xcb_window_t> order = vell_test::ChildWindows(connection, host);
//
// Header only (link xcb); any thread that may use `connection`. Empty when the server does not
// answer.
#ifndef TESTS_SUPPORT_X11_WINDOWS_H_
#define TESTS_SUPPORT_X11_WINDOWS_H_

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace vell_test {

inline std::vector<xcb_window_t> ChildWindows(xcb_connection_t* connection, xcb_window_t parent) {
  std::vector<xcb_window_t> windows;
  xcb_query_tree_reply_t* reply =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
  if (!reply)
    return windows;
  const xcb_window_t* children = xcb_query_tree_children(reply);
  windows.assign(children, children + xcb_query_tree_children_length(reply));
  free(reply);
  return windows;
}

}  // namespace vell_test

#endif  // TESTS_SUPPORT_X11_WINDOWS_H_

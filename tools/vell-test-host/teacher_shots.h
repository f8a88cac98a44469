// The test host's teacher run (--shots): mode 1, the library's window in the host's frame; the
// host clicks through the classroom as a teacher would, with QTest mouse input on the widget
// that vell_ui_get_widget returns (and on its children, found only through Qt's object tree:
// class names, object names and the public QGraphicsView / QGraphicsItem API; no library
// header), and after each step saves the screen's picture of the host's top-level widget.
//
//   RunTeacherShots(&api, &options, &top_level, frame);  // inside the host's event loop
//
// Each shot is noted in the result file's "shots" list as
//   {"name": "desk-mode", "file": "DIR/desk-mode.png", "saved": true,
//    "window": [x, y, w, h], "viewport": [x, y, w, h],
//    "tiles": [[x, y, w, h], ...],     // every tile of the classroom, stacking order undefined
//    "pages": [[x, y, w, h], ...],     // the captured pages over the seats
//    "preview": [x, y, w, h], "streams": [[...], ...], "tools": [x, y, w, h],
//    "popup": [x, y, w, h],             // the selection popup while it shows
//    "toast": {"rect": [x, y, w, h], "text": "..."}}
// with every rectangle in the shot's pixels; a part that is not there is left out. The checker
// computes the rest (gaps, badges, path segments) from the layout and these rectangles.
// GUI thread only; returns when the library has been stopped.
#ifndef VELL_TEST_HOST_TEACHER_SHOTS_H_
#define VELL_TEST_HOST_TEACHER_SHOTS_H_

#include "host_api.h"
#include "host_options.h"

class QWidget;

// `frame`: the child of `top_level` that becomes the library window's parent.
void RunTeacherShots(const HostApi* api,
                     const HostOptions* options,
                     QWidget* top_level,
                     QWidget* frame);

#endif  // VELL_TEST_HOST_TEACHER_SHOTS_H_

#pragma once

#include <QIcon>

// The program's own icon, drawn as a scalable picture: the window's title
// bar and the About box show it. GUI thread.
QIcon ApplicationIcon();

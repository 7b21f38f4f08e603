#pragma once

class QWidget;

namespace kestro {

// Ctrl+W closes the window: none of the program's windows has a menu of its own that would carry Close.
void installCloseKey(QWidget &window);

} // namespace kestro

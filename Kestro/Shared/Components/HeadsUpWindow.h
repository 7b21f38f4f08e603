#pragma once

class QWidget;

namespace kestro {

// Makes a top-level widget a floating heads-up window: frameless, above normal windows, drawn on a transparent
// background (the widget paints its own rounded shape), and never taking the focus from the window the user works in.
void makeHeadsUpWindow(QWidget &window);

} // namespace kestro

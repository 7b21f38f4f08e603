#pragma once

#include <memory>

class QWidget;

namespace kestro {

// Makes a top-level widget a floating heads-up window: frameless, above normal windows, drawn on a transparent
// background (the widget paints its own rounded shape), and never taking the focus from the window the user works in.
void makeHeadsUpWindow(QWidget &window);

class WindowDraggableHostingView;

// A heads-up window that hosts `content` (and takes it) at the content's size, in the host that lets the window be
// dragged by its content once it is made movable by its background.
std::unique_ptr<WindowDraggableHostingView> makeHeadsUpPanel(QWidget *content);

} // namespace kestro

#pragma once

#include <functional>

class QWidget;

namespace kestro {

// Return and Enter in a window or sheet that is not a dialog of its own, as every desktop dialog has them: a focused
// push or tool button is pressed, anywhere else the keys run `fallback` (the default button, as a rule).
class ReturnKey {
public:
    ReturnKey() = delete;

    // The keys work while the focus is on `scope` or inside it.
    static void install(QWidget *scope, std::function<void()> fallback);

private:
    // True when the focus is on a button inside `scope`, which is then pressed if it is enabled.
    static bool pressFocusedButton(const QWidget *scope);
};

} // namespace kestro

#pragma once

#include <string_view>

#include <QIcon>
#include <QString>

namespace kestro {

// The interface's symbol names ("checkmark.circle", "trash") as desktop icons: the icon theme's freedesktop icon
// when the theme has it, else a drawing bundled with the program, so that an icon is never blank.
class ThemeIcon {
public:
    ThemeIcon() = delete;

    static QIcon named(std::string_view symbol);
    // The freedesktop icon name for a symbol; empty for a symbol the program does not use.
    static QString freedesktopName(std::string_view symbol);
    // The resource path of the bundled drawing; a neutral one for a symbol the program does not use.
    static QString bundledPath(std::string_view symbol);

private:
    static QIcon withSelectedTint(const QIcon &drawing);
};

} // namespace kestro

#pragma once

#include <QFont>

namespace kestro {

// The program's type scale, derived from the desktop's own font so that it follows the user's text size.
class KestroTypography {
public:
    KestroTypography() = delete;

    static QFont pageTitle();
    static QFont sheetTitle();
    static QFont body();
    static QFont secondary();
    static QFont caption();
    static QFont captionStrong();
    static QFont mono();
};

} // namespace kestro

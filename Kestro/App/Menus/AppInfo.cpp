/*
 * Gives out a fixed web address, built once on first use.
 */
#include "App/Menus/AppInfo.h"

namespace kestro {

QUrl AppInfo::websiteURL() {
    static const QUrl url(QStringLiteral("https://tavmir.com/kestro/"));
    return url;
}

} // namespace kestro

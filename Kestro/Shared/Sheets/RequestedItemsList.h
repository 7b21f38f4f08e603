#pragma once

#include <string>
#include <vector>

#include "KestroSupport/Url.h"

class QListWidget;
class QString;
class QWidget;

namespace kestro {

// The items a request from outside names, one a row: the name, and beneath it the item's full folder. A few rows
// show; more scroll. `caption` names the list for assistive technology.
QListWidget *makeRequestedItemsList(const std::vector<Url> &items, const QString &caption, QWidget *parent);

// A folder's full path as a person reads it: without the trailing separator, except for the root.
std::string folderPathText(const Url &folder);

} // namespace kestro

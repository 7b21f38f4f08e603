#pragma once

#include <string>
#include <vector>

#include "KestroSupport/Url.h"

class QLabel;
class QString;
class QVBoxLayout;

namespace kestro {

// Puts the rows of a request from outside into a sheet's column at `index`: the caption; the items, one a row with
// the name and beneath it the item's full folder (a few rows show, more scroll; the keyboard reaches and walks them);
// and a line for the folder the sheet writes to, which the sheet fills in and which is returned.
QLabel *insertRequestedItems(QVBoxLayout *column, int index, const QString &caption, const std::vector<Url> &items);

// A folder's full path as a person reads it: without the trailing separator, except for the root.
std::string folderPathText(const Url &folder);

} // namespace kestro

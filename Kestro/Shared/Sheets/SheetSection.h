#pragma once

#include <QString>

class QWidget;

namespace kestro {

class CollapsibleGroup;

// A sheet's folding section: a closed `CollapsibleGroup` titled `title` around content the sheet has already built,
// so that the sheet can keep its controls up to date while the section is closed.
CollapsibleGroup *makeSheetSection(const QString &title, QWidget *content, QWidget *parent);

} // namespace kestro

#pragma once

#include <QWidget>

namespace kestro {

// The base of the sheets: a fixed width and a height that follows the content at that width, so wrapped texts get
// the lines they need and the window that hosts the sheet, which follows the size hint, never squeezes a row.
class SheetWidget : public QWidget {
    Q_OBJECT

public:
    explicit SheetWidget(int width, QWidget *parent = nullptr);

    QSize sizeHint() const override;
};

} // namespace kestro

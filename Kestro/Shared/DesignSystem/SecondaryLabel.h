#pragma once

#include <QColor>
#include <QLabel>

namespace kestro {

// Text in the secondary colour that follows a switch between light and dark.
class SecondaryLabel : public QLabel {
    Q_OBJECT

public:
    explicit SecondaryLabel(const QString &text = {}, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColour();

    // What this label last chose; a colour set from outside (a warning tint) is left alone.
    QColor applied_;
};

} // namespace kestro

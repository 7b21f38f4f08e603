#pragma once

#include <QLabel>

namespace kestro {

// A label in the secondary text colour and the caption size that keeps its colour when the appearance switches.
class SecondaryLabel : public QLabel {
    Q_OBJECT

public:
    explicit SecondaryLabel(const QString &text = {}, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void takeColour();
};

} // namespace kestro

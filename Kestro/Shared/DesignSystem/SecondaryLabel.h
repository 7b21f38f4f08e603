#pragma once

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
};

} // namespace kestro

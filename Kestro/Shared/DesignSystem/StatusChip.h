#pragma once

#include <string>

#include <QWidget>

namespace kestro {

// A small on/off chip: a coloured dot and the state's text in a tinted capsule.
class StatusChip : public QWidget {
    Q_OBJECT

public:
    StatusChip(bool isOn, std::string onKey, std::string offKey, QWidget *parent = nullptr);

    bool isOn() const { return isOn_; }
    void setOn(bool isOn);
    // The shown state's localised text.
    QString text() const;
    // Green when on, the tertiary text colour when off.
    QColor tint() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool isOn_;
    std::string onKey_;
    std::string offKey_;
};

} // namespace kestro

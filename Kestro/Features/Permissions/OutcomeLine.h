#pragma once

#include <string>

#include <QWidget>

#include "Features/Permissions/PermissionCenter.h"

class QLabel;

namespace kestro {

// The result of a repair: a green check or an orange triangle, the text, and why it failed when known.
class OutcomeLine : public QWidget {
    Q_OBJECT

public:
    OutcomeLine(std::string successKey, std::string failureKey, QWidget *parent = nullptr);

    void show(PermissionCenter::Outcome outcome, const std::string &detail);
    QString text() const;

private:
    std::string successKey_;
    std::string failureKey_;
    QLabel *icon_;
    QLabel *label_;
};

} // namespace kestro

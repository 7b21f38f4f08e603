#pragma once

#include <QWidget>

class QLabel;

namespace kestro {

struct BundledLicense;

// The About page: the program's identity and version, the archive engines' versions as found, links to the maker
// and the licence texts shipped in the bundle, each opened in a sheet.
class AboutView : public QWidget {
    Q_OBJECT

public:
    explicit AboutView(QWidget *parent = nullptr);

    QString versionLine() const;
    QString enginesLine() const;

private:
    void openLicense(const BundledLicense &license);

    QLabel *version_;
    QLabel *engines_;
};

} // namespace kestro

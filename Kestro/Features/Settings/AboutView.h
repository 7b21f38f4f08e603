#pragma once

#include <string>

#include <QWidget>

class QLabel;

namespace kestro {

struct BundledLicense;
class SevenZipVersionCache;

// The About page: the program's identity and version, the archive engines' versions as found, links to the maker
// and the licence texts shipped in the bundle, each titled with its component's version and opened in a sheet.
class AboutView : public QWidget {
    Q_OBJECT

public:
    // The 7-Zip version comes from `sevenZip` once it has been read; until then the line shows an ellipsis.
    explicit AboutView(SevenZipVersionCache &sevenZip, QWidget *parent = nullptr);
    explicit AboutView(QWidget *parent = nullptr);

    QString versionLine() const;
    QString enginesLine() const;

private:
    void openLicense(const BundledLicense &license);
    void showEngines(const std::string &sevenZip);

    QLabel *version_;
    QLabel *engines_;
};

} // namespace kestro

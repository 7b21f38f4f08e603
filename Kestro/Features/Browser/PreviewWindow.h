#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "Features/Browser/PreviewRenderer.h"
#include "KestroCore/NameEncoding.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;

namespace kestro {

class PdfPagesView;

// A window that shows one file without running or opening anything: images, text (the first part of a long one),
// PDF documents, and for every other type its icon and name. Images and PDF pages are drawn by the confined preview
// helper at the screen's pixel density, with a busy sign while it draws; the window only shows the pictures it hands
// back, and the "other" page when it hands back none (saying so when the file is too large for a preview). A PDF page
// is drawn once it is scrolled into view (`PdfPagesView`). A helper run ends as soon as the window shows something
// else or closes. Up and Down are offered to `step` (true = used), Alt+Up to `parentFolder`; Escape and Space close
// the window.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    // `drawing`: the helper draws an image or lays a PDF out.
    enum class Shown { extracting, drawing, image, text, pdf, other, tooLarge, link };
    // Text files are shown up to this many bytes.
    static constexpr qint64 textLimit = 512 * 1024;
    // Larger entries are not extracted for a preview.
    static constexpr std::int64_t sizeLimit = 64 * 1024 * 1024;

    // What an entry of some name and listed size may show: more than its icon (an image, text or PDF type no larger
    // than the limit, or a small file whose name tells nothing, which its content may show to be text), its icon
    // alone, or its icon because it is larger than the limit.
    enum class Promise { preview, nameOnly, tooLarge };

    explicit PreviewWindow(QWidget *parent = nullptr);
    ~PreviewWindow() override;

    static Promise promisesPreview(const std::string &name, std::int64_t size);

    // The window's busy page while the item of this name is made ready for it.
    void showExtracting(const QString &name);
    // A text file that is not UTF-8 is read in `textEncoding`, the code page of the archive's names.
    void showFile(const QString &path, NameEncoding textEncoding = NameEncoding::utf8);
    // The "other" page for an item known by name only; `tooLarge` says why it shows no more.
    void showName(const QString &name, bool isFolder, bool tooLarge = false);
    // The "other" page for a symbolic link, saying where it points when the archive's list tells.
    void showLink(const QString &name, const std::optional<QString> &target);
    void setRenderer(PreviewRenderer renderer) { renderer_ = std::move(renderer); }

    Shown shown() const { return shown_; }
    // The helper is still drawing the file's pictures.
    bool isRendering() const;
    // The PDF's pages while one is shown.
    const PdfPagesView &pdfPages() const { return *pdfPages_; }
    QString path() const { return path_; }
    // The line under the name on the "other" page.
    QString detail() const;

    std::function<bool(int step)> step;
    // Alt+Up: the archive window goes to the parent folder.
    std::function<void()> parentFolder;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void renderImage();
    void renderPdf();
    // Starts showing something new: pictures still being drawn for the previous file are no longer wanted.
    void moveOn(const QString &title);
    // The pixels on screen for one logical pixel of this window.
    double pixelRatio() const;
    // The busy page, saying what is under way.
    void showBusy(const QString &name, std::string_view what);
    void showImage(const QImage &picture);
    void showText(NameEncoding encoding);
    void showOther(const QString &name, bool isFolder, bool tooLarge = false);
    void showRefused(PreviewRefusal refusal);
    void present();
    void fitImage();

    QStackedWidget *pages_;
    QLabel *image_;
    QPlainTextEdit *text_;
    PdfPagesView *pdfPages_;
    QWidget *busy_;
    QLabel *busyName_;
    QLabel *busyWhat_;
    QProgressBar *busyProgress_ = nullptr;
    QWidget *other_;
    QLabel *otherIcon_;
    QLabel *otherName_;
    QLabel *otherReason_;
    QPixmap pixmap_;
    QString path_;
    Shown shown_ = Shown::other;
    PreviewRenderer renderer_;
    // Counts the files shown, so that pictures drawn for an earlier one are dropped.
    std::uint64_t generation_ = 0;
    // Ends the helper runs for the file shown.
    std::stop_source runs_;
    bool rendering_ = false;
};

} // namespace kestro

#pragma once

#include <functional>

#include <QPixmap>
#include <QWidget>

class QLabel;
class QPdfDocument;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace kestro {

// A window that shows one file without running or opening anything: images, text (the first part of a long one),
// PDF documents, and for every other type its icon and name. Up and Down are offered to `step` (true = used);
// Escape and Space close the window.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    enum class Shown { image, text, pdf, other };
    // Text files are shown up to this many bytes, PDF documents up to this many pages.
    static constexpr qint64 textLimit = 512 * 1024;
    static constexpr int pdfPageLimit = 50;

    explicit PreviewWindow(QWidget *parent = nullptr);

    void showFile(const QString &path);
    Shown shown() const { return shown_; }
    QString path() const { return path_; }

    std::function<bool(int step)> step;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showImage();
    void showText();
    void showPdf();
    void showOther();
    void fitImage();
    void renderPdfPages();

    QStackedWidget *pages_;
    QLabel *image_;
    QPlainTextEdit *text_;
    QPdfDocument *pdf_;
    QScrollArea *pdfPages_;
    QWidget *other_;
    QLabel *otherIcon_;
    QLabel *otherName_;
    QPixmap pixmap_;
    QString path_;
    Shown shown_ = Shown::other;
};

} // namespace kestro

#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace kestro {

// One page of a PDF preview: white paper at the page's size, the page's picture stretched over it once drawn, a busy
// sign while the helper draws it, and a plain notice when it could not be drawn.
class PdfPageView : public QWidget {
    Q_OBJECT

public:
    explicit PdfPageView(QWidget *parent = nullptr);

    const QPixmap &picture() const { return picture_; }
    bool hasFailed() const { return failed_; }

    void showPicture(QPixmap picture);
    void showDrawing();
    void showFailed();
    // Back to blank paper; the picture's pixels are given up.
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showState(bool drawing, bool failed);

    QPixmap picture_;
    bool failed_ = false;
    QProgressBar *busy_;
    QWidget *notice_;
};

} // namespace kestro

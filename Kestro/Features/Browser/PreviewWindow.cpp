#include "Features/Browser/PreviewWindow.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

namespace {

constexpr int otherIconExtent = 96;

} // namespace

PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), pages_(new QStackedWidget(this)), image_(new QLabel(this)),
      text_(new QPlainTextEdit(this)), pdf_(new QPdfDocument(this)), pdfPages_(new QScrollArea(this)),
      other_(new QWidget(this)), otherIcon_(new QLabel(other_)), otherName_(new QLabel(other_)) {
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 540);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    image_->setAlignment(Qt::AlignCenter);
    image_->setMinimumSize(1, 1);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pdfPages_->setWidgetResizable(true);
    pdfPages_->setAlignment(Qt::AlignHCenter);

    auto *column = new QVBoxLayout(other_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    column->addStretch();
    column->addWidget(otherIcon_, 0, Qt::AlignHCenter);
    otherName_->setAlignment(Qt::AlignCenter);
    otherName_->setWordWrap(true);
    column->addWidget(otherName_);
    column->addWidget(new SecondaryLabel(QString::fromStdString(L10n::string("browser.preview.unavailable")), other_),
                      0, Qt::AlignHCenter);
    column->addStretch();

    // The keys belong to the window: the arrows walk the archive's rows, not the text or the pages.
    for (QWidget *page :
         {static_cast<QWidget *>(image_), static_cast<QWidget *>(text_), static_cast<QWidget *>(pdfPages_), other_}) {
        page->setFocusPolicy(Qt::NoFocus);
        pages_->addWidget(page);
    }
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdString(L10n::string("browser.preview.title")));
}

void PreviewWindow::showFile(const QString &path) {
    path_ = path;
    setWindowTitle(QFileInfo(path).fileName());
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.name() == QLatin1String("application/pdf")) {
        showPdf();
    } else if (QImageReader(path).canRead()) {
        showImage();
    } else if (type.inherits(QStringLiteral("text/plain"))) {
        showText();
    } else {
        showOther();
    }
    QWidget::show();
    raise();
    activateWindow();
}

void PreviewWindow::showImage() {
    QImageReader reader(path_);
    reader.setAutoTransform(true);
    pixmap_ = QPixmap::fromImageReader(&reader);
    if (pixmap_.isNull()) {
        showOther();
        return;
    }
    shown_ = Shown::image;
    pages_->setCurrentWidget(image_);
    fitImage();
}

void PreviewWindow::showText() {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        showOther();
        return;
    }
    text_->setPlainText(QString::fromUtf8(file.read(textLimit)));
    shown_ = Shown::text;
    pages_->setCurrentWidget(text_);
}

void PreviewWindow::showPdf() {
    pdf_->close();
    if (pdf_->load(path_) != QPdfDocument::Error::None) {
        showOther();
        return;
    }
    shown_ = Shown::pdf;
    pages_->setCurrentWidget(pdfPages_);
    renderPdfPages();
}

// The pages are drawn once as pictures at the window's width: nothing in the document is ever run.
void PreviewWindow::renderPdfPages() {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    const int width = std::max(this->width() - 48, 100);
    for (int page = 0; page < std::min(pdf_->pageCount(), pdfPageLimit); ++page) {
        const QSizeF points = pdf_->pagePointSize(page);
        if (points.isEmpty()) {
            continue;
        }
        const QSize size(width, static_cast<int>(width * points.height() / points.width()));
        auto *picture = new QLabel(column);
        // Pages are drawn without a background of their own; paper is white whatever the window's colours.
        QImage paper(size, QImage::Format_ARGB32_Premultiplied);
        paper.fill(Qt::white);
        QPainter(&paper).drawImage(0, 0, pdf_->render(page, size));
        picture->setPixmap(QPixmap::fromImage(paper));
        layout->addWidget(picture, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    pdfPages_->setWidget(column);
}

void PreviewWindow::showOther() {
    pixmap_ = {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path_, QMimeDatabase::MatchExtension);
    const QIcon icon = QFileInfo(path_).isDir()
                           ? ThemeIcon::named("folder")
                           : QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    otherIcon_->setPixmap(icon.pixmap(otherIconExtent));
    otherName_->setText(QFileInfo(path_).fileName());
    shown_ = Shown::other;
    pages_->setCurrentWidget(other_);
}

void PreviewWindow::fitImage() {
    if (pixmap_.isNull()) {
        return;
    }
    // Large pictures are smoothed down to the window; small ones are enlarged with their pixels kept sharp.
    const QSize room = image_->size();
    const bool fits = pixmap_.width() <= room.width() && pixmap_.height() <= room.height();
    image_->setPixmap(
        pixmap_.scaled(room, Qt::KeepAspectRatio, fits ? Qt::FastTransformation : Qt::SmoothTransformation));
}

void PreviewWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitImage();
}

void PreviewWindow::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (step && step(event->key() == Qt::Key_Down ? 1 : -1)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
    case Qt::Key_Space:
        close();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestro

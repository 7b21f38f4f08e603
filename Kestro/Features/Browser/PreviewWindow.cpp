#include "Features/Browser/PreviewWindow.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

namespace {

constexpr int otherIconExtent = 96;

} // namespace

PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), pages_(new QStackedWidget(this)), image_(new QLabel(this)),
      text_(new QPlainTextEdit(this)), pdfPages_(new QScrollArea(this)), extracting_(new QWidget(this)),
      extractingName_(new QLabel(extracting_)), other_(new QWidget(this)), otherIcon_(new QLabel(other_)),
      otherName_(new QLabel(other_)), otherReason_(new SecondaryLabel({}, other_)) {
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
    connect(pdfPages_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { drawPageInView(); });
    connect(pdfPages_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { drawPageInView(); });

    auto *busy = new QVBoxLayout(extracting_);
    busy->setContentsMargins(12, 12, 12, 12);
    busy->setSpacing(6);
    busy->addStretch();
    PlainText::apply(extractingName_);
    extractingName_->setAlignment(Qt::AlignCenter);
    extractingName_->setWordWrap(true);
    busy->addWidget(extractingName_);
    auto *progress = new QProgressBar(extracting_);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(240);
    progress->setAccessibleName(QString::fromStdString(L10n::string("browser.quietWork")));
    busy->addWidget(progress, 0, Qt::AlignHCenter);
    busy->addWidget(new SecondaryLabel(QString::fromStdString(L10n::string("browser.quietWork")), extracting_), 0,
                    Qt::AlignHCenter);
    busy->addStretch();

    auto *column = new QVBoxLayout(other_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    column->addStretch();
    column->addWidget(otherIcon_, 0, Qt::AlignHCenter);
    PlainText::apply(otherName_);
    otherName_->setAlignment(Qt::AlignCenter);
    otherName_->setWordWrap(true);
    column->addWidget(otherName_);
    column->addWidget(otherReason_, 0, Qt::AlignHCenter);
    column->addStretch();

    // The keys belong to the window: the arrows walk the archive's rows, not the text or the pages.
    for (QWidget *page : {static_cast<QWidget *>(image_), static_cast<QWidget *>(text_),
                          static_cast<QWidget *>(pdfPages_), extracting_, other_}) {
        page->setFocusPolicy(Qt::NoFocus);
        pages_->addWidget(page);
    }
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdString(L10n::string("browser.preview.title")));
}

PreviewWindow::~PreviewWindow() {
    runs_.request_stop();
}

PreviewWindow::Promise PreviewWindow::promisesPreview(const std::string &name, std::int64_t size) {
    const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    if (type.isDefault()) {
        return size <= textLimit ? Promise::preview : Promise::nameOnly;
    }
    const bool previewable = type.name() == QLatin1String("application/pdf") ||
                             type.inherits(QStringLiteral("text/plain")) ||
                             QImageReader::supportedMimeTypes().contains(type.name().toLatin1());
    if (!previewable) {
        return Promise::nameOnly;
    }
    return size > sizeLimit ? Promise::tooLarge : Promise::preview;
}

void PreviewWindow::moveOn(const QString &title) {
    runs_.request_stop();
    runs_ = std::stop_source();
    ++generation_;
    rendering_ = false;
    drawingPage_ = false;
    setWindowTitle(PlainText::windowTitle(title));
}

double PreviewWindow::pixelRatio() const {
    return std::max(devicePixelRatioF(), 1.0);
}

void PreviewWindow::showExtracting(const QString &name) {
    path_.clear();
    moveOn(name);
    pixmap_ = {};
    extractingName_->setText(name);
    shown_ = Shown::extracting;
    pages_->setCurrentWidget(extracting_);
    present();
}

void PreviewWindow::showFile(const QString &path) {
    path_ = path;
    moveOn(QFileInfo(path).fileName());
    // The type is told by name and by the first bytes only; nothing here decodes the file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.name() == QLatin1String("application/pdf")) {
        renderPdf();
    } else if (QImageReader::supportedMimeTypes().contains(type.name().toLatin1())) {
        renderImage();
    } else if (type.inherits(QStringLiteral("text/plain"))) {
        showText();
    } else {
        showOther(QFileInfo(path).fileName(), QFileInfo(path).isDir());
    }
    present();
}

void PreviewWindow::showName(const QString &name, bool isFolder, bool tooLarge) {
    path_.clear();
    moveOn(name);
    showOther(name, isFolder, tooLarge);
    present();
}

void PreviewWindow::present() {
    QWidget::show();
    raise();
    activateWindow();
}

void PreviewWindow::renderImage() {
    rendering_ = true;
    // Nothing of the previous file stays on screen while the helper draws.
    pixmap_ = {};
    image_->clear();
    pages_->setCurrentWidget(image_);
    spawnOnMain([self = QPointer<PreviewWindow>(this), renderer = renderer_, file = path_, generation = generation_,
                 stop = runs_.get_token()]() -> QCoro::Task<> {
        auto drawing = renderer.renderImage(file, stop);
        const PreviewDrawn<QImage> picture = co_await drawing;
        if (!self || self->generation_ != generation) {
            co_return;
        }
        self->rendering_ = false;
        if (const auto *drawn = std::get_if<QImage>(&picture)) {
            self->showImage(*drawn);
        } else {
            self->showRefused(std::get<PreviewRefusal>(picture));
        }
    });
}

void PreviewWindow::renderPdf() {
    rendering_ = true;
    pixmap_ = {};
    image_->clear();
    pages_->setCurrentWidget(image_);
    pdfWidth_ = std::max(width() - 48, 100);
    pdfPixelWidth_ = static_cast<int>(std::lround(pdfWidth_ * pixelRatio()));
    spawnOnMain([self = QPointer<PreviewWindow>(this), renderer = renderer_, file = path_, width = pdfPixelWidth_,
                 generation = generation_, stop = runs_.get_token()]() -> QCoro::Task<> {
        auto measuring = renderer.pdfLayout(file, width, stop);
        const PreviewDrawn<std::vector<QSize>> sizes = co_await measuring;
        if (!self || self->generation_ != generation) {
            co_return;
        }
        self->rendering_ = false;
        if (const auto *laidOut = std::get_if<std::vector<QSize>>(&sizes)) {
            self->showPages(*laidOut);
        } else {
            self->showRefused(std::get<PreviewRefusal>(sizes));
        }
    });
}

void PreviewWindow::showImage(const QImage &picture) {
    pixmap_ = QPixmap::fromImage(picture);
    shown_ = Shown::image;
    pages_->setCurrentWidget(image_);
    fitImage();
}

void PreviewWindow::showText() {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        showOther(QFileInfo(path_).fileName(), false);
        return;
    }
    text_->setPlainText(QString::fromUtf8(file.read(textLimit)));
    shown_ = Shown::text;
    pages_->setCurrentWidget(text_);
}

void PreviewWindow::showPages(const std::vector<QSize> &sizes) {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    pdfPictures_.clear();
    for (const QSize size : sizes) {
        auto *picture = new QLabel(column);
        // Every page spans the column; one the helper drew narrower for its bounds is stretched to it.
        picture->setFixedSize(pdfWidth_, static_cast<int>(std::lround(1.0 * pdfWidth_ * size.height() / size.width())));
        picture->setScaledContents(true);
        // Paper is white, also before the page is drawn.
        picture->setAutoFillBackground(true);
        QPalette paper = picture->palette();
        paper.setColor(QPalette::Window, Qt::white);
        picture->setPalette(paper);
        layout->addWidget(picture, 0, Qt::AlignHCenter);
        pdfPictures_.push_back(picture);
    }
    pdfDrawn_.assign(sizes.size(), false);
    layout->addStretch();
    pdfPages_->setWidget(column);
    shown_ = Shown::pdf;
    pages_->setCurrentWidget(pdfPages_);
    // The pages have their places once the column is laid out.
    QTimer::singleShot(0, this, [this] { drawPageInView(); });
}

bool PreviewWindow::isPageDrawn(int index) const {
    return shown_ == Shown::pdf && index >= 0 && index < std::ssize(pdfDrawn_) &&
           pdfDrawn_[static_cast<std::size_t>(index)];
}

void PreviewWindow::drawPageInView() {
    if (shown_ != Shown::pdf || drawingPage_ || pdfPages_->widget() == nullptr) {
        return;
    }
    const QRect inView(QPoint(pdfPages_->horizontalScrollBar()->value(), pdfPages_->verticalScrollBar()->value()),
                       pdfPages_->viewport()->size());
    std::size_t page = 0;
    while (page < pdfPictures_.size() && (pdfDrawn_[page] || !pdfPictures_[page]->geometry().intersects(inView))) {
        ++page;
    }
    if (page == pdfPictures_.size()) {
        return;
    }
    drawingPage_ = true;
    spawnOnMain([self = QPointer<PreviewWindow>(this), renderer = renderer_, file = path_, width = pdfPixelWidth_,
                 index = static_cast<int>(page), generation = generation_,
                 stop = runs_.get_token()]() -> QCoro::Task<> {
        auto drawing = renderer.renderPdfPage(file, width, index, stop);
        const PreviewDrawn<QImage> picture = co_await drawing;
        if (!self || self->generation_ != generation) {
            co_return;
        }
        self->drawingPage_ = false;
        const auto *drawn = std::get_if<QImage>(&picture);
        if (drawn == nullptr) {
            self->showRefused(std::get<PreviewRefusal>(picture));
            co_return;
        }
        self->pdfPictures_[static_cast<std::size_t>(index)]->setPixmap(QPixmap::fromImage(*drawn));
        self->pdfDrawn_[static_cast<std::size_t>(index)] = true;
        self->drawPageInView();
    });
}

void PreviewWindow::showRefused(PreviewRefusal refusal) {
    showOther(QFileInfo(path_).fileName(), false, refusal == PreviewRefusal::tooLarge);
}

void PreviewWindow::showOther(const QString &name, bool isFolder, bool tooLarge) {
    pixmap_ = {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const QIcon icon = isFolder ? ThemeIcon::named("folder")
                                : QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    otherIcon_->setPixmap(icon.pixmap(otherIconExtent));
    otherName_->setText(name);
    otherReason_->setText(
        QString::fromStdString(L10n::string(tooLarge ? "browser.preview.tooLarge" : "browser.preview.unavailable")));
    shown_ = tooLarge ? Shown::tooLarge : Shown::other;
    pages_->setCurrentWidget(other_);
}

void PreviewWindow::fitImage() {
    if (pixmap_.isNull()) {
        return;
    }
    // Large pictures are smoothed down to the window's pixels; small ones are enlarged with their pixels kept sharp.
    const double ratio = pixelRatio();
    const QSize room = image_->size() * ratio;
    const bool fits = pixmap_.width() <= room.width() && pixmap_.height() <= room.height();
    QPixmap fitted =
        pixmap_.scaled(room, Qt::KeepAspectRatio, fits ? Qt::FastTransformation : Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    image_->setPixmap(fitted);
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

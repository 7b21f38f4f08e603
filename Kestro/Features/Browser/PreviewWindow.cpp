/*
 * Shows one entry at a time in a window: a picture, a text, a PDF, a busy sign, or an icon with a
 * name and a reason. Each of the entry points sets or clears `path_` and calls `moveOn`, which
 * stops the helper runs of the earlier entry and raises `generation_`; then one page of the stack
 * is filled and the window brought forward. Images and PDFs are awaited from `PreviewRenderer` in
 * coroutines that check, once the answer is in, that the window still exists and shows the same
 * entry. Text is read directly.
 */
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
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/PdfPagesView.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Text.h"
#include "Shared/Components/WindowForward.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

namespace {

constexpr int otherIconExtent = 96;

// UTF-8 when the bytes are, else the given code page. A long text is cut at the preview's limit, perhaps inside a
// character, so up to three bytes at its end may be left out to make it whole.
QString decodedText(const QByteArray &bytes, NameEncoding encoding) {
    constexpr qsizetype longestCharacterTail = 3;
    // Each round leaves one more byte off the end, trying UTF-8 and then the code page on the same
    // length. A text cut after two bytes of a three-byte character becomes valid UTF-8 at a cut of
    // 2. The bound by the size keeps the length of a very short text from going below zero.
    for (qsizetype cut = 0; cut <= std::min(longestCharacterTail, bytes.size()); ++cut) {
        const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size() - cut));
        if (text::isValidUtf8(text)) {
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
        if (encoding == NameEncoding::utf8) {
            continue;
        }
        if (const auto decoded = text::decode(text, stringEncoding(encoding))) {
            return QString::fromStdString(*decoded);
        }
    }
    // When no length decodes, the text is still shown, with replacement characters for the bytes
    // that are not UTF-8.
    return QString::fromUtf8(bytes);
}

} // namespace

PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), pages_(new QStackedWidget(this)), image_(new QLabel(this)),
      text_(new QPlainTextEdit(this)), pdfPages_(new PdfPagesView(this)), busy_(new QWidget(this)),
      busyName_(new QLabel(busy_)), busyWhat_(new SecondaryLabel({}, busy_)), other_(new QWidget(this)),
      otherIcon_(new QLabel(other_)), otherName_(new QLabel(other_)), otherReason_(new SecondaryLabel({}, other_)) {
    // Closing deletes the window, so the coroutines hold it through a `QPointer` and look before
    // they touch it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 540);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    image_->setAlignment(Qt::AlignCenter);
    // A label's smallest size otherwise follows its pixmap, and the window could not be made
    // smaller than the picture last fitted into it.
    image_->setMinimumSize(1, 1);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *busy = new QVBoxLayout(busy_);
    busy->setContentsMargins(12, 12, 12, 12);
    busy->setSpacing(6);
    busy->addStretch();
    PlainText::apply(busyName_);
    busyName_->setAlignment(Qt::AlignCenter);
    busyName_->setWordWrap(true);
    busy->addWidget(busyName_);
    busyProgress_ = new QProgressBar(busy_);
    // An empty range makes the bar show activity without a percentage, as no measure of the
    // progress is at hand.
    busyProgress_->setRange(0, 0);
    busyProgress_->setTextVisible(false);
    busyProgress_->setFixedWidth(240);
    busy->addWidget(busyProgress_, 0, Qt::AlignHCenter);
    busy->addWidget(busyWhat_, 0, Qt::AlignHCenter);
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
    // It may name a link's target, text from the archive.
    PlainText::apply(otherReason_);
    otherReason_->setAlignment(Qt::AlignCenter);
    otherReason_->setWordWrap(true);
    column->addWidget(otherReason_);
    column->addStretch();

    // The keys belong to the window: the arrows walk the archive's rows, not the text or the pages.
    for (QWidget *page : {static_cast<QWidget *>(image_), static_cast<QWidget *>(text_),
                          static_cast<QWidget *>(pdfPages_), busy_, other_}) {
        page->setFocusPolicy(Qt::NoFocus);
        pages_->addWidget(page);
    }
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdString(L10n::string("browser.preview.title")));
}

PreviewWindow::~PreviewWindow() {
    // Coroutines can outlive the window. The stop ends their helpers, and the `QPointer` then
    // tells them that the window is gone.
    runs_.request_stop();
}

PreviewWindow::Promise PreviewWindow::promisesPreview(const std::string &name, std::int64_t size) {
    const QMimeDatabase types;
    // Matching by extension does not open a file, so a name alone is enough here.
    const QMimeType type = types.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    // An unknown extension can still turn out to be text once `showFile` looks at the first bytes,
    // so a preview is promised up to the size that text is read to, and no more than the name
    // beyond it.
    if (type.isDefault()) {
        return size <= textLimit ? Promise::preview : Promise::nameOnly;
    }
    // These are the kinds `showFile` has a page for; the two tests have to change together, or the
    // promise and the preview will differ.
    const bool previewable = type.name() == QLatin1String("application/pdf") ||
                             type.inherits(QStringLiteral("text/plain")) ||
                             QImageReader::supportedMimeTypes().contains(type.name().toLatin1());
    if (!previewable) {
        return Promise::nameOnly;
    }
    // A size equal to the limit is still previewed.
    return size > sizeLimit ? Promise::tooLarge : Promise::preview;
}

void PreviewWindow::moveOn(const QString &title) {
    // The order matters: the stop must reach the old source, whose tokens the running helpers
    // hold, before a new one takes its place. A stop source cannot be reset, so without a new one
    // the next run would begin already stopped.
    runs_.request_stop();
    runs_ = std::stop_source();
    // The stop alone is not enough, since an answer may already be on its way; its coroutine finds
    // another generation and drops it.
    ++generation_;
    rendering_ = false;
    pdfPages_->clear();
    setWindowTitle(PlainText::windowTitle(title));
}

bool PreviewWindow::isRendering() const {
    // `rendering_` covers an image or the layout of a PDF; the drawing of single pages after that
    // is known to the PDF view.
    return rendering_ || pdfPages_->isDrawing();
}

double PreviewWindow::pixelRatio() const {
    return std::max(devicePixelRatioF(), 1.0);
}

void PreviewWindow::showBusy(const QString &name, std::string_view what) {
    // Gives up the earlier picture's pixels, and makes `fitImage` do nothing on a resize until a
    // new picture is shown.
    pixmap_ = {};
    busyName_->setText(name);
    const QString whatText = QString::fromStdString(L10n::string(what));
    busyWhat_->setText(whatText);
    busyProgress_->setAccessibleName(whatText);
    pages_->setCurrentWidget(busy_);
}

void PreviewWindow::showExtracting(const QString &name) {
    path_.clear();
    moveOn(name);
    showBusy(name, "browser.quietWork");
    shown_ = Shown::extracting;
    present();
}

void PreviewWindow::showFile(const QString &path, NameEncoding textEncoding) {
    path_ = path;
    moveOn(QFileInfo(path).fileName());
    // The type is told by name and by the first bytes only; nothing here decodes the file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The order of the tests decides for types that match more than one. PDF comes first in case
    // an installed image plugin lists it too, and images come before text because a type such as
    // SVG is XML and so inherits plain text: it is drawn where Qt can read it, and shown as source
    // where it cannot.
    if (type.name() == QLatin1String("application/pdf")) {
        renderPdf();
    } else if (QImageReader::supportedMimeTypes().contains(type.name().toLatin1())) {
        renderImage();
    } else if (type.inherits(QStringLiteral("text/plain"))) {
        showText(textEncoding);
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

void PreviewWindow::showLink(const QString &name, const std::optional<QString> &target) {
    path_.clear();
    moveOn(name);
    pixmap_ = {};
    otherIcon_->setPixmap(ThemeIcon::named("link").pixmap(otherIconExtent));
    otherName_->setText(name);
    otherReason_->setText(QString::fromStdString(
        target ? L10n::format("browser.preview.link %@", {target->toStdString()})
               : L10n::string("browser.preview.linkTargetUnknown")));
    shown_ = Shown::link;
    pages_->setCurrentWidget(other_);
    present();
}

QString PreviewWindow::detail() const {
    return otherReason_->text();
}

void PreviewWindow::present() {
    WindowForward::bringForward(*this);
}

void PreviewWindow::renderImage() {
    rendering_ = true;
    // Nothing of the previous file stays on screen while the helper draws.
    image_->clear();
    showBusy(QFileInfo(path_).fileName(), "browser.preview.drawing");
    shown_ = Shown::drawing;
    spawnOnMain([self = QPointer<PreviewWindow>(this), renderer = renderer_, file = path_, generation = generation_,
                 stop = runs_.get_token()]() -> QCoro::Task<> {
        auto drawing = renderer.renderImage(file, stop);
        const PreviewDrawn<QImage> picture = co_await drawing;
        // Comes before any use of the window's members. When the window has moved on, `rendering_`
        // is left alone too, because it now tells of the newer entry.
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
    image_->clear();
    showBusy(QFileInfo(path_).fileName(), "browser.preview.drawing");
    shown_ = Shown::drawing;
    // Laid out at the width the pages will have; a later width only scales the pages' shapes.
    const int width = static_cast<int>(std::lround(pdfPages_->pageWidth() * pixelRatio()));
    spawnOnMain([self = QPointer<PreviewWindow>(this), renderer = renderer_, file = path_, width,
                 generation = generation_, stop = runs_.get_token()]() -> QCoro::Task<> {
        auto measuring = renderer.pdfLayout(file, width, stop);
        const PreviewDrawn<PdfLayout> layout = co_await measuring;
        if (!self || self->generation_ != generation) {
            co_return;
        }
        self->rendering_ = false;
        if (const auto *laidOut = std::get_if<PdfLayout>(&layout)) {
            // Shown first: the pages are placed in the column as it is laid out on screen.
            self->shown_ = Shown::pdf;
            self->pages_->setCurrentWidget(self->pdfPages_);
            // The pages are drawn under the same stop token as the layout, so `moveOn` or closing
            // the window ends those runs as well.
            self->pdfPages_->showDocument(file, *laidOut, renderer, stop);
        } else {
            self->showRefused(std::get<PreviewRefusal>(layout));
        }
    });
}

void PreviewWindow::showImage(const QImage &picture) {
    // Kept at the size the helper drew it. Each fit starts from this picture, so repeated resizing
    // does not wear the image down.
    pixmap_ = QPixmap::fromImage(picture);
    shown_ = Shown::image;
    pages_->setCurrentWidget(image_);
    fitImage();
}

void PreviewWindow::showText(NameEncoding encoding) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        showOther(QFileInfo(path_).fileName(), false);
        return;
    }
    // No more than the limit is read, so a huge file does not fill memory; `decodedText` deals
    // with a character split at the cut.
    text_->setPlainText(decodedText(file.read(textLimit), encoding));
    shown_ = Shown::text;
    pages_->setCurrentWidget(text_);
}

void PreviewWindow::showRefused(PreviewRefusal refusal) {
    // `path_` still names the refused file, as the caller has just checked that the generation is
    // unchanged.
    showOther(QFileInfo(path_).fileName(), false, refusal == PreviewRefusal::tooLarge);
}

void PreviewWindow::showOther(const QString &name, bool isFolder, bool tooLarge) {
    pixmap_ = {};
    // The name may stand for an entry with no file on disk, so the type is told from the extension
    // alone.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // A theme without an icon for the exact type falls back to the one for its general kind.
    const QIcon icon = isFolder ? ThemeIcon::named("folder")
                                : QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    otherIcon_->setPixmap(icon.pixmap(otherIconExtent));
    otherName_->setText(name);
    // A folder has nothing to draw, which is no lack of a preview: it is told by its kind.
    const char *reason = isFolder   ? "browser.kind.folder"
                         : tooLarge ? "browser.preview.tooLarge"
                                    : "browser.preview.unavailable";
    otherReason_->setText(QString::fromStdString(L10n::string(reason)));
    shown_ = tooLarge ? Shown::tooLarge : Shown::other;
    pages_->setCurrentWidget(other_);
}

void PreviewWindow::fitImage() {
    if (pixmap_.isNull()) {
        return;
    }
    // Large pictures are smoothed down to the window's pixels; small ones are enlarged with their pixels kept sharp.
    const double ratio = pixelRatio();
    // Counted in device pixels: a label of 700 x 500 at a ratio of 2 has room for 1400 x 1000. A
    // picture of 2800 x 1000 does not fit and is smoothed down to 1400 x 500; one of 70 x 50 fits
    // and is enlarged to 1400 x 1000.
    const QSize room = image_->size() * ratio;
    const bool fits = pixmap_.width() <= room.width() && pixmap_.height() <= room.height();
    QPixmap fitted =
        pixmap_.scaled(room, Qt::KeepAspectRatio, fits ? Qt::FastTransformation : Qt::SmoothTransformation);
    // Tells the label that these are device pixels; at a ratio of 2 it would otherwise show the
    // picture twice as large as the room.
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
        // Alt+Up is the archive window's key for the parent folder, also while the preview is in front.
        if (event->modifiers() == Qt::AltModifier) {
            if (parentFolder) {
                parentFolder();
            }
            event->accept();
            return;
        }
        [[fallthrough]];
    case Qt::Key_Down:
        // `step` gets 1 for Down and -1 for Up and answers whether it took the key. When it is not
        // set, declines, or a modifier is held, the key goes on to QWidget.
        if (event->modifiers() == Qt::NoModifier && step && step(event->key() == Qt::Key_Down ? 1 : -1)) {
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

#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include <QScrollArea>
#include <QString>

#include "Features/Browser/PreviewRenderer.h"

class QLabel;

namespace kestro {

class PdfPageView;

// The pages of a PDF preview in a column as wide as the view: each page is drawn by the preview helper once it comes
// into view, one at a time, and laid out and drawn again at the new width when the view's width changes. The pictures
// held at once stay within the pixels of one preview: pages far from the view give theirs up first and are drawn
// again when they come back. A page that cannot be drawn says so in its place; the other pages still show.
class PdfPagesView : public QScrollArea {
    Q_OBJECT

public:
    explicit PdfPagesView(QWidget *parent = nullptr);

    // Lays out the document's pages at the view's width and starts drawing those in view; `stop` ends its helper runs.
    void showDocument(QString file, const PdfLayout &layout, PreviewRenderer renderer, std::stop_token stop);
    // Forgets the document: no page is drawn any more, and a drawing under way is dropped when it comes back.
    void clear();

    // The helper is drawing a page.
    bool isDrawing() const { return drawing_.has_value(); }
    // Whether the page at `index` holds its picture at the current width.
    bool isPageDrawn(int index) const;
    bool hasPageFailed(int index) const;
    // The pixels of the pictures the pages hold.
    std::int64_t heldPixels() const;

    // The width a page spans in this view, with room kept for the scroll bar.
    int pageWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Page {
        PdfPageView *view = nullptr;
        // Height over width, as laid out.
        double shape = 1;
        // The helper's width of the picture the page holds; none without one.
        std::optional<int> drawnWidth;
    };

    double pixelRatio() const;
    int pixelWidth() const;
    void layOut();
    QRect visibleArea() const;
    // Has the helper draw the first page in view not drawn at the current width, when the pixels allow.
    void drawNext();
    // Has pages out of view give up their pictures, farthest first, until `pixels` more fit; false when they cannot.
    bool makeRoomFor(std::int64_t pixels, std::size_t drawn, const QRect &inView);
    void pageDrawn(int index, int width, const PreviewDrawn<QImage> &picture);

    QString file_;
    PreviewRenderer renderer_;
    std::stop_token stop_;
    std::vector<Page> pages_;
    QLabel *beyondLimit_ = nullptr;
    int laidOutWidth_ = 0;
    std::optional<int> drawing_;
    // Counts the documents shown, so that a page drawn for an earlier one is dropped.
    std::uint64_t generation_ = 0;
};

} // namespace kestro

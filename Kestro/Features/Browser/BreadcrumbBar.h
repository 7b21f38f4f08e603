#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace kestro {

// Where the window is inside the archive: the archive, then each folder down to the current one. Choosing an item
// goes to that level. A path too long for the bar's width shortens the middle items first, then the ends, so the bar
// never asks its window to grow; each item keeps its full name as its accessible name.
class BreadcrumbBar : public QWidget {
    Q_OBJECT

public:
    // Called with the chosen folder's path; "" is the archive's root.
    using OnSelect = std::function<void(const std::string &)>;

    explicit BreadcrumbBar(OnSelect onSelect, QWidget *parent = nullptr);

    void setPath(const std::string &archiveName, const std::vector<std::string> &components);
    // The items, the archive first.
    const std::vector<QToolButton *> &items() const { return items_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *addItem(const std::string &title, const char *symbol, std::string path);
    // Gives every item its full name, then shortens items until the parts fit the bar's width.
    void fit();
    int neededWidth() const;

    OnSelect onSelect_;
    QHBoxLayout *layout_;
    std::vector<QToolButton *> items_;
    std::vector<QWidget *> parts_;
};

} // namespace kestro

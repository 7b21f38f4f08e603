#pragma once

#include <array>
#include <functional>
#include <string>

#include <QGroupBox>

#include "Services/Jobs/PostActions.h"

class QCheckBox;

namespace kestro {

// The four post-action switches of a settings page, bound to one `PostActions` value. `quit` is never shown or
// changed. Each flip writes the whole value once.
class PostActionsSection : public QGroupBox {
    Q_OBJECT

public:
    using Read = std::function<PostActions()>;
    using Write = std::function<void(PostActions)>;

    PostActionsSection(Read read, Write write, std::string trashKey, std::string footerKey, QWidget *parent = nullptr);

    // Shows the bound value again; call when it may have changed elsewhere.
    void refresh();

private:
    Read read_;
    Write write_;
    std::array<QCheckBox *, 4> switches_{};
};

} // namespace kestro

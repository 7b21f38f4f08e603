#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Features/Compress/BatchCompressChoice.h"
#include "Shared/Sheets/SheetWidget.h"

class QButtonGroup;
class QComboBox;

namespace kestro {

class SheetButtons;

// Asks how several inputs are compressed at once: separately or together, in which format and at which level. Every
// combination is a valid answer; nothing is stored.
class BatchCompressSheetView : public SheetWidget {
    Q_OBJECT

public:
    using Finish = std::function<void(std::optional<BatchCompressChoice>)>;

    BatchCompressSheetView(int count, ArchiveFormat format, CompressionLevel level, Finish finish,
                           QWidget *parent = nullptr);
    ~BatchCompressSheetView() override;

    BatchCompressChoice choice() const;

private:
    void answer(std::optional<BatchCompressChoice> choice);

    Finish finish_;
    bool answered_ = false;
    QButtonGroup *mode_;
    QButtonGroup *format_;
    QComboBox *level_;
    std::unique_ptr<SheetButtons> buttons_;
};

} // namespace kestro

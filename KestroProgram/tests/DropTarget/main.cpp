// A stand-in for a file manager's folder window in the end-to-end test: a window titled as asked that takes copies of
// dropped files. It appends "entered" to the record file when a drag that carries files reaches it, and once a drop
// arrives it writes the dropped "text/uri-list" there, line by line, after reading each file (a drop target may read
// the files only at the drop), and a line "read <bytes>" for each.
//
//   kestro-e2e-drop-target TITLE RECORD-FILE
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTextStream>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <utility>

namespace {

class DropTarget : public QWidget {
public:
    explicit DropTarget(QString record) : record_(std::move(record)) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override {
        if (!event->mimeData()->hasUrls()) {
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        append(QStringLiteral("entered\n"));
    }

    void dragMoveEvent(QDragMoveEvent *event) override {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

    void dropEvent(QDropEvent *event) override {
        QString lines;
        for (const QUrl &url : event->mimeData()->urls()) {
            QFile file(url.toLocalFile());
            const qint64 read = file.open(QIODevice::ReadOnly) ? file.readAll().size() : -1;
            lines += url.toString() + QStringLiteral("\nread ") + QString::number(read) + QLatin1Char('\n');
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        append(lines + QStringLiteral("dropped\n"));
    }

private:
    void append(const QString &text) const {
        QFile file(record_);
        if (file.open(QIODevice::Append)) {
            QTextStream(&file) << text;
        }
    }

    QString record_;
};

} // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: kestro-e2e-drop-target TITLE RECORD-FILE\n", stderr);
        return 64;
    }
    DropTarget target(QString::fromLocal8Bit(argv[2]));
    target.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    target.resize(300, 300);
    target.show();
    return QApplication::exec();
}
